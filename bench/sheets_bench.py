#!/usr/bin/env python3
"""Sheets side by side in one run, from one photo-like poker card (63 x 88 mm
with 3 mm bleed at 300 dpi): the PDF of the card alone against the A4 sheet of
9 copies (each print stored once, so the sheet should cost about one card),
and the time of a 20-card deck with backs against 20 single-card PDFs; then
the same in print colour (PDF/X-1a): the sheet of copies against one card, the
deck against the RGB deck and against 20 single-card PDF/X-1a files.

    python3 bench/sheets_bench.py [--build build/release] [--runs 3]
"""
import argparse
import pathlib
import shutil
import statistics
import subprocess
import tempfile
import time

import numpy
from PIL import Image

CARD = ["--mm", "63x88", "--bleed", "3mm", "--fit", "crop"]


def timed(command, runs):
    """The median time of `command(run)`: each run writes to places of its own,
    for a run that finds an output with its record beside it skips it."""
    times = []
    for run in range(runs):
        start = time.perf_counter()
        subprocess.run(command(run), check=True, capture_output=True)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    batch = str(pathlib.Path(args.build) / "bin" / "orlavo-batch")
    work = pathlib.Path(tempfile.mkdtemp(prefix="orlavo-sheets-bench-"))
    try:
        rng = numpy.random.default_rng(1)
        y, x = numpy.mgrid[0:1039, 0:744]
        photo = numpy.stack([x * 255 / 744, y * 255 / 1039, (x + y) % 256], axis=2) + rng.normal(0, 12, (1039, 744, 3))
        deck = work / "deck"
        deck.mkdir()
        for i in range(20):
            Image.fromarray(numpy.clip(numpy.roll(photo, i * 7, axis=1), 0, 255).astype("uint8")).save(
                deck / f"card{i:02}.png")
        card = deck / "card00.png"
        subprocess.run([batch, *CARD, "--format", "pdf", "-o", work / "single", card], check=True, capture_output=True)
        subprocess.run([batch, *CARD, "--sheet", "a4", "-o", work / "sheet", card], check=True, capture_output=True)
        single = (work / "single" / "card00.pdf").stat().st_size
        sheet = (work / "sheet" / "card00.pdf").stat().st_size
        print(f"one card PDF {single} bytes, A4 sheet of 9 copies {sheet} bytes: {sheet / single:.4f} x")

        cards = sorted(deck.iterdir())
        deck_time = timed(lambda run: [batch, *CARD, "--sheet", "a4", "--back", card, "--one-pdf",
                                       work / f"deck-{run}.pdf", *cards], args.runs)
        singles_time = timed(lambda run: [batch, *CARD, "--format", "pdf", "-o", work / f"singles-{run}", *cards],
                             args.runs)
        print(f"20-card deck with backs, one PDF: {deck_time:.2f} s; 20 single-card PDFs: {singles_time:.2f} s "
              f"(deck / singles {deck_time / singles_time:.2f})")

        x1a = ["--pdfx", "1a"]
        subprocess.run([batch, *CARD, *x1a, "-o", work / "single-x1a", card], check=True, capture_output=True)
        subprocess.run([batch, *CARD, *x1a, "--sheet", "a4", "-o", work / "sheet-x1a", card], check=True,
                       capture_output=True)
        single = (work / "single-x1a" / "card00.pdf").stat().st_size
        sheet = (work / "sheet-x1a" / "card00.pdf").stat().st_size
        print(f"PDF/X-1a: one card {single} bytes, A4 sheet of 9 copies {sheet} bytes: {sheet / single:.4f} x")
        x1a_deck_time = timed(lambda run: [batch, *CARD, *x1a, "--sheet", "a4", "--back", card, "--one-pdf",
                                           work / f"deck-x1a-{run}.pdf", *cards], args.runs)
        x1a_singles_time = timed(lambda run: [batch, *CARD, *x1a, "-o", work / f"singles-x1a-{run}", *cards],
                                 args.runs)
        print(f"PDF/X-1a deck with backs: {x1a_deck_time:.2f} s (/ RGB deck {x1a_deck_time / deck_time:.2f}); "
              f"20 single-card PDF/X-1a: {x1a_singles_time:.2f} s (deck / singles {x1a_deck_time / x1a_singles_time:.2f})")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
