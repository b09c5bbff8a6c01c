#!/usr/bin/env python3
"""A folder of photo-like 24-megapixel JPEGs to 6 x 4 in prints with 0.25 in
of bleed (1950 x 1350 at 300 dpi), as PNG and as JPEG, side by side in one run:

  batch      orlavo-batch over the folder (every core, the default budget)
  invoke     orlavo-invoke, the single-file command runner, once per file, one after another
  vips       the libvips command line (resize, then embed with the edge copied), xargs -P 2
  magick     ImageMagick's convert (resize, then the edge stretched by a viewport), xargs -P 2

Prints each contender's median throughput (files a second) over the runs, the
ratios of orlavo-batch to each, and orlavo-batch's peak resident memory beside
its memory budget; then a run of orlavo-batch under a budget that fits two
files, to show the budget holds.

    python3 bench/batch_bench.py [--files 8 | --files 48] [--runs 3] [--build build/release]

The source is made once into bench/out/ (a minute or so) and copied under
--files names.
"""
import argparse
import json
import os
import pathlib
import re
import shutil
import statistics
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT = ROOT / "bench" / "out"
SOURCE = OUT / "big.jpg"  # the same source as compare_peers.py's 24mp-jpeg case
PRINT_W, PRINT_H, BLEED_IN = 6, 4, 0.25
IMAGE_W, IMAGE_H, BLEED_PX = 1800, 1200, 75
SCALE = IMAGE_W / 6000

VIPS = ('t="$(mktemp --suffix=.v)"; vips resize "$1" "$t" {scale} --kernel lanczos3 && '
        'vips embed "$t" "$2/$(basename "$1" .jpg).{ext}" {bleed} {bleed} {width} {height} --extend copy; '
        'status=$?; rm -f "$t"; exit $status')
MAGICK = ('convert "$1" -filter Lanczos -resize {iw}x{ih} -filter point -set option:distort:viewport {width}x{height}-'
          '{bleed}-{bleed} -virtual-pixel Edge -distort SRT 0 +repage "$2/$(basename "$1" .jpg).{ext}"')


def make_sources(count: int) -> pathlib.Path:
    OUT.mkdir(parents=True, exist_ok=True)
    if not SOURCE.exists():
        print(f"making {SOURCE} (once) ...", flush=True)
        subprocess.run(["convert", "-size", "6000x4000", "plasma:fractal", "-attenuate", "0.4", "+noise", "Gaussian",
                        "-quality", "92", str(SOURCE)], check=True)
    folder = OUT / f"batch-sources-{count}"
    folder.mkdir(exist_ok=True)
    for i in range(count):
        copy = folder / f"photo{i:02}.jpg"
        if not copy.exists() or copy.stat().st_size != SOURCE.stat().st_size:
            shutil.copyfile(SOURCE, copy)
    return folder


def fresh(folder: pathlib.Path) -> pathlib.Path:
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    return folder


def timed(command: list[str], **kwargs) -> tuple[float, str]:
    """Wall seconds of the command; its standard error."""
    start = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, **kwargs)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"failed: {' '.join(command)}\n{done.stderr}")
    return seconds, done.stderr


def run_batch(batch: str, sources: pathlib.Path, out: pathlib.Path, ext: str, extra=()) -> tuple[float, int, str]:
    """Wall seconds, peak resident KiB and the summary of one orlavo-batch run."""
    seconds, errors = timed(["/usr/bin/time", "-f", "peak %M", batch, "--inches", f"{PRINT_W}x{PRINT_H}", "--bleed",
                             str(BLEED_IN), "--format", ext, "-o", str(out), "--json", *extra, str(sources)])
    peak = int(re.search(r"^peak (\d+)$", errors, re.MULTILINE).group(1))
    return seconds, peak, errors


