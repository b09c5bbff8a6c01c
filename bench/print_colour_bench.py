#!/usr/bin/env python3
"""Print colour's cost, side by side in one run: orlavo-batch saving the same
print as an RGB PDF and as a PDF/X-1a (CMYK through FOGRA39), alternately,
with the median time and the largest resident memory of each.

    bench/print_colour_bench.py [--batch build/ci/bin/orlavo-batch] [--runs 5] [--source photo.jpg]

Without --source a 24-megapixel JPEG (6000 x 4000, a photo-like plasma) is
made in a temporary folder. Two prints: 6 x 4 in with 1/8 in of bleed, and a
6074 x 4074 poster (--pixels, streamed through the ring).
"""
import argparse
import re
import shutil
import statistics
import subprocess
import tempfile
from pathlib import Path


def timed(command):
    """Seconds and the largest resident set (KiB), as GNU time measures them."""
    result = subprocess.run(["/usr/bin/time", "-f", "%e %M", *command], capture_output=True, text=True, check=True)
    seconds, kib = result.stderr.strip().splitlines()[-1].split()
    return float(seconds), int(kib)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--batch", default="build/ci/bin/orlavo-batch")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--source")
    args = parser.parse_args()
    work = Path(tempfile.mkdtemp(prefix="orlavo-colour-bench-"))
    try:
        source = Path(args.source) if args.source else work / "photo.jpg"
        if not args.source:
            subprocess.run(["convert", "-size", "6000x4000", "-seed", "7", "plasma:", "-blur", "0x1",
                            "-quality", "90", source], check=True)
        prints = {"6x4 in": ["--inches", "6x4", "--bleed", "0.125in"],
                  "poster 6074x4074": ["--pixels", "6074x4074", "--bleed", "0"]}
        kinds = {"RGB PDF": ["--format", "pdf"], "PDF/X-1a": ["--pdfx", "1a"]}
        for name, size in prints.items():
            found = {kind: [] for kind in kinds}
            for run in range(args.runs):
                for kind, extra in kinds.items():
                    out = work / f"out-{run}-{re.sub(r'[^a-z0-9]', '', kind.lower())}"
                    found[kind].append(timed([args.batch, *size, *extra, "-j", "1", "-o", out, source]))
                    shutil.rmtree(out)
            line = []
            for kind, runs in found.items():
                seconds = statistics.median(r[0] for r in runs)
                memory = max(r[1] for r in runs) / 1024
                line.append(f"{kind} {seconds:.2f} s, {memory:.0f} MiB")
            ratio = statistics.median(r[0] for r in found["PDF/X-1a"]) / statistics.median(
                r[0] for r in found["RGB PDF"])
            print(f"{name}: {'; '.join(line)}; PDF/X-1a / RGB = {ratio:.2f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
