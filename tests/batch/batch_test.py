#!/usr/bin/env python3
"""orlavo-batch, the real binary, over real files made by ImageMagick, exiftool
and PIL; outputs checked with PIL and against what orlavo-invoke saves for the
same source.

    batch_test.py --batch BIN/orlavo-batch --invoke BIN/orlavo-invoke [unittest arguments]
"""
import argparse
import fcntl
import json
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest
from pathlib import Path

import numpy
from PIL import Image

BATCH = None
INVOKE = None
WORK = None  # a folder for the whole run; fixtures made once
MIXED = None  # the folder of mixed sources


def run(args, stdin=None, input_text=None, cwd=None):
    return subprocess.run([BATCH, *args], capture_output=True, text=True, input=input_text, stdin=stdin, cwd=cwd,
                          timeout=300)


def json_lines(text):
    return [json.loads(line) for line in text.splitlines()]


def by_source(lines):
    found = {}
    for line in lines:
        assert line["source"] not in found, f"{line['source']} reported twice"
        found[line["source"]] = line
    return found


def convert(*args):
    subprocess.run(["convert", *map(str, args)], check=True)


def make_mixed_sources(folder):
    """Formats, orientations and bit depths the engine reads, and files it cannot."""
    folder.mkdir()
    convert("-size", "900x600", "plasma:fractal", "-quality", "90", folder / "landscape.jpg")
    convert("-size", "360x540", "plasma:fractal", "-depth", "16", folder / "portrait16.tif")
    convert("-size", "1200x1800", "gradient:navy-orange", "-quality", "85", folder / "tall.jpg")
    # Metadata before the JPEG frame header longer than the size reader's first read.
    convert("-size", "600x400", "plasma:fractal", folder / "metadata.jpg")
    text = folder.parent / "long-text.txt"
    text.write_text("x" * 60000)
    subprocess.run(["exiftool", "-q", "-overwrite_original", f"-Comment<={text}", f"-XMP-dc:Description<={text}",
                    folder / "metadata.jpg"], check=True)
    text.unlink()
    # Turned upright by the orientation they record: 900x600 stored, 600x900 seen; 360x540 stored, 540x360 seen.
    shutil.copy(folder / "landscape.jpg", folder / "exif-rotated.jpg")
    convert("-size", "360x540", "plasma:fractal", folder / "tag-rotated.tif")
    subprocess.run(["exiftool", "-q", "-overwrite_original", "-Orientation#=6", folder / "exif-rotated.jpg"], check=True)
    subprocess.run(["exiftool", "-q", "-overwrite_original", "-Orientation#=8", folder / "tag-rotated.tif"], check=True)
    rng = numpy.random.default_rng(7)
    Image.fromarray(rng.integers(0, 255, (600, 400, 3), dtype=numpy.uint8)).save(folder / "portrait.png")
    Image.fromarray(rng.integers(0, 255, (450, 450), dtype=numpy.uint8)).save(folder / "square-gray.png")
    Image.fromarray(rng.integers(0, 255, (500, 700, 4), dtype=numpy.uint8)).save(folder / "alpha.webp", lossless=True)
    Image.fromarray(rng.integers(0, 255, (300, 480, 3), dtype=numpy.uint8)).save(folder / "wide.bmp")
    Image.fromarray(rng.integers(0, 255, (240, 320), dtype=numpy.uint8)).convert("P").save(folder / "small.gif")
    whole = (folder / "landscape.jpg").read_bytes()
    (folder / "truncated.jpg").write_bytes(whole[: len(whole) // 3])
    (folder / "text.jpg").write_text("this is a note, not a photograph\n")
    (folder / "notes.txt").write_text("not an image\n")


def setUpModule():
    global WORK, MIXED
    WORK = Path(tempfile.mkdtemp(prefix="orlavo-batch-test-"))
    MIXED = WORK / "mixed"
    make_mixed_sources(MIXED)


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


class Case(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(dir=WORK))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def invoke_save(source, destination, mode, width, height, bleed, fill=None):
    if mode == "inches":
        command = "download_image_with_bleed"
        arguments = {"sourcePath": str(source), "printWidthInches": width, "printHeightInches": height,
                     "bleedSizeInches": bleed}
    else:
        command = "download_image_with_inner_bleed_added"
        arguments = {"sourcePath": str(source), "finalWidthPx": width, "finalHeightPx": height,
                     "bleedSizeInches": bleed}
    if fill is not None:
        arguments["fill"] = fill
    result = subprocess.run([INVOKE, "--save", str(destination), command, json.dumps(arguments)],
                            capture_output=True, text=True, timeout=120)
    return json.loads(result.stdout)


def turned(source, width, height):
    """The size asked for, turned as --orientation auto does, by the source's size upright."""
    with Image.open(source) as image:
        source_width, source_height = image.size
        if image.getexif().get(0x0112, 1) in (5, 6, 7, 8):  # Orientation: turned a quarter
            source_width, source_height = source_height, source_width
    if (source_width > source_height and width < height) or (source_width < source_height and width > height):
        return height, width
    return width, height


def recorded_dpi(path):
    with Image.open(path) as image:
        dpi = image.info.get("dpi")
    return None if dpi is None else tuple(round(float(value)) for value in dpi)


class BothModes(Case):
    """The mixed folder in both modes: what --dry-run plans is what the batch
    writes, and what the window's command writes for the same source."""

    MODES = [
        ("inches", "3x2", (3, 2), "0.25"),
        ("inches", "2.5x2.5", (2.5, 2.5), "0"),
        ("pixels", "900x600", (900, 600), "0.25"),
        ("pixels", "600x600", (600, 600), "0"),
    ]
    FAILING = {"truncated.jpg": "img", "text.jpg": "img"}

    def test_plans_outputs_and_the_window_agree(self):
        for mode, size_text, size, bleed in self.MODES:
            with self.subTest(mode=mode, size=size_text, bleed=bleed):
                out = self.dir / f"{mode}-{size_text}-{bleed}"
                args = [f"--{mode}", size_text, "--bleed", bleed, "-o", str(out), "--json", str(MIXED)]
                planned = run([*args, "--dry-run"])
                self.assertEqual(planned.returncode, 65, planned.stderr)  # bad input
                self.assertFalse(out.exists(), "a dry run writes nothing")
                made = run(args)
                self.assertEqual(made.returncode, 65, made.stderr)
                plan = by_source(json_lines(planned.stdout))
                result = by_source(json_lines(made.stdout))
                self.assertEqual(sorted(plan), sorted(str(p) for p in MIXED.iterdir()))
                self.assertEqual(plan.keys(), result.keys())

                self.assertEqual(result[str(MIXED / "notes.txt")]["status"], "skipped")
                self.assertEqual(result[str(MIXED / "text.jpg")]["message"], plan[str(MIXED / "text.jpg")]["message"])
                for name, kind in self.FAILING.items():
                    self.assertEqual(result[str(MIXED / name)]["status"], "failed", name)
                    self.assertEqual(result[str(MIXED / name)]["kind"], kind, name)
                    self.assertFalse(Path(result[str(MIXED / name)]["output"]).exists(), name)

                done = [line for line in result.values() if line["status"] == "done"]
                self.assertGreaterEqual(len(done), 6 if mode == "inches" else 1)
                for source, line in result.items():
                    if line["status"] not in ("done", "failed") or Path(source).name in self.FAILING:
                        continue
                    # A size the inner bleed cannot make fails in the plan and in the engine alike.
                    self.assertEqual(plan[source]["status"], "planned" if line["status"] == "done" else "failed", source)
                    if line["status"] == "failed":
                        self.assertEqual(plan[source]["message"], line["message"], source)
                        continue
                    for key in ("width", "height", "dpi", "output"):
                        self.assertEqual(plan[source][key], line[key], f"{source} {key}")
                    self.assertAlmostEqual(plan[source]["width_inches"], line["width"] / line["dpi"], places=6)
                    with Image.open(line["output"]) as image:
                        self.assertEqual(image.size, (line["width"], line["height"]), source)
                    self.assertIn(recorded_dpi(line["output"]), (None, (line["dpi"], line["dpi"])), source)

                    width, height = turned(source, *size)
                    window_output = self.dir / "window" / Path(line["output"]).name
                    answer = invoke_save(source, window_output, mode, width, height, float(bleed))
                    self.assertIn("ok", answer, source)
                    with Image.open(window_output) as expected, Image.open(line["output"]) as actual:
                        self.assertEqual(expected.size, actual.size, source)
                        self.assertTrue(numpy.array_equal(numpy.asarray(expected), numpy.asarray(actual)), source)
                    self.assertEqual(recorded_dpi(window_output), recorded_dpi(line["output"]), source)
                    window_output.unlink()

    def test_each_fill_is_the_windows_fill(self):
        source = MIXED / "landscape.jpg"
        for mode, size_text, size in (("inches", "3x2", (3, 2)), ("pixels", "900x600", (900, 600))):
            for fill in ("mirror", "#336699", "edge", "content"):
                with self.subTest(mode=mode, fill=fill):
                    out = self.dir / f"{mode}-{fill.strip('#')}"
                    made = run([f"--{mode}", size_text, "--bleed", "0.25", "--fill", fill, "-o", str(out), "--json",
                                str(source)])
                    self.assertEqual(made.returncode, 0, made.stderr)
                    line = json_lines(made.stdout)[0]
                    window_output = self.dir / f"window-{mode}-{fill.strip('#')}{Path(line['output']).suffix}"
                    width, height = turned(source, *size)
                    answer = invoke_save(source, window_output, mode, width, height, 0.25, fill)
                    self.assertIn("ok", answer)
                    with Image.open(window_output) as expected, Image.open(line["output"]) as actual:
                        self.assertTrue(numpy.array_equal(numpy.asarray(expected), numpy.asarray(actual)))
                        if fill == "#336699":  # JPEG: within its rounding
                            pixel = actual.convert("RGB").getpixel((1, actual.height // 2))
                            self.assertLessEqual(max(abs(a - b) for a, b in zip(pixel, (0x33, 0x66, 0x99))), 3)

    def test_every_reader_fixture_is_planned_as_made(self):
        # Every format the engine reads, through its header reader or, where it has none, a decode.
        fixtures = Path(__file__).resolve().parent.parent / "fixtures"
        for mode, size in (("inches", "2x2"), ("pixels", "300x200")):
            with self.subTest(mode=mode):
                args = [f"--{mode}", size, "-o", str(self.dir / mode), "--json", str(fixtures)]
                plan = by_source(json_lines(run([*args, "--dry-run"]).stdout))
                made = by_source(json_lines(run(args).stdout))
                self.assertEqual(plan.keys(), made.keys())
                self.assertGreater([line["status"] for line in made.values()].count("done"), 40)
                for source, line in made.items():
                    status = {"done": "planned", "failed": "failed", "skipped": "skipped"}[line["status"]]
                    self.assertEqual(plan[source]["status"], status, source)
                    for key in ("width", "height", "dpi", "message"):
                        self.assertEqual(plan[source].get(key), line.get(key), f"{source} {key}")

    def test_orientation(self):
        # 6x4 asked: the landscape source gets 6x4 and the portrait 4x6 (each at its own dpi, with
        # 0.25 in of bleed); the square one keeps 6x4 as given, which it fills across at 75 dpi;
        # as given, the portrait is shrunk into the 6x4 box at 66 dpi.
        cases = [
            ("auto", "landscape.jpg", (974, 674, 150)),
            ("auto", "portrait.png", (450, 650, 100)),
            ("auto", "square-gray.png", (486, 486, 75)),
            ("auto", "exif-rotated.jpg", (674, 974, 150)),  # the landscape.jpg pixels, seen upright
            ("as-given", "exif-rotated.jpg", (650, 950, 100)),
            ("as-given", "landscape.jpg", (974, 674, 150)),
            ("as-given", "portrait.png", (208, 296, 66)),
        ]
        for orientation, name, expected in cases:
            with self.subTest(orientation=orientation, source=name):
                made = run(["--inches", "6x4", "--orientation", orientation, "-o", str(self.dir / orientation),
                            "--json", str(MIXED / name)])
                self.assertEqual(made.returncode, 0, made.stderr)
                line = json_lines(made.stdout)[0]
                self.assertEqual((line["width"], line["height"], line["dpi"]), expected)

    def test_format_choice(self):
        cases = [
            ([], {"landscape.jpg": "landscape.jpg", "portrait.png": "portrait.png", "alpha.webp": "alpha.webp",
                  "portrait16.tif": "portrait16.png", "wide.bmp": "wide.png", "small.gif": "small.png"}),
            (["--format", "tiff"], {"landscape.jpg": "landscape.tiff", "alpha.webp": "alpha.tiff"}),
            (["--format", "JPG"], {"portrait.png": "portrait.jpg"}),
        ]
        for extra, expected in cases:
            with self.subTest(args=extra):
                out = self.dir / "-".join(extra or ["own"])
                made = run(["--inches", "2x2", "-o", str(out), *extra, *(str(MIXED / name) for name in expected)])
                self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
                self.assertEqual(sorted(p.name for p in out.iterdir() if not p.name.endswith(".orlavo")),
                                 sorted(expected.values()))
                formats = {".jpg": "JPEG", ".png": "PNG", ".webp": "WEBP", ".tiff": "TIFF"}
                for name in expected.values():
                    with Image.open(out / name) as image:
                        self.assertEqual(image.format, formats[Path(name).suffix], name)

    def test_pdf_pages_have_the_print_size(self):
        out = self.dir / "pdf"
        made = run(["--inches", "6x4", "--format", "pdf", "-o", str(out), "--json", str(MIXED / "landscape.jpg"),
                    str(MIXED / "portrait.png")])
        self.assertEqual(made.returncode, 0, made.stderr)
        for line in json_lines(made.stdout):
            info = subprocess.run(["pdfinfo", line["output"]], capture_output=True, text=True, check=True).stdout
            width, height = map(float, re.search(r"Page size:\s+([\d.]+) x ([\d.]+) pts", info).groups())
            self.assertAlmostEqual(width, line["width"] / line["dpi"] * 72, places=1)
            self.assertAlmostEqual(height, line["height"] / line["dpi"] * 72, places=1)


class Sources(Case):
    def tree(self):
        root = self.dir / "tree"
        (root / "sub" / "deeper").mkdir(parents=True)
        shutil.copy(MIXED / "portrait.png", root / "top.png")
        shutil.copy(MIXED / "landscape.jpg", root / "sub" / "middle.jpg")
        shutil.copy(MIXED / "small.gif", root / "sub" / "deeper" / "bottom.gif")
        (root / "sub" / "readme.md").write_text("notes\n")
        return root

    def statuses(self, result):
        return {Path(line["source"]).name: line["status"] for line in json_lines(result.stdout)}

    def test_folders_walked_once_or_recursively(self):
        root = self.tree()
        flat = run(["--inches", "2x2", "-o", str(self.dir / "flat"), "--json", "--dry-run", str(root)])
        self.assertEqual(self.statuses(flat), {"top.png": "planned"})
        deep = run(["--inches", "2x2", "-o", str(self.dir / "deep"), "--json", "--dry-run", "-r", str(root),
                    str(root / "top.png")])  # named again: done once
        self.assertEqual(self.statuses(deep), {"top.png": "planned", "middle.jpg": "planned", "bottom.gif": "planned",
                                               "readme.md": "skipped"})

    def test_the_output_folder_inside_a_walked_folder_is_left_out(self):
        root = self.tree()
        out = root / "sub" / "prints"
        first = run(["--inches", "2x2", "-r", "-o", str(out), str(root)])
        self.assertEqual(first.returncode, 0, first.stdout)
        again = run(["--inches", "2x2", "-r", "-o", str(out), "--json", str(root)])
        self.assertEqual(again.returncode, 0, again.stdout)
        lines = json_lines(again.stdout)
        self.assertEqual(len(lines), 4)
        for line in lines:
            self.assertEqual(line["status"], "skipped")
            self.assertNotIn("/prints/", line["source"])

    def test_files_from_a_list_or_standard_input_read_as_named(self):
        root = self.tree()
        names = [str(root / "top.png"), "", str(root / "sub"), str(root / "missing.png")]
        listing = self.dir / "list.txt"
        listing.write_text("\r\n".join(names) + "\n")
        named = run(["--inches", "2x2", "-o", str(self.dir / "a"), "--json", "--dry-run", str(root / "top.png"),
                     str(root / "sub"), str(root / "missing.png")])
        from_file = run(["--inches", "2x2", "-o", str(self.dir / "a"), "--json", "--dry-run", "--files-from",
                         str(listing)])
        from_stdin = run(["--inches", "2x2", "-o", str(self.dir / "a"), "--json", "--dry-run", "--files-from", "-"],
                         input_text="\n".join(names))
        self.assertEqual(named.returncode, 74)  # a file that cannot be read: transient I/O
        for other in (from_file, from_stdin):
            self.assertEqual(other.returncode, named.returncode)
            self.assertEqual(other.stdout, named.stdout)
            self.assertEqual(other.stderr, named.stderr)
        missing = by_source(json_lines(named.stdout))[str(root / "missing.png")]
        self.assertEqual((missing["status"], missing["kind"]), ("failed", "io"))


class Outputs(Case):
    def test_sources_with_the_same_output_are_refused_together(self):
        one, two = self.dir / "one", self.dir / "two"
        one.mkdir()
        two.mkdir()
        shutil.copy(MIXED / "landscape.jpg", one / "photo.jpg")
        shutil.copy(MIXED / "portrait.png", one / "photo.png")
        shutil.copy(MIXED / "tall.jpg", two / "photo.jpg")
        shutil.copy(MIXED / "portrait.png", one / "alone.png")
        out = self.dir / "out"
        made = run(["--inches", "2x2", "--format", "png", "-o", str(out), "--json", str(one), str(two)])
        self.assertEqual(made.returncode, 65)
        lines = by_source(json_lines(made.stdout))
        refused = [str(one / "photo.jpg"), str(one / "photo.png"), str(two / "photo.jpg")]
        for source in refused:
            self.assertEqual((lines[source]["status"], lines[source]["kind"]), ("failed", "collision"), source)
            for other in refused:
                if other != source:
                    self.assertIn(other, lines[source]["message"])
        self.assertEqual(sorted(p.name for p in out.iterdir()), [".alone.png.orlavo", "alone.png"])
        for source in refused:
            self.assertIn(f"failed: {source}: collision: ", made.stderr)

    def test_an_output_that_would_replace_its_source_is_refused(self):
        shutil.copy(MIXED / "portrait.png", self.dir / "own.png")
        before = (self.dir / "own.png").read_bytes()
        for extra in ([], ["--overwrite"]):
            made = run(["--inches", "2x2", "-o", str(self.dir), "--json", *extra, str(self.dir / "own.png")])
            self.assertEqual(made.returncode, 65)
            self.assertEqual(json_lines(made.stdout)[0]["kind"], "collision")
            self.assertEqual((self.dir / "own.png").read_bytes(), before)

    def test_existing_outputs_are_skipped_unless_overwritten(self):
        out = self.dir / "out"
        out.mkdir()
        (out / "landscape.jpg").write_bytes(b"kept as it was")
        sources = [str(MIXED / "landscape.jpg"), str(MIXED / "portrait.png")]
        first = run(["--inches", "2x2", "-o", str(out), "--json", *sources])
        self.assertEqual(first.returncode, 0, first.stderr)
        self.assertEqual([line["status"] for line in json_lines(first.stdout)], ["skipped", "done"])
        self.assertEqual((out / "landscape.jpg").read_bytes(), b"kept as it was")
        self.assertIn("done 1, skipped 1, failed 0", first.stderr)
        second = run(["--inches", "2x2", "-o", str(out), "--json", "--overwrite", *sources])
        # The output the first run made has its record: made from the same source and choices, it stays.
        lines = by_source(json_lines(second.stdout))
        self.assertEqual([lines[source]["status"] for source in sources], ["done", "skipped"])
        self.assertIn("was made from the same source and choices", lines[sources[1]]["reason"])
        with Image.open(out / "landscape.jpg") as image:
            self.assertEqual(image.format, "JPEG")

    def test_two_runs_into_one_folder_never_replace_each_others_files(self):
        out = self.dir / "out"
        sources = self.dir / "sources"
        sources.mkdir()
        for i in range(24):
            Image.fromarray(numpy.full((300, 450, 3), i * 10, numpy.uint8)).save(sources / f"p{i:02}.png")
        arguments = ["--inches", "3x2", "-o", str(out), "--json", str(sources)]
        runs = [subprocess.Popen([BATCH, *arguments], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                for _ in range(2)]
        outcomes = [run_.communicate(timeout=300) for run_ in runs]
        done = {}
        for stdout, stderr in outcomes:
            for line in json_lines(stdout):
                self.assertIn(line["status"], ("done", "skipped"), line)
                if line["status"] == "done":
                    done[line["source"]] = done.get(line["source"], 0) + 1
        # Each output was written by one run alone, whole; the other skipped it.
        self.assertEqual(sorted(done.values()), [1] * 24)
        outputs = sorted(path.name for path in out.iterdir() if not path.name.endswith(".orlavo"))
        self.assertEqual(outputs, [f"p{i:02}.png" for i in range(24)])
        for i in range(24):
            with Image.open(out / f"p{i:02}.png") as image:
                image.load()
                self.assertEqual(image.getpixel((450, 300)), (i * 10,) * 3)

    def test_prints_under_1_dpi_are_refused(self):
        tiny = self.dir / "one.png"
        Image.new("RGB", (1, 1)).save(tiny)
        small = self.dir / "small.png"
        Image.new("RGB", (600, 400)).save(small)
        for arguments, source, message in (
                (["--size", "a5"], tiny, "it would print at under 1 dpi"),
                (["--size", "a5", "--has-bleed", "1e9mm"], small, "the print would be under 1 dpi")):
            with self.subTest(arguments=arguments):
                out = self.dir / f"out-{len(arguments)}"
                result = run([*arguments, "-o", str(out), "--json", str(source)])
                self.assertEqual(result.returncode, 65, result.stderr)  # bad input: never retried
                [line] = json_lines(result.stdout)
                self.assertEqual(line["status"], "failed")
                self.assertIn(message, json.dumps(line))
                self.assertFalse(out.exists() and any(out.iterdir()))


class Reporting(Case):
    def test_lines_without_a_terminal_and_with_json(self):
        sources = [str(MIXED / "landscape.jpg"), str(MIXED / "text.jpg"), str(MIXED / "portrait.png")]
        plain = run(["--pixels", "600x400", "-o", str(self.dir / "plain"), *sources])
        self.assertEqual(plain.returncode, 65)
        self.assertEqual(plain.stderr, "")
        lines = plain.stdout.splitlines()
        self.assertEqual(sum(1 for line in lines if re.match(r"\[\d/3\] (done|failed) ", line)), 3, plain.stdout)
        self.assertTrue(any(line.startswith("done 2, skipped 0, failed 1 in ") for line in lines), plain.stdout)
        self.assertIn(f"failed: {sources[1]}: img: Not a JPEG file", plain.stdout)

        as_json = run(["--pixels", "600x400", "-o", str(self.dir / "json"), "--json", *sources])
        self.assertEqual([line["status"] for line in json_lines(as_json.stdout)].count("done"), 2)
        self.assertIn("done 2, skipped 0, failed 1 in ", as_json.stderr)

    def test_one_line_redrawn_on_a_terminal(self):
        controller, terminal = pty.openpty()
        columns = 60  # narrower than the line with a temporary folder's name in it
        fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        process = subprocess.Popen([BATCH, "--inches", "2x2", "-j", "1", "-o", str(self.dir / "out"), str(MIXED)],
                                   stdout=terminal, stderr=terminal, stdin=subprocess.DEVNULL)
        os.close(terminal)
        shown = b""
        while True:
            ready, _, _ = select.select([controller], [], [], 60)
            try:
                chunk = os.read(controller, 65536) if ready else b""
            except OSError:
                chunk = b""
            if not chunk:
                break
            shown += chunk
        self.assertEqual(process.wait(timeout=60), 65)
        os.close(controller)
        text = shown.decode()
        self.assertIn("\r\x1b[K", text)
        self.assertRegex(text, r"\d+/14 files, \d failed · [\d.]+ images/s · \d+:\d\d left")
        self.assertIn("failed ", text)  # failures shown above the line as they come
        self.assertIn("done 11, skipped 1, failed 2 in ", text)
        drawn = [part for part in text.split("\r\x1b[K") if re.match(r"\d+/14 files", part)]
        self.assertTrue(drawn)
        for line in drawn:
            self.assertLess(len(line.split("\r\n")[0]), columns, line)  # a longer line would wrap and stay

    def test_verbose_adds_the_engine_log_on_standard_error(self):
        for extra, logged in (([], False), (["--verbose"], True)):
            made = run(["--inches", "2x2", "-o", str(self.dir / str(logged)), "--json", *extra,
                        str(MIXED / "landscape.jpg")])
            self.assertEqual("img_dpi=" in made.stderr, logged, made.stderr)
            self.assertEqual(len(made.stdout.splitlines()), 1)

    def test_usage_errors_are_one_line_and_exit_2(self):
        source = str(MIXED / "landscape.jpg")
        cases = [
            [],
            ["-o", "out", source],
            ["--inches", "6x4", source],
            ["--inches", "6x4", "-o", "out"],
            ["--inches", "6x4", "--pixels", "600x400", "-o", "out", source],
            ["--inches", "6by4", "-o", "out", source],
            ["--inches", "0x4", "-o", "out", source],
            ["--pixels", "600.5x400", "-o", "out", source],
            ["--inches", "6x4", "--bleed", "-0.25", "-o", "out", source],
            ["--inches", "6x4", "--bleed", "inf", "-o", "out", source],
            ["--inches", "6x4", "--format", "gif", "-o", "out", source],
            ["--inches", "6x4", "--orientation", "sideways", "-o", "out", source],
            ["--inches", "6x4", "--fill", "sparkle", "-o", "out", source],
            ["--inches", "6x4", "--fill", "#12345", "-o", "out", source],
            ["--inches", "6x4", "-j", "0", "-o", "out", source],
            ["--inches", "6x4", "--memory", "lots", "-o", "out", source],
            ["--inches", "6x4", "--max-pixels", "0", "-o", "out", source],
            ["--inches", "6x4", "--max-pixels", "many", "-o", "out", source],
            ["--inches", "6x4", "--max-source-memory", "lots", "-o", "out", source],
            ["--inches", "6x4", "--formats", "png,xyz", "-o", "out", source],
            ["--inches", "6x4", "--formats", "pcx", "-o", "out", source],
            ["--inches", "6x4", "--formats", "", "-o", "out", source],
            ["--inches", "6x4", "--files-from", str(self.dir / "no-such-list"), "-o", "out"],
            ["--inches", "6x4", "-o", source, source],
            ["--inches", "6x4", "--no-such-flag", "-o", "out", source],
        ]
        for args in cases:
            with self.subTest(args=args):
                made = run(args, cwd=self.dir)
                self.assertEqual(made.returncode, 2, made.stderr)
                self.assertEqual(made.stdout, "")
                self.assertRegex(made.stderr, r"^orlavo-batch: [^\n]+ \(see orlavo-batch --help\)\n$")
        self.assertEqual(list(self.dir.iterdir()), [])

    def test_help_and_version(self):
        shown = run(["--help"])
        self.assertEqual(shown.returncode, 0)
        for text in ("--inches WxH", "--pixels WxH", "--bleed", "--fill MODE", "--orientation", "--format", "--recursive", "--jobs",
                     "--memory", "--files-from", "--overwrite", "--dry-run", "--json", "--verbose", "Exit status",
                     "Examples"):
            self.assertIn(text, shown.stdout)
        self.assertRegex(run(["--version"]).stdout, r"^orlavo-batch \d+\.\d+\.\d+\n$")


class SourceLimits(Case):
    """--max-pixels, --max-source-memory and --formats: refusals that say which
    limit, the size found and how to raise it; phone formats read as allowed."""

    def sources(self):
        folder = self.dir / "in"
        folder.mkdir()
        convert("-size", "300x200", "plasma:fractal", "-depth", "8", folder / "photo.png")
        subprocess.run(["heif-enc", "-q", "90", folder / "photo.png", "-o", folder / "phone.heic"], check=True,
                       capture_output=True)
        subprocess.run(["cjxl", folder / "photo.png", folder / "web.jxl", "-d", "1"], check=True, capture_output=True)
        convert("-size", "300x200", "plasma:fractal", "-depth", "8", "-interlace", "PNG", folder / "interlaced.png")
        return folder

    def batch(self, folder, *options):
        made = run(["--inches", "1x1", "-o", str(self.dir / "out"), "--json", "--overwrite", *options, str(folder)])
        return {Path(source).name: line for source, line in by_source(json_lines(made.stdout)).items()}

    def test_limits_and_formats(self):
        folder = self.sources()
        everything = self.batch(folder)
        self.assertEqual({name: line["status"] for name, line in everything.items()},
                         dict.fromkeys(["photo.png", "phone.heic", "web.jxl", "interlaced.png"], "done"))
        with Image.open(self.dir / "out" / "phone.png") as phone, Image.open(self.dir / "out" / "photo.png") as png:
            self.assertEqual(phone.size, png.size)  # the same print as from the PNG it was made from

        few = self.batch(folder, "--max-pixels", "59999")
        for name in everything:
            self.assertEqual(few[name]["status"], "failed", name)
            self.assertEqual(few[name]["kind"], "img")
            self.assertEqual(few[name]["message"],
                             "Pixel limit exceeded: the source has 300 × 200 = 60000 pixels, more than the pixel "
                             "limit of 59999 (raise it with --max-pixels)")
        self.assertEqual(self.batch(folder, "--max-pixels", "60000")["web.jxl"]["status"], "done")

        # 180,000 bytes decoded whole (twice for HEIF: libheif's image and
        # ours); a streamed PNG holds two of its rows.
        small = self.batch(folder, "--max-source-memory", "100K")
        self.assertEqual(small["photo.png"]["status"], "done")
        for name, needed in (("phone.heic", 360000), ("web.jxl", 180000), ("interlaced.png", 180000)):
            self.assertEqual(small[name]["status"], "failed", name)
            self.assertEqual(small[name]["message"],
                             f"Memory limit exceeded: reading this source needs {needed} bytes, more than the "
                             "source memory limit of 102400 bytes (raise it with --max-source-memory)")

        only = self.batch(folder, "--formats", "PNG,jxl")
        self.assertEqual(only["web.jxl"]["status"], "done")
        self.assertEqual(only["phone.heic"]["status"], "failed")
        self.assertEqual(only["phone.heic"]["message"],
                         "The image format Heif is not among the formats allowed to be read (--formats)")


class Work(Case):
    def copies(self, count, source, extension):
        folder = self.dir / "sources"
        folder.mkdir()
        for i in range(count):
            shutil.copy(source, folder / f"copy{i:02}.{extension}")
        return folder

    def test_an_interrupt_leaves_only_whole_files(self):
        big = self.dir / "big.jpg"
        Image.fromarray(numpy.random.default_rng(5).integers(0, 255, (2000, 3000, 3), dtype=numpy.uint8)).save(
            big, quality=90)
        folder = self.copies(10, big, "jpg")
        out = self.dir / "out"
        process = subprocess.Popen([BATCH, "--inches", "6x4", "--format", "png", "-j", "1", "-o", str(out), str(folder)],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        first = process.stdout.readline()
        self.assertIn("] done ", first)
        process.send_signal(signal.SIGINT)
        rest, errors = process.communicate(timeout=120)
        self.assertEqual(process.returncode, 130, errors)
        done = [line for line in (first + rest).splitlines() if "] done " in line]
        self.assertIn("stopping: no new file starts", rest)
        self.assertIn("interrupted: ", rest)
        records = sorted(p.name for p in out.iterdir() if p.name.endswith(".orlavo"))
        written = sorted(p for p in out.iterdir() if not p.name.endswith(".orlavo"))
        self.assertEqual(len(written), len(done))
        self.assertEqual(records, sorted(f".{p.name}.orlavo" for p in written))
        self.assertLess(len(written), 10)
        for path in written:
            self.assertFalse(path.name.startswith("."), f"temporary file {path.name} left")
            with Image.open(path) as image:
                image.load()
                self.assertEqual(image.size, (1950, 1350))

    def test_the_memory_budget_holds(self):
        big = self.dir / "big.png"
        Image.fromarray(numpy.random.default_rng(3).integers(0, 255, (1500, 2000, 3), dtype=numpy.uint8)).save(big)
        folder = self.copies(8, big, "png")
        plan = json_lines(run(["--inches", "6x4", "-o", str(self.dir / "plan"), "--json", "--dry-run",
                               str(folder)]).stdout)
        each = plan[0]["planned_bytes"]
        self.assertGreater(each, 1500 * 2000 * 3)  # at least the decoded source
        for budget, most in ((int(each * 2.5), 2), (each - 1, 1)):
            with self.subTest(budget=budget):
                made = run(["--inches", "6x4", "-j", "4", "--memory", str(budget), "-o", str(self.dir / str(budget)),
                            "--json", str(folder)])
                self.assertEqual(made.returncode, 0, made.stderr)
                lines = json_lines(made.stdout)
                self.assertEqual([line["status"] for line in lines], ["done"] * 8)
                for line in lines:
                    self.assertLessEqual(line["in_flight_files"], most)
                    if line["in_flight_files"] > 1:
                        self.assertLessEqual(line["in_flight_bytes"], budget)
                peak = re.search(r"memory: at most .* at most (\d+) files? at once", made.stderr)
                self.assertIsNotNone(peak, made.stderr)
                self.assertLessEqual(int(peak.group(1)), most)


class Drawings(Case):
    """SVG and PDF sources (made by rsvg-convert): every page of a PDF gives
    an output of its own, --page one page under the source's own name, and
    the copies of the pages are gone afterwards."""

    def make_pages(self):
        pages = []
        for number, colour in ((1, "#2060c0"), (2, "#c03020")):
            page = self.dir / f"page{number}.svg"
            page.write_text(f"<svg xmlns='http://www.w3.org/2000/svg' width='148mm' height='210mm'>"
                            f"<rect width='100%' height='100%' fill='{colour}'/></svg>")
            pages.append(str(page))
        subprocess.run(["rsvg-convert", "-f", "pdf", "-o", str(self.dir / "flyer.pdf"), *pages], check=True)
        return self.dir / "flyer.pdf"

    def run_with_scratch(self, args):
        scratch = self.dir / "scratch"
        scratch.mkdir(exist_ok=True)
        made = subprocess.run([BATCH, *args], capture_output=True, text=True, timeout=300,
                              env={**os.environ, "TMPDIR": str(scratch)})
        self.assertEqual(list(scratch.iterdir()), [], "the page copies are left behind")
        return made

    def middle(self, path):
        with Image.open(path) as image:
            return image.convert("RGB").getpixel((image.width // 2, image.height // 2))

    def test_every_page_then_one_page(self):
        flyer = self.make_pages()
        made = self.run_with_scratch(["--size", "a5", "--bleed", "3mm", "-o", str(self.dir / "all"), "--json",
                                      str(flyer)])
        self.assertEqual(made.returncode, 0, made.stderr)
        lines = sorted(json_lines(made.stdout), key=lambda line: line["output"])
        self.assertEqual([(line["page"], Path(line["output"]).name) for line in lines],
                         [(1, "flyer-p1.png"), (2, "flyer-p2.png")])
        outputs = [line["output"] for line in lines]
        for output, colour in zip(outputs, ((0x20, 0x60, 0xc0), (0xc0, 0x30, 0x20))):
            with Image.open(output) as image:
                self.assertEqual(image.size, (1748 + 70, 2480 + 70))
            for found, expected in zip(self.middle(output), colour):
                self.assertLessEqual(abs(found - expected), 2, output)

        one = self.run_with_scratch(["--size", "a5", "--page", "2", "-o", str(self.dir / "one"), str(flyer)])
        self.assertEqual(one.returncode, 0, one.stderr)
        self.assertEqual(sorted(p.name for p in (self.dir / "one").iterdir() if not p.name.endswith(".orlavo")),
                         ["flyer.png"])
        self.assertEqual(self.middle(self.dir / "one" / "flyer.png"), self.middle(outputs[1]))

    def test_a_page_the_document_lacks_fails_that_file(self):
        flyer = self.make_pages()
        made = self.run_with_scratch(["--size", "a5", "--page", "3", "-o", str(self.dir / "out"), str(flyer)])
        self.assertNotEqual(made.returncode, 0)
        self.assertIn("The PDF document has 2 pages, no page 3", made.stdout)
        self.assertFalse((self.dir / "out" / "flyer.png").exists())

    def test_a_page_with_its_own_bleed_is_planned_with_it(self):
        page = self.dir / "own.svg"
        page.write_text("<svg xmlns='http://www.w3.org/2000/svg' width='154mm' height='216mm'>"
                        "<rect width='100%' height='100%' fill='#30a070'/></svg>")
        subprocess.run(["rsvg-convert", "-f", "pdf", "-o", str(self.dir / "own.pdf"), str(page)], check=True)
        subprocess.run(["sh", "-c", f"qpdf --qdf --object-streams=disable {self.dir / 'own.pdf'} - | sed -z -e "
                        "'s|/MediaBox \\[[^]]*\\]|/MediaBox [ 0 0 436.535 612.283 ] "
                        "/TrimBox [ 8.504 8.504 428.031 603.779 ] /BleedBox [ 0 0 436.535 612.283 ]|' "
                        f"| fix-qdf > {self.dir / 'bled.pdf'}"], check=True)
        for mode in (["--inches", "5.827x8.268"], ["--size", "a5"]):
            with self.subTest(mode=mode):
                made = run([*mode, "-n", "-o", str(self.dir / "out"), str(self.dir / "bled.pdf")])
                self.assertEqual(made.returncode, 0, made.stderr)
                self.assertIn("1819x2552 px", made.stdout)
                self.assertIn("(existing)", made.stdout)

    def test_an_svg_card_at_its_own_size(self):
        card = self.dir / "card.svg"
        card.write_text("<svg xmlns='http://www.w3.org/2000/svg' width='85mm' height='55mm'>"
                        "<rect width='100%' height='100%' fill='#ffd200'/></svg>")
        made = run(["--mm", "85x55", "--bleed", "0mm", "-n", "-o", str(self.dir / "out"), str(card)])
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertRegex(made.stdout, r"card.svg -> .*card.png: \d+x\d+ px, .* at 300 dpi")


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
