#!/usr/bin/env python3
"""Print-true output through the real commands (orlavo-invoke), with sources
made by other programs (PIL, ImageMagick) and outputs read by other programs
(identify, exiftool, PIL): the resolution every file records, the source's ICC
profile carried byte for byte, Exif orientation honoured, and transparency
laid on white paper.

    print_output_test.py --invoke PATH/orlavo-invoke [unittest options]
"""
import argparse
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest

import numpy
from PIL import Image, ImageDraw, ImageOps

INVOKE = None
PROFILES = "/usr/share/color/icc"


def invoke(command, args, save=None, bytes_file=None):
    line = [INVOKE, command, json.dumps(args)]
    if save:
        line[1:1] = ["--save", save]
    if bytes_file:
        line[1:1] = ["--bytes", bytes_file]
    done = subprocess.run(line, capture_output=True, text=True, timeout=120)
    answer = json.loads(done.stdout.strip().splitlines()[-1])
    if "ok" not in answer and "bytes" not in answer:
        raise AssertionError(f"{command} {args}: {answer}")
    return answer


def identify(path):
    return subprocess.run(["identify", "-format", "%x %y %U", path], capture_output=True, text=True,
                          check=True).stdout.split()


def embedded_profile(path):
    return subprocess.run(["exiftool", "-icc_profile", "-b", path], capture_output=True, check=True).stdout


def exif_orientation(path):
    return subprocess.run(["exiftool", "-s3", "-n", "-Orientation", path], capture_output=True, text=True,
                          check=True).stdout.strip()


def profile_bytes(name):
    with open(os.path.join(PROFILES, name), "rb") as f:
        return f.read()


