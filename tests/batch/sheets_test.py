#!/usr/bin/env python3
"""Sheets through the real orlavo-batch: the files read back with poppler
(pdftoppm at 300 dpi, pdfimages), qpdf and PIL. Cards are made with a red
square in the picture's top-left corner and a green one in its bottom-right
corner, and the bleed filled with magenta, so that every trim can be found on
the rendered sheet: its left and top edges where the red starts, its right and
bottom edges where the green ends. Sheets in print colour are read with qpdf's
JSON, pdfimages, pdfinfo, exiftool and Ghostscript's CMYK render.

    sheets_test.py --batch BIN/orlavo-batch [unittest arguments]
"""
import argparse
import json
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import numpy
from PIL import Image, ImageDraw

BATCH = None
WORK = None
MM = 25.4
DPI = 300
CONDITIONS = Path(__file__).resolve().parents[2] / "packaging" / "output-conditions"


def px(mm):
    """Millimetres as pixels at 300 dpi, halves down (the plans' rounding)."""
    import math
    return math.ceil(mm / MM * DPI - 0.5)


def batch(*args):
    return subprocess.run([BATCH, *map(str, args)], capture_output=True, text=True, timeout=300)


def card(path, width, height, back=False):
    """A card picture of width x height pixels: blue (dark grey for a back) with
    its corner squares."""
    image = Image.new("RGB", (width, height), (60, 60, 60) if back else (20, 60, 200))
    draw = ImageDraw.Draw(image)
    side = min(width, height) // 6
    draw.rectangle([0, 0, side - 1, side - 1], fill=(255, 0, 0))
    draw.rectangle([width - side, height - side, width - 1, height - 1], fill=(0, 255, 0))
    image.save(path)
    return path


def render(pdf, page=1):
    """The page as pdftoppm draws it at 300 dpi, as an array of RGB samples."""
    stem = WORK / f"render-{pdf.stem}-{page}"
    subprocess.run(["pdftoppm", "-r", str(DPI), "-f", str(page), "-l", str(page), "-singlefile", "-png", str(pdf),
                    str(stem)], check=True)
    return numpy.asarray(Image.open(f"{stem}.png").convert("RGB")).astype(int)


def runs(mask):
    """(start, end) of every run of True in a 1-D mask, end excluded."""
    padded = numpy.concatenate([[False], mask, [False]])
    edges = numpy.flatnonzero(padded[1:] != padded[:-1])
    return list(zip(edges[0::2], edges[1::2]))


def found_trims(pixels):
    """Every trim on a page, as (left, top, right, bottom) pixel edges, from the
    corner squares: red starts at the trim's top-left, green ends at its
    bottom-right."""
    red = (pixels[..., 0] > 200) & (pixels[..., 1] < 60) & (pixels[..., 2] < 60)
    green = (pixels[..., 1] > 200) & (pixels[..., 0] < 60) & (pixels[..., 2] < 60)
    trims = []
    rows_with_red = runs(red.any(axis=1))
    rows_with_green = runs(green.any(axis=1))
    for (top, red_bottom), (green_top, bottom) in zip(rows_with_red, rows_with_green):
        middle_red = (top + red_bottom) // 2
        middle_green = (green_top + bottom) // 2
        lefts = [start for start, _ in runs(red[middle_red])]
        rights = [end for _, end in runs(green[middle_green])]
        for left, right in zip(lefts, rights):
            trims.append((left, top, right, bottom))
    return trims


def expected_single(trim_w, trim_h, bleed, columns, rows, sheet_w=px(210), sheet_h=px(297)):
    """The trims of a single-cut block centred on the sheet (the odd pixel right and below)."""
    x0 = (sheet_w - (columns * trim_w + 2 * bleed)) // 2 + bleed
    y0 = (sheet_h - (rows * trim_h + 2 * bleed)) // 2 + bleed
    return [(x0 + c * trim_w, y0 + r * trim_h, x0 + (c + 1) * trim_w, y0 + (r + 1) * trim_h)
            for r in range(rows) for c in range(columns)]


def image_objects(pdf):
    """The distinct image objects pdfimages lists on the first page."""
    text = subprocess.run(["pdfimages", "-list", "-f", "1", "-l", "1", str(pdf)], capture_output=True, text=True,
                          check=True).stdout
    lines = [line.split() for line in text.splitlines()[2:] if line.strip()]
    return len(lines), {(line[10], line[11]) for line in lines}


def image_list(pdf):
    """pdfimages -list's rows (every placement): type, colour and object number."""
    text = subprocess.run(["pdfimages", "-list", str(pdf)], capture_output=True, text=True, check=True).stdout
    return [dict(zip(("type", "color", "object"), (line.split()[2], line.split()[5], line.split()[10])))
            for line in text.splitlines()[2:] if line.strip()]


def qpdf_objects(pdf):
    """Every object of the file as qpdf's JSON (version 2) gives it."""
    text = subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", str(pdf)], capture_output=True, text=True,
                          check=True).stdout
    return json.loads(text)["qpdf"][1]


def raw_stream(pdf, reference):
    number = int(reference.split()[0])
    return subprocess.run(["qpdf", f"--show-object={number}", "--filtered-stream-data", str(pdf)],
                          capture_output=True, check=True).stdout


def ghostscript_cmyk(pdf, page=1):
    """The page as Ghostscript renders it in CMYK at 300 dpi: rows x columns x 4 inks."""
    out = WORK / f"gs-{pdf.parent.name}-{pdf.stem}-{page}.tif"
    subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=tiff32nc", f"-r{DPI}", f"-dFirstPage={page}",
                    f"-dLastPage={page}", f"-sOutputFile={out}", str(pdf)], check=True)
    return numpy.asarray(Image.open(out)).astype(int)


