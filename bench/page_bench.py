#!/usr/bin/python3
"""The page's load of a large photo, run by hand (not a test): in a private
Xvfb, the program built with automation (bin/orlavo-automation) gets a
6000x4000 photo-like JPEG dropped on its window, again and again.

  1. drop to preview shown: from the page's drag-drop event to two animation
     frames after the preview was painted (the page tests' watch), median
     over --runs drops;
  2. choice change to print preview updated: with the photo loaded, the
     inches panel's finished size switched between 6x4 and 9x6 (0.25 in of
     bleed), from the list's change event to the print preview painted
     (the debounce included), median over --runs changes; then the same with
     Proof colours on (PDF/X-1a, FOGRA39), turn about with the ordinary one;
  3. memory of the program and its WebKit processes (RSS and PSS summed):
     idle, after one load, after five loads, and the largest RSS sampled
     every 20 ms during one more load followed by one save (the saving
     command called the way the page calls it, its dialog answered with the
     proposed name).

    bench/page_bench.py --build build/release [--runs 7]
    bench/page_bench.py --build build/before --build build/after
    ORLAVO_BENCH_SIZE=12000x8000 bench/page_bench.py --build build/release   # another photo size
    ORLAVO_BENCH_FORMAT=png16 bench/page_bench.py --build build/release       # a 16-bit RGB PNG instead

With more than one build, their windows run side by side and take turns at
each drop, and the report ends with the ratio of their medians: on a shared
machine, compare builds that way rather than across separate runs.

Targets: drop to preview 0.8 s; choice change to preview updated 150 ms (with proof colours 200 ms); one load idle + 150 MiB; five loads one
load + 20 MiB; load and save peak idle + 300 MiB.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

import numpy
from PIL import Image

BENCH = Path(__file__).resolve().parent
sys.path.insert(0, str(BENCH.parent / "tests" / "window"))
from window_session import PAGE_WATCH, Session, wait_until  # noqa: E402

from process_memory import PeakSampler, descendants, memory_of  # noqa: E402

WIDTH, HEIGHT = (int(side) for side in os.environ.get("ORLAVO_BENCH_SIZE", "6000x4000").split("x"))
JPEG_PHOTO = BENCH / "out" / f"photo {WIDTH}x{HEIGHT}.jpg"
# ORLAVO_BENCH_FORMAT=png16: the same photo as a 16-bit RGB PNG (ImageMagick's), a source decoded row by row
# at twice the bytes of a pixel.
FORMAT = os.environ.get("ORLAVO_BENCH_FORMAT", "jpeg")
PHOTO = BENCH / "out" / f"photo {WIDTH}x{HEIGHT} 48-bit.png" if FORMAT == "png16" else JPEG_PHOTO
SETTLE_SECONDS = 2.0
# The steps of a load timed from the drop, in the order they happen.
STEPS = ["get_image_dimensions", "load_image_preview_bytes", "painted", "shown"]


def photo_like(width, height, seed=7):
    """Smooth shapes and fine grain in three channels: octaves of noise, each
    twice as fine as the last, the way a photograph's detail falls off."""
    random = numpy.random.default_rng(seed)
    total = numpy.zeros((height, width, 3), numpy.float32)
    for octave in range(1, 11):
        cells = 2 ** octave
        coarse = random.random((max(2, cells * height // width), cells, 3), numpy.float32)
        layer = numpy.stack([numpy.asarray(Image.fromarray(coarse[:, :, c], "F").resize((width, height),
                                                                                        Image.BILINEAR))
                             for c in range(3)], axis=-1)
        total += layer / octave
    total -= total.min()
    total *= 255 / total.max()
    return Image.fromarray(total.astype(numpy.uint8), "RGB")


def make_photo():
    if not JPEG_PHOTO.exists():
        JPEG_PHOTO.parent.mkdir(parents=True, exist_ok=True)
        photo_like(WIDTH, HEIGHT).save(JPEG_PHOTO, quality=90)
    if not PHOTO.exists():
        # A JPEG's 8-bit samples written with "-depth 16" alone stay 8-bit PNG: PNG48: asks for 16 bits a sample.
        subprocess.run(["convert", str(JPEG_PHOTO), "-depth", "16", "-define", "png:compression-level=1", f"PNG48:{PHOTO}"],
                       check=True, timeout=1800)
    return PHOTO


class PageBench:
    def __init__(self, build):
        self.session = Session(build / "bin" / "orlavo-automation",
                               build / "tests" / "window" / "orlavo-window-test-helper",
                               lambda folder: (folder / PHOTO.name).symlink_to(make_photo()))
        self.page = self.session.page
        self.page.run(PAGE_WATCH)
        self.path = self.session.file(PHOTO.name)
        driver = self.page.driver_process.pid
        self.program = wait_until(lambda: next((pid for pid in descendants(driver) if pid != driver), None), 30,
                                  "the program")

    def quiet(self, timeout=300):
        wait_until(lambda: self.page.run("return document.querySelector('.loadingOverlay') === null"), timeout,
                   "the overlay to go", interval=0.02)

    def load(self):
        """Drops the photo; answers the milliseconds from the drop to each step of the load."""
        self.quiet()
        self.page.run("window.__pageWatch.drops = []; window.__pageWatch.paints = []; window.__pageWatch.calls = [];")
        self.session.drop([self.path])
        # The first paint after the drop: the photo at its own size, or reduced for the column.
        painted = wait_until(lambda: self.page.run(
            "const p = window.__pageWatch.paints.find((paint) => paint.shown !== null);"
            "return p ? p : null;"), 120, "the preview", interval=0.02)
        watch = self.page.run("return window.__pageWatch")
        dropped = watch["drops"][0]
        answered = {call["name"]: call["answered"] for call in watch["calls"] if call["answered"] is not None}
        self.quiet()
        return {"shown": painted["shown"] - dropped, "painted": painted["put"] - dropped,
                **{name: at - dropped for name, at in answered.items() if name in STEPS}}

    def change_choice(self, size):
        """Picks `size` in the inches panel's list; answers the milliseconds from
        its change event to the print preview painted for it."""
        started = self.page.run("""
            const list = document.getElementById('finishedSize');
            const index = Array.from(list.options).findIndex((entry) => entry.textContent.trim() === arguments[0]);
            list.selectedIndex = index;
            const started = performance.now();
            list.dispatchEvent(new Event('change'));
            return started;""", size)
        shown = wait_until(lambda: self.page.run(
            "const canvas = document.querySelector('.print-canvas');"
            "return canvas && Number(canvas.dataset.shownAt) > arguments[0] ? Number(canvas.dataset.shownAt) : null;",
            started), 60, "the print preview", interval=0.01)
        return shown - started

    def proof_colours(self, on):
        """Proof colours on (PDF/X-1a through FOGRA39) or off (RGB), as the lists choose them."""
        self.page.run("""
            const pick = (id, value) => { const list = document.getElementById(id);
                list.selectedIndex = Array.from(list.options).findIndex((entry) => entry.value === value);
                list.dispatchEvent(new Event('change')); };
            pick('printOutput', arguments[0] ? 'pdfx1a' : 'rgb');
            if (arguments[0]) pick('proofColours', 'true');""", on)
        wait_until(lambda: self.page.run("return document.querySelector('.print-proof') !== null") == on, 60,
                   "proof colours " + ("on" if on else "off"), interval=0.01)

    def save(self):
        """Saves with outer bleed beside the source, as the page's inches panel does."""
        known = set(self.session.desktop.visible_windows())
        self.page.start("save", "download_image_with_bleed",
                        {"sourcePath": self.path, "printWidthInches": 18, "printHeightInches": 12,
                         "bleedSizeInches": 0.25})
        dialog = self.session.desktop.new_window(known)
        self.session.desktop.type_into(dialog, ("key", "Return"))
        answer = self.page.result("save", timeout=300)
        if answer.get("kind") != "json":
            raise AssertionError(f"the save failed: {answer}")

    def memory(self):
        time.sleep(SETTLE_SECONDS)
        return memory_of(self.program)

    def close(self):
        self.session.close()


def median_ms(loads, step):
    values = [load[step] for load in loads if step in load]
    return f"{statistics.median(values):.0f}" if values else "-"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, type=Path, action="append",
                        help="a build folder (bin/orlavo-automation, tests/window/orlavo-window-test-helper); "
                             "given more than once, the builds' windows run side by side and take turns")
    parser.add_argument("--runs", type=int, default=7, help="drops timed (at least 5)")
    options = parser.parse_args()
    runs = max(5, options.runs)

    benches = []
    try:
        for build in options.build:
            benches.append(PageBench(build.resolve()))
        idle = [bench.memory() for bench in benches]
        loads = [[] for _ in benches]
        one, five = [], []
        for run in range(runs):
            for index, bench in enumerate(benches):
                loads[index].append(bench.load())
            if run == 0:
                one = [bench.memory() for bench in benches]
            if run == 4:
                five = [bench.memory() for bench in benches]
        changes = [[] for _ in benches]
        proofed = [[] for _ in benches]
        for run in range(runs):
            for index, bench in enumerate(benches):
                changes[index].append(bench.change_choice('9x6"' if run % 2 == 0 else '6x4"'))
        # Proof colours on, then off, in turns: the same changes side by side, each to the other size.
        shown = '9x6"' if (runs - 1) % 2 == 0 else '6x4"'
        other = {'9x6"': '6x4"', '6x4"': '9x6"'}
        for run in range(runs):
            for index, bench in enumerate(benches):
                bench.proof_colours(True)
                proofed[index].append(bench.change_choice(other[shown]))
                bench.proof_colours(False)
                changes[index].append(bench.change_choice(shown))
        peaks, after_save = [], []
        for bench in benches:
            bench.memory()
            with PeakSampler(bench.program) as sampler:
                bench.load()
                bench.save()
            peaks.append(sampler)
            after_save.append(bench.memory())
    finally:
        for bench in benches:
            bench.close()

    for index, build in enumerate(options.build):
        shown = [load["shown"] / 1000 for load in loads[index]]
        print(f"\n{build}")
        print(f"drop to preview shown, {WIDTH}x{HEIGHT} {PHOTO.suffix[1:].upper()}: median {statistics.median(shown):.3f} s, "
              f"min {min(shown):.3f}, max {max(shown):.3f} ({len(shown)} runs)   target <= 0.8 s")
        print("  median ms from the drop: " + ", ".join(f"{step} {median_ms(loads[index], step)}" for step in STEPS))
        print(f"choice change to print preview updated: median {statistics.median(changes[index]):.0f} ms, "
              f"min {min(changes[index]):.0f}, max {max(changes[index]):.0f} ({len(changes[index])} changes)   "
              "target <= 150 ms")
        print(f"  with proof colours: median {statistics.median(proofed[index]):.0f} ms, "
              f"min {min(proofed[index]):.0f}, max {max(proofed[index]):.0f} ({len(proofed[index])} changes); "
              f"proof / ordinary = {statistics.median(proofed[index]) / statistics.median(changes[index]):.2f}   "
              "target <= 200 ms")
        print(f"  {'memory (MiB)':<28}{'RSS':>8}{'PSS':>8}   target")
        base = idle[index][0]
        rows = [("idle", idle[index], ""),
                ("after one load", one[index], f"RSS <= idle + 150 = {base + 150:.0f}"),
                ("after five loads", five[index], f"RSS <= one load + 20 = {one[index][0] + 20:.0f}"),
                ("after the load and save", after_save[index], "")]
        for name, (rss, pss, _), target in rows:
            print(f"  {name:<28}{rss:>8.0f}{pss:>8.0f}   {target}")
        print(f"  {'peak of a load and a save':<28}{peaks[index].peak:>8.0f}{'':>8}   RSS <= idle + 300 = "
              f"{base + 300:.0f}   ({peaks[index].samples} samples)")
    if len(options.build) > 1:
        first = statistics.median(load["shown"] for load in loads[0])
        for index, build in enumerate(options.build[1:], 1):
            ratio = statistics.median(load["shown"] for load in loads[index]) / first
            print(f"\ndrop to preview shown, {build} against {options.build[0]}: {ratio:.2f}x")
            ratio = statistics.median(changes[index]) / statistics.median(changes[0])
            print(f"choice change to preview updated, {build} against {options.build[0]}: {ratio:.2f}x")


if __name__ == "__main__":
    main()
