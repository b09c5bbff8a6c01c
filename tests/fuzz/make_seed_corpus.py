#!/usr/bin/env python3
"""Writes the seed inputs of every fuzz target into seeds/<target>/: the small
valid files of tests/fixtures (with the extension-choosing first byte where a
target feeds several extensions), for the banded targets also load_source's
corpus of their format, and a few well-formed calls and paths."""

import pathlib
import shutil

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
}

# The banded targets also start from what fuzzing load_source kept for their
# format: its committed corpus, less the byte that picked the extension.
BANDED_FROM_LOAD_SOURCE = {"banded_png_fuzzer": "png", "banded_jpeg_fuzzer": "jpg", "banded_tiff_fuzzer": "tif"}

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
