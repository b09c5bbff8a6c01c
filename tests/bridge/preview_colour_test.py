#!/usr/bin/env python3
"""The preview in the picture's own colours, through the real commands
(orlavo-invoke): sources tagged by ImageMagick with profiles from Debian's
icc-profiles-free, their preview pixels checked against lcms2's own tificc
converting the same pixels to sRGB, and against the untagged numbers they
must no longer show. The source view, the print preview, and the proof.

    preview_colour_test.py --invoke PATH/orlavo-invoke [unittest options]
"""
import argparse
import json
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import numpy
from PIL import Image

INVOKE = None
ICC = Path("/usr/share/color/icc")
ADOBE = ICC / "compatibleWithAdobeRGB1998.icc"
WIDTH, HEIGHT = 96, 64


def invoke(command, args, bytes_file):
    done = subprocess.run([INVOKE, "--bytes", str(bytes_file), command, json.dumps(args)], capture_output=True,
                          text=True, timeout=120)
    answer = json.loads(done.stdout.strip().splitlines()[-1])
    if "bytes" not in answer:
        raise AssertionError(f"{command} {args}: {answer}")
    return Path(bytes_file).read_bytes()


def magick(*arguments):
    subprocess.run(["convert", *map(str, arguments)], check=True, timeout=120)


def raw_rgb16(path):
    """Every pixel of `path` as ImageMagick reads it: 16-bit RGB (gray repeated), no profile applied."""
    done = subprocess.run(["convert", str(path), "-alpha", "off", "-depth", "16", "-endian", "LSB", "rgb:-"],
                          capture_output=True, check=True, timeout=120)
    return numpy.frombuffer(done.stdout, "<u2").reshape(HEIGHT, WIDTH, 3).astype(int)


def narrow(samples16):
    return (samples16 + 128) // 257


def tificc_to_srgb(source, profile, work):
    """lcms2's own command-line tool: the source's pixels (alpha laid on white by ImageMagick first) from
    `profile` to sRGB, relative colorimetric with black-point compensation, at 16 bits, each pixel computed
    (-c0: a precalculated table's interpolation is a few levels off at the edge of sRGB's gamut)."""
    flat = work / f"{source.stem}-flat.tif"
    magick(source, "-background", "white", "-alpha", "remove", "-alpha", "off", "-depth", "16", flat)
    converted = work / f"{source.stem}-srgb.tif"
    subprocess.run(["tificc", "-t1", "-b", "-c0", f"-i{profile}", "-o*sRGB", str(flat), str(converted)], check=True,
                   capture_output=True, timeout=120)
    return narrow(raw_rgb16(converted))


def chart(path, depth=8, alpha=False, gray=False):
    """Saturated and muted gradients (ImageMagick's own), tagged with no profile yet."""
    arguments = ["-size", f"{WIDTH}x{HEIGHT // 2}", "gradient:#00ff00-#ff00ff", "-size", f"{WIDTH}x{HEIGHT // 2}",
                 "gradient:#604030-#90a0c0", "-append", "-rotate", "0"]
    if gray:
        arguments += ["-colorspace", "Gray"]
    if alpha:
        # The right half at 20 % opacity (51 of 255, 13107 of 65535: the same at either depth).
        arguments += ["(", "-size", f"{WIDTH // 2}x{HEIGHT}", "xc:white", "-size", f"{WIDTH // 2}x{HEIGHT}",
                      "xc:gray(20%)", "+append", ")", "-alpha", "off", "-compose", "CopyOpacity", "-composite"]
    magick(*arguments, "-depth", depth, path)


