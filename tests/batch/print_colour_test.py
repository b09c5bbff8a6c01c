#!/usr/bin/env python3
"""Print colour through the real orlavo-batch: PDF/X-1a, PDF/X-4, CMYK TIFF and
JPEG, read back with tools nobody here wrote: qpdf (structure, the
OutputIntent and its profile stream), pdfinfo, pdfimages, Ghostscript (the
page rendered to CMYK), lcms2's own tificc (an independent conversion of the
same source), identify, exiftool and PIL.

    print_colour_test.py --batch BIN/orlavo-batch --invoke BIN/orlavo-invoke [unittest arguments]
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
INVOKE = None
WORK = None
ROOT = Path(__file__).resolve().parents[2]
CONDITIONS = ROOT / "packaging" / "output-conditions"
ICC = Path("/usr/share/color/icc")
# Each shipped condition: its identifier and the total ink it was made with (percent).
SHIPPED = {"fogra39": ("FOGRA39", 330), "gracol": ("CGATS TR 006", 320), "swop": ("CGATS TR 003", 300)}


def batch(*args):
    return subprocess.run([BATCH, *map(str, args)], capture_output=True, text=True, timeout=300)


def run(*args):
    return subprocess.run([*map(str, args)], capture_output=True, text=True, check=True).stdout


def qpdf_objects(pdf):
    """Every object of the file as qpdf's JSON (version 2) gives it."""
    data = json.loads(run("qpdf", "--json=2", "--json-key=qpdf", pdf))
    return data["qpdf"][1]


def raw_stream(pdf, number):
    return subprocess.run(["qpdf", f"--show-object={number}", "--filtered-stream-data", str(pdf)],
                          capture_output=True, check=True).stdout


def ref_number(ref):
    return int(ref.split()[0])


def catalog_of(objects):
    trailer = objects["trailer"]["value"]
    return trailer, objects[f"obj:{trailer['/Root']}"]["value"]


def cmyk_image(pdf, folder):
    """The page's image as its samples are stored (pdfimages writes CMYK TIFF)."""
    folder.mkdir(parents=True, exist_ok=True)
    run("pdfimages", "-tiff", pdf, folder / "image")
    return numpy.asarray(Image.open(folder / "image-000.tif")).astype(int)


def ghostscript_cmyk(pdf, folder, dpi=300):
    out = folder / "gs.tif"
    run("gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=tiff32nc", f"-r{dpi}", f"-sOutputFile={out}", pdf)
    return numpy.asarray(Image.open(out)).astype(int)


def tificc_cmyk(source_tif, folder, profile, intent=1, input_profile="*sRGB"):
    """lcms2's own command-line conversion with black-point compensation."""
    out = folder / "tificc.tif"
    run("tificc", "-n", f"-i{input_profile}", f"-t{intent}", "-b", f"-o{profile}", source_tif, out)
    return numpy.asarray(Image.open(out)).astype(int)