def boxes(pdf):
    text = subprocess.run(["pdfinfo", "-box", str(pdf)], capture_output=True, text=True, check=True).stdout
    return {name: [float(v) for v in re.search(name + r":\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)", text).groups()]
            for name in ("MediaBox", "BleedBox", "TrimBox")}


def qpdf_clean(test, pdf):
    result = subprocess.run(["qpdf", "--check", str(pdf)], capture_output=True, text=True)
    test.assertEqual(result.returncode, 0, result.stdout + result.stderr)
    test.assertIn("No syntax or stream encoding errors", result.stdout)


def setUpModule():
    global WORK
    WORK = Path(tempfile.mkdtemp(prefix="orlavo-sheets-"))
    # At 300 dpi: poker 63 x 88 mm is 744 x 1039, business cards 85 x 55 mm 1004 x 650.
    card(WORK / "poker.png", 744, 1039)
    card(WORK / "business.png", 1004, 650)
    deck = WORK / "deck"
    deck.mkdir()
    for i in range(20):
        card(deck / f"card{i:02}.png", 744, 1039)
    card(WORK / "back.png", 744, 1039, back=True)


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


POKER = ["--mm", "63x88", "--bleed", "3mm", "--fit", "crop", "--fill", "#FF00FF"]


class SheetLayouts(unittest.TestCase):
    def test_worked_layouts_on_the_rendered_sheet(self):
        cases = [
            ("poker", POKER, "poker.png", (744, 1039, 36, 3, 3), "9 per sheet (3 x 3)"),
            ("business", ["--mm", "85x55", "--bleed", "3mm", "--fit", "crop", "--fill", "#FF00FF"], "business.png",
             (1004, 650, 36, 2, 5), "10 per sheet (2 x 5)"),
        ]
        for name, size, source, layout, count in cases:
            with self.subTest(name):
                out = WORK / f"layout-{name}"
                result = batch(*size, "--sheet", "a4", "-o", out, WORK / source)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(count, result.stdout)
                pdf = out / f"{name}.pdf"
                qpdf_clean(self, pdf)
                info = subprocess.run(["pdfinfo", "-box", str(pdf)], capture_output=True, text=True).stdout
                media = re.search(r"MediaBox:\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)", info).groups()
                trim = re.search(r"TrimBox:\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)", info).groups()
                self.assertEqual(media, trim)
                self.assertAlmostEqual(float(media[2]), 210 / MM * 72, delta=0.5)
                self.assertAlmostEqual(float(media[3]), 297 / MM * 72, delta=0.5)
                pixels = render(pdf)
                self.assertEqual(pixels.shape[:2], (px(297), px(210)))
                expected = expected_single(*layout)
                found = found_trims(pixels)
                self.assertEqual(len(found), len(expected))
                for got, want in zip(sorted(found, key=lambda t: (t[1], t[0])), expected):
                    self.assertTrue(all(abs(g - w) <= 0.5 for g, w in zip(got, want)), f"{got} != {want}")
                # Only the block's outside carries bleed: magenta around it, none between the cards.
                left, top = expected[0][:2]
                self.assertEqual(tuple(pixels[top + 100, left - 10]), (255, 0, 255))
                between = expected[1][0]
                self.assertNotIn((255, 0, 255), {tuple(pixels[top + 100, between + d]) for d in (-3, -1, 0, 2)})
                # One image stored, drawn in every slot.
                placed, objects = image_objects(pdf)
                self.assertEqual(placed, layout[3] * layout[4])
                self.assertEqual(len(objects), 1)

    def test_cut_marks_on_every_cut_line(self):
        out = WORK / "marks"
        self.assertEqual(batch(*POKER, "--sheet", "a4", "-o", out, WORK / "poker.png").returncode, 0)
        pixels = render(out / "poker.pdf")
        black = pixels.sum(axis=2) < 100
        expected = expected_single(744, 1039, 36, 3, 3)
        cuts_x = sorted({t[0] for t in expected} | {t[2] for t in expected})
        cuts_y = sorted({t[1] for t in expected} | {t[3] for t in expected})
        # Rows near the top and bottom edges, columns near the left and right: a mark's centre is its cut.
        for row in (20, pixels.shape[0] - 20):
            centres = [(start + end) / 2 for start, end in runs(black[row])]
            self.assertEqual(len(centres), len(cuts_x))
            for centre, cut in zip(centres, cuts_x):
                self.assertLessEqual(abs(centre - cut), 0.5)
        for column in (20, pixels.shape[1] - 20):
            centres = [(start + end) / 2 for start, end in runs(black[:, column])]
            self.assertEqual(len(centres), len(cuts_y))
            for centre, cut in zip(centres, cuts_y):
                self.assertLessEqual(abs(centre - cut), 0.5)
        # The marks stay outside the prints' bleed.
        block_top = expected[0][1] - 36
        self.assertFalse(black[block_top:expected[-1][3] + 36, expected[0][0] - 36:expected[-1][2] + 36].any())

        off = WORK / "no-marks"
        self.assertEqual(batch(*POKER, "--no-marks", "--sheet", "a4", "-o", off, WORK / "poker.png").returncode, 0)
        self.assertFalse((render(off / "poker.pdf").sum(axis=2) < 100).any())

    def test_double_cut_keeps_every_bleed(self):
        out = WORK / "double"
        result = batch(*POKER, "--sheet", "a3", "--cut", "double", "--gutter", "8,12", "-o", out, WORK / "poker.png")
        self.assertEqual(result.returncode, 0, result.stderr)
        pixels = render(out / "poker.pdf")
        found = sorted(found_trims(pixels), key=lambda t: (t[1], t[0]))
        self.assertGreaterEqual(len(found), 4)
        self.assertEqual(found[1][0] - found[0][2], px(8))
        columns = sum(1 for t in found if t[1] == found[0][1])
        self.assertEqual(found[columns][1] - found[0][3], px(12))
        # Bleed on both sides of a gap: magenta just right of the first trim and just left of the second.
        row = found[0][1] + 200
        self.assertEqual(tuple(pixels[row, found[0][2] + 2]), (255, 0, 255))
        self.assertEqual(tuple(pixels[row, found[1][0] - 3]), (255, 0, 255))

        refused = batch(*POKER, "--sheet", "a4", "--cut", "double", "--gutter", "4", "-o", WORK / "narrow",
                        WORK / "poker.png")
        self.assertEqual(refused.returncode, 65)  # bad input, as a single print's refusal
        self.assertIn("at least twice the bleed", refused.stderr)
        single = batch(*POKER, "--sheet", "a4", "--gutter", "8", "-o", WORK / "narrow", WORK / "poker.png")
        self.assertEqual(single.returncode, 2)
        self.assertIn("--cut double", single.stderr)

    def test_the_sources_icc_profile_goes_with_its_print(self):
        files = subprocess.run(["dpkg", "-L", "icc-profiles-free"], capture_output=True, text=True, check=True).stdout
        profile = Path(next(line for line in files.splitlines()
                            if line.endswith("/compatibleWithAdobeRGB1998.icc"))).read_bytes()
        source = WORK / "tagged.png"
        Image.open(WORK / "poker.png").save(source, icc_profile=profile)
        for extension in ("pdf", "png"):
            with self.subTest(extension):
                out = WORK / f"tagged-{extension}"
                result = batch(*POKER, "--sheet", "a4", "--format", extension, "-o", out, source)
                self.assertEqual(result.returncode, 0, result.stderr)
                if extension == "pdf":
                    listing = subprocess.run(["pdfimages", "-list", str(out / "tagged.pdf")], capture_output=True,
                                             text=True, check=True).stdout.splitlines()[2:]
                    self.assertEqual({line.split()[5] for line in listing}, {"icc"})
                    qpdf_clean(self, out / "tagged.pdf")
                else:
                    with Image.open(out / "tagged.png") as image:
                        self.assertEqual(image.info.get("icc_profile"), profile)

    def test_dry_run_writes_nothing(self):
        out = WORK / "dry"
        result = batch(*POKER, "--sheet", "a4", "--dry-run", "-o", out, WORK / "poker.png", WORK / "business.png")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("poker.pdf: would hold 9 per sheet (3 x 3), 2480x3508 px at 300 dpi", result.stdout)
        self.assertIn("business.pdf: would hold", result.stdout)
        self.assertFalse(out.exists())
        usage = batch(*POKER, "--sheet", "a4", "--json", "-o", out, WORK / "poker.png")
        self.assertEqual(usage.returncode, 2)
        self.assertIn("--json", usage.stderr)

    def test_raster_sheet_at_the_prints_resolution(self):
        out = WORK / "raster"
        result = batch(*POKER, "--sheet", "a4", "--format", "png", "-o", out, WORK / "poker.png")
        self.assertEqual(result.returncode, 0, result.stderr)
        image = Image.open(out / "poker.png")
        self.assertEqual(image.size, (px(210), px(297)))
        self.assertAlmostEqual(image.info["dpi"][0], 300, delta=0.1)
        found = sorted(found_trims(numpy.asarray(image.convert("RGB")).astype(int)), key=lambda t: (t[1], t[0]))
        self.assertEqual(found, expected_single(744, 1039, 36, 3, 3))
        # TIFF alike, read by ImageMagick.
        tiff = WORK / "raster-tif"
        self.assertEqual(batch(*POKER, "--sheet", "a4", "--format", "tif", "-o", tiff, WORK / "poker.png").returncode, 0)
        described = subprocess.run(["identify", "-units", "PixelsPerInch", "-format", "%w %h %x", str(tiff / "poker.tif")],
                                   capture_output=True, text=True, check=True).stdout.split()
        self.assertEqual(described[:2], [str(px(210)), str(px(297))])
        self.assertAlmostEqual(float(described[2]), 300, delta=0.1)


