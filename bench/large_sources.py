#!/usr/bin/env python3
"""Peak memory of orlavo-batch printing large 16-bit sources read in bands: a
12000 × 8000 RGB PNG (40 × 26.67 in at 300 dpi) and a 9000 × 11000 RGB TIFF
(30 × 36.67 in), each printed at its own size with 0.25 in of bleed, measured
with /usr/bin/time. The sources are written here row by row (zlib for the
PNG, uncompressed strips for the TIFF), so making them costs little memory.

    bench/large_sources.py BIN/orlavo-batch [--work DIR]
"""
import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

ROWS_PER_STRIP = 16


def row16(width, y):
    # A gradient with a ripple: not flat, so the encoders have work.
    out = bytearray(width * 6)
    for x in range(0, width, 1):
        r = (x * 65535) // (width - 1)
        g = (y * 5 + x * 3) & 0xFFFF
        b = ((x ^ y) * 37) & 0xFFFF
        out[x * 6:x * 6 + 6] = struct.pack(">HHH", r, g, b)
    return bytes(out)


def write_png(path, width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 16, 2, 0, 0, 0)))
        packer = zlib.compressobj(1)
        pending = b""
        base = row16(width, 0)
        for y in range(height):
            row = base if y % 64 else row16(width, y)
            pending += packer.compress(b"\0" + row)
            if len(pending) > 1 << 20:
                out.write(chunk(b"IDAT", pending))
                pending = b""
        pending += packer.flush()
        out.write(chunk(b"IDAT", pending) + chunk(b"IEND", b""))


def write_tiff(path, width, height):
    strips = (height + ROWS_PER_STRIP - 1) // ROWS_PER_STRIP
    row_bytes = width * 6
    entries = 10
    ifd_at = 8
    ifd_size = 2 + entries * 12 + 4
    bits_at = ifd_at + ifd_size
    offsets_at = bits_at + 6
    counts_at = offsets_at + 4 * strips
    data_at = counts_at + 4 * strips
    counts = [min(ROWS_PER_STRIP, height - s * ROWS_PER_STRIP) * row_bytes for s in range(strips)]
    offsets = []
    at = data_at
    for c in counts:
        offsets.append(at)
        at += c

    def entry(tag, kind, count, value):
        return struct.pack("<HHII", tag, kind, count, value)
    with open(path, "wb") as out:
        out.write(b"II*\0" + struct.pack("<I", ifd_at))
        out.write(struct.pack("<H", entries))
        out.write(entry(256, 4, 1, width) + entry(257, 4, 1, height) + entry(258, 3, 3, bits_at) +
                  entry(259, 3, 1, 1) + entry(262, 3, 1, 2) + entry(273, 4, strips, offsets_at) +
                  entry(277, 3, 1, 3) + entry(278, 4, 1, ROWS_PER_STRIP) + entry(279, 4, strips, counts_at) +
                  entry(284, 3, 1, 1))
        out.write(struct.pack("<I", 0))
        out.write(struct.pack("<HHH", 16, 16, 16))
        out.write(struct.pack(f"<{strips}I", *offsets))
        out.write(struct.pack(f"<{strips}I", *counts))
        base = row16(width, 0)
        le = bytearray(base)
        le[0::2], le[1::2] = base[1::2], base[0::2]
        for y in range(height):
            out.write(le)


def peak_kib(command):
    done = subprocess.run(["/usr/bin/time", "-v", *command], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"{' '.join(map(str, command))} failed:\n{done.stdout}{done.stderr}")
    return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr).group(1)), \
        float(re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (?:(\d+):)?(\d+):([\d.]+)",
                        done.stderr).group(3))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("batch")
    parser.add_argument("--work", default=None)
    args = parser.parse_args()
    work = Path(args.work or tempfile.mkdtemp())
    cases = [("scan.png", 12000, 8000, write_png, "40x26.6667"), ("film.tif", 9000, 11000, write_tiff, "30x36.6667")]
    for name, width, height, write, inches in cases:
        source = work / name
        if not source.exists():
            write(source, width, height)
        for output in ("png", "tif"):
            kib, seconds = peak_kib([args.batch, "--inches", inches, "--bleed", "0.25", "--format", output,
                                     "--overwrite", "-o", str(work / "out"), str(source)])
            decoded = width * height * 6 / 2**20
            print(f"{name} ({width} × {height}, 16-bit RGB, {decoded:.0f} MiB decoded) → .{output}: "
                  f"peak {kib / 1024:.1f} MiB, {seconds:.1f} s")


if __name__ == "__main__":
    main()
