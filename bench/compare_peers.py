#!/usr/bin/env python3
"""Outer bleed of large sources to a 6 x 4 in print with 0.25 in of bleed
(1950 x 1350 at 300 dpi), as PNG and as JPEG q75: Orlavo against the JPEG
decoder's own limit (djpeg to /dev/null), the libvips pipeline used as a
library (bench/peers/vips_pipeline.c), the libvips command line, ImageMagick
and Pillow + numpy. Fresh processes, run alternately in one run; prints, per
case, the median wall time, median CPU time, peak memory and the ratios.

    python3 bench/compare_peers.py [--runs 5] [--build build/release] [--cases 24mp-jpeg,100mp-jpeg,89mp-png16]

Large prints (--prints poster,upscale,48x36-inner,48x36-outer, or --prints
all): one save each of a print far larger than 6 x 4 in, Orlavo beside the
libvips pipeline doing the same resize and extend, PNG output (the poster
and the upscale) or both; median wall time and peak memory:

    python3 bench/compare_peers.py --runs 3 --cases none --prints all

Installs what only the benchmark needs (libvips-dev, libjpeg-turbo-progs) when
missing; the sources are made once into bench/out/.
"""
import argparse
import os
import pathlib
import shutil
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
src, dst, w, h, bleed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
Image.MAX_IMAGE_PIXELS = None
im = Image.open(src).convert('RGB').resize((w, h), Image.LANCZOS)
out = Image.fromarray(numpy.pad(numpy.asarray(im), ((bleed, bleed), (bleed, bleed), (0, 0)), mode='edge'))
if dst.endswith('.png'):
    out.save(dst, compress_level=1)
else:
    out.save(dst, quality=75)