class Decks(unittest.TestCase):
    def deck(self, name, *extra):
        out = WORK / f"{name}.pdf"
        result = batch(*POKER, "--sheet", "a4", "--one-pdf", out, *extra, *sorted((WORK / "deck").iterdir()))
        self.assertEqual(result.returncode, 0, result.stderr)
        qpdf_clean(self, out)
        return out

    def test_backs_sit_behind_their_fronts(self):
        plain = self.deck("backs", "--back", WORK / "back.png", "--flip", "long")
        pages = int(re.search(r"Pages:\s+(\d+)", subprocess.run(["pdfinfo", str(plain)], capture_output=True,
                                                                 text=True).stdout).group(1))
        self.assertEqual(pages, 6)  # 20 cards, 9 a sheet: 3 sheets, each with its back
        moved = self.deck("backs-moved", "--back", WORK / "back.png", "--flip", "long", "--back-offset", "1.5,-0.8")
        width = px(210)
        for sheet, count in ((0, 9), (1, 9), (2, 2)):
            with self.subTest(sheet=sheet):
                fronts = sorted(found_trims(render(plain, 2 * sheet + 1)))
                self.assertEqual(len(fronts), count)
                # The back page seen through the sheet turned over its long edge: mirrored left to right.
                for pdf, dx, dy in ((plain, 0, 0), (moved, px(1.5), -px(0.8))):
                    back = render(pdf, 2 * sheet + 2)[:, ::-1]
                    # Mirrored, a back's red corner is at its top-right: find the trims on the back as printed.
                    backs = found_trims(back[:, ::-1])
                    behind = sorted((width - right + dx, top - dy, width - left + dx, bottom - dy)
                                    for left, top, right, bottom in backs)
                    self.assertEqual(len(behind), count)
                    for got, want in zip(behind, fronts):
                        # A back moved by (dx, dy) on its page is (-dx, dy) on the front's.
                        self.assertTrue(all(abs(g - w) <= 0.5 for g, w in zip(got, want)), f"{got} != {want}")
        # A back page carries no cut marks of its own.
        self.assertFalse((render(plain, 2)[:40].sum(axis=2) < 100).any())

    def test_one_image_a_card_and_the_backs_once(self):
        out = self.deck("store", "--back", WORK / "back.png")
        text = subprocess.run(["pdfimages", "-list", str(out)], capture_output=True, text=True, check=True).stdout
        objects = {tuple(line.split()[10:12]) for line in text.splitlines()[2:] if line.strip()}
        self.assertEqual(len(objects), 21)

    def test_backs_must_match_the_fronts(self):
        backs = WORK / "two-backs"
        backs.mkdir(exist_ok=True)
        card(backs / "a.png", 744, 1039, back=True)
        card(backs / "b.png", 744, 1039, back=True)
        result = batch(*POKER, "--sheet", "a4", "--one-pdf", WORK / "mismatch.pdf", "--back", backs,
                       *sorted((WORK / "deck").iterdir()))
        self.assertEqual(result.returncode, 2)  # a usage error: the command line names them
        self.assertIn("2 backs for 20 sources", result.stderr)
        self.assertFalse((WORK / "mismatch.pdf").exists())


