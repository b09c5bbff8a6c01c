#!/usr/bin/env python3
"""Fails when an #include runs upward across the program's layers.

    base → bleed/image → bleed/{codec, colour} → bleed/{read, resample, write}
         → bleed/formats → bleed/compose → bridge → shell → shell/gtk

A file may include its own folder and any layer below its own; the three
engine folders read, resample and write sit side by side and may not include
one another (what a format's reader and writer share lives in bleed/codec). Programs in tools/ sit on the layer they are built on.

    check_layers.py ROOT      check every source file under ROOT/src and ROOT/tools
    check_layers.py --self-test
"""
import re
import sys
from pathlib import Path

# Folder prefix (under src/, or a tools/ program) → (rank, side-by-side group).
LAYERS = [
    ("base", 0, None),
    ("bleed/image", 1, None),
    ("bleed/codec", 2, None),
    ("bleed/colour", 2, "colour"),
    ("bleed/read", 3, "read"),
    ("bleed/resample", 3, "resample"),
    ("bleed/write", 3, "write"),
    ("bleed/formats", 4, None),
    ("bleed/compose", 5, None),
    ("bleed", 5, None),  # the engine's public header, if any
    ("bridge", 6, None),
    ("shell/gtk", 8, None),
    ("shell", 7, None),
    ("main.cpp", 9, None),
    ("tools/embed-assets", 0, None),
    ("tools/orlavo-batch", 5, None),
    ("tools/orlavo-invoke", 6, None),
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def layer_of(path):
    """The layer of a path relative to src/ (or starting with tools/)."""
    for prefix, rank, group in LAYERS:
        if path == prefix or path.startswith(prefix + "/"):
            return prefix, rank, group
    return None


def violation(includer, included):
    """A reason when `includer` may not include `included`, else None."""
    source = layer_of(includer)
    target = layer_of(included)
    if source is None or target is None:
        return None  # a system, library or same-folder header
    if source[0] == target[0]:
        return None
    if target[1] > source[1]:
        return f"{target[0]} is above {source[0]}"
    if target[1] == source[1] and source[2] != target[2]:
        return f"{source[0]} and {target[0]} sit side by side"
    return None


def check_tree(root):
    problems = []
    files = sorted(p for base in ("src", "tools") for p in (root / base).rglob("*")
                   if p.suffix in (".cpp", ".hpp", ".h", ".in") and p.is_file())
    for file in files:
        relative = file.relative_to(root).as_posix()
        includer = relative[len("src/"):] if relative.startswith("src/") else relative
        for included in INCLUDE.findall(file.read_text(encoding="utf-8", errors="replace")):
            reason = violation(includer, included)
            if reason:
                problems.append(f"{relative}: includes \"{included}\": {reason}")
    return files, problems


def self_test():
    cases = [
        # includer, included, allowed
        ("bleed/compose/print_job.cpp", "bleed/formats/load_source.hpp", True),
        ("bleed/compose/print_job.cpp", "bleed/resample/resample.hpp", True),
        ("bleed/formats/load_source.cpp", "bleed/read/decoders.hpp", True),
        ("bleed/read/png_decoder.cpp", "bleed/image/raster_image.hpp", True),
        ("bleed/read/png_decoder.cpp", "base/failure.hpp", True),
        ("bridge/dispatcher.cpp", "bleed/compose/print_job.hpp", True),
        ("shell/gtk/gtk_platform.cpp", "shell/platform.hpp", True),
        ("tools/orlavo-invoke/main.cpp", "bridge/dispatcher.hpp", True),
        ("bleed/read/png_decoder.cpp", "png_row_reader.hpp", True),
        ("bleed/read/tiff_decoder.cpp", "bleed/codec/tiff_io.hpp", True),
        ("bleed/write/tiff_encoder.cpp", "bleed/codec/tiff_io.hpp", True),
        ("bleed/codec/tiff_io.hpp", "bleed/image/byte_buffer.hpp", True),
        ("bleed/codec/jpeg_errors.cpp", "bleed/read/decoders.hpp", False),
        ("bleed/formats/general_writer.cpp", "bleed/colour/cmyk_converter.hpp", True),
        ("bleed/colour/cmyk_converter.hpp", "bleed/image/pixel_layout.hpp", True),
        ("bleed/colour/cmyk_converter.cpp", "bleed/codec/byte_sink.hpp", False),
        ("bleed/write/pdf_encoder.cpp", "bleed/colour/output_condition.hpp", True),
        ("bleed/image/raster_image.hpp", "bleed/codec/byte_sink.hpp", False),
        ("bleed/image/raster_image.hpp", "bleed/read/source_file.hpp", False),
        ("bleed/read/tiff_decoder.cpp", "bleed/write/encoders.hpp", False),
        ("bleed/write/png_encoder.cpp", "bleed/resample/resample.hpp", False),
        ("bleed/formats/general_writer.cpp", "bleed/compose/size_plan.hpp", False),
        ("base/logger.cpp", "bleed/image/raster_image.hpp", False),
        ("bridge/facility_calls.cpp", "shell/logger.hpp", False),
        ("shell/page_server.cpp", "shell/gtk/gtk_platform.hpp", False),
        ("tools/orlavo-batch/main.cpp", "bridge/dispatcher.hpp", False),
    ]
    failures = [(a, b, ok) for a, b, ok in cases if (violation(a, b) is None) != ok]
    for a, b, ok in failures:
        print(f"self-test: {a} including {b} should be {'allowed' if ok else 'refused'}")
    return not failures


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        ok = self_test()
        print("layering self-test:", "passed" if ok else "failed")
        return 0 if ok else 1
    if len(argv) != 2:
        print(__doc__)
        return 2
    files, problems = check_tree(Path(argv[1]))
    for problem in problems:
        print(problem)
    print(f"{len(files)} files checked, {len(problems)} upward includes")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