"""

# name: (file, width, height, how to make it). The large sources are the
# 24-megapixel one enlarged by libvips (a plasma of that size takes ImageMagick
# half an hour): the 100-megapixel JPEG with fresh noise, the 16-bit PNG
# without. The PNG is the largest 16-bit RGB scan within the 512 MiB a source
# may decode to (12000 x 8000 would be 549 MiB and is refused by design).
CASES = {
    "24mp-jpeg": ("big.jpg", 6000, 4000, ["-quality", "92"]),
    "100mp-jpeg": ("huge.jpg", 12000, 8000, []),
    "89mp-png16": ("huge16.png", 11300, 7900, []),
}
ENLARGED = {
    "100mp-jpeg": [["resize", "{small}", "{tmp}/big.v", "2"],
                   ["gaussnoise", "{tmp}/noise.v", "12000", "8000", "--sigma", "8", "--mean", "0"],
                   ["add", "{tmp}/big.v", "{tmp}/noise.v", "{tmp}/sum.v"],
                   ["cast", "{tmp}/sum.v", "{tmp}/out.v", "uchar"],
                   ["copy", "{tmp}/out.v", "{path}[Q=92]"]],
    "89mp-png16": [["resize", "{small}", "{tmp}/big.v", str(11300 / 6000), "--vscale", str(7900 / 4000)],
                    ["linear", "{tmp}/big.v", "{tmp}/wide.v", "257", "0"],
                    ["cast", "{tmp}/wide.v", "{tmp}/short.v", "ushort"],
                    ["copy", "{tmp}/short.v", "{tmp}/out.v", "--interpretation", "rgb16"],
                    ["pngsave", "{tmp}/out.v", "{path}", "--compression", "1"]],
}
# Large prints: (source case or "3mp-jpeg", orlavo arguments, libvips scale,
# bleed x, bleed y, width, height, outputs). The libvips pipeline resizes by
# the same factor and extends by the same bleed to the same file size.
PRINTS = {
    # 6000 x 4000 to an outer 20 x 13.333 in at 300 dpi with 0.125 in bleed: no resize, 6074 x 4074.
    "poster": ("24mp-jpeg", ["outer", "20", "13.3333", "0.125"], 1.0, 37, 37, 6074, 4074, ("png",)),
    # 3000 x 2000 to an inner 10800 x 7200 (36 x 24 in at 300 dpi) with 0.125 in bleed.
    "upscale": ("3mp-jpeg", ["inner", "10800", "7200", "0.125"], 10726 / 3000, 37, 37, 10800, 7200, ("png",)),
    # 6000 x 4000 to an inner 14400 x 10800 (48 x 36 in at 300 dpi).
    "48x36-inner": ("24mp-jpeg", ["inner", "14400", "10800", "0.125"], 14326 / 6000, 37, 626, 14400, 10800,
                    ("png", "jpg")),
    # 6000 x 4000 to an outer 48 x 36 in: the source's own 125 dpi, no resize.
    "48x36-outer": ("24mp-jpeg", ["outer", "48", "36", "0.125"], 1.0, 16, 266, 6032, 4532, ("png", "jpg")),
}
PRINT_W, PRINT_H, BLEED_IN = 6, 4, 0.25
IMAGE_W, IMAGE_H, BLEED_PX = 1800, 1200, 75


def ensure_packages() -> None:
    wanted = {"djpeg": "libjpeg-turbo-progs", "pkg-config": "pkg-config", "vips": "libvips-tools"}
    missing = [pkg for tool, pkg in wanted.items() if shutil.which(tool) is None]
    if subprocess.run(["pkg-config", "--exists", "vips"]).returncode != 0:
        missing.append("libvips-dev")
    if missing:
        print(f"installing for the benchmark: {' '.join(missing)}", flush=True)
        subprocess.run(["apt-get", "install", "-y", "-q", "--no-install-recommends", *missing], check=True,
                       stdout=subprocess.DEVNULL)


def build_vips_pipeline() -> str:
    binary = OUT / "vips-pipeline"
    source = ROOT / "bench" / "peers" / "vips_pipeline.c"
    if not binary.exists() or binary.stat().st_mtime < source.stat().st_mtime:
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "vips"], capture_output=True, text=True,
                               check=True).stdout.split()
        subprocess.run(["cc", "-O2", str(source), "-o", str(binary), *flags], check=True)
    return str(binary)


def make_source(name: str) -> pathlib.Path:
    file, width, height, options = CASES[name]
    path = OUT / file
    if not path.exists():
        print(f"making {path} (once) ...", flush=True)
        if name in ENLARGED:
            small = make_source("24mp-jpeg")
            with tempfile.TemporaryDirectory() as tmp:
                for step in ENLARGED[name]:
                    subprocess.run(["vips", *[a.format(small=small, tmp=tmp, path=path) for a in step]], check=True)
        else:
            subprocess.run(["convert", "-size", f"{width}x{height}", "plasma:fractal", "-attenuate", "0.4", "+noise",
                            "Gaussian", *options, str(path)], check=True)
    return path


def make_small_source() -> pathlib.Path:
    path = OUT / "small.jpg"
    if not path.exists():
        subprocess.run(["vips", "resize", str(make_source("24mp-jpeg")), f"{path}[Q=92]", "0.5"], check=True)
    return path


def run_prints(names: list[str], runs: int, ours: str, pipeline: str) -> None:
    for name in names:
        case, args, scale, bleed_x, bleed_y, width, height, outputs = PRINTS[name]
        src = str(make_small_source() if case == "3mp-jpeg" else make_source(case))
        results: dict[tuple[str, str], list[tuple[float, float, int]]] = {}
        for run in range(runs):
            for ext in outputs:
                dst = str(OUT / f"print-{name}")
                commands = {
                    "orlavo": [[ours, args[0], src, f"{dst}-orlavo.{ext}", *args[1:]]],
                    "vips-pipeline": [[pipeline, src, f"{dst}-vips.{ext}" + ("[compression=1,filter=all]" if ext == "png"
                                                                            else "[Q=75]"),
                                       f"{scale:.6f}", str(bleed_x), str(width), str(height), str(bleed_y)]],
                }
                for tool, command in commands.items():
                    results.setdefault((tool, ext), []).append(run_measured(command))
            print(f"{name}: run {run + 1}/{runs} done", flush=True)
        print(f"\n== {name}: {' '.join(args)} from {src}, {width} x {height}, medians of {runs} alternating runs")
        for ext in outputs:
            mine = statistics.median(r[0] for r in results[("orlavo", ext)])
            print(f"  {ext.upper()} output       wall ms   CPU ms  peak MiB   peer/orlavo wall")
            for tool in ("orlavo", "vips-pipeline"):
                rows = results[(tool, ext)]
                wall = statistics.median(r[0] for r in rows)
                cpu = statistics.median(r[1] for r in rows)
                peak = max(r[2] for r in rows) / 1024
                ratio = "" if tool == "orlavo" else f"{wall / mine:6.2f}x"
                print(f"    {tool:14s} {wall * 1000:8.0f} {cpu * 1000:8.0f} {peak:9.0f}   {ratio}")


def vips_cli(src: str, dst: str, scale: float) -> list[list[str]]:
    tmp = tempfile.mktemp(suffix=".v")
    opts = "[compression=1,filter=all]" if dst.endswith(".png") else "[Q=75]"
    return [["vips", "resize", src, tmp, f"{scale:.6f}", "--kernel", "lanczos3"],
            ["vips", "embed", tmp, dst + opts, str(BLEED_PX), str(BLEED_PX), str(IMAGE_W + 2 * BLEED_PX),
             str(IMAGE_H + 2 * BLEED_PX), "--extend", "copy"],
            ["rm", "-f", tmp]]


def imagemagick(src: str, dst: str) -> list[list[str]]:
    extra = ["-define", "png:compression-level=1", "-define", "png:compression-filter=5"] \
        if dst.endswith(".png") else ["-quality", "75"]
    viewport = f"{IMAGE_W + 2 * BLEED_PX}x{IMAGE_H + 2 * BLEED_PX}-{BLEED_PX}-{BLEED_PX}"
    return [["convert", src, "-filter", "Lanczos", "-resize", f"{IMAGE_W}x{IMAGE_H}", "-filter", "point",
             "-set", "option:distort:viewport", viewport, "-virtual-pixel", "Edge",
             "-distort", "SRT", "0", "+repage", *extra, dst]]


def run_measured(commands: list[list[str]]) -> tuple[float, float, int]:
    """Wall seconds, CPU seconds (user + system) and peak resident KiB of the
    chain. The wall clock is read around each process (/usr/bin/time rounds
    it to 10 ms); CPU time and peak come from /usr/bin/time, a small program,
    whose child's peak is not inflated by a copy of this interpreter."""
    wall = cpu = 0.0
    peak = 0
    for command in commands:
        started = time.perf_counter()
        proc = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", *command], stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
        wall += time.perf_counter() - started
        lines = proc.stderr.decode(errors="replace").strip().splitlines()
        if proc.returncode != 0:
            sys.exit(f"failed: {' '.join(command)}\n" + "\n".join(lines))
        u, s, m = lines[-1].split()
        cpu += float(u) + float(s)
        peak = max(peak, int(m))
    return wall, cpu, peak


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--build", default=str(ROOT / "build" / "release"))
    parser.add_argument("--cases", default=",".join(CASES))
    parser.add_argument("--no-pillow", action="store_true", help="leave Pillow out (slow on 100 MP)")
    parser.add_argument("--prints", default="", help="large prints to run: " + ",".join(PRINTS) + ", or all")
    args = parser.parse_args()

    OUT.mkdir(parents=True, exist_ok=True)
    ensure_packages()
    pipeline = build_vips_pipeline()
    ours = str(pathlib.Path(args.build) / "bench" / "orlavo-bleed-bench")
    if not os.access(ours, os.X_OK):
        sys.exit(f"build the release configuration first: {ours} is missing")
    pillow_script = OUT / "pillow_bleed.py"
    pillow_script.write_text(PILLOW)
    cases = [c for c in args.cases.split(",") if c and c != "none"]
    prints = list(PRINTS) if args.prints == "all" else [p for p in args.prints.split(",") if p]
    run_prints(prints, args.runs, ours, pipeline)

    for case in cases:
        src = str(make_source(case))
        width = CASES[case][1]
        scale = IMAGE_W / width
        tools = {
            "orlavo": lambda s, d: [[ours, "outer", s, d, str(PRINT_W), str(PRINT_H), str(BLEED_IN)]],
            "vips-pipeline": lambda s, d: [[pipeline, s, d + ("[compression=1,filter=all]" if d.endswith(".png")
                                                              else "[Q=75]"), f"{scale:.6f}", str(BLEED_PX),
                                            str(IMAGE_W + 2 * BLEED_PX), str(IMAGE_H + 2 * BLEED_PX)]],
            "vips-cli": lambda s, d: vips_cli(s, d, scale),
            "imagemagick": imagemagick,
        }
        if not args.no_pillow:
            tools["pillow+numpy"] = lambda s, d: [["/usr/bin/python3", str(pillow_script), s, d, str(IMAGE_W),
                                                   str(IMAGE_H), str(BLEED_PX)]]
        limit = [["djpeg", "-outfile", "/dev/null", src]] if src.endswith(".jpg") else None

        results: dict[tuple[str, str], list[tuple[float, float, int]]] = {}
        for run in range(args.runs):
            if limit:
                results.setdefault(("djpeg", ""), []).append(run_measured(limit))
            for ext in ("png", "jpg"):
                for name, make in tools.items():
                    dst = str(OUT / f"{case}-{name}.{ext}")
                    results.setdefault((name, ext), []).append(run_measured(make(src, dst)))
            print(f"{case}: run {run + 1}/{args.runs} done", flush=True)

        def median(key, index):
            return statistics.median(r[index] for r in results[key])

        print(f"\n== {case}: {src} ({os.path.getsize(src) / 1e6:.1f} MB), medians of {args.runs} alternating runs")
        if limit:
            print(f"  decoder limit, djpeg to /dev/null: {median(('djpeg', ''), 0) * 1000:.0f} ms wall, "
                  f"{median(('djpeg', ''), 1) * 1000:.0f} ms CPU, {max(r[2] for r in results[('djpeg', '')]) / 1024:.0f} MiB")
        for ext in ("png", "jpg"):
            mine = median(("orlavo", ext), 0)
            print(f"  {ext.upper()} output       wall ms   CPU ms  peak MiB   peer/orlavo wall")
            for name in tools:
                wall, cpu = median((name, ext), 0), median((name, ext), 1)
                peak = max(r[2] for r in results[(name, ext)]) / 1024
                ratio = "" if name == "orlavo" else f"{wall / mine:6.2f}x"
                print(f"    {name:14s} {wall * 1000:8.0f} {cpu * 1000:8.0f} {peak:9.0f}   {ratio}")
            if limit:
                print(f"    orlavo / djpeg wall: {mine / median(('djpeg', ''), 0):.2f}")


if __name__ == "__main__":
    main()