class Cutting(unittest.TestCase):
    def pdf_trims(self, pdf):
        """Each placement's trim in millimetres, from the page's drawing: the
        image's matrix and the print's trim inside its 816 x 1111 pixels."""
        content = pdf.read_bytes().decode("latin-1")
        trims = []
        height_pt = 297 / MM * 72
        for a, b, c, d, e, f in re.findall(r"re W n (\S+) (\S+) (\S+) (\S+) (\S+) (\S+) cm /Im", content):
            a, d, e, f = float(a), float(d), float(e), float(f)
            self.assertEqual((float(b), float(c)), (0.0, 0.0))
            left = e + a * 36 / 816
            right = e + a * (36 + 744) / 816
            top = f + d * (36 + 1039) / 1111
            bottom = f + d * 36 / 1111
            trims.append(tuple(v * MM / 72 for v in (left, px(297) * 72 / DPI - top, right,
                                                      px(297) * 72 / DPI - bottom)))
        self.assertAlmostEqual(px(297) * 72 / DPI, height_pt, delta=0.5)
        return sorted(trims)

    def test_cut_file_rectangles_are_the_trims(self):
        out = WORK / "cut"
        result = batch(*POKER, "--sheet", "a4", "--cut-file", "-o", out, WORK / "poker.png")
        self.assertEqual(result.returncode, 0, result.stderr)
        svg = ElementTree.parse(out / "poker.svg").getroot()
        self.assertTrue(svg.get("width").endswith("mm"))
        self.assertAlmostEqual(float(svg.get("width")[:-2]), px(210) * MM / DPI, places=3)
        rects = []
        for path in svg.iter("{http://www.w3.org/2000/svg}path"):
            m = re.fullmatch(r"M (\S+) (\S+) H (\S+) V (\S+) H (\S+) Z", path.get("d"))
            self.assertIsNotNone(m, path.get("d"))
            x0, y0, x1, y1, x2 = map(float, m.groups())
            self.assertEqual(x0, x2)
            rects.append((x0, y0, x1, y1))
        trims = self.pdf_trims(out / "poker.pdf")
        self.assertEqual(len(rects), 9)
        for rect, trim in zip(sorted(rects), trims):
            for r, t in zip(rect, trim):
                self.assertAlmostEqual(r, t, delta=0.01)

        rounded = WORK / "cut-rounded"
        self.assertEqual(batch(*POKER, "--sheet", "a4", "--cut-file", "--corner-radius", "3", "-o", rounded,
                               WORK / "poker.png").returncode, 0)
        d = next(ElementTree.parse(rounded / "poker.svg").getroot().iter("{http://www.w3.org/2000/svg}path")).get("d")
        self.assertEqual(d.count(" A 3 3 "), 4)

    def test_cutter_marks_at_the_inset(self):
        for marks, inset in (("3-mark", 10), ("4-mark", 14)):
            with self.subTest(marks=marks, inset=inset):
                out = WORK / f"cutter-{marks}-{inset}"
                result = batch(*POKER, "--sheet", "a4", "--cutter", marks, "--cutter-inset", inset, "-o", out,
                               WORK / "poker.png")
                self.assertEqual(result.returncode, 0, result.stderr)
                pixels = render(out / "poker.pdf")
                black = pixels.sum(axis=2) < 100
                rows = numpy.flatnonzero(black.any(axis=1))
                columns = numpy.flatnonzero(black.any(axis=0))
                i = px(inset)
                self.assertEqual((columns[0], rows[0]), (i, i))
                self.assertEqual((pixels.shape[1] - 1 - columns[-1], pixels.shape[0] - 1 - rows[-1]), (i, i))
                # The square in the top-left corner; an L or nothing in the bottom-right.
                side = px(5)
                self.assertTrue(black[i:i + side, i:i + side].all())
                corner = black[-i - 5:-i, -i - 5:-i]
                self.assertEqual(corner.any(), marks == "4-mark")


