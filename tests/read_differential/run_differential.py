#!/usr/bin/python3
"""Reads files written by other programs through the real runner and compares
the pixels with what independent decoders make of the same files.

    run_differential.py ORLAVO_INVOKE [--keep DIR] [--only SUBSTRING]

Every file is made at run time from a few small pictures by Debian's tools
(ImageMagick's convert, netpbm, cjpeg, cwebp, tiffcp, PIL); a few variants no
tool writes (top-down and RLE4 BMP, OpenEXR data windows) are a tool's file
with its header or rows rewritten here. Each file is loaded with
`orlavo-invoke --bytes OUT load_image_preview_bytes`, which answers 8-bit RGBA,
and compared with PIL and ImageMagick (OpenImageIO's oiiotool too, for the
float formats, when it is installed). Where both sides say a pixel is fully
transparent its colour is not compared. Lossless files must agree within one
level; lossy ones are decoded by the same library in every reader and must
agree within the row's tolerance. Float files compare after the runner's 8-bit
conversion (clamped to 0..1, scaled by 255, rounded): ImageMagick and
OpenImageIO convert the same way, PIL reads none of them. OpenEXR colour is
premultiplied by alpha: ImageMagick hands it over as stored, the runner and
OpenImageIO divide it back, so those rows compare premultiplied colour.
"""

import argparse
import concurrent.futures
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

CONVERT = "/usr/bin/convert"
OIIOTOOL = shutil.which("oiiotool")

# Files are checked a few at a time, whatever the machine: each check starts
# several programs, and ImageMagick and OpenMP would otherwise start a thread a
# core in every one of them. Each tool runs with one thread of its own.
WORKERS = 4
TOOL_ENVIRONMENT = dict(os.environ, MAGICK_THREAD_LIMIT="1", OMP_NUM_THREADS="1", OMP_THREAD_LIMIT="1")

# --- the pictures every file is made from ------------------------------------

W, H = 67, 45  # odd sizes, so rows need padding in every format that pads


def write_pam(path, pixels, maxval=255):
    h, w, depth = pixels.shape
    tupltype = {1: "GRAYSCALE", 2: "GRAYSCALE_ALPHA", 3: "RGB", 4: "RGB_ALPHA"}[depth]
    with open(path, "wb") as out:
        out.write(f"P7\nWIDTH {w}\nHEIGHT {h}\nDEPTH {depth}\nMAXVAL {maxval}\nTUPLTYPE {tupltype}\nENDHDR\n".encode())
        out.write(pixels.astype(">u2" if maxval > 255 else "u1").tobytes())


def write_pnm(path, pixels):
    h, w, depth = pixels.shape
    with open(path, "wb") as out:
        out.write(f"P{5 if depth == 1 else 6}\n{w} {h}\n255\n".encode())
        out.write(pixels.astype("u1").tobytes())


