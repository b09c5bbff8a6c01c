#!/usr/bin/env bash
# Time from process start to answer of `orlavo-invoke get_image_dimensions` for
# a 1-pixel PNG and a 100-megapixel PNG. A PNG's size comes from its header, so
# both should take the same time (goal: 20 ms or less).
#
#   bench/runner_startup.sh [path/to/orlavo-invoke]
#
# Default binary: build/release/tools/orlavo-invoke. Needs hyperfine and python3.
set -euo pipefail
cd "$(dirname "$0")/.."

invoke=${1:-build/release/tools/orlavo-invoke}
if [[ ! -x "$invoke" ]]; then
  echo "no orlavo-invoke at $invoke; build it first (cmake --build --preset release --target orlavo-invoke)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Real PNGs, written row by row so the big one never has to exist in memory.
python3 - "$work" <<'PY'
import struct, sys, zlib

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

def write_gray_png(path, width, height):
    compressor = zlib.compressobj(6)
    row = b"\x00" + bytes(((x * 7) & 0xFF) for x in range(width))  # filter byte, then a ramp
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)))
        data = bytearray()
        for _ in range(height):
            data += compressor.compress(row)
            if len(data) > 1 << 20:
                out.write(chunk(b"IDAT", bytes(data)))
                data.clear()
        data += compressor.flush()
        out.write(chunk(b"IDAT", bytes(data)))
        out.write(chunk(b"IEND", b""))

work = sys.argv[1]
write_gray_png(f"{work}/one.png", 1, 1)
write_gray_png(f"{work}/hundred-megapixel.png", 10000, 10000)
PY

ls -l "$work"/*.png
echo
# The answer line first, as a check that the runner works on these files.
"$invoke" get_image_dimensions "{\"path\":\"$work/one.png\"}" 2>/dev/null
"$invoke" get_image_dimensions "{\"path\":\"$work/hundred-megapixel.png\"}" 2>/dev/null
echo

hyperfine --shell=none --warmup 10 --runs 200 \
  --command-name "1 pixel" "$invoke get_image_dimensions '{\"path\":\"$work/one.png\"}'" \
  --command-name "100 megapixels" "$invoke get_image_dimensions '{\"path\":\"$work/hundred-megapixel.png\"}'"