def photo(width, height):
    """Smooth gradients with four differently coloured quarters."""
    y, x = numpy.mgrid[0:height, 0:width]
    quarter = (2 * y // height) * 2 + (2 * x // width)
    base = numpy.array([(200, 40, 40), (40, 200, 40), (40, 40, 200), (220, 220, 40)])[quarter]
    shade = (x * 31 // width + y * 17 // height)[..., None]
    return Image.fromarray(numpy.minimum(base + shade, 255).astype(numpy.uint8), "RGB")


def rgba_preview(path):
    """The preview command's bytes as a PIL image."""
    size = invoke("get_image_dimensions", {"path": path})["ok"]
    with tempfile.NamedTemporaryFile() as out:
        invoke("load_image_preview_bytes", {"path": path}, bytes_file=out.name)
        data = out.read()
    return Image.frombytes("RGBA", (size["width"], size["height"]), data)


def largest_difference(a, b):
    assert a.size == b.size, (a.size, b.size)
    difference = numpy.asarray(a).astype(numpy.int16) - numpy.asarray(b).astype(numpy.int16)
    return int(numpy.abs(difference).max()) if difference.size else 0


def outer(path, width_inches, height_inches, bleed_inches=0.0):
    return {"sourcePath": path, "printWidthInches": width_inches, "printHeightInches": height_inches,
            "bleedSizeInches": bleed_inches}


def inner(path, width, height, bleed_inches):
    return {"sourcePath": path, "finalWidthPx": width, "finalHeightPx": height, "bleedSizeInches": bleed_inches}


class PrintOutput(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def file(self, name):
        return os.path.join(self.dir.name, name)

    def save(self, command, args, name):
        destination = self.file(name)
        invoke(command, args, save=destination)
        return destination

    # --- resolution -----------------------------------------------------------

    def test_every_format_records_the_resolution_of_either_mode(self):
        source = self.file("source.png")
        photo(400, 300).save(source)
        cases = [
            # 400 × 300 pixels on 2 × 1.5 inches: 200 dpi, nothing resized
            ("download_image_with_bleed", outer(source, 2, 1.5, 0.125), 200),
            ("download_image_with_inner_bleed_added", inner(source, 450, 350, 0.0834), 300),
        ]
        for command, args, dpi in cases:
            for extension in ("png", "jpg", "webp", "tif", "bmp"):
                with self.subTest(command=command, extension=extension):
                    out = self.save(command, args, f"out.{extension}")
                    x, y, unit = identify(out)
                    per_inch = {"PixelsPerInch": 1.0, "PixelsPerCentimeter": 2.54}[unit]
                    self.assertAlmostEqual(float(x) * per_inch, dpi, delta=0.01)
                    self.assertAlmostEqual(float(y) * per_inch, dpi, delta=0.01)
                    with Image.open(out) as image:
                        if extension in ("jpg", "tif"):
                            self.assertAlmostEqual(float(image.info["dpi"][0]), dpi, delta=0.01)
                        if extension == "webp":
                            exif = image.getexif()
                            self.assertEqual((exif[282], exif[283], exif[296]), (dpi, dpi, 2))

    # --- ICC profiles ---------------------------------------------------------

    def test_the_sources_profile_reaches_every_output_byte_for_byte(self):
        adobe = profile_bytes("compatibleWithAdobeRGB1998.icc")
        lstar = profile_bytes("LStar-RGB.icc")
        sources = {
            "adobe.jpg": (adobe, lambda p: photo(60, 40).save(p, quality=92, icc_profile=adobe)),
            "lstar.png": (lstar, lambda p: photo(60, 40).save(p, icc_profile=lstar)),
            "adobe.tif": (adobe, lambda p: photo(60, 40).save(p, icc_profile=adobe)),
            "lstar.webp": (lstar, lambda p: photo(60, 40).save(p, lossless=True, icc_profile=lstar)),
        }
        for name, (profile, make) in sources.items():
            source = self.file(name)
            make(source)
            self.assertEqual(embedded_profile(source), profile, f"{name} as its maker wrote it")
            for command, args in (("download_image_with_bleed", outer(source, 0.3, 0.2, 0.05)),
                                  ("download_image_with_inner_bleed_added", inner(source, 80, 60, 0.01))):
                for extension in ("png", "jpg", "webp", "tif"):
                    with self.subTest(source=name, command=command, extension=extension):
                        out = self.save(command, args, f"out.{extension}")
                        self.assertEqual(embedded_profile(out), profile)

    def test_a_cmyk_jpegs_profile_and_a_gray_profile_on_rgb_pixels_are_left_out(self):
        # icc-profiles-free ships no CMYK profile: an RGB one whose header says CMYK.
        cmyk_profile = bytearray(profile_bytes("compatibleWithAdobeRGB1998.icc"))
        cmyk_profile[16:20] = b"CMYK"
        cmyk = self.file("cmyk.jpg")
        photo(60, 40).convert("CMYK").save(cmyk, icc_profile=bytes(cmyk_profile))
        self.assertEqual(embedded_profile(cmyk), bytes(cmyk_profile))
        gray_profile_rgb = self.file("gray_profile.tif")
        photo(60, 40).save(gray_profile_rgb, icc_profile=profile_bytes("Gray.icc"))
        for source in (cmyk, gray_profile_rgb):
            for extension in ("png", "jpg", "webp", "tif"):
                with self.subTest(source=source, extension=extension):
                    out = self.save("download_image_with_bleed", outer(source, 0.3, 0.2, 0.05), f"out.{extension}")
                    self.assertEqual(embedded_profile(out), b"")
        # A gray source keeps its gray profile in a gray output.
        gray = self.file("gray.png")
        gray_profile = profile_bytes("Gray.icc")
        photo(60, 40).convert("L").save(gray, icc_profile=gray_profile)
        for extension in ("png", "jpg", "tif"):
            with self.subTest(source=gray, extension=extension):
                out = self.save("download_image_with_bleed", outer(gray, 0.3, 0.2, 0.05), f"out.{extension}")
                self.assertEqual(embedded_profile(out), gray_profile)

    # --- orientation ------------------------------------------------------------

    def test_a_jpeg_stored_on_its_side_is_upright_in_every_command(self):
        upright = photo(3000, 4000)
        source = self.file("side.jpg")
        exif = Image.Exif()
        exif[0x0112] = 6
        # Stored 4000 × 3000: the upright picture turned a quarter anticlockwise.
        upright.transpose(Image.Transpose.ROTATE_90).save(source, quality=90, exif=exif.tobytes())
        with Image.open(source) as stored:
            self.assertEqual(stored.size, (4000, 3000))
            reference = ImageOps.exif_transpose(stored).convert("RGB")

        self.assertEqual(invoke("get_image_dimensions", {"path": source})["ok"],
                         {"width": 3000, "height": 4000, "original_width": 3000, "original_height": 4000})
        preview = rgba_preview(source)
        self.assertLessEqual(largest_difference(preview.convert("RGB"), reference), 2)

        # 3000 × 4000 on 10 × 13.3333 inches is 300 dpi with nothing resized.
        out = self.save("download_image_with_bleed", outer(source, 10, 4000 / 300, 0.1), "out.png")
        with Image.open(out) as saved:
            self.assertEqual(saved.size, (3060, 4060))
            self.assertLessEqual(largest_difference(saved.crop((30, 30, 3030, 4030)), reference), 2)
        for extension in ("jpg", "tif"):
            out = self.save("download_image_with_bleed", outer(source, 10, 4000 / 300, 0.1), f"out.{extension}")
            self.assertIn(exif_orientation(out), ("", "1"))

    def test_all_eight_orientations_of_jpeg_and_tiff(self):
        upright = photo(24, 16)
        # Each orientation stores the picture so that applying it gives the upright one back.
        store = {
            1: lambda im: im,
            2: lambda im: im.transpose(Image.Transpose.FLIP_LEFT_RIGHT),
            3: lambda im: im.transpose(Image.Transpose.ROTATE_180),
            4: lambda im: im.transpose(Image.Transpose.FLIP_TOP_BOTTOM),
            5: lambda im: im.transpose(Image.Transpose.TRANSPOSE),
            6: lambda im: im.transpose(Image.Transpose.ROTATE_90),
            7: lambda im: im.transpose(Image.Transpose.TRANSVERSE),
            8: lambda im: im.transpose(Image.Transpose.ROTATE_270),
        }
        for orientation, stored in store.items():
            for extension in ("jpg", "tif"):
                with self.subTest(orientation=orientation, extension=extension):
                    source = self.file(f"o{orientation}.{extension}")
                    exif = Image.Exif()
                    exif[0x0112] = orientation
                    if extension == "jpg":
                        stored(upright).save(source, quality=95, subsampling=0, exif=exif.tobytes())
                    else:
                        stored(upright).save(source, tiffinfo={0x0112: orientation})
                    with Image.open(source) as image:
                        reference = ImageOps.exif_transpose(image).convert("RGB")
                    self.assertEqual(exif_orientation(source), str(orientation))
                    if extension == "tif":
                        # PIL turns only JPEGs by their tag; a TIFF is lossless, so the upright picture is exact.
                        reference = upright
                    preview = rgba_preview(source).convert("RGB")
                    self.assertLessEqual(largest_difference(preview, reference), 0 if extension == "tif" else 2)

    def test_a_malformed_exif_block_means_as_stored(self):
        good = self.file("good.jpg")
        photo(24, 16).save(good, quality=95)
        with open(good, "rb") as f:
            data = f.read()
        for what, app1 in (("cut after the TIFF header", b"Exif\0\0II*\0\x08\0\0\0\x01\0"),
                           ("IFD offset past the end", b"Exif\0\0MM\0*\xff\xff\xff\xf0"),
                           ("orientation 9", b"Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x09\0\0\0\0\0\0\0")):
            with self.subTest(what):
                source = self.file("odd.jpg")
                with open(source, "wb") as f:
                    f.write(data[:2] + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 + data[2:])
                size = invoke("get_image_dimensions", {"path": source})["ok"]
                self.assertEqual((size["width"], size["height"]), (24, 16))

    # --- transparency -----------------------------------------------------------

    def test_a_transparent_logo_is_saved_on_white_and_previewed_with_its_alpha(self):
        logo = Image.new("RGBA", (300, 150), (0, 0, 0, 0))
        draw = ImageDraw.Draw(logo)
        draw.ellipse((20, 10, 140, 140), fill=(200, 30, 60, 255))
        draw.rectangle((150, 30, 280, 120), fill=(20, 90, 200, 128))
        draw.text((170, 60), "Orlavo", fill=(0, 0, 0, 200))
        source = self.file("logo.png")
        logo.save(source)

        # 300 × 150 pixels on 1 × 0.5 inches: 300 dpi, no resize, no bleed.
        for extension in ("png", "webp"):
            with self.subTest(extension):
                out = self.save("download_image_with_bleed", outer(source, 1, 0.5), f"out.{extension}")
                with Image.open(out) as saved:
                    self.assertEqual(saved.mode, "RGB")
                    rgba = numpy.asarray(logo).astype(numpy.uint32)
                    alpha = rgba[..., 3:]
                    expected = (rgba[..., :3] * alpha + 255 * (255 - alpha) + 127) // 255
                    self.assertEqual(saved.tobytes(), expected.astype(numpy.uint8).tobytes())
                    white = Image.new("RGBA", logo.size, (255, 255, 255, 255))
                    composed = Image.alpha_composite(white, logo).convert("RGB")
                    self.assertLessEqual(largest_difference(saved, composed), 1)
        self.assertEqual(rgba_preview(source).tobytes(), logo.tobytes())

    def test_an_opaque_source_keeps_its_pixels(self):
        source = self.file("opaque.png")
        picture = photo(300, 150)
        picture.putalpha(255)
        picture.save(source)
        out = self.save("download_image_with_bleed", outer(source, 1, 0.5), "out.png")
        with Image.open(out) as saved:
            self.assertEqual(saved.tobytes(), picture.convert("RGB").tobytes())


def main():
    global INVOKE
    parser = argparse.ArgumentParser()
    parser.add_argument("--invoke", required=True)
    known, rest = parser.parse_known_args()
    INVOKE = known.invoke
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