def make_pictures(work):
    y, x = np.mgrid[0:H, 0:W]
    rgb = np.stack([x * 255 // (W - 1), y * 255 // (H - 1), (x * 7 + y * 13) % 256], axis=-1)
    alpha = np.where((x + y) % 11 == 0, 0, 40 + (x * 3 + y * 5) % 216)
    alpha[:, :4] = 255
    palette = np.array([[(i * 97) % 256, (i * 53 + 40) % 256, (i * 31 + 200) % 256] for i in range(200)])
    write_pam(f"{work}/rgb.pam", rgb)
    write_pam(f"{work}/rgba.pam", np.dstack([rgb, alpha]))
    # OpenEXR stores colour premultiplied by alpha.
    write_pam(f"{work}/rgba_premultiplied.pam", np.dstack([(rgb * alpha[..., None] + 127) // 255, alpha]))
    write_pnm(f"{work}/rgb.ppm", rgb)
    write_pnm(f"{work}/gray.pgm", rgb[..., :1])
    write_pam(f"{work}/gray.pam", rgb[..., :1])
    write_pam(f"{work}/gray_alpha.pam", np.dstack([rgb[..., :1], alpha]))
    write_pam(f"{work}/rgb16.pam", rgb * 257 + (x * 3 + y)[..., None] % 200, maxval=65535)
    write_pam(f"{work}/rgba16.pam", np.dstack([rgb * 257, alpha * 257]), maxval=65535)
    write_pam(f"{work}/gray16.pam", (rgb[..., :1] * 257 + (x % 50)[..., None]), maxval=65535)
    write_pam(f"{work}/few.pam", palette[(x // 6 + y // 5) % 12])  # 12 colours
    write_pam(f"{work}/many.pam", palette[(x // 3 + (y // 3) * 7) % 200])  # 200 colours
    few_alpha = np.where(((x // 6 + y // 5) % 12 == 3)[..., None], 0, 255)
    write_pam(f"{work}/few_alpha.pam", np.dstack([palette[(x // 6 + y // 5) % 12], few_alpha[..., 0]]))
    write_pam(f"{work}/bilevel.pam", np.where(((x * x + y) % 3 == 0)[..., None], 0, 255))
    # The PNG of every picture, for the tools that read PNG (cwebp, PIL's
    # writers): made here, once, so no two checks write the same file.
    for name in sorted(os.listdir(work)):
        if name.endswith((".pam", ".ppm", ".pgm")):
            subprocess.run([CONVERT, f"{work}/{name}", f"{work}/{name}.png"], check=True, capture_output=True,
                           env=TOOL_ENVIRONMENT, stdin=subprocess.DEVNULL)


# --- ways to make one file ----------------------------------------------------


def sh(command):
    return lambda work, out: subprocess.run(["bash", "-c", command.format(w=work, out=out, convert=CONVERT)],
                                            check=True, capture_output=True, env=TOOL_ENVIRONMENT,
                                            stdin=subprocess.DEVNULL)


def im(source, *options, prefix=""):
    """ImageMagick's convert from one of the pictures."""
    return lambda work, out: subprocess.run([CONVERT, f"{work}/{source}", *options, f"{prefix}{out}"], check=True,
                                            capture_output=True, env=TOOL_ENVIRONMENT, stdin=subprocess.DEVNULL)


def pil(source, **options):
    """PIL's writer, from one of the pictures."""

    def make(work, out):
        with Image.open(_png_of(work, source)) as image:
            image.save(out, **options)

    return make


def _png_of(work, source):
    """The PNG of a picture, made before any file is checked (make_pictures)."""
    return f"{work}/{source}.png"


def then(make, rewrite):
    """A tool's file, rewritten in place by `rewrite(bytes) -> bytes`."""

    def make_and_rewrite(work, out):
        make(work, out)
        with open(out, "rb") as f:
            data = f.read()
        with open(out, "wb") as f:
            f.write(rewrite(data))

    return make_and_rewrite


def bmp_top_down(data):
    """An uncompressed bottom-up BMP turned into the same picture stored top row first."""
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    stride = (width * bits + 31) // 32 * 4
    rows = [data[offset + i * stride:offset + (i + 1) * stride] for i in range(height)]
    return data[:22] + struct.pack("<i", -height) + data[26:offset] + b"".join(reversed(rows))


def bmp_rle4(data, with_delta=False):
    """An uncompressed 4-bit BMP re-coded as RLE4: runs of one index, absolute
    runs of an even count, end of line after each row, end of bitmap. With
    `with_delta` every fifth row starts with a delta code over its first 3
    pixels, which stay unwritten."""
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    assert bits == 4
    stride = (width * 4 + 31) // 32 * 4
    codes = bytearray()
    for row in range(height):
        packed = data[offset + row * stride:offset + (row + 1) * stride]
        indices = [packed[i // 2] >> 4 if i % 2 == 0 else packed[i // 2] & 15 for i in range(width)]
        x = 0
        if with_delta and row % 5 == 0:
            codes += bytes([0, 2, 3, 0])
            x = 3
        while x < width:
            run = 1
            while x + run < width and run < 255 and indices[x + run] == indices[x]:
                run += 1
            if run >= 3 or width - x < 4:
                codes += bytes([run, indices[x] << 4 | indices[x]])
                x += run
            else:
                count = min(width - x, 8) // 2 * 2
                codes += bytes([0, count])
                pairs = bytes(indices[x + i] << 4 | indices[x + i + 1] for i in range(0, count, 2))
                codes += pairs + (b"\0" if len(pairs) % 2 else b"")
                x += count
        codes += b"\0\0"
    codes += b"\0\1"
    header = bytearray(data[:offset])
    struct.pack_into("<I", header, 2, len(header) + len(codes))
    struct.pack_into("<I", header, 30, 2)  # BI_RLE4
    struct.pack_into("<I", header, 34, len(codes))
    return bytes(header) + bytes(codes)


EXR_LINES_PER_CHUNK = {0: 1, 1: 1, 2: 1, 3: 16, 4: 32, 5: 16, 6: 32, 7: 32, 8: 32, 9: 256}


def exr_windows(data_origin, display_size):
    """Moves a scan-line OpenEXR file's data window to `data_origin` inside a
    display window of `display_size` at (0, 0): the two window attributes and
    the y of every chunk change, the pixels stay as they are."""

    def rewrite(data):
        data = bytearray(data)
        attributes, at = {}, 8
        while data[at] != 0:
            name_end = data.index(0, at)
            type_end = data.index(0, name_end + 1)
            size, = struct.unpack_from("<i", data, type_end + 1)
            attributes[data[at:name_end].decode()] = type_end + 5
            at = type_end + 5 + size
        x0, y0, x1, y1 = struct.unpack_from("<iiii", data, attributes["dataWindow"])
        dx, dy = data_origin[0] - x0, data_origin[1] - y0
        struct.pack_into("<iiii", data, attributes["dataWindow"], x0 + dx, y0 + dy, x1 + dx, y1 + dy)
        struct.pack_into("<iiii", data, attributes["displayWindow"], 0, 0, display_size[0] - 1, display_size[1] - 1)
        lines = EXR_LINES_PER_CHUNK[data[attributes["compression"]]]
        for chunk in range((y1 - y0 + lines) // lines):
            offset, = struct.unpack_from("<Q", data, at + 1 + 8 * chunk)
            y, = struct.unpack_from("<i", data, offset)
            struct.pack_into("<i", data, offset, y + dy)
        return bytes(data)

    return rewrite


# --- the variants: file name, how it is made, the peers, tolerance, options --
# Peers: "pil", "im" (ImageMagick), "oiio" (only when oiiotool is installed).
# Options: "unwritten": pixels the file leaves unwritten, which the runner
# makes transparent black and the peers fill otherwise: that many must be
# transparent in ours, and they are left out. "im_widened_by_shift": channel
# -> bits, where ImageMagick widens samples of that many bits to 8 by a shift
# alone (15 of 4 bits gives 240, not 255): its samples are mapped to the exact
# scale before comparing. "im_background": the colour ImageMagick gives what
# the file does not cover (transparent unless said).

HALF_TIFF = ["-depth", "16", "-define", "quantum:format=floating-point"]
FLOAT_TIFF = ["-depth", "32", "-define", "quantum:format=floating-point"]

VARIANTS = [
    # JPEG: libjpeg-turbo decodes for every reader.
    ("jpeg_420.jpg", sh("cjpeg -quality 90 {w}/rgb.ppm > {out}"), "pil im", 1),
    ("jpeg_444.jpg", sh("cjpeg -quality 90 -sample 1x1 {w}/rgb.ppm > {out}"), "pil im", 1),
    ("jpeg_progressive.jpg", sh("cjpeg -progressive -restart 1 {w}/rgb.ppm > {out}"), "pil im", 1),
    ("jpeg_gray.jpg", sh("cjpeg -grayscale {w}/rgb.ppm > {out}"), "pil im", 1),
    ("jpeg_cmyk.jpg", im("rgb.pam", "-colorspace", "CMYK", "-quality", "95"), "im", 1),
    # PNG: every colour type and depth ImageMagick writes.
    ("png_gray1.png", im("bilevel.pam", "-define", "png:bit-depth=1", "-define", "png:color-type=0"), "pil im", 1),
    ("png_gray4.png", im("gray.pam", "-depth", "4", "-define", "png:color-type=0"), "pil im", 1),
    ("png_gray8.png", im("gray.pam", "-define", "png:color-type=0"), "pil im", 1),
    ("png_gray16.png", im("gray16.pam", "-define", "png:color-type=0"), "pil im", 1),
    ("png_gray_alpha8.png", im("gray_alpha.pam", "-define", "png:color-type=4"), "pil im", 1),
    ("png_rgb8.png", im("rgb.pam"), "pil im", 1),
    ("png_rgb16.png", im("rgb16.pam"), "pil im", 1),
    ("png_rgba8.png", im("rgba.pam"), "pil im", 1),
    ("png_rgba16.png", im("rgba16.pam"), "pil im", 1),
    ("png_palette4.png", im("few.pam", "-type", "Palette", "-define", "png:bit-depth=4"), "pil im", 1),
    ("png_palette8_trns.png", im("few_alpha.pam", "-type", "PaletteAlpha", "-define", "png:format=png8"), "pil im", 1),
    ("png_interlaced.png", im("rgba.pam", "-interlace", "PNG"), "pil im", 1),
    # WebP: libwebp decodes for every reader.
    ("webp_lossy.webp", sh("cwebp -quiet -q 80 {w}/rgb.pam.png -o {out}"), "pil im", 1),
    ("webp_lossy_alpha.webp", sh("cwebp -quiet -q 80 -alpha_q 100 {w}/rgba.pam.png -o {out}"), "pil im", 1),
    ("webp_lossless.webp", sh("cwebp -quiet -lossless {w}/rgba.pam.png -o {out}"), "pil im", 1),
    # GIF
    ("gif_palette.gif", im("many.pam"), "pil im", 1),
    ("gif_transparent.gif", im("few_alpha.pam"), "pil im", 1),
    ("gif_netpbm.gif", sh("pamtopnm < {w}/few.pam | ppmtogif > {out}"), "pil im", 1),
    # TIFF: compressions, sample formats, tiles, planes.
    ("tiff_none.tif", im("rgb.pam", "-compress", "none"), "pil im", 1),
    ("tiff_lzw_predictor.tif", sh("{convert} {w}/rgb.pam -compress none {out}.in.tif && tiffcp -c lzw:2 {out}.in.tif {out}"),
     "pil im", 1),
    ("tiff_zip_tiles.tif", sh("{convert} {w}/rgba.pam {out}.in.tif && tiffcp -c zip -t -w 16 -l 16 {out}.in.tif {out}"),
     "pil im", 1),
    ("tiff_packbits_gray.tif", im("gray.pam", "-compress", "RLE"), "pil im", 1),
    ("tiff_jpeg.tif", im("rgb.pam", "-compress", "JPEG", "-quality", "95"), "pil im", 2),
    ("tiff_rgb16.tif", im("rgb16.pam", "-compress", "zip"), "pil im", 1),
    ("tiff_rgba_planes.tif", im("rgba.pam", "-interlace", "plane"), "im", 1),
    ("tiff_palette.tif", im("few.pam", "-type", "Palette"), "pil im", 1),
    ("tiff_bilevel_g4.tif", im("bilevel.pam", "-type", "Bilevel", "-compress", "Group4"), "pil im", 1),
    ("tiff_float.tif", im("rgba.pam", *FLOAT_TIFF, "-compress", "zip"), "im oiio", 1),
    ("tiff_half.tif",
     sh("{convert} {w}/rgb.pam -depth 16 -define quantum:format=floating-point -compress zip {out}.in.tif"
        " && tiffcp -c none {out}.in.tif {out}"), "im oiio", 1),
    ("tiff_half_alpha_predictor.tif", im("rgba.pam", *HALF_TIFF, "-compress", "zip", "-define", "tiff:predictor=3"),
     "im oiio", 1),
    ("tiff_half_tiles_predictor.tif",
     sh("{convert} {w}/rgb.pam -depth 16 -define quantum:format=floating-point -compress zip {out}.in.tif"
        " && tiffcp -c zip:3 -t -w 16 -l 32 {out}.in.tif {out}"), "im oiio", 1),
    ("tiff_half_gray_tiles.tif",
     sh("{convert} {w}/gray.pam -depth 16 -define quantum:format=floating-point -compress zip {out}.in.tif"
        " && tiffcp -c lzw:3 -t -w 32 -l 16 {out}.in.tif {out}"), "im oiio", 1),
    # BMP: every header, depth and coding the tools write.
    ("bmp_v3_rgb24.bmp", im("rgb.pam", prefix="BMP3:"), "pil im", 1),
    ("bmp_v5_rgba32.bmp", im("rgba.pam"), "pil im", 1),
    ("bmp_v3_palette4.bmp", im("few.pam", "-type", "Palette", prefix="BMP3:"), "pil im", 1),
    ("bmp_v3_palette8.bmp", im("many.pam", "-type", "Palette", "-compress", "none", prefix="BMP3:"), "pil im", 1),
    ("bmp_v3_rle8.bmp", im("many.pam", "-type", "Palette", "-compress", "RLE", prefix="BMP3:"), "pil im", 1),
    ("bmp_v5_rle8.bmp", im("many.pam", "-type", "Palette"), "pil im", 1),
    ("bmp_rle4.bmp", then(im("few.pam", "-type", "Palette", prefix="BMP3:"), bmp_rle4), "pil im", 1),
    # PIL 9.4 reads two bytes too many after a delta code: ImageMagick only,
    # which fills the 3 skipped pixels of every fifth row with palette entry 0.
    ("bmp_rle4_delta.bmp", then(im("few.pam", "-type", "Palette", prefix="BMP3:"),
                                lambda d: bmp_rle4(d, with_delta=True)), "im", 1, {"unwritten": 27}),
    ("bmp_top_down24.bmp", then(im("rgb.pam", prefix="BMP3:"), bmp_top_down), "pil im", 1),
    ("bmp_top_down4.bmp", then(im("few.pam", "-type", "Palette", prefix="BMP3:"), bmp_top_down), "pil im", 1),
    ("bmp_bitfields565.bmp", im("rgb.pam", "-define", "bmp:subtype=RGB565"), "pil im", 1),
    ("bmp_bitfields555.bmp", im("rgb.pam", "-define", "bmp:subtype=RGB555"), "pil im", 1),
    # PIL refuses 16-bit masks with alpha. OpenImageIO drops the alpha mask.
    ("bmp_bitfields4444.bmp", im("rgba.pam", "-define", "bmp:subtype=ARGB4444"), "im", 1,
     {"im_widened_by_shift": {0: 4, 1: 4, 2: 4, 3: 4}}),
    ("bmp_bitfields1555.bmp", im("rgba.pam", "-define", "bmp:subtype=ARGB1555"), "im", 1,
     {"im_widened_by_shift": {3: 1}}),
    ("bmp_os2_rgb24.bmp", im("rgb.pam", prefix="BMP2:"), "pil im", 1),
    ("bmp_os2_palette8.bmp", sh("pamtopnm < {w}/many.pam | ppmtobmp -os2 -bpp 8 > {out}"), "pil im", 1),
    ("bmp_netpbm_palette1.bmp", sh("pamtopnm < {w}/bilevel.pam | ppmtobmp -bpp 1 > {out}"), "pil im", 1),
    ("bmp_netpbm_palette4.bmp", sh("pamtopnm < {w}/few.pam | ppmtobmp -bpp 4 > {out}"), "pil im", 1),
    ("bmp_pil_gray8.bmp", pil("gray.pam"), "pil im", 1),
    ("bmp_pil_rgb24.bmp", pil("rgb.pam"), "pil im", 1),
    # 32 bits with no masks: ImageMagick (as we do) takes the fourth byte for
    # alpha, PIL leaves it unused even in the files it writes itself.
    ("bmp_pil_rgba32.bmp", pil("rgba.pam"), "im", 1),
    # TGA: ImageMagick 6.9 stores and reads rows against the origin the header
    # declares; PIL only.
    ("tga_rgb.tga", im("rgb.pam", "-compress", "none"), "pil", 1),
    ("tga_rle_rgba.tga", im("rgba.pam", "-compress", "RLE"), "pil", 1),
    ("tga_netpbm.tga", sh("pamtotga < {w}/rgb.pam > {out}"), "pil", 1),
    # ICO, PNM/PAM
    ("ico_rgba.ico", im("rgba.pam"), "pil im", 1),
    ("ico_netpbm.ico", sh("pamtowinicon < {w}/rgba.pam > {out}"), "pil im", 1),
    ("pnm_p6.ppm", im("rgb.pam", prefix="PPM:"), "pil im", 1),
    ("pnm_p3_plain.ppm", im("rgb.pam", "-compress", "none", prefix="PPM:"), "pil im", 1),
    ("pnm_p5_16.pgm", im("gray16.pam", prefix="PGM:"), "pil im", 1),
    ("pnm_p4.pbm", sh("pamtopnm < {w}/bilevel.pam | pgmtopbm > {out}"), "pil im", 1),
    ("pnm_any.pnm", sh("pamtopnm < {w}/rgb.pam > {out}"), "pil im", 1),
    ("pam_rgba.pam", sh("cp {w}/rgba.pam {out}"), "im", 1),
    # Float formats: the runner's 8-bit conversion; PIL reads none of them.
    ("hdr_rgbe.hdr", im("rgb.pam"), "im", 2),
    ("exr_half_rgb.exr", im("rgb.pam"), "im oiio", 1),
    ("exr_float_rgba.exr", im("rgba_premultiplied.pam", "-depth", "32", "-define", "quantum:format=floating-point"),
     "im oiio", 1),
    ("exr_half_rgba_window.exr", then(im("rgba_premultiplied.pam"), exr_windows((20, 10), (120, 80))), "im oiio", 1),
    ("exr_half_rgba_clipped.exr", then(im("rgba_premultiplied.pam"), exr_windows((-7, 30), (50, 60))), "im oiio", 1),
    ("exr_half_rgb_window.exr", then(im("rgb.pam"), exr_windows((3, 4), (80, 50))), "im oiio", 1,
     {"im_background": "black"}),
]

# --- decoding ----------------------------------------------------------------


def ours(invoke, path, work):
    out = f"{work}/ours.rgba"
    result = subprocess.run([invoke, "--bytes", out, "load_image_preview_bytes", json.dumps({"path": path})],
                            capture_output=True, text=True, env=TOOL_ENVIRONMENT, stdin=subprocess.DEVNULL)
    if result.returncode != 0:
        raise RuntimeError(f"the runner refused it: {result.stdout.strip()}")
    with open(out, "rb") as f:
        return f.read()


def pam_to_rgba(data):
    end = data.index(b"ENDHDR\n") + 7
    lines = [line for line in data[:end].decode().splitlines()[1:-1] if not line.startswith("#")]
    fields = dict(line.split(" ", 1) for line in lines)
    w, h, depth = int(fields["WIDTH"]), int(fields["HEIGHT"]), int(fields["DEPTH"])
    pixels = np.frombuffer(data, np.uint8, w * h * depth, end).reshape(h, w, depth)
    if fields["MAXVAL"] == "1":
        pixels = pixels * 255
    if fields.get("TUPLTYPE", "").startswith("CMYK"):  # ink to light, as ImageMagick's own conversion
        ink = pixels.astype(np.int64)
        rgb = ((255 - ink[..., :3]) * (255 - ink[..., 3:4]) + 127) // 255
        pixels = np.dstack([rgb, pixels[..., 4:]]).astype(np.uint8)
    if depth <= 2:
        pixels = np.dstack([pixels[..., :1]] * 3 + [pixels[..., 1:]])
    if pixels.shape[2] == 3:
        pixels = np.dstack([pixels, np.full((h, w, 1), 255, np.uint8)])
    return pixels.astype(np.uint8)


def imagemagick(path, _work, options):
    # Positions no pixel of the file covers (an OpenEXR display window around
    # its data window) take the background colour.
    background = options.get("im_background", "none")
    data = subprocess.run([CONVERT, "-background", background, path + "[0]", "-depth", "8", "PAM:-"], check=True,
                          capture_output=True, env=TOOL_ENVIRONMENT, stdin=subprocess.DEVNULL).stdout
    pixels = pam_to_rgba(data)
    for channel, bits in options.get("im_widened_by_shift", {}).items():
        pixels[..., channel] = (pixels[..., channel].astype(np.int64) >> (8 - bits)) * 255 // ((1 << bits) - 1)
    return pixels


def pil_image(path, _work, _options):
    with Image.open(path) as image:
        image.load()
        if image.mode in ("I;16", "I;16B", "I"):
            # 16-bit gray: the runner's rounding, (s + 128) / 257.
            gray = ((np.asarray(image, np.int64) + 128) // 257).astype(np.uint8)
            return np.dstack([gray, gray, gray, np.full(gray.shape, 255, np.uint8)])
        return np.asarray(image.convert("RGBA"))


def openimageio(path, work, _options):
    out = f"{work}/oiio.png"
    subprocess.run([OIIOTOOL, path, "--croptofull", "-d", "uint8", "-o", out], check=True, capture_output=True,
                   env=TOOL_ENVIRONMENT, stdin=subprocess.DEVNULL)
    with Image.open(out) as image:
        return np.asarray(image.convert("RGBA"))


PEERS = {"pil": pil_image, "im": imagemagick, "oiio": openimageio}


def premultiplied(pixels):
    colour = (pixels[..., :3] * pixels[..., 3:].astype(np.int64) + 127) // 255
    return np.dstack([colour, pixels[..., 3:]])


def difference(mine, theirs, peer, exr_alpha, options):
    """The largest difference of any sample, and where it is."""
    a = mine.astype(np.int64)
    b = theirs.astype(np.int64)
    if exr_alpha and peer == "im":
        a = premultiplied(a)  # ImageMagick hands OpenEXR colour over as stored
    elif peer == "oiio":
        # OpenImageIO premultiplies, converts to 8 bits, then divides back: its
        # straight colour is coarse where alpha is low.
        a = premultiplied(a)
        b = premultiplied(b)
    if "unwritten" in options:
        unwritten = a[..., 3] == 0
        if unwritten.sum() != options["unwritten"]:
            return 255, (0, 0, 3, int(unwritten.sum()), options["unwritten"])
        a[unwritten] = b[unwritten]
    both_clear = (a[..., 3] == 0) & (b[..., 3] == 0)
    a[both_clear] = 0
    b[both_clear] = 0
    d = np.abs(a - b)
    y, x, c = np.unravel_index(np.argmax(d), d.shape)
    return int(d.max()), (int(x), int(y), int(c), int(a[y, x, c]), int(b[y, x, c]))


def check(index, work, invoke):
    """Makes one file and compares what we and the peers decode of it."""
    variant = VARIANTS[index]
    name, make, peers, tolerance = variant[:4]
    options = variant[4] if len(variant) > 4 else {}
    path = f"{work}/{name}"
    scratch = f"{work}/{name}.peers"
    os.makedirs(scratch, exist_ok=True)
    problems = []
    try:
        make(work, path)
        mine = ours(invoke, path, scratch)
        exr_alpha = name.startswith("exr_") and "rgba" in name
        for peer in peers.split():
            if peer == "oiio" and OIIOTOOL is None:
                continue
            theirs = PEERS[peer](path, scratch, options)
            if len(mine) != theirs.size:
                problems.append(f"{peer}: {theirs.shape[1]}x{theirs.shape[0]}, ours {len(mine)} bytes")
                continue
            worst, (x, y, c, a, b) = difference(np.frombuffer(mine, np.uint8).reshape(theirs.shape), theirs, peer,
                                                exr_alpha, options)
            # OpenImageIO's round trip through 8-bit premultiplied colour costs a level.
            if worst > tolerance + (peer == "oiio"):
                problems.append(f"{peer}: differs by {worst} at ({x}, {y}) channel {c}: ours {a}, {peer} {b}")
    except (subprocess.CalledProcessError, RuntimeError, OSError, ValueError) as error:
        detail = getattr(error, "stderr", b"") or b""
        problems.append(f"{error} {detail.decode(errors='replace').strip()}")
    return name, peers, problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("invoke", help="the orlavo-invoke binary")
    parser.add_argument("--keep", help="make the files in this folder and leave them there")
    parser.add_argument("--only", default="", help="only the variants whose file name holds this text")
    args = parser.parse_args()

    started = time.monotonic()
    work = args.keep or tempfile.mkdtemp(prefix="orlavo-differential-")
    os.makedirs(work, exist_ok=True)
    make_pictures(work)
    if OIIOTOOL is None:
        print("oiiotool is not installed: OpenImageIO is left out")

    passed = failed = 0
    chosen = [index for index, variant in enumerate(VARIANTS) if args.only in variant[0]]
    # Processes, not threads: PIL 9.4 reads JPEG-compressed TIFF through
    # libtiff, which closes the file descriptor it is given, and then closes
    # that number again; in a process of several threads the second close
    # hits whatever another thread has just opened under that number (a
    # pipe to ImageMagick: "Bad file descriptor", or a read that never ends).
    with concurrent.futures.ProcessPoolExecutor(max_workers=WORKERS) as pool:
        for name, peers, problems in pool.map(check, chosen, [work] * len(chosen), [args.invoke] * len(chosen)):
            if problems:
                failed += 1
                print(f"FAIL {name}: " + "; ".join(problems))
            else:
                passed += 1
                print(f"ok   {name} ({peers})")

    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{time.monotonic() - started:.1f} s")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