class PreviewColour(unittest.TestCase):
    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="orlavo-preview-colour-"))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(self.work)])

    def source(self, name, profile=None, **chart_options):
        """A chart, then tagged with `profile` by ImageMagick (assigned, the numbers unchanged)."""
        plain = self.work / f"plain-{name}"
        chart(plain, **chart_options)
        if profile is None:
            return plain
        tagged = self.work / name
        magick(plain, "-profile", profile, tagged)
        return tagged

    def source_view(self, path):
        rgba = invoke("load_image_preview_bytes", {"path": str(path)}, self.work / "view.rgba")
        self.assertEqual(len(rgba), WIDTH * HEIGHT * 4)
        return numpy.frombuffer(rgba, numpy.uint8).reshape(HEIGHT, WIDTH, 4).astype(int)

    def print_view(self, path, **extra):
        # WIDTH x HEIGHT pixels on WIDTH/100 x HEIGHT/100 inches: 100 dpi, no bleed, no marks, nothing resized.
        args = {"path": str(path), "printWidthInches": WIDTH / 100, "printHeightInches": HEIGHT / 100,
                "bleedSizeInches": 0, "cropMarks": False, "previewWidth": WIDTH, "previewHeight": HEIGHT, **extra}
        return numpy.frombuffer(invoke("load_image_with_bleed_bytes", args, self.work / "print.rgb"), numpy.uint8)

    def assertNear(self, shown, reference, what):
        difference = numpy.abs(shown - reference)
        self.assertLessEqual(difference.max(), 2, f"{what}: largest difference {difference.max()}")
        self.assertLessEqual(difference.mean(), 0.5, f"{what}: mean difference {difference.mean():.2f}")

    def test_tagged_pictures_show_their_own_colours_in_the_source_view_and_the_print_preview(self):
        cases = [
            # name, profile, chart options, least largest difference from the untagged numbers
            ("adobe 8-bit.tif", ADOBE, {}, 40),
            ("adobe 16-bit.png", ADOBE, {"depth": 16}, 40),
            ("adobe 16-bit alpha.png", ADOBE, {"depth": 16, "alpha": True}, 40),
            ("adobe.jpg", ADOBE, {}, 40),
            ("gray L-star.png", ICC / "Gray-CIE_L.icc", {"gray": True}, 8),
            ("gray L-star 16-bit.tif", ICC / "Gray-CIE_L.icc", {"gray": True, "depth": 16}, 8),
        ]
        for name, profile, options, apart in cases:
            with self.subTest(source=name):
                source = self.source(name, profile, **options)
                reference = tificc_to_srgb(source, profile, self.work)
                untagged = narrow(raw_rgb16(source))
                printed = self.print_view(source).reshape(HEIGHT, WIDTH, 3).astype(int)
                self.assertNear(printed, reference, f"{name}, the print preview")
                self.assertGreaterEqual(numpy.abs(printed - untagged).max(), apart, f"{name}: shown untagged")
                if not options.get("alpha"):
                    # The source view keeps alpha to itself: compared where the picture is opaque.
                    view = self.source_view(source)
                    self.assertNear(view[..., :3], reference, f"{name}, the source view")
                    self.assertEqual(int(view[..., 3].min()), 255)

    def test_the_source_view_keeps_alpha_as_the_file_has_it(self):
        source = self.source("alpha.png", ADOBE, depth=16, alpha=True)
        view = self.source_view(source)
        self.assertEqual(int(view[:, : WIDTH // 2 - 1, 3].min()), 255)
        self.assertEqual(int(numpy.abs(view[:, WIDTH // 2 + 1:, 3] - 51).max()), 0)
        # The opaque half in Adobe RGB's colours, not its numbers.
        opaque = self.source("opaque.png", ADOBE, depth=16)
        reference = tificc_to_srgb(opaque, ADOBE, self.work)
        self.assertNear(view[:, : WIDTH // 2 - 1, :3], reference[:, : WIDTH // 2 - 1], "the opaque half")

    def test_pictures_in_srgb_or_without_a_profile_pass_unchanged(self):
        plain = self.source("plain.png")
        numbers = narrow(raw_rgb16(plain))
        # ImageMagick will not put a gray profile on colour pixels; PIL does, as other programs might.
        gray_on_colour = self.work / "gray profile on colour.png"
        with Image.open(plain) as image:
            image.save(gray_on_colour, icc_profile=(ICC / "Gray.icc").read_bytes())
        for source in (plain, self.source("srgb.png", ICC / "sRGB.icc"), gray_on_colour):
            name = source.name
            with self.subTest(source=name):
                self.assertTrue(numpy.array_equal(self.source_view(source)[..., :3], numbers), name)
                self.assertTrue(numpy.array_equal(self.print_view(source).reshape(HEIGHT, WIDTH, 3), numbers), name)

    def test_the_proof_starts_from_the_pictures_own_colours(self):
        """Proofed, an Adobe RGB picture prints as the same picture converted to sRGB by tificc (its muted half,
        which sRGB holds), not as its untagged numbers would."""
        tagged = self.source("adobe.tif", ADOBE)
        converted = self.work / "converted.tif"
        subprocess.run(["tificc", "-t1", "-b", "-c0", f"-i{ADOBE}", "-o*sRGB", str(tagged), str(converted)], check=True,
                       capture_output=True, timeout=120)
        plain = self.work / "plain-adobe.tif"
        proof = {"proofColours": True, "printOutput": "pdfx1a", "outputCondition": "fogra39", "intent": "relative"}
        pixels = WIDTH * HEIGHT

        def proofed(path):
            body = self.print_view(path, **proof)
            self.assertEqual(len(body), pixels * 4)
            return body[: pixels * 3].reshape(HEIGHT, WIDTH, 3).astype(int)[HEIGHT // 2:]

        of_tagged, of_converted, of_plain = proofed(tagged), proofed(converted), proofed(plain)
        self.assertLessEqual(numpy.abs(of_tagged - of_converted).max(), 3)
        self.assertGreaterEqual(numpy.abs(of_tagged - of_plain).max(), 6)


def main():
    global INVOKE
    parser = argparse.ArgumentParser()
    parser.add_argument("--invoke", required=True)
    options, rest = parser.parse_known_args()
    INVOKE = options.invoke
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
