#!/usr/bin/env python3
"""The print-shop choices through the real binaries: orlavo-batch and the
window's commands (orlavo-invoke) write the same bytes for the same choices,
and the files are what a print shop checks, read with identify and pdfinfo:
the trim at the file's resolution is the size asked within half a pixel, the
bleed is what was asked within half a pixel, MediaBox = BleedBox = trim +
bleed, TrimBox = trim.

    print_shop_test.py --batch BIN/orlavo-batch --invoke BIN/orlavo-invoke [unittest arguments]
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import numpy
from PIL import Image

BATCH = None
INVOKE = None
WORK = None
MM = 25.4
MARK = (220, 220, 220)


def batch(*args):
    return subprocess.run([BATCH, *map(str, args)], capture_output=True, text=True, timeout=300)


def invoke(command, arguments, destination=None):
    line = [INVOKE] + (["--save", str(destination)] if destination else []) + [command, json.dumps(arguments)]
    result = subprocess.run(line, capture_output=True, text=True, timeout=300)
    return result


def convert(*args):
    subprocess.run(["convert", *map(str, args)], check=True)


def identify(path):
    """Width, height and resolution in dots per inch, as ImageMagick reads them."""
    text = subprocess.run(["identify", "-units", "PixelsPerInch", "-format", "%w %h %x %y\n", str(path)],
                          capture_output=True, text=True, check=True).stdout.split("\n")[0]
    width, height, x, y = text.split()
    return int(width), int(height), float(x), float(y)


def boxes(path):
    text = subprocess.run(["pdfinfo", "-box", str(path)], capture_output=True, text=True, check=True).stdout
    found = {}
    for name in ("MediaBox", "BleedBox", "TrimBox"):
        found[name] = [float(v) for v in re.search(name + r":\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)", text).groups()]
    return found


def mark_edges(path):
    """The trim as the crop marks show it: the marks' bars on row 5 and column 5
    of the bleed lie just outside the trim's left/right and top/bottom edges."""
    pixels = numpy.asarray(Image.open(path).convert("RGB")).astype(int)
    marked = numpy.all(numpy.abs(pixels - numpy.array(MARK)) <= 2, axis=2)
    columns = numpy.flatnonzero(marked[5])
    rows = numpy.flatnonzero(marked[:, 5])
    if len(columns) == 0 or len(rows) == 0:
        return None
    # Each bar is 3 pixels wide: the left one ends at the trim's left edge, the right one starts at its right edge.
    left, right = columns[columns < pixels.shape[1] // 2].max() + 1, columns[columns > pixels.shape[1] // 2].min()
    top, bottom = rows[rows < pixels.shape[0] // 2].max() + 1, rows[rows > pixels.shape[0] // 2].min()
    return left, top, right, bottom


def setUpModule():
    global WORK
    WORK = Path(tempfile.mkdtemp(prefix="orlavo-print-shop-"))
    # A 3:2 photo with no light grey in it, so that the crop marks stand out.
    convert("-size", "3000x2000", "gradient:red-blue", "-quality", "92", WORK / "photo.jpg")
    convert("-size", "1200x1200", "gradient:navy-orange", WORK / "square.png")
    convert("-size", "2480x3508", "gradient:darkgreen-purple", WORK / "a4.png")
    # A5 with 3 mm a side at 300 dpi, as a print template makes it: the trim 1748 x 2480.
    convert("-size", "1819x2551", "xc:navy", "-fill", "orange", "-draw", "rectangle 35,35 1782,2514",
            WORK / "a5-with-bleed.png")


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


class Case(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(dir=WORK))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def both(self, name, source, extension, batch_args, command, arguments):
        """The batch's file and the command's file for the same choices; they must be the same bytes."""
        out = self.dir / name
        turning = [] if "--orientation" in batch_args else ["--orientation", "as-given"]
        made = batch(*batch_args, *turning, "--format", extension, "-o", out, "--json", source)
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        line = json.loads(made.stdout.splitlines()[0])
        self.assertEqual(line["status"], "done", line)
        by_batch = Path(line["output"])
        by_command = self.dir / f"{name}-command.{extension}"
        answer = invoke(command, {"sourcePath": str(source), **arguments}, by_command)
        self.assertEqual(json.loads(answer.stdout).get("ok", {}).get("message"), "Image saved.",
                         answer.stdout + answer.stderr)
        if extension == "pdf":
            strip = lambda data: re.sub(rb"/CreationDate \(D:[^)]*\)|/ID \[<[0-9A-F]+> <[0-9A-F]+>\]", b"", data)
            self.assertEqual(strip(by_batch.read_bytes()), strip(by_command.read_bytes()), name)
        else:
            self.assertEqual(by_batch.read_bytes(), by_command.read_bytes(), name)
        return by_batch


class PrintShopFiles(Case):
    # name, source, batch arguments, command arguments, trim size in its unit, bleed in inches
    CASES = [
        ("a5-crop-3mm", "photo.jpg", ["--mm", "210x148", "--bleed", "3mm", "--fit", "crop"],
         {"unit": "mm", "printWidth": 210, "printHeight": 148, "bleedUnit": "mm", "bleedSize": 3, "fit": "crop"},
         (210 / MM, 148 / MM), 3 / MM),
        ("a5-extend-3mm", "photo.jpg", ["--size", "a5", "--orientation", "auto", "--bleed", "3mm", "--fit", "extend"],
         {"unit": "mm", "printWidth": 210, "printHeight": 148, "bleedUnit": "mm", "bleedSize": 3, "fit": "extend"},
         (210 / MM, 148 / MM), 3 / MM),
        ("5x7-crop-eighth", "photo.jpg", ["--inches", "7x5", "--bleed", "0.125in", "--fit", "crop"],
         {"printWidthInches": 7, "printHeightInches": 5, "bleedSizeInches": 0.125, "fit": "crop"},
         (7, 5), 0.125),
        ("card-mm", "photo.jpg", ["--mm", "85x55", "--bleed", "2mm", "--fit", "crop"],
         {"unit": "mm", "printWidth": 85, "printHeight": 55, "bleedUnit": "mm", "bleedSize": 2, "fit": "crop"},
         (85 / MM, 55 / MM), 2 / MM),
        ("square-a4-extend", "square.png", ["--size", "a4", "--bleed", "0.125in", "--fit", "extend"],
         {"unit": "mm", "printWidth": 210, "printHeight": 297, "bleedSizeInches": 0.125, "fit": "extend"},
         (210 / MM, 297 / MM), 0.125),
    ]

    def check_pdf(self, path, trim_inches, bleed_inches, bleed_within=0.5):
        b = boxes(path)
        self.assertEqual(b["MediaBox"], b["BleedBox"])
        media, trim = b["MediaBox"], b["TrimBox"]
        dpi = None
        # The page is the file's pixels at its resolution: the trim in pixels is trim points / 72 * dpi.
        with Image.open(path.with_suffix(".png")) as png:
            width_px, _ = png.size
        dpi = width_px / (media[2] / 72)
        for side, inches in ((trim[2] - trim[0], trim_inches[0]), (trim[3] - trim[1], trim_inches[1])):
            self.assertLessEqual(abs(side / 72 * dpi - inches * dpi), 0.5 + 0.01)
        for bleed_points in (trim[0], trim[1], media[2] - trim[2], media[3] - trim[3]):
            self.assertLessEqual(abs(bleed_points / 72 * dpi - bleed_inches * dpi), bleed_within + 0.01)

    def test_trim_and_bleed_are_what_was_asked(self):
        for name, source, batch_args, arguments, trim_inches, bleed_inches in self.CASES:
            with self.subTest(name):
                png = self.both(name, WORK / source, "png", batch_args, "download_image_with_bleed", arguments)
                pdf = self.both(name, WORK / source, "pdf", batch_args, "download_image_with_bleed", arguments)
                width, height, x, y = identify(png)
                self.assertEqual(round(x), round(y))
                dpi = round(x)
                left, top, right, bottom = mark_edges(png)
                # The trim at the file's resolution is the size asked, within half a pixel.
                self.assertLessEqual(abs((right - left) - trim_inches[0] * dpi), 0.5, (left, right, dpi))
                self.assertLessEqual(abs((bottom - top) - trim_inches[1] * dpi), 0.5, (top, bottom, dpi))
                for side in (left, top, width - right, height - bottom):
                    self.assertLessEqual(abs(side - bleed_inches * dpi), 0.5, (left, top, right, bottom))
                self.check_pdf(pdf, trim_inches, bleed_inches)

    def test_a_picture_that_already_has_its_bleed(self):
        source = WORK / "a5-with-bleed.png"
        args = ["--mm", "148x210", "--has-bleed", "3mm"]
        arguments = {"unit": "mm", "printWidth": 148, "printHeight": 210, "bleedSizeInches": 0,
                     "hasBleed": 3, "hasBleedUnit": "mm"}
        png = self.both("existing", source, "png", args, "download_image_with_bleed", arguments)
        pdf = self.both("existing", source, "pdf", args, "download_image_with_bleed", arguments)
        # Nothing added and nothing resampled: the template's own pixels, the marks on its trim.
        self.assertEqual(identify(png), (1819, 2551, 300.0, 300.0))
        original = numpy.asarray(Image.open(source).convert("RGB")).astype(int)
        written = numpy.asarray(Image.open(png).convert("RGB")).astype(int)
        unmarked = ~numpy.all(written == numpy.array(MARK), axis=2)
        self.assertTrue(numpy.array_equal(original[unmarked], written[unmarked]))
        self.assertEqual(mark_edges(png), (35, 35, 35 + 1748, 35 + 2480))
        # The template's 71 columns of bleed (3 mm is 35.4 pixels a side) split 35 and 36.
        self.check_pdf(pdf, (148 / MM, 210 / MM), 3 / MM, bleed_within=1)

    def test_pixels_crop_gives_the_size_and_at_least_the_bleed(self):
        # Neither gives a whole picture height in the bleed search (the old answer was a failure).
        for source, size, bleed_text, bleed_px in (("square.png", (2970, 1980), "3mm", 3 / MM * 300),
                                                   ("a4.png", (2480, 3508), "0.125in", 37.5),
                                                   ("a4.png", (2480, 3508), "3mm", 3 / MM * 300)):
            with self.subTest(source=source, bleed=bleed_text):
                value, unit = float(bleed_text[:-2]), bleed_text[-2:]
                arguments = {"finalWidthPx": size[0], "finalHeightPx": size[1], "bleedUnit": unit,
                             "bleedSize": value, "fit": "crop"}
                png = self.both(f"px-{source}-{bleed_text}", WORK / source, "png",
                                ["--pixels", f"{size[0]}x{size[1]}", "--bleed", bleed_text, "--fit", "crop"],
                                "download_image_with_inner_bleed_added", arguments)
                width, height, x, _ = identify(png)
                self.assertEqual((width, height, round(x)), (*size, 300))
                left, top, right, bottom = mark_edges(png)
                for side in (left, top, width - right, height - bottom):
                    self.assertGreaterEqual(side + 1, bleed_px)

    def test_a4_gets_inner_bleed_with_keep(self):
        for bleed_text in ("0.125in", "3mm"):
            with self.subTest(bleed_text):
                out = self.dir / bleed_text
                made = batch("--pixels", "2480x3508", "--bleed", bleed_text, "-o", out, "--json", WORK / "a4.png")
                self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
                self.assertEqual(identify(out / "a4.png")[:2], (2480, 3508))
        # Without a new choice the old answer stands, failure included.
        answer = invoke("download_image_with_inner_bleed_added",
                        {"sourcePath": str(WORK / "a4.png"), "finalWidthPx": 2480, "finalHeightPx": 3508,
                         "bleedSizeInches": 0.125}, self.dir / "old.png")
        self.assertIn("Could not calculate appropriate image bleed!", answer.stdout)

    def test_output_options(self):
        source = WORK / "photo.jpg"
        base = {"printWidthInches": 6, "printHeightInches": 4, "bleedSizeInches": 0.125}
        best = self.both("best", source, "jpg", ["--inches", "6x4", "--bleed", "0.125", "--jpeg-quality", "best"],
                         "download_image_with_bleed", {**base, "jpegQuality": "best"})
        fair = self.both("q60", source, "jpg", ["--inches", "6x4", "--bleed", "0.125", "--jpeg-quality", "60"],
                         "download_image_with_bleed", {**base, "jpegQuality": 60})
        plain = self.dir / "plain.jpg"
        invoke("download_image_with_bleed", {"sourcePath": str(source), **base}, plain)
        for path, quality, sampling in ((best, "95", "1x1,1x1,1x1"), (fair, "60", "2x2,1x1,1x1"),
                                        (plain, "75", "2x2,1x1,1x1")):
            text = subprocess.run(["identify", "-format", "%Q %[jpeg:sampling-factor]", str(path)],
                                  capture_output=True, text=True, check=True).stdout.split()
            self.assertEqual(text, [quality, sampling], path)
        unmarked = self.both("unmarked", source, "png", ["--inches", "6x4", "--bleed", "0.125", "--no-marks"],
                             "download_image_with_bleed", {**base, "cropMarks": False})
        self.assertIsNone(mark_edges(unmarked))
        self.assertEqual(boxes(self.both("unmarked", source, "pdf", ["--inches", "6x4", "--bleed", "0.125", "--no-marks"],
                                         "download_image_with_bleed", {**base, "cropMarks": False}))["TrimBox"],
                         [37 * 72 / 300, 37 * 72 / 300, 72 * 6 + 37 * 72 / 300, 72 * 4 + 37 * 72 / 300])

    def test_preview_follows_the_choices(self):
        answer = invoke("load_image_with_bleed_image_details",
                        {"path": str(WORK / "photo.jpg"), "unit": "mm", "printWidth": 210, "printHeight": 148,
                         "bleedUnit": "mm", "bleedSize": 3, "fit": "crop"})
        details = json.loads(answer.stdout)["ok"]
        dry = batch("--mm", "210x148", "--bleed", "3mm", "--fit", "crop", "--dry-run", "--json", "-o", self.dir,
                    WORK / "photo.jpg")
        planned = json.loads(dry.stdout.splitlines()[0])
        self.assertEqual((details["width"], details["height"]), (planned["width"], planned["height"]))
        self.assertEqual(planned["rule"], "crop")
        self.assertEqual(planned["trim"], [35, 35, 2480, 1748])


class Refusals(Case):
    def test_bad_values_are_refused_with_what_was_wrong(self):
        for args, words in ((["--mm", "148x210", "--bleed", "3cm"], "--bleed"),
                            (["--inches", "6x4", "--fit", "fill"], "--fit"),
                            (["--size", "a9"], "--size"),
                            (["--inches", "6x4", "--has-bleed", "-3mm"], "--has-bleed"),
                            (["--inches", "6x4", "--jpeg-quality", "101"], "--jpeg-quality"),
                            (["--mm", "148x210", "--inches", "6x4"], "--mm")):
            with self.subTest(args):
                made = batch(*args, "-o", self.dir, WORK / "photo.jpg")
                self.assertEqual(made.returncode, 2, made.stdout + made.stderr)
                self.assertEqual(len(made.stderr.strip().splitlines()), 1, made.stderr)
                self.assertIn(words, made.stderr)
        base = {"sourcePath": str(WORK / "photo.jpg"), "printWidthInches": 6, "printHeightInches": 4,
                "bleedSizeInches": 0.25}
        for extra, key in (({"fit": "fill"}, "fit"), ({"unit": "cm", "printWidth": 1, "printHeight": 1}, "unit"),
                           ({"unit": "mm"}, "printWidth"), ({"bleedUnit": "mm"}, "bleedSize"),
                           ({"hasBleed": -1}, "hasBleed"), ({"jpegQuality": 0}, "jpegQuality"),
                           ({"jpegQuality": "high"}, "jpegQuality"), ({"cropMarks": "no"}, "cropMarks")):
            with self.subTest(extra):
                answer = invoke("download_image_with_bleed", {**base, **extra}, self.dir / "never.png")
                self.assertIn(f"invalid args `{key}` for command `download_image_with_bleed`", answer.stdout)
                self.assertFalse((self.dir / "never.png").exists())
        answer = invoke("download_image_with_bleed", {**base, "unit": "mm", "printWidth": -5, "printHeight": 10},
                        self.dir / "never.png")
        self.assertIn("The print width must be a number of millimetres above 0.", answer.stdout)

    def test_help_lists_every_size(self):
        made = batch("--help")
        self.assertEqual(made.returncode, 0)
        for name in ("a5", "a4", "5x7", "business-card-eu", "card", "letter", "postcard-a6"):
            self.assertRegex(made.stdout, rf"\n  {re.escape(name)}\s")


def main():
    global BATCH, INVOKE
    parser = argparse.ArgumentParser()
    parser.add_argument("--batch", required=True)
    parser.add_argument("--invoke", required=True)
    options, rest = parser.parse_known_args()
    BATCH, INVOKE = os.path.abspath(options.batch), os.path.abspath(options.invoke)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
