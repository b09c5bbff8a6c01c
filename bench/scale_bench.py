#!/usr/bin/env python3
"""How large saves and batches use the cores they are given, each contender
pinned with taskset and run alternately in one run (fresh processes; medians
of the wall time, peak resident memory):

  print      the 48 x 36 in inner print (14400 x 10800) from the 24-megapixel
             JPEG, as JPEG q75 and as PNG, on --cores cores: Orlavo (this
             build, and --before, an earlier build, when given) beside the
             libvips pipeline doing the same resize and extend
  scaling    the same print on 2 and on 8 cores: this build's speed-up
  batch      orlavo-batch over --files copies of the JPEG to 6 x 4 in, on 8
             cores and on 1: files a second and the ratio
  large      compare_peers.py's poster (the JPEG at its own size to 20 x 13.3 in)
             and upscale (a 3-megapixel JPEG to 10800 x 7200) as PNG on --cores
             cores, beside the libvips pipeline
  small      the JPEG to 6 x 4 in (PNG and JPEG) on --cores cores beside djpeg
             decoding it to /dev/null, the decoder's own limit

    python3 bench/scale_bench.py --build build/ci [--before OTHER/build/ci] [--runs 3] [--cores 5]
        [--cases print,scaling,batch,large,small]

The load average is printed before and after each case: the machine is shared.

Needs bench/compare_peers.py's source and pipeline (bench/out/big.jpg,
bench/out/vips-pipeline): run it once with --prints 48x36-inner first.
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

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import compare_peers  # noqa: E402  (the large prints and their sources)

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT = ROOT / "bench" / "out"
SOURCE = OUT / "big.jpg"
PIPELINE = OUT / "vips-pipeline"
# 6000 x 4000 to an inner 14400 x 10800 with 0.125 in of bleed, as compare_peers.py's 48x36-inner.
INNER = ["inner", "14400", "10800", "0.125"]
VIPS_ARGS = [f"{14326 / 6000:.6f}", "37", "14400", "10800", "626"]


def cpus(count):
    return f"0-{count - 1}"


def measured(command):
    """Wall seconds and peak resident KiB of one process."""
    started = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M", *command], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.perf_counter() - started
    lines = proc.stderr.decode(errors="replace").strip().splitlines()
    if proc.returncode != 0:
        sys.exit(f"failed: {' '.join(command)}\n" + "\n".join(lines))
    return wall, int(lines[-1])


def alternate(contenders, runs):
    """{name: [(wall, peak)]}, the contenders run one after another, runs times."""
    results = {name: [] for name in contenders}
    for _ in range(runs):
        for name, command in contenders.items():
            results[name].append(measured(command))
    return results


def median_wall(rows):
    return statistics.median(r[0] for r in rows)


def print_case(args, tmp):
    for ext in ("jpg", "png"):
        contenders = {}
        bench = pathlib.Path(args.build) / "bench" / "orlavo-bleed-bench"
        contenders["orlavo"] = ["taskset", "-c", cpus(args.cores), str(bench), INNER[0], str(SOURCE),
                                f"{tmp}/orlavo.{ext}", *INNER[1:]]
        if args.before:
            before = pathlib.Path(args.before) / "bench" / "orlavo-bleed-bench"
            contenders["orlavo before"] = ["taskset", "-c", cpus(args.cores), str(before), INNER[0], str(SOURCE),
                                           f"{tmp}/before.{ext}", *INNER[1:]]
        options = "[compression=1,filter=all]" if ext == "png" else "[Q=75]"
        contenders["vips-pipeline"] = ["taskset", "-c", cpus(args.cores), str(PIPELINE), str(SOURCE),
                                       f"{tmp}/vips.{ext}{options}", *VIPS_ARGS]
        results = alternate(contenders, args.runs)
        mine = median_wall(results["orlavo"])
        print(f"\n48 x 36 in inner as {ext.upper()} on {args.cores} cores, medians of {args.runs}:")
        for name, rows in results.items():
            wall = median_wall(rows)
            peak = max(r[1] for r in rows) / 1024
            print(f"  {name:14s} {wall * 1000:8.0f} ms {peak:6.0f} MiB   orlavo is {wall / mine:5.2f}x as fast")


def scaling_case(args, tmp):
    bench = pathlib.Path(args.build) / "bench" / "orlavo-bleed-bench"
    for ext in ("jpg", "png"):
        contenders = {f"{n} cores": ["taskset", "-c", cpus(n), str(bench), INNER[0], str(SOURCE), f"{tmp}/s.{ext}",
                                     *INNER[1:]] for n in (2, 8)}
        if args.before:
            before = pathlib.Path(args.before) / "bench" / "orlavo-bleed-bench"
            contenders["before, 2 cores"] = ["taskset", "-c", cpus(2), str(before), INNER[0], str(SOURCE),
                                             f"{tmp}/b.{ext}", *INNER[1:]]
        results = alternate(contenders, args.runs)
        two, eight = median_wall(results["2 cores"]), median_wall(results["8 cores"])
        line = f"\n48 x 36 in inner as {ext.upper()}: 2 cores {two * 1000:.0f} ms, 8 cores {eight * 1000:.0f} ms, " \
               f"{two / eight:.2f}x faster on 8"
        if args.before:
            line += f"; on 2 cores {median_wall(results['before, 2 cores']) / two:.2f}x the earlier build's speed"
        print(line)


def batch_case(args, tmp):
    batch = pathlib.Path(args.build) / "bin" / "orlavo-batch"
    sources = pathlib.Path(tmp) / "sources"
    sources.mkdir()
    for k in range(args.files):
        os.link(SOURCE, sources / f"p{k:03}.jpg") if k else shutil.copy(SOURCE, sources / "p000.jpg")
    contenders = {}
    for n in (8, 1):
        out = pathlib.Path(tmp) / f"out{n}"
        # A fresh folder every run: a run's records would make the next skip every file.
        contenders[f"{n} cores"] = ["sh", "-c", f'rm -rf "{out}" && exec taskset -c {cpus(n)} "{batch}" --inches 6x4 '
                                                f'--bleed 0.25 -o "{out}" "{sources}"']
    results = alternate(contenders, args.runs)
    rates = {name: args.files / median_wall(rows) for name, rows in results.items()}
    print(f"\norlavo-batch, {args.files} x 24-MP JPEG to 6 x 4 in: 8 cores {rates['8 cores']:.2f} files/s, "
          f"1 core {rates['1 cores']:.2f} files/s, {rates['8 cores'] / rates['1 cores']:.2f}x")


def large_case(args, tmp):
    bench = pathlib.Path(args.build) / "bench" / "orlavo-bleed-bench"
    for name in ("poster", "upscale"):
        case, orlavo_args, scale, bleed_x, bleed_y, width, height, _ = compare_peers.PRINTS[name]
        source = str(compare_peers.make_small_source() if case == "3mp-jpeg" else SOURCE)
        pin = ["taskset", "-c", cpus(args.cores)]
        contenders = {"orlavo": [*pin, str(bench), orlavo_args[0], source, f"{tmp}/{name}.png", *orlavo_args[1:]]}
        if args.before:
            before = pathlib.Path(args.before) / "bench" / "orlavo-bleed-bench"
            contenders["orlavo before"] = [*pin, str(before), orlavo_args[0], source, f"{tmp}/{name}-b.png",
                                           *orlavo_args[1:]]
        contenders["vips-pipeline"] = [*pin, str(PIPELINE), source, f"{tmp}/{name}-vips.png[compression=1,filter=all]",
                                       f"{scale:.6f}", str(bleed_x), str(width), str(height), str(bleed_y)]
        results = alternate(contenders, args.runs)
        mine = median_wall(results["orlavo"])
        print(f"\n{name} ({' '.join(orlavo_args)}, {width} x {height}) as PNG on {args.cores} cores, "
              f"medians of {args.runs}:")
        for contender, rows in results.items():
            wall = median_wall(rows)
            peak = max(r[1] for r in rows) / 1024
            print(f"  {contender:14s} {wall * 1000:8.0f} ms {peak:6.0f} MiB   orlavo is {wall / mine:5.2f}x as fast")


def small_case(args, tmp):
    bench = pathlib.Path(args.build) / "bench" / "orlavo-bleed-bench"
    pin = ["taskset", "-c", cpus(args.cores)]
    contenders = {"djpeg": [*pin, "djpeg", "-outfile", "/dev/null", str(SOURCE)]}
    for ext in ("png", "jpg"):
        contenders[f"orlavo {ext}"] = [*pin, str(bench), "outer", str(SOURCE), f"{tmp}/small.{ext}", "6", "4", "0.25"]
    results = alternate(contenders, args.runs)
    limit = median_wall(results["djpeg"])
    print(f"\n6 x 4 in from the 24-MP JPEG on {args.cores} cores, medians of {args.runs}: djpeg {limit * 1000:.0f} ms")
    for ext in ("png", "jpg"):
        wall = median_wall(results[f"orlavo {ext}"])
        print(f"  orlavo {ext.upper()} {wall * 1000:6.0f} ms, {wall / limit:.2f}x djpeg's time")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(ROOT / "build" / "release"))
    parser.add_argument("--before", help="an earlier build to run beside this one")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--cores", type=int, default=5)
    parser.add_argument("--files", type=int, default=64)
    parser.add_argument("--cases", default="print,scaling,batch,large,small")
    args = parser.parse_args()
    if not SOURCE.exists() or not PIPELINE.exists():
        sys.exit("run bench/compare_peers.py --cases none --prints 48x36-inner once first")
    with tempfile.TemporaryDirectory(dir=OUT) as tmp:
        for case in args.cases.split(","):
            print(f"\n[{case}] load average before: {' '.join(f'{x:.1f}' for x in os.getloadavg())}")
            {"print": print_case, "scaling": scaling_case, "batch": batch_case, "large": large_case,
             "small": small_case}[case](args, tmp)
            print(f"[{case}] load average after: {' '.join(f'{x:.1f}' for x in os.getloadavg())}")
            sys.stdout.flush()


if __name__ == "__main__":
    main()
