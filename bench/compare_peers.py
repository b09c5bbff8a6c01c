#!/usr/bin/env python3
"""Outer bleed of a photo-like 6000x4000 JPEG to a 1950x1350 PNG and JPEG:
Orlavo against ImageMagick, the libvips CLI and Pillow + numpy, run alternately
in one run. Prints medians, peak memory and ratios (ours / peer).

    python3 bench/compare_peers.py [--runs 5] [--build build/release]
"""
import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT = ROOT / "bench" / "out"

PILLOW = r"""
import sys, numpy
from PIL import Image
src, dst = sys.argv[1], sys.argv[2]
im = Image.open(src).convert('RGB').resize((1800, 1200), Image.LANCZOS)
out = Image.fromarray(numpy.pad(numpy.asarray(im), ((75, 75), (75, 75), (0, 0)), mode='edge'))
if dst.endswith('.png'):
    out.save(dst, compress_level=1)
else:
    out.save(dst, quality=75)
"""


def make_source(path: pathlib.Path) -> None:
    if path.exists():
        return
    print(f"making {path} (once) ...", flush=True)
    subprocess.run(["convert", "-size", "6000x4000", "plasma:fractal", "-attenuate", "0.4", "+noise", "Gaussian",
                    "-quality", "92", str(path)], check=True)


def vips(src: str, dst: str) -> list[list[str]]:
    tmp = tempfile.mktemp(suffix=".v")
    opts = "[compression=1,filter=all]" if dst.endswith(".png") else "[Q=75]"
    return [["vips", "resize", src, tmp, "0.3", "--kernel", "lanczos3"],
            ["vips", "embed", tmp, dst + opts, "75", "75", "1950", "1350", "--extend", "copy"],
            ["rm", "-f", tmp]]


def imagemagick(src: str, dst: str) -> list[list[str]]:
    extra = ["-define", "png:compression-level=1", "-define", "png:compression-filter=5"] \
        if dst.endswith(".png") else ["-quality", "75"]
    return [["convert", src, "-filter", "Lanczos", "-resize", "1800x1200", "-filter", "point",
             "-set", "option:distort:viewport", "1950x1350-75-75", "-virtual-pixel", "Edge",
             "-distort", "SRT", "0", "+repage", *extra, dst]]


def run_timed(commands: list[list[str]]) -> float:
    """Wall time of the command chain."""
    start = time.perf_counter()
    for command in commands:
        proc = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if proc.returncode != 0:
            sys.exit(f"failed: {' '.join(command)}\n{proc.stderr.decode(errors='replace')}")
    return time.perf_counter() - start


def measure_rss(commands: list[list[str]]) -> int:
    peak = 0
    for command in commands:
        out = subprocess.run(["/usr/bin/time", "-f", "%M", *command], stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, check=True).stderr.decode().strip().splitlines()[-1]
        peak = max(peak, int(out))
    return peak


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--build", default=str(ROOT / "build" / "release"))
    args = parser.parse_args()

    OUT.mkdir(parents=True, exist_ok=True)
    src = OUT / "big.jpg"
    make_source(src)
    ours = str(pathlib.Path(args.build) / "bench" / "orlavo-bleed-bench")
    if not os.access(ours, os.X_OK):
        sys.exit(f"build the release configuration first: {ours} is missing")
    pillow_script = OUT / "pillow_bleed.py"
    pillow_script.write_text(PILLOW)

    tools = {
        "orlavo": lambda s, d: [[ours, "outer", s, d, "6", "4", "0.25"]],
        "imagemagick": imagemagick,
        "vips-cli": vips,
        "pillow+numpy": lambda s, d: [["/usr/bin/python3", str(pillow_script), s, d]],
    }
    decode_only = [[ours, "decode", str(src)]]

    results: dict[tuple[str, str], list[float]] = {}
    decode_times: list[float] = []
    for run in range(args.runs):
        for ext in ("png", "jpg"):
            for name, make in tools.items():
                dst = str(OUT / f"{name}.{ext}")
                results.setdefault((name, ext), []).append(run_timed(make(str(src), dst)))
        decode_times.append(run_timed(decode_only))
        print(f"run {run + 1}/{args.runs} done", flush=True)

    decode = statistics.median(decode_times)
    print(f"\nsource: {src} ({src.stat().st_size / 1e6:.1f} MB), medians of {args.runs} alternating runs")
    print(f"orlavo decode only: {decode * 1000:.0f} ms, peak {measure_rss(decode_only) / 1024:.0f} MiB")
    for ext in ("png", "jpg"):
        mine = statistics.median(results[("orlavo", ext)])
        print(f"\n{ext.upper()} output        median ms   peak MiB   orlavo/peer")
        for name, make in tools.items():
            median = statistics.median(results[(name, ext)])
            rss = measure_rss(make(str(src), str(OUT / f"{name}.{ext}")))
            ratio = "" if name == "orlavo" else f"{mine / median:8.2f}  ({median / mine:.2f}x faster)"
            print(f"  {name:14s} {median * 1000:9.0f}  {rss / 1024:9.0f}   {ratio}")
        print(f"  orlavo end-to-end / decode-only: {mine / decode:.2f}")
    decoded_mib = 6000 * 4000 * 3 / 2**20
    print(f"\ndecoded source: {decoded_mib:.0f} MiB; memory goal: peak <= {decoded_mib + 150 / 1.048576:.0f} MiB")


if __name__ == "__main__":
    main()