def run_invoke(invoke: str, files: list[pathlib.Path], out: pathlib.Path, ext: str) -> float:
    start = time.perf_counter()
    for source in files:
        arguments = json.dumps({"sourcePath": str(source), "printWidthInches": PRINT_W,
                                "printHeightInches": PRINT_H, "bleedSizeInches": BLEED_IN})
        done = subprocess.run([invoke, "--save", str(out / f"{source.stem}.{ext}"), "download_image_with_bleed",
                               arguments], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if done.returncode != 0:
            sys.exit(f"orlavo-invoke failed on {source}: {done.stdout}")
    return time.perf_counter() - start


def run_xargs(script: str, files: list[pathlib.Path], out: pathlib.Path) -> float:
    listing = "".join(f"{f}\n" for f in files)
    start = time.perf_counter()
    # Each file as $1 of one shell, the output folder as $2.
    done = subprocess.run(["xargs", "-d", "\n", "-P", "2", "-I", "{}", "sh", "-c", script, "sh", "{}", str(out)],
                          input=listing, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"failed: {script}\n{done.stderr}")
    return seconds


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--files", type=int, default=8, help="how many copies of the source (48 for the full run)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--build", default=str(ROOT / "build" / "release"))
    args = parser.parse_args()

    build = pathlib.Path(args.build)
    batch = build / "bin" / "orlavo-batch"
    invoke = build / "tools" / "orlavo-invoke"
    for program in (batch, invoke):
        if not os.access(program, os.X_OK):
            sys.exit(f"build {program} first")
    for tool in ("vips", "convert", "/usr/bin/time"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is missing (scripts/install-deps.sh installs it)")

    sources = make_sources(args.files)
    files = sorted(sources.glob("*.jpg"))
    work = OUT / "batch-outputs"
    size = {"width": IMAGE_W + 2 * BLEED_PX, "height": IMAGE_H + 2 * BLEED_PX, "bleed": BLEED_PX, "iw": IMAGE_W,
            "ih": IMAGE_H, "scale": f"{SCALE:.6f}"}
    print(f"{len(files)} files of {SOURCE.stat().st_size / 1e6:.1f} MB, {os.cpu_count()} cores, {args.runs} runs",
          flush=True)

    seconds: dict[tuple[str, str], list[float]] = {}
    peaks: list[int] = []
    for run in range(args.runs):
        for ext in ("png", "jpg"):
            took, peak, _ = run_batch(str(batch), sources, fresh(work / "batch"), ext)
            seconds.setdefault(("batch", ext), []).append(took)
            peaks.append(peak)
            seconds.setdefault(("invoke", ext), []).append(run_invoke(str(invoke), files, fresh(work / "invoke"), ext))
            seconds.setdefault(("vips", ext), []).append(
                run_xargs(VIPS.format(ext=ext, **size), files, fresh(work / "vips")))
            seconds.setdefault(("magick", ext), []).append(
                run_xargs(MAGICK.format(ext=ext, **size), files, fresh(work / "magick")))
        print(f"run {run + 1}/{args.runs} done", flush=True)

    print()
    print(f"{'':8} {'output':6} {'files/s':>8} {'median s':>9}   orlavo-batch is")
    for ext in ("png", "jpg"):
        ours = len(files) / statistics.median(seconds[("batch", ext)])
        for name in ("batch", "invoke", "vips", "magick"):
            median = statistics.median(seconds[(name, ext)])
            rate = len(files) / median
            ratio = "" if name == "batch" else f"{ours / rate:.2f}x the throughput"
            print(f"{name:8} {ext:6} {rate:8.2f} {median:9.2f}   {ratio}")

    total = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES")
    print(f"\norlavo-batch peak resident memory: {max(peaks) / 1024:.0f} MiB at most over the runs "
          f"(budget: half the machine, {total / 2 / 2**30:.1f} GiB)")

    # A budget that fits two files in flight: the peak stays under it.
    plan = subprocess.run([str(batch), "--inches", f"{PRINT_W}x{PRINT_H}", "-o", str(work / "plan"), "--json",
                           "--dry-run", str(files[0])], capture_output=True, text=True)
    each = json.loads(plan.stdout.splitlines()[0])["planned_bytes"]
    budget = int(each * 2.2)
    took, peak, summary = run_batch(str(batch), sources, fresh(work / "batch"), "png", ["--memory", str(budget)])
    shown = re.search(r"^memory: .*$", summary, re.MULTILINE).group(0)
    print(f"under --memory {budget} ({budget / 2**20:.0f} MiB; each file plans {each / 2**20:.0f} MiB): "
          f"{len(files) / took:.2f} files/s, peak resident {peak / 1024:.0f} MiB "
          f"({'within' if peak * 1024 <= budget else 'OVER'} the budget)\n  {shown}")
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
