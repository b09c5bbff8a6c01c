#!/usr/bin/env python3
"""Writes the seed inputs of every fuzz target into seeds/<target>/: the small
valid files of tests/fixtures (with the extension-choosing first byte where a
target feeds several extensions), for the banded targets also load_source's
corpus of their format, and a few well-formed calls and paths."""

import pathlib
import shutil
import subprocess
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
FIXTURES = HERE.parent / "fixtures"
SEEDS = HERE / "seeds"

# Target, then its extensions in the order of ORLAVO_FUZZ_EXTENSIONS (CMakeLists.txt).
IMAGE_TARGETS = {
    "pnm_reader_fuzzer": ["pbm", "pgm", "ppm", "pam"],
    "farbfeld_reader_fuzzer": ["ff"],
    "ico_reader_fuzzer": ["ico"],
    "bmp_reader_fuzzer": ["bmp"],
    "dds_reader_fuzzer": ["dds"],
    "heif_reader_fuzzer": ["heic", "avif"],
    "jxl_reader_fuzzer": ["jxl"],
    "load_source_fuzzer": ["png", "jpg", "webp", "gif", "tif", "exr", "qoi", "bmp", "tga", "hdr"],
    "banded_png_fuzzer": ["png"],
    "banded_jpeg_fuzzer": ["jpg"],
    "banded_tiff_fuzzer": ["tif"],
    "banded_jxl_fuzzer": ["jxl"],
    "banded_svg_fuzzer": ["svg"],
    "banded_pdf_fuzzer": ["pdf"],
}

# The banded targets also start from what fuzzing load_source kept for their
# format: its committed corpus, less the byte that picked the extension.
BANDED_FROM_LOAD_SOURCE = {"banded_png_fuzzer": "png", "banded_jpeg_fuzzer": "jpg", "banded_tiff_fuzzer": "tif"}

# Small drawings (a fraction of an inch, so every input renders in
# milliseconds): each is a seed of the SVG target, and rsvg-convert (cairo)
# makes of each an SVG of its own for that target and a PDF for the PDF target.
DRAWINGS = {
    "shapes": "<svg xmlns='http://www.w3.org/2000/svg' width='20mm' height='12mm' viewBox='0 0 20 12'>"
              "<rect width='20' height='12' fill='#fc0'/><circle cx='14' cy='6' r='4' fill='#c22' stroke='#000' "
              "stroke-width='0.5'/><path d='M1 11 C 5 2, 9 14, 12 3' fill='none' stroke='#138'/></svg>",
    "gradient-text": "<svg xmlns='http://www.w3.org/2000/svg' width='0.5in' height='0.25in' viewBox='0 0 48 24'>"
                     "<defs><linearGradient id='g'><stop offset='0' stop-color='#06f'/><stop offset='1' "
                     "stop-color='#f80'/></linearGradient></defs><rect width='48' height='24' fill='url(#g)'/>"
                     "<text x='2' y='16' font-size='10' font-family='DejaVu Sans'>Abc</text></svg>",
    "view-box": "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 40 30'><g opacity='0.5'>"
                "<rect x='5' y='5' width='30' height='20' fill='blue' transform='rotate(10 20 15)'/></g>"
                "<polygon points='0,30 20,0 40,30' fill='none' stroke='green' stroke-dasharray='2 1'/></svg>",
}

COMMANDS = [
    ("select_file", "{}"),
    ("get_image_dimensions", '{"path":"/tmp/photo.png"}'),
    ("load_image_preview_bytes", '{"path":"/tmp/Ünïcode folder/p.jpg"}'),
    ("load_image_with_bleed_image_details",
     '{"path":"/a.png","printWidthInches":6,"printHeightInches":4,"bleedSizeInches":0.25}'),
    ("load_image_with_bleed_bytes",
     '{"path":"/a.png","printWidthInches":6.5,"printHeightInches":4e0,"bleedSizeInches":0.125}'),
    ("download_image_with_bleed",
     '{"sourcePath":"/a.webp","printWidthInches":10,"printHeightInches":8,"bleedSizeInches":0}'),
    ("download_image_with_inner_bleed_added",
     '{"sourcePath":"/a.jpg","finalWidthPx":2970,"finalHeightPx":1980,"bleedSizeInches":0.125}'),
]

PATHS = [
    b"/", b"", b"/documentation", b"/assets/index-abc.js", b"/two%20words", b"/docs/",
    b"/home/me/out.PNG\0**/*.png", b"https://orlavo.app/content/orlavo/index.html#usage",
    b"/a/../b.jpeg\0**/a/*.jp?g",
]


def image_extension(name: str) -> str:
    extension = name.rsplit(".", 1)[1]
    return {"jpeg": "jpg", "tiff": "tif"}.get(extension, extension)


def main() -> None:
    shutil.rmtree(SEEDS, ignore_errors=True)
    for target, extensions in IMAGE_TARGETS.items():
        folder = SEEDS / target
        folder.mkdir(parents=True)
        for fixture in sorted(FIXTURES.iterdir()):
            extension = image_extension(fixture.name)
            if extension not in extensions:
                continue
            data = fixture.read_bytes()
            if len(extensions) > 1:
                data = bytes([extensions.index(extension)]) + data
            (folder / fixture.name).write_bytes(data)

    load_source_extensions = IMAGE_TARGETS["load_source_fuzzer"]
    for target, extension in BANDED_FROM_LOAD_SOURCE.items():
        for kept in sorted((HERE / "corpus" / "load_source_fuzzer").iterdir()):
            data = kept.read_bytes()
            if data and load_source_extensions[data[0] % len(load_source_extensions)] == extension:
                (SEEDS / target / ("load_source-" + kept.name)).write_bytes(data[1:])

    with tempfile.TemporaryDirectory() as scratch:
        for name, text in DRAWINGS.items():
            source = pathlib.Path(scratch) / f"{name}.svg"
            source.write_text(text)
            (SEEDS / "banded_svg_fuzzer" / f"{name}.svg").write_text(text)
            for kind, target in (("svg", "banded_svg_fuzzer"), ("pdf", "banded_pdf_fuzzer")):
                made = SEEDS / target / f"{name}-cairo.{kind}"
                subprocess.run(["rsvg-convert", "-f", kind, "-o", str(made), str(source)], check=True)

    folder = SEEDS / "command_arguments_fuzzer"
    folder.mkdir(parents=True)
    for index, (name, arguments) in enumerate(COMMANDS):
        (folder / f"{name}.json").write_bytes(bytes([index]) + arguments.encode())
        (folder / f"{name}.payload").write_bytes(bytes([index | 0x80]) + b"\x00\x01\x02")

    folder = SEEDS / "asset_path_fuzzer"
    folder.mkdir(parents=True)
    for index, path in enumerate(PATHS):
        (folder / f"path{index:02}").write_bytes(path)


if __name__ == "__main__":
    main()