def chart(path, size=(600, 400), mode="RGB", icc=None):
    """Gradients across the hues and saturated, dark and neutral patches: in
    gamut and out of it, light and heavy in ink."""
    w, h = size
    y, x = numpy.mgrid[0:h, 0:w]
    pixels = numpy.zeros((h, w, 3), numpy.uint8)
    pixels[..., 0] = x * 255 // (w - 1)
    pixels[..., 1] = y * 255 // (h - 1)
    pixels[..., 2] = 255 - x * 255 // (w - 1)
    patches = [(0, 255, 0), (0, 0, 0), (255, 255, 255), (0, 0, 64), (40, 0, 20), (128, 128, 128), (255, 0, 255)]
    for i, colour in enumerate(patches):
        pixels[: h // 4, i * w // 8:(i + 1) * w // 8] = colour
    image = Image.fromarray(pixels)
    if mode != "RGB":
        image = image.convert(mode)
    extra = {"icc_profile": Path(icc).read_bytes()} if icc else {}
    image.save(path, **extra)
    return path


def setUpModule():
    global WORK
    WORK = Path(tempfile.mkdtemp(prefix="orlavo-print-colour-"))
    chart(WORK / "chart.png")
    Image.open(WORK / "chart.png").save(WORK / "chart.tif")
    chart(WORK / "adobe.png", icc=ICC / "compatibleWithAdobeRGB1998.icc")


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


class Case(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(dir=WORK))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def save(self, source, *args, name="out"):
        """The one file orlavo-batch wrote for the source, or a test failure."""
        out = self.dir / name
        made = batch(*args, "-o", out, "--json", source)
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        line = json.loads(made.stdout.splitlines()[0])
        self.assertEqual(line["status"], "done", line)
        return Path(line["output"])

    # 2 x 1.3333 in at 300 dpi is the chart's own 600 x 400: the picture is not resampled.
    EXACT = ("--inches", "2x1.3333", "--bleed", "0")


class PdfX1a(Case):
    def test_structure_output_intent_and_info(self):
        pdf = self.save(WORK / "chart.png", "--inches", "2x1.3333", "--bleed", "0.125in", "--pdfx", "1a")
        self.assertIn("No syntax or stream encoding errors", run("qpdf", "--check", pdf))
        self.assertTrue(pdf.read_bytes().startswith(b"%PDF-1.3\n"))
        objects = qpdf_objects(pdf)
        trailer, catalog = catalog_of(objects)
        self.assertEqual(len(trailer["/ID"]), 2)
        intents = catalog["/OutputIntents"]
        self.assertEqual(len(intents), 1)
        intent = intents[0]
        self.assertEqual(intent["/S"], "/GTS_PDFX")
        self.assertEqual(intent["/OutputConditionIdentifier"], "u:FOGRA39")
        self.assertEqual(intent["/RegistryName"], "u:http://www.color.org")
        profile = raw_stream(pdf, ref_number(intent["/DestOutputProfile"]))
        self.assertEqual(profile, (CONDITIONS / "fogra39.icc").read_bytes())
        info = objects[f"obj:{trailer['/Info']}"]["value"]
        self.assertEqual(info["/GTS_PDFXVersion"], "u:PDF/X-1:2001")
        self.assertEqual(info["/GTS_PDFXConformance"], "u:PDF/X-1a:2001")
        self.assertEqual(info["/Trapped"], "/False")
        for key in ("/Title", "/CreationDate", "/ModDate"):
            self.assertIn(key, info)
        # No ICC-based colour and no soft mask anywhere: DeviceCMYK only.
        self.assertNotIn("ICCBased", json.dumps(objects))
        images = run("pdfimages", "-list", pdf).splitlines()[2:]
        self.assertEqual(len(images), 1, images)
        self.assertEqual(images[0].split()[2:6], ["image", "676", "476", "cmyk"])

    def test_boxes_nest_and_marks_lie_in_the_slug(self):
        pdf = self.save(WORK / "chart.png", "--inches", "2x1.3333", "--bleed", "0.125in", "--pdfx", "1a")
        text = run("pdfinfo", "-box", pdf)
        box = {name: [float(v) for v in re.search(name + r":\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)",
                                                   text).groups()] for name in ("MediaBox", "BleedBox", "TrimBox")}
        inside = lambda a, b: a[0] >= b[0] and a[1] >= b[1] and a[2] <= b[2] and a[3] <= b[3]
        self.assertTrue(inside(box["TrimBox"], box["BleedBox"]), box)
        self.assertTrue(inside(box["BleedBox"], box["MediaBox"]), box)
        # The page grows by a slug of 1/4 in around the bleed, which stays the picture.
        self.assertAlmostEqual(box["BleedBox"][0], 18, places=3)
        self.assertAlmostEqual(box["MediaBox"][2] - box["BleedBox"][2], 18, places=3)
        self.assertAlmostEqual(box["BleedBox"][2] - box["BleedBox"][0], 676 * 72 / 300, places=2)
        # Rendered: the marks are in all four inks in the slug, and none is drawn on the picture.
        rendered = ghostscript_cmyk(pdf, self.dir)
        slug = 75  # 18 pt at 300 dpi
        registration = numpy.all(rendered > 200, axis=2)
        self.assertTrue(registration[:slug].any() and registration[-slug:].any())
        self.assertTrue(registration[:, :slug].any() and registration[:, -slug:].any())
        picture = cmyk_image(pdf, self.dir)
        self.assertLessEqual(numpy.abs(rendered[slug:slug + 476, slug:slug + 676] - picture).max(), 1)

    def test_values_agree_with_ghostscript_and_tificc(self):
        for condition, intent in (("fogra39", "relative"), ("swop", "relative"), ("gracol", "perceptual")):
            with self.subTest(condition=condition, intent=intent):
                pdf = self.save(WORK / "chart.png", *self.EXACT, "--pdfx", "1a", "--output-condition", condition,
                                "--intent", intent, name=f"{condition}-{intent}")
                ours = cmyk_image(pdf, self.dir)
                rendered = ghostscript_cmyk(pdf, self.dir)
                self.assertEqual(rendered.shape, ours.shape)
                self.assertLessEqual(numpy.abs(rendered - ours).max(), 1)
                outside = tificc_cmyk(WORK / "chart.tif", self.dir, CONDITIONS / f"{condition}.icc",
                                      intent=1 if intent == "relative" else 0)
                difference = numpy.abs(outside - ours)
                self.assertLessEqual(difference.max(), 2)
                self.assertLessEqual(difference.mean(), 0.5)
                # No pixel of the render above the condition's total ink (+1 %).
                total = rendered.sum(axis=2) * 100 / 255
                self.assertLessEqual(total.max(), SHIPPED[condition][1] + 1)

    def test_intent_and_condition_change_the_ink(self):
        made = {}
        for condition, intent in (("fogra39", "relative"), ("fogra39", "perceptual"), ("swop", "relative")):
            pdf = self.save(WORK / "chart.png", *self.EXACT, "--pdfx", "1a", "--output-condition", condition,
                            "--intent", intent, name=f"{condition}-{intent}")
            made[(condition, intent)] = cmyk_image(pdf, self.dir / f"{condition}-{intent}")
        base = made[("fogra39", "relative")]
        self.assertGreater(numpy.abs(made[("fogra39", "perceptual")] - base).mean(), 1)
        self.assertGreater(numpy.abs(made[("swop", "relative")] - base).mean(), 1)


class PdfX4(Case):
    def xmp(self, pdf, catalog):
        packet = raw_stream(pdf, ref_number(catalog["/Metadata"])).decode("utf-8")
        root = ElementTree.fromstring(packet[packet.index("<x:xmpmeta"):packet.index("</x:xmpmeta>") + 12])
        found = {}
        for element in root.iter():
            if element.text and element.text.strip():
                found[element.tag.split("}")[1]] = element.text.strip()
        return found

    def test_own_colours_with_the_source_profile_and_metadata(self):
        pdf = self.save(WORK / "adobe.png", "--inches", "2x1.3333", "--bleed", "3mm", "--pdfx", "4",
                        "--output-condition", "gracol")
        self.assertIn("No syntax or stream encoding errors", run("qpdf", "--check", pdf))
        self.assertTrue(pdf.read_bytes().startswith(b"%PDF-1.6\n"))
        objects = qpdf_objects(pdf)
        trailer, catalog = catalog_of(objects)
        self.assertEqual(len(trailer["/ID"]), 2)
        (intent,) = catalog["/OutputIntents"]
        self.assertEqual((intent["/S"], intent["/OutputConditionIdentifier"]), ("/GTS_PDFX", "u:CGATS TR 006"))
        self.assertEqual(raw_stream(pdf, ref_number(intent["/DestOutputProfile"])),
                         (CONDITIONS / "gracol.icc").read_bytes())
        meta = self.xmp(pdf, catalog)
        self.assertEqual(meta["GTS_PDFXVersion"], "PDF/X-4")
        self.assertEqual(meta["Trapped"], "False")
        self.assertEqual(meta["li"], "adobe.png")
        self.assertEqual(meta["RenditionClass"], "default")
        for key in ("CreateDate", "ModifyDate", "DocumentID", "InstanceID", "VersionID"):
            self.assertIn(key, meta)
        # The picture is ICCBased on the source's own Adobe RGB profile, byte for byte.
        image = next(o["stream"]["dict"] for o in objects.values()
                     if isinstance(o, dict) and o.get("stream", {}).get("dict", {}).get("/Subtype") == "/Image")
        space = image["/ColorSpace"]
        self.assertEqual(space[0], "/ICCBased")
        self.assertEqual(raw_stream(pdf, ref_number(space[1])),
                         (ICC / "compatibleWithAdobeRGB1998.icc").read_bytes())

    def test_source_without_profile_is_srgb_and_cmyk_on_request(self):
        pdf = self.save(WORK / "chart.png", *self.EXACT, "--pdfx", "4", name="srgb")
        objects = qpdf_objects(pdf)
        image = next(o["stream"]["dict"] for o in objects.values()
                     if isinstance(o, dict) and o.get("stream", {}).get("dict", {}).get("/Subtype") == "/Image")
        profile = raw_stream(pdf, ref_number(image["/ColorSpace"][1]))
        self.assertEqual(profile[16:20], b"RGB ")
        self.assertIn("sRGB".encode("utf-16-be"), profile)
        pdf = self.save(WORK / "chart.png", *self.EXACT, "--pdfx", "4", "--cmyk", name="cmyk")
        self.assertIn("No syntax or stream encoding errors", run("qpdf", "--check", pdf))
        self.assertEqual(run("pdfimages", "-list", pdf).splitlines()[2].split()[5], "cmyk")
        ours = cmyk_image(pdf, self.dir)
        outside = tificc_cmyk(WORK / "chart.tif", self.dir, CONDITIONS / "fogra39.icc")
        self.assertLessEqual(numpy.abs(outside - ours).max(), 2)


class CmykRasterFiles(Case):
    def test_tiff_and_jpeg_carry_cmyk_and_the_profile(self):
        description = run("exiftool", "-s3", "-ProfileDescription", CONDITIONS / "swop.icc").strip()
        tif = self.save(WORK / "chart.png", *self.EXACT, "--cmyk", "--format", "tif", "--output-condition", "swop")
        jpg = self.save(WORK / "chart.png", *self.EXACT, "--cmyk", "--format", "jpg", "--output-condition", "swop",
                        "--jpeg-quality", "best")
        for path in (tif, jpg):
            with self.subTest(path=path.name):
                verbose = run("identify", "-verbose", path)
                self.assertRegex(verbose, r"Colorspace: CMYK")
                self.assertIn("Profile-icc", verbose)
                self.assertEqual(run("exiftool", "-s3", "-ProfileDescription", path).strip(), description)
                icc = subprocess.run(["exiftool", "-b", "-icc_profile", str(path)], capture_output=True,
                                     check=True).stdout
                self.assertEqual(icc, (CONDITIONS / "swop.icc").read_bytes())
                self.assertEqual(run("identify", "-format", "%x %y", "-units", "PixelsPerInch", path).split(),
                                 ["300", "300"])
        self.assertIn(b"Adobe", jpg.read_bytes()[:4096])
        tiff_pixels = numpy.asarray(Image.open(tif)).astype(int)
        jpeg = Image.open(jpg)
        self.assertEqual(jpeg.mode, "CMYK")
        # PIL reads the Adobe JPEG's inverted samples back as ink: they agree with the TIFF but for the coding.
        self.assertLess(numpy.abs(numpy.asarray(jpeg).astype(int) - tiff_pixels).mean(), 3)
        outside = tificc_cmyk(WORK / "chart.tif", self.dir, CONDITIONS / "swop.icc")
        self.assertLessEqual(numpy.abs(outside - tiff_pixels).max(), 2)


class Sources(Case):
    """Every kind of source converted from its own precision, alpha laid on white."""

    def test_each_kind_of_source(self):
        rgb = numpy.asarray(Image.open(WORK / "chart.png"))
        sixteen = WORK / "chart16.png"
        subprocess.run(["convert", WORK / "chart.png", "-depth", "16", f"PNG48:{sixteen}"], check=True)
        subprocess.run(["convert", WORK / "chart.png", "-depth", "16", "-compress", "none", WORK / "chart16.tif"],
                       check=True)
        gray = WORK / "gray.png"
        Image.open(WORK / "chart.png").convert("L").save(gray)
        alpha = numpy.dstack([rgb, numpy.full(rgb.shape[:2], 255, numpy.uint8)])
        alpha[-50:, -50:, 3] = 0  # a transparent corner: paper, no ink
        Image.fromarray(alpha).save(WORK / "alpha.png")
        Image.fromarray(alpha[..., [0, 3]]).save(WORK / "grayalpha.png")
        subprocess.run(["convert", WORK / "chart.png", "-colorspace", "CMYK", WORK / "cmyk.jpg"], check=True)
        subprocess.run(["convert", WORK / "chart.png", "-depth", "32", "-define", "quantum:format=floating-point",
                        WORK / "float.tif"], check=True)
        for source in ("chart16.png", "gray.png", "alpha.png", "grayalpha.png", "cmyk.jpg", "float.tif"):
            with self.subTest(source=source):
                pdf = self.save(WORK / source, *self.EXACT, "--pdfx", "1a", name=source)
                self.assertIn("No syntax or stream encoding errors", run("qpdf", "--check", pdf))
                ours = cmyk_image(pdf, self.dir / source)
                self.assertEqual(ours.shape, (400, 600, 4))
                if "alpha" in source:
                    self.assertEqual(ours[-50:, -50:].max(), 0)
                if source == "chart16.png":
                    outside = tificc_cmyk(WORK / "chart16.tif", self.dir, CONDITIONS / "fogra39.icc")
                    self.assertLessEqual(numpy.abs(outside - ours).max(), 2)
                    self.assertLessEqual(numpy.abs(outside - ours).mean(), 0.5)
                if source == "gray.png":
                    # Neutral in, mostly black ink out, the same down every column of a gray level.
                    self.assertGreater(ours[..., 3].mean(), 20)


    def test_cmyk_sources_go_through_their_own_profile(self):
        import io
        from PIL import ImageCms
        jpeg = WORK / "cmyk-profiled.jpg"
        subprocess.run(["convert", WORK / "chart.png", "-profile", ICC / "sRGB.icc", "-profile",
                        CONDITIONS / "swop.icc", "-quality", "95", jpeg], check=True)
        tiff = WORK / "cmyk-profiled.tif"
        run("tificc", "-n", "-i*sRGB", "-t1", "-b", "-e", f"-o{CONDITIONS / 'gracol.icc'}", WORK / "chart.tif", tiff)
        for source in (jpeg, tiff):
            with self.subTest(source=source.name):
                png = self.save(source, *self.EXACT, "--no-marks", "--format", "png", name=source.name)
                cmyk = Image.open(source)
                self.assertEqual(cmyk.mode, "CMYK")
                expected = ImageCms.profileToProfile(
                    cmyk, ImageCms.ImageCmsProfile(io.BytesIO(cmyk.info["icc_profile"])), ImageCms.createProfile("sRGB"),
                    renderingIntent=1, outputMode="RGB", flags=ImageCms.FLAGS["BLACKPOINTCOMPENSATION"])
                ours = numpy.asarray(Image.open(png).convert("RGB")).astype(int)
                self.assertLessEqual(numpy.abs(ours - numpy.asarray(expected).astype(int)).max(), 1)
                # The pixels are sRGB now: the CMYK profile is no longer theirs to carry.
                self.assertNotIn("icc_profile", Image.open(png).info)


class PrinterProfiles(Case):
    def test_printer_profile_accepted_and_recorded_as_custom(self):
        own = self.dir / "printer.icc"
        shutil.copy(CONDITIONS / "swop.icc", own)
        plan = batch(*self.EXACT, "--pdfx", "1a", "--output-condition", own, "-o", self.dir / "plan", "--dry-run",
                     WORK / "chart.png")
        self.assertEqual(plan.returncode, 0, plan.stderr)
        # The limit of a printer's profile is what lcms2 finds its tables reach: at most the 300 % it was made with.
        found = re.search(r"PDF/X-1a, Custom \(CGATS TR 003.*\), relative intent, ink limit (\d+) %", plan.stdout)
        self.assertIsNotNone(found, plan.stdout)
        self.assertTrue(250 <= int(found.group(1)) <= 300, found.group(1))
        pdf = self.save(WORK / "chart.png", *self.EXACT, "--pdfx", "1a", "--output-condition", own)
        (intent,) = catalog_of(qpdf_objects(pdf))[1]["/OutputIntents"]
        self.assertEqual(intent["/OutputConditionIdentifier"], "u:Custom")
        self.assertNotIn("/RegistryName", intent)
        self.assertEqual(raw_stream(pdf, ref_number(intent["/DestOutputProfile"])), own.read_bytes())

    def test_profiles_that_are_not_a_printers_are_refused(self):
        swop = (CONDITIONS / "swop.icc").read_bytes()
        scanner = bytearray(swop)
        scanner[12:16] = b"scnr"
        cases = [
            ("damaged.icc", swop[:2000], "damaged"),
            ("display.icc", (ICC / "sRGB.icc").read_bytes(), "display profile"),
            ("scanner.icc", bytes(scanner), "input"),
            ("text.icc", b"not a profile at all\n" * 20, "damaged"),
        ]
        for name, data, words in cases:
            with self.subTest(profile=name):
                (self.dir / name).write_bytes(data)
                out = self.dir / f"out-{name}"
                made = batch(*self.EXACT, "--pdfx", "1a", "--output-condition", self.dir / name, "-o", out,
                             WORK / "chart.png")
                self.assertNotEqual(made.returncode, 0)
                self.assertEqual(len(made.stderr.strip().splitlines()), 1, made.stderr)
                self.assertIn(words, made.stderr)
                self.assertFalse(out.exists())
        huge = self.dir / "huge.icc"
        with open(huge, "wb") as file:
            file.write(swop)
            file.truncate(17 << 20)
        made = batch(*self.EXACT, "--cmyk", "--format", "tif", "--output-condition", huge, "-o", self.dir / "h",
                     WORK / "chart.png")
        self.assertNotEqual(made.returncode, 0)
        self.assertIn("too large", made.stderr)
        self.assertFalse((self.dir / "h").exists())


class Requests(Case):
    def test_requests_a_format_cannot_carry_are_refused_before_anything_is_written(self):
        cases = [
            (["--pdfx", "1a", "--format", "png"], "--pdfx writes PDF"),
            (["--pdfx", "4", "--format", "tif"], "--pdfx writes PDF"),
            (["--cmyk", "--format", "webp"], "--cmyk needs"),
            (["--cmyk"], "--cmyk needs"),
            (["--intent", "perceptual"], "are for --pdfx or --cmyk"),
            (["--pdfx", "1a", "--output-condition", "fogra27"], "Unknown output condition"),
            (["--pdfx", "2"], "--pdfx"),
            (["--cmyk", "--sheet", "a4", "--format", "png"], "--cmyk needs"),
            (["--pdfx", "4", "--sheet", "a4", "--format", "tif"], "--pdfx writes PDF"),
        ]
        for args, words in cases:
            with self.subTest(args=args):
                out = self.dir / "out"
                made = batch(*self.EXACT, *args, "-o", out, WORK / "chart.png")
                self.assertNotEqual(made.returncode, 0)
                self.assertEqual(len(made.stderr.strip().splitlines()), 1, made.stderr)
                self.assertIn(words, made.stderr)
                self.assertFalse(out.exists())

    def test_dry_run_shows_condition_intent_and_ink_limit(self):
        for key, (identifier, ink) in SHIPPED.items():
            with self.subTest(condition=key):
                made = batch(*self.EXACT, "--pdfx", "1a", "--output-condition", key, "--intent", "perceptual",
                             "-o", self.dir / "out", "--dry-run", "--json", WORK / "chart.png")
                self.assertEqual(made.returncode, 0, made.stderr)
                line = json.loads(made.stdout.splitlines()[0])
                self.assertEqual((line["output_condition"], line["intent"], line["ink_limit_percent"]),
                                 (identifier, "perceptual", ink))
                self.assertTrue(line["output"].endswith(".pdf"))
                self.assertFalse((self.dir / "out").exists())
        text = batch(*self.EXACT, "--cmyk", "--format", "jpg", "-o", self.dir / "out", "--dry-run", WORK / "chart.png")
        self.assertIn("CMYK, FOGRA39, relative intent, ink limit 330 %", text.stdout)


class OnePath(Case):
    """Print colour with what every print may ask for: a fixed date for the
    same bytes, filled corners, a PDF page as the source."""

    def test_a_dated_pdfx_is_the_same_bytes_each_time_and_its_own_per_picture(self):
        import os
        dated = dict(os.environ, SOURCE_DATE_EPOCH="1700000000")
        made = {}
        for name, source in (("a", "chart.png"), ("b", "chart.png"), ("c", "adobe.png")):
            out = self.dir / name
            result = subprocess.run([BATCH, *self.EXACT, "--pdfx", "4", "-o", str(out), str(WORK / source)],
                                    capture_output=True, text=True, env=dated, timeout=300)
            self.assertEqual(result.returncode, 0, result.stderr)
            made[name] = (out / source.replace(".png", ".pdf")).read_bytes()
        self.assertEqual(made["a"], made["b"])
        self.assertNotEqual(made["a"], made["c"])
        objects = qpdf_objects(self.dir / "a" / "chart.pdf")
        trailer, catalog = catalog_of(objects)
        info = objects[f"obj:{trailer['/Info']}"]["value"]
        self.assertEqual(info["/CreationDate"], "u:D:20231114221320+00'00'")
        packet = raw_stream(self.dir / "a" / "chart.pdf", ref_number(catalog["/Metadata"])).decode("utf-8")
        self.assertIn("<xmp:CreateDate>2023-11-14T22:13:20+00:00</xmp:CreateDate>", packet)
        document = re.search(r"<xmpMM:DocumentID>uuid:([0-9a-f-]{36})</xmpMM:DocumentID>", packet)
        self.assertIsNotNone(document, packet)
        self.assertNotIn(document.group(1), made["c"].decode("latin-1"))

    def test_filled_corners_are_converted_with_the_picture(self):
        source = self.dir / "rounded.png"
        image = Image.new("RGBA", (800, 600), (0, 0, 0, 0))
        ImageDraw.Draw(image).rounded_rectangle([0, 0, 799, 599], radius=120, fill=(220, 30, 40, 255))
        image.save(source)
        inks = {}
        for fill in ([], ["--fill-corners"]):
            tif = self.save(source, "--inches", "2x1.5", "--bleed", "0", "--cmyk", "--format", "tif", *fill,
                            name=f"out{len(fill)}")
            converted = Image.open(tif)
            self.assertEqual(converted.mode, "CMYK")
            inks[bool(fill)] = numpy.asarray(converted).astype(int)
        # Unfilled, the transparent corner is paper (no ink); filled, it carries the red's cyan, magenta and
        # yellow as the middle does (its black follows the edge's anti-aliased pixels it was filled from).
        self.assertEqual(inks[False][:20, :20].max(), 0)
        middle = inks[True][300, 400]
        corner = inks[True][:20, :20].reshape(-1, 4)
        self.assertLessEqual(numpy.abs(corner[:, :3] - middle[:3]).max(), 5)
        self.assertTrue((inks[True][300, 400] == inks[False][300, 400]).all())

    def test_a_pdf_page_is_converted_not_laid_over(self):
        page = self.dir / "page.svg"
        page.write_text('<svg xmlns="http://www.w3.org/2000/svg" width="144pt" height="96pt">'
                        '<rect width="144" height="96" fill="#1a7f3c"/><circle cx="72" cy="48" r="30" fill="#f0c000"/>'
                        '</svg>')
        source = self.dir / "page.pdf"
        run("rsvg-convert", "-f", "pdf", "-o", source, page)
        pdf = self.save(source, "--inches", "2x1.3333", "--bleed", "0.125in", "--pdfx", "1a")
        self.assertIn("No syntax or stream encoding errors", run("qpdf", "--check", pdf))
        objects = qpdf_objects(pdf)
        self.assertNotIn("/Form", json.dumps(objects))
        self.assertNotIn("ICCBased", json.dumps(objects))
        images = run("pdfimages", "-list", pdf).splitlines()[2:]
        self.assertEqual(len(images), 1, images)
        self.assertEqual(images[0].split()[5], "cmyk")
        # The green ground came through as ink (cyan and yellow above magenta).
        ink = cmyk_image(pdf, self.dir)[237, 50]
        self.assertGreater(ink[0], ink[1])
        self.assertGreater(ink[2], ink[1])


class WindowCommands(Case):
    """The window's saving commands take the same choices and write the same picture."""

    def invoke(self, arguments, destination):
        line = [INVOKE, "--save", str(destination), "download_image_with_bleed", json.dumps(arguments)]
        return subprocess.run(line, capture_output=True, text=True, timeout=300)

    def test_command_saves_the_pdfx_the_batch_saves(self):
        arguments = {"sourcePath": str(WORK / "chart.png"), "printWidthInches": 2, "printHeightInches": 1.3333,
                     "bleedSizeInches": 0, "printOutput": "pdfx1a", "outputCondition": "swop",
                     "intent": "perceptual"}
        by_command = self.dir / "command.pdf"
        answer = self.invoke(arguments, by_command)
        self.assertEqual(json.loads(answer.stdout).get("ok", {}).get("message"), "Image saved.", answer.stdout)
        by_batch = self.save(WORK / "chart.png", *self.EXACT, "--pdfx", "1a", "--output-condition", "swop",
                             "--intent", "perceptual")
        (intent,) = catalog_of(qpdf_objects(by_command))[1]["/OutputIntents"]
        self.assertEqual(intent["/OutputConditionIdentifier"], "u:CGATS TR 003")
        self.assertTrue(numpy.array_equal(cmyk_image(by_command, self.dir / "c"), cmyk_image(by_batch, self.dir / "b")))

    def test_proof_preview_marks_saturated_green_and_not_the_greys(self):
        # A chart of pure RGB green on the left half and a neutral grey ramp on the right.
        w, h = 200, 100
        pixels = numpy.zeros((h, w, 3), numpy.uint8)
        pixels[:, : w // 2] = (0, 255, 0)
        pixels[:, w // 2:] = (numpy.arange(w - w // 2) * 255 // (w - w // 2 - 1))[None, :, None]
        source = self.dir / "green-grey.png"
        Image.fromarray(pixels).save(source)
        arguments = {"path": str(source), "printWidthInches": 2, "printHeightInches": 1, "bleedSizeInches": 0,
                     "cropMarks": False, "previewWidth": 200, "previewHeight": 100, "proofColours": True,
                     "outputCondition": "fogra39", "intent": "relative"}
        body_file = self.dir / "proof.bin"
        answer = subprocess.run([INVOKE, "--bytes", str(body_file), "load_image_with_bleed_bytes", json.dumps(arguments)],
                                capture_output=True, text=True, timeout=300)
        self.assertIn('"bytes"', answer.stdout, answer.stdout + answer.stderr)
        body = body_file.read_bytes()
        self.assertEqual(len(body) % (w * 4), 0, len(body))
        height = len(body) // (w * 4)
        marks = numpy.frombuffer(body[w * height * 3:], numpy.uint8).reshape(height, w)
        proofed = numpy.frombuffer(body[: w * height * 3], numpy.uint8).reshape(height, w, 3).astype(int)
        self.assertTrue(numpy.all(marks[:, : w // 2 - 2] & 1))
        self.assertFalse(numpy.any(marks[:, w // 2 + 2:] & 1))
        # The print's green is duller than the screen's; its greys stay grey.
        self.assertGreater(proofed[:, : w // 2 - 2, [0, 2]].max(axis=2).mean(), 40)
        grey = proofed[:, w // 2 + 2:]
        self.assertLess(numpy.abs(grey[..., 0] - grey[..., 2]).max(), 16)

    def test_bad_choices_are_refused_at_their_key_and_nothing_is_written(self):
        base = {"sourcePath": str(WORK / "chart.png"), "printWidthInches": 2, "printHeightInches": 1.3333,
                "bleedSizeInches": 0}
        cases = [
            ({"printOutput": "pdfx3"}, "printOutput"),
            ({"printOutput": "pdfx4", "outputCondition": 7}, "outputCondition"),
            ({"printOutput": "cmyk", "intent": "saturation"}, "intent"),
        ]
        for extra, key in cases:
            with self.subTest(key=key):
                out = self.dir / f"{key}.pdf"
                answer = self.invoke({**base, **extra}, out)
                self.assertIn(f"invalid args `{key}` for command `download_image_with_bleed`", answer.stdout)
                self.assertFalse(out.exists())
        # A format that cannot carry the choice: one message, no file.
        out = self.dir / "out.png"
        answer = self.invoke({**base, "printOutput": "pdfx1a"}, out)
        self.assertIn("PDF/X is a PDF", answer.stdout)
        self.assertFalse(out.exists())


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--batch", required=True)
    parser.add_argument("--invoke", required=True)
    known, rest = parser.parse_known_args()
    BATCH = known.batch
    INVOKE = known.invoke
    unittest.main(argv=[sys.argv[0], *rest])