class Calibration(unittest.TestCase):
    def test_calibration_sheet(self):
        out = WORK / "calibration.pdf"
        result = batch("--sheet", "letter", "--calibration-sheet", out)
        self.assertEqual(result.returncode, 0, result.stderr)
        qpdf_clean(self, out)
        front, back = render(out, 1), render(out, 2)
        # The crosshairs' centres coincide on both pages and under either flip.
        centre = (front.shape[0] // 2, front.shape[1] // 2)
        for page in (front, back, back[:, ::-1], back[::-1]):
            self.assertLess(page[centre].sum(), 300)


class SidesAndCorners(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A rounded-corner card: transparent outside a 60-pixel radius, soft at the edge.
        image = Image.new("RGBA", (744 * 4, 1039 * 4), (0, 0, 0, 0))
        ImageDraw.Draw(image).rounded_rectangle([0, 0, 744 * 4 - 1, 1039 * 4 - 1], radius=240, fill=(30, 90, 160, 255))
        image.resize((744, 1039), Image.LANCZOS).save(WORK / "rounded.png")

    def white(self, pixels):
        return (pixels.min(axis=2) > 235).sum()

    def test_rounded_corners_filled_before_the_bleed(self):
        for fill, whites in (([], True), (["--fill-corners"], False)):
            with self.subTest(fill=fill):
                out = WORK / f"rounded{len(fill)}"
                result = batch("--mm", "63x88", "--bleed", "3mm", "--fit", "crop", "--no-marks", *fill, "--format", "png",
                               "-o", out, WORK / "rounded.png")
                self.assertEqual(result.returncode, 0, result.stderr)
                image = Image.open(out / "rounded.png")
                self.assertEqual(image.mode, "RGB")
                pixels = numpy.asarray(image).astype(int)
                corners = [pixels[:110, :110], pixels[:110, -110:], pixels[-110:, :110], pixels[-110:, -110:]]
                self.assertEqual(all(self.white(c) == 0 for c in corners), not whites)
        # On a sheet too: nothing white anywhere in the block of cards.
        out = WORK / "rounded-sheet"
        result = batch("--mm", "63x88", "--bleed", "3mm", "--fit", "crop", "--fill-corners", "--sheet", "a4", "-o", out,
                       WORK / "rounded.png")
        self.assertEqual(result.returncode, 0, result.stderr)
        pixels = render(out / "rounded.pdf")
        left, top, _, _ = expected_single(744, 1039, 36, 3, 3)[0]
        _, _, right, bottom = expected_single(744, 1039, 36, 3, 3)[-1]
        self.assertEqual(self.white(pixels[top - 36:bottom + 36, left - 36:right + 36]), 0)

    def test_bleed_on_the_named_sides_only(self):
        out = WORK / "sides"
        result = batch(*POKER, "--bleed-sides", "left,top", "--format", "pdf", "-o", out, WORK / "poker.png")
        self.assertEqual(result.returncode, 0, result.stderr)
        info = subprocess.run(["pdfinfo", "-box", str(out / "poker.pdf")], capture_output=True, text=True).stdout
        media = [float(v) for v in re.search(r"MediaBox:\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)", info).groups()]
        trim = [float(v) for v in re.search(r"TrimBox:\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)", info).groups()]
        point = 72 / DPI
        # PDF's y runs up: left and top bleed, none right and at the bottom.
        self.assertAlmostEqual(media[2], (744 + 36) * point, delta=0.01)
        self.assertAlmostEqual(media[3], (1039 + 36) * point, delta=0.01)
        self.assertAlmostEqual(trim[0], 36 * point, delta=0.01)
        self.assertAlmostEqual(trim[1], 0, delta=0.01)
        self.assertAlmostEqual(trim[2], media[2], delta=0.01)
        self.assertAlmostEqual(trim[3], 1039 * point, delta=0.01)
        pixels = render(out / "poker.pdf")
        self.assertEqual(pixels.shape[:2], (1039 + 36, 744 + 36))
        # The bleed is magenta where it is, and the red corner square starts at the trim.
        self.assertEqual(tuple(pixels[10, 400]), (255, 0, 255))
        self.assertEqual(tuple(pixels[400, 10]), (255, 0, 255))
        self.assertEqual(tuple(pixels[-1, 400]), (20, 60, 200))
        self.assertEqual(found_trims(pixels), [(36, 36, 744 + 36, 1039 + 36)])

        # A side's own bleed: 5 mm on the left is 60 pixels (59.06, never less), filled like the rest.
        own = WORK / "sides-own"
        result = batch(*POKER, "--bleed-sides", "left=5mm,bottom", "--format", "png", "-o", own, WORK / "poker.png")
        self.assertEqual(result.returncode, 0, result.stderr)
        pixels = numpy.asarray(Image.open(own / "poker.png").convert("RGB")).astype(int)
        self.assertEqual(pixels.shape[:2], (1039 + 36, 60 + 744))
        self.assertEqual(found_trims(pixels), [(60, 0, 60 + 744, 1039)])
        self.assertTrue((pixels[:1039, :60] == (255, 0, 255)).all())
        self.assertTrue((pixels[1039:, 100] == (255, 0, 255)).all())


class TurnedPrints(unittest.TestCase):
    def test_turned_cards_and_their_backs_in_pdf_and_raster_alike(self):
        card(WORK / "landscape.png", 1039, 744)
        card(WORK / "landscape-back.png", 1039, 744, back=True)
        size = ["--mm", "88x63", "--bleed", "3mm", "--fit", "crop", "--fill", "#FF00FF", "--sheet", "a4",
                "--back", WORK / "landscape-back.png"]
        pdf_out, png_out = WORK / "turned-pdf", WORK / "turned-png"
        result = batch(*size, "-o", pdf_out, WORK / "landscape.png")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("9 per sheet (3 x 3, turned)", result.stdout)
        self.assertEqual(batch(*size, "--format", "png", "-o", png_out, WORK / "landscape.png").returncode, 0)
        cells = expected_single(744, 1039, 36, 3, 3)
        side = 744 // 6
        for page, name in ((1, "landscape-1.png"), (2, "landscape-2.png")):
            with self.subTest(page=page):
                drawn = render(pdf_out / "landscape.pdf", page)
                raster = numpy.asarray(Image.open(png_out / name).convert("RGB")).astype(int)
                self.assertEqual(drawn.shape, raster.shape)
                # Poppler blends the edge column of an image turned three quarters a little with its
                # neighbour; a wrong turn or a shift by a pixel would differ by far more, and everywhere.
                difference = numpy.abs(drawn - raster).max(axis=2)
                self.assertLess((difference > 2).mean(), 0.005)
                self.assertLessEqual(difference.max(), 64)
                red = (drawn[..., 0] > 200) & (drawn[..., 1] < 60) & (drawn[..., 2] < 60)
                for left, top, right, bottom in cells:
                    if page == 1:
                        # Turned a quarter clockwise, the picture's top-left corner is the trim's top-right.
                        self.assertTrue(red[top:top + side, right - side:right].all())
                        self.assertFalse(red[top:top + side, left:left + side].any())
                    else:
                        # Behind it (the sheet turned over its long edge), the back's top-left is the
                        # trim's bottom-left as the back is seen.
                        back_left, back_right = px(210) - right, px(210) - left
                        self.assertTrue(red[bottom - side:bottom, back_left:back_left + side].all())
                        self.assertFalse(red[top:top + side, back_right - side:back_right].any())

class PrintColourSheets(unittest.TestCase):
    """Sheets in print colour: each print converted once as a single print is,
    the sheet a PDF/X with what a PDF/X needs, the cut marks' inks."""

    @classmethod
    def setUpClass(cls):
        files = subprocess.run(["dpkg", "-L", "icc-profiles-free"], capture_output=True, text=True, check=True).stdout
        cls.adobe = Path(next(line for line in files.splitlines() if line.endswith("/compatibleWithAdobeRGB1998.icc")))
        # Saturated red, green and blue that Adobe RGB and sRGB turn into quite other inks.
        cls.tagged = WORK / "colour-tagged.png"
        Image.open(WORK / "poker.png").save(cls.tagged, icc_profile=cls.adobe.read_bytes())

    def sheet(self, name, *args, source=None):
        out = WORK / f"colour-{name}"
        result = batch(*POKER, "--sheet", "a4", *args, "-o", out, source or WORK / "poker.png")
        self.assertEqual(result.returncode, 0, result.stderr)
        return out

    def test_pdfx_sheets_have_what_a_pdfx_needs(self):
        a4 = [0, 0, px(210) * 72 / DPI, px(297) * 72 / DPI]
        cases = [
            # name, arguments, version, the images' colour, condition
            ("x1a", ["--pdfx", "1a"], b"%PDF-1.3\n", "cmyk", "fogra39"),
            ("x4", ["--pdfx", "4", "--output-condition", "gracol"], b"%PDF-1.6\n", "icc", "gracol"),
            ("x4-cmyk", ["--pdfx", "4", "--cmyk", "--output-condition", "swop"], b"%PDF-1.6\n", "cmyk", "swop"),
        ]
        identifiers = {"fogra39": "u:FOGRA39", "gracol": "u:CGATS TR 006", "swop": "u:CGATS TR 003"}
        for name, args, version, colour, condition in cases:
            with self.subTest(name):
                pdf = self.sheet(name, *args) / "poker.pdf"
                qpdf_clean(self, pdf)
                self.assertTrue(pdf.read_bytes().startswith(version))
                objects = qpdf_objects(pdf)
                trailer = objects["trailer"]["value"]
                self.assertEqual(len(trailer["/ID"]), 2)
                catalog = objects[f"obj:{trailer['/Root']}"]["value"]
                (intent,) = catalog["/OutputIntents"]
                self.assertEqual(intent["/S"], "/GTS_PDFX")
                self.assertEqual(intent["/OutputConditionIdentifier"], identifiers[condition])
                self.assertEqual(raw_stream(pdf, intent["/DestOutputProfile"]),
                                 (CONDITIONS / f"{condition}.icc").read_bytes())
                info = objects[f"obj:{trailer['/Info']}"]["value"]
                self.assertEqual(info["/Trapped"], "/False")
                self.assertEqual(info["/Title"], "u:poker.png")
                self.assertIn("/CreationDate", info)
                self.assertIn("/ModDate", info)
                if name == "x1a":
                    self.assertEqual((info["/GTS_PDFXVersion"], info["/GTS_PDFXConformance"]),
                                     ("u:PDF/X-1:2001", "u:PDF/X-1a:2001"))
                    self.assertNotIn("/Metadata", catalog)
                    self.assertNotIn("ICCBased", json.dumps(objects))
                else:
                    packet = raw_stream(pdf, catalog["/Metadata"]).decode("utf-8")
                    root = ElementTree.fromstring(packet[packet.index("<x:xmpmeta"):packet.index("</x:xmpmeta>") + 12])
                    found = {e.tag.split("}")[1]: e.text.strip() for e in root.iter() if e.text and e.text.strip()}
                    self.assertEqual(found["GTS_PDFXVersion"], "PDF/X-4")
                    self.assertEqual(found["Trapped"], "False")
                    for key in ("CreateDate", "ModifyDate", "DocumentID", "InstanceID", "VersionID", "RenditionClass"):
                        self.assertIn(key, found)
                self.assertNotIn("/SMask", json.dumps(objects))
                # Nine placements of one stored image, in the colour asked, no soft mask.
                listed = image_list(pdf)
                self.assertEqual(len(listed), 9)
                self.assertEqual({(row["type"], row["color"]) for row in listed}, {("image", colour)})
                self.assertEqual(len({row["object"] for row in listed}), 1)
                # The sheet is the finished page: its trim, its bleed and its media.
                for box, value in boxes(pdf).items():
                    for got, want in zip(value, a4):
                        self.assertAlmostEqual(got, want, delta=0.01, msg=box)

    def test_cut_marks_are_black_ink_alone_on_cmyk_sheets(self):
        cuts_x = sorted({t[0] for t in expected_single(744, 1039, 36, 3, 3)} |
                        {t[2] for t in expected_single(744, 1039, 36, 3, 3)})
        block_top = expected_single(744, 1039, 36, 3, 3)[0][1] - 36
        cases = [
            ("plain", [], (255, 255, 255, 255)),
            ("x4", ["--pdfx", "4"], (255, 255, 255, 255)),
            ("x1a", ["--pdfx", "1a"], (0, 0, 0, 255)),
            ("x4-cmyk", ["--pdfx", "4", "--cmyk"], (0, 0, 0, 255)),
        ]
        for name, args, inks in cases:
            with self.subTest(name):
                rendered = ghostscript_cmyk(self.sheet(f"marks-{name}", *args) / "poker.pdf")
                self.assertEqual(rendered.shape, (px(297), px(210), 4))
                # Above the block there is paper and the marks, nothing else.
                band = rendered[:block_top - 2]
                inked = band.sum(axis=2) > 0
                self.assertTrue(inked.any())
                self.assertEqual({tuple(v) for v in band[inked]}, {inks})
                centres = [(start + end) / 2 for start, end in runs(inked[20])]
                self.assertEqual(len(centres), len(cuts_x))
                for centre, cut in zip(centres, cuts_x):
                    self.assertLessEqual(abs(centre - cut), 0.5)

    def stored_image(self, pdf):
        """The first image the PDF stores, as its samples are (CMYK)."""
        folder = WORK / f"colour-images-{pdf.parent.name}"
        folder.mkdir(exist_ok=True)
        subprocess.run(["pdfimages", "-tiff", "-f", "1", "-l", "1", str(pdf), str(folder / "image")], check=True)
        return numpy.asarray(Image.open(sorted(folder.iterdir())[0])).astype(int)

    def test_each_print_is_converted_as_its_single_print_is(self):
        # A smooth 16-bit gradient: a single print converts it from its 16 bits.
        deep = WORK / "colour-deep.png"
        subprocess.run(["convert", "-size", "744x1039", "gradient:#ff2010-#1030f0", "-depth", "16", f"PNG48:{deep}"],
                       check=True)
        colour = ["--pdfx", "1a", "--output-condition", "swop", "--intent", "perceptual"]
        # Tagged with Adobe RGB, 8 bits: the same samples; the 16-bit gradient: within a level.
        for source, tolerance in ((self.tagged, 0), (deep, 1)):
            with self.subTest(source.name):
                # The same print alone as PDF/X-1a without marks: the same canvas, through the same transform.
                result = batch(*POKER, "--no-marks", *colour, "-o", WORK / f"colour-single-{source.stem}", source)
                self.assertEqual(result.returncode, 0, result.stderr)
                single = self.stored_image(WORK / f"colour-single-{source.stem}" / f"{source.stem}.pdf")
                sheet = self.stored_image(self.sheet(f"same-{source.stem}", *colour, source=source) /
                                          f"{source.stem}.pdf")
                self.assertEqual(single.shape, (1111, 816, 4))
                self.assertEqual(sheet.shape, single.shape)
                self.assertLessEqual(numpy.abs(sheet - single).max(), tolerance)
        # Through the source's own Adobe RGB profile, not as sRGB: the untagged card's inks differ.
        sheet = WORK / "colour-same-colour-tagged" / "colour-tagged.pdf"
        other = self.stored_image(self.sheet("untagged", *colour) / "poker.pdf")
        self.assertGreater(numpy.abs(other - self.stored_image(sheet)).max(), 20)
        # No rendered pixel carries more ink than SWOP's 300 % (+1 %).
        total = ghostscript_cmyk(sheet).sum(axis=2) * 100 / 255
        self.assertLessEqual(total.max(), 301)

    def test_a_deck_in_one_pdf_x1a_with_its_backs(self):
        out = WORK / "colour-deck.pdf"
        result = batch(*POKER, "--sheet", "a4", "--pdfx", "1a", "--one-pdf", out, "--back", WORK / "back.png",
                       *sorted((WORK / "deck").iterdir()))
        self.assertEqual(result.returncode, 0, result.stderr)
        qpdf_clean(self, out)
        listed = image_list(out)
        self.assertEqual(len(listed), 40)  # 20 fronts and their 20 backs placed
        self.assertEqual({(row["type"], row["color"]) for row in listed}, {("image", "cmyk")})
        self.assertEqual(len({row["object"] for row in listed}), 21)  # each card and the back stored once
        objects = qpdf_objects(out)
        trailer = objects["trailer"]["value"]
        self.assertEqual(len(objects[f"obj:{trailer['/Root']}"]["value"]["/OutputIntents"]), 1)
        self.assertNotIn("ICCBased", json.dumps(objects))
        for box, value in boxes(out).items():
            self.assertEqual(value, boxes(out)["MediaBox"], box)

    def test_cmyk_raster_sheets(self):
        tiff = self.sheet("tif", "--cmyk", "--format", "tif", "--output-condition", "gracol") / "poker.tif"
        jpeg = self.sheet("jpg", "--cmyk", "--format", "jpg", "--output-condition", "gracol",
                          "--jpeg-quality", "best") / "poker.jpg"
        for path in (tiff, jpeg):
            with self.subTest(path.suffix):
                verbose = subprocess.run(["identify", "-verbose", str(path)], capture_output=True, text=True,
                                         check=True).stdout
                self.assertRegex(verbose, r"Colorspace: CMYK")
                icc = subprocess.run(["exiftool", "-b", "-icc_profile", str(path)], capture_output=True,
                                     check=True).stdout
                self.assertEqual(icc, (CONDITIONS / "gracol.icc").read_bytes())
                self.assertEqual(subprocess.run(["identify", "-format", "%w %h %x", "-units", "PixelsPerInch",
                                                 str(path)], capture_output=True, text=True, check=True).stdout.split(),
                                 [str(px(210)), str(px(297)), "300"])
        pixels = numpy.asarray(Image.open(tiff)).astype(int)
        self.assertEqual(pixels.shape, (px(297), px(210), 4))
        # The marks black ink alone on paper without ink, as in the PDF.
        left, top, right, bottom = expected_single(744, 1039, 36, 3, 3)[0]
        band = pixels[:top - 38]
        self.assertEqual({tuple(v) for v in band.reshape(-1, 4)}, {(0, 0, 0, 0), (0, 0, 0, 255)})
        # The print in its slot is the PDF's stored print, sample for sample.
        stored = self.stored_image(self.sheet("tif-pdf", "--cmyk", "--output-condition", "gracol") / "poker.pdf")
        self.assertTrue(numpy.array_equal(pixels[top:bottom, left:right], stored[36:36 + 1039, 36:36 + 744]))
        # The JPEG is the same sheet but for its coding.
        self.assertLess(numpy.abs(numpy.asarray(Image.open(jpeg)).astype(int) - pixels).mean(), 3)

    def test_dry_run_names_the_colour(self):
        result = batch(*POKER, "--sheet", "a4", "--pdfx", "1a", "--dry-run", "-o", WORK / "colour-dry",
                       WORK / "poker.png")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("poker.pdf: would hold 9 per sheet (3 x 3), 2480x3508 px at 300 dpi, PDF/X-1a, FOGRA39, "
                      "relative intent, ink limit 330 %", result.stdout)
        self.assertFalse((WORK / "colour-dry").exists())


class BacksFromAFolder(unittest.TestCase):
    """A folder of backs, one per front: each lands behind its own front, the
    right way up once the cut card is turned over, for either flip."""

    @staticmethod
    def front_colour(i):
        return (20, 40 + 8 * i, 200)

    @staticmethod
    def back_colour(i):
        return (200, 120, 10 + 8 * i)

    @classmethod
    def setUpClass(cls):
        cls.fronts = WORK / "own-fronts"
        cls.backs = WORK / "own-backs"
        for folder in (cls.fronts, cls.backs):
            folder.mkdir(exist_ok=True)
        for i in range(20):
            for folder, colour in ((cls.fronts, cls.front_colour(i)), (cls.backs, cls.back_colour(i))):
                image = Image.new("RGB", (744, 1039), colour)
                draw = ImageDraw.Draw(image)
                draw.rectangle([0, 0, 123, 123], fill=(255, 0, 0))
                draw.rectangle([744 - 124, 1039 - 124, 743, 1038], fill=(0, 255, 0))
                image.save(folder / f"card{i:02}.png")

    def test_every_back_behind_its_own_front(self):
        index = {self.front_colour(i): i for i in range(20)}
        width, height = px(210), px(297)
        side = 124
        for flip in ("long", "short"):
            with self.subTest(flip=flip):
                out = WORK / f"own-backs-{flip}.pdf"
                result = batch(*POKER, "--sheet", "a4", "--one-pdf", out, "--back", self.backs, "--flip", flip,
                               *sorted(self.fronts.iterdir()))
                self.assertEqual(result.returncode, 0, result.stderr)

                def behind(x, y):
                    """The back page's pixel behind the front's (x, y), the sheet turned over its edge."""
                    return (width - 1 - x, y) if flip == "long" else (x, height - 1 - y)

                seen = []
                for sheet in range(3):
                    front = render(out, 2 * sheet + 1)
                    back = render(out, 2 * sheet + 2)
                    for left, top, right, bottom in found_trims(front):
                        centre = ((left + right) // 2, (top + bottom) // 2)
                        i = index[tuple(front[centre[1], centre[0]])]
                        seen.append(i)
                        x, y = behind(*centre)
                        self.assertEqual(tuple(back[y, x]), self.back_colour(i), f"card {i}")
                        # The cut card turned over its long side shows its back's top-left (red)
                        # behind its front's top-right, and its bottom-right (green) behind the bottom-left.
                        x, y = behind(right - 1 - side // 2, top + side // 2)
                        self.assertEqual(tuple(back[y, x]), (255, 0, 0), f"card {i}")
                        x, y = behind(left + side // 2, bottom - 1 - side // 2)
                        self.assertEqual(tuple(back[y, x]), (0, 255, 0), f"card {i}")
                self.assertEqual(sorted(seen), list(range(20)))
                self.assertEqual(seen, list(range(20)))  # laid in the order of their names



def main():
    global BATCH
    parser = argparse.ArgumentParser()
    parser.add_argument("--batch", required=True)
    args, rest = parser.parse_known_args()
    BATCH = args.batch
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
