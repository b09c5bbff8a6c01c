#!/usr/bin/env python3
"""orlavo-batch as one task of many, the real binary: the files are the same bytes
for any thread count (read back by djpeg, PIL and ImageMagick), the exit codes by
class, pipes, shards of a list by index, and re-runs that skip what was made.

    cluster_task_test.py --batch BIN/orlavo-batch [unittest arguments]
"""
import argparse
import io
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import numpy
from PIL import Image

BATCH = None
WORK = None
SOURCES = None  # photo-like sources made once

THREADS = (1, 2, 7)


def run(args, env=None, input_bytes=None, preexec_fn=None):
    full = dict(os.environ)
    for name in ("SLURM_ARRAY_TASK_ID", "JOB_COMPLETION_INDEX", "AWS_BATCH_JOB_ARRAY_INDEX", "SOURCE_DATE_EPOCH"):
        full.pop(name, None)
    full.update(env or {})
    return subprocess.run([BATCH, *map(str, args)], capture_output=True, env=full, input=input_bytes, timeout=300,
                          preexec_fn=preexec_fn)


def json_lines(text):
    return [json.loads(line) for line in text.decode().splitlines()]


def outputs(folder):
    """The outputs in a folder by name; hidden files (records, temporary files) left out."""
    return {p.name: p.read_bytes() for p in sorted(Path(folder).iterdir()) if not p.name.startswith(".")}


def hidden_but_records(folder):
    return sorted(p.name for p in Path(folder).iterdir() if p.name.startswith(".") and not p.name.endswith(".orlavo"))


def convert(*args):
    subprocess.run(["convert", *map(str, args)], check=True)


def djpeg_pixels(path):
    ppm = subprocess.run(["djpeg", "-ppm", str(path)], capture_output=True, check=True).stdout
    return numpy.asarray(Image.open(io.BytesIO(ppm)).convert("RGB"))


def magick_pixels(path):
    ppm = subprocess.run(["convert", str(path), "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
    return numpy.asarray(Image.open(io.BytesIO(ppm)).convert("RGB"))


def pil_pixels(path):
    with Image.open(path) as image:
        return numpy.asarray(image.convert("RGB"))


def markers(data, first, last):
    """How many markers of the codes first..last the JPEG's bytes hold."""
    count = 0
    at = data.find(b"\xff")
    while at != -1 and at + 1 < len(data):
        if first <= data[at + 1] <= last:
            count += 1
        at = data.find(b"\xff", at + 1)
    return count


class Case(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(dir=WORK))


class SameBytesForAnyThreadCount(Case):
    """An upscale to 2400 x 1600 px: many JPEG segments and PNG sections."""

    def made(self, extension, threads, env=None):
        out = self.dir / f"{extension}-{threads}"
        made = run(["--pixels", "2400x1600", "--bleed", "0.1", "--format", extension, "--threads", threads, "-j", 1,
                    "-o", out, "--json", SOURCES / "photo.jpg"], env=env)
        self.assertEqual(made.returncode, 0, made.stderr)
        return out / f"photo.{extension}"

    def test_jpeg_is_one_baseline_file_that_every_decoder_reads_alike(self):
        files = {threads: self.made("jpg", threads) for threads in THREADS}
        first = files[1].read_bytes()
        for threads, path in files.items():
            self.assertEqual(path.read_bytes(), first, f"{threads} threads")
        self.assertEqual(markers(first, 0xC0, 0xC0), 1, "one baseline frame")
        self.assertEqual(markers(first, 0xC1, 0xC2), 0, "no extended or progressive frame")
        # A restart marker after every MCU row of 16 but the last.
        self.assertEqual(markers(first, 0xD0, 0xD7), (1600 + 15) // 16 - 1)
        pil = pil_pixels(files[7])
        self.assertEqual(pil.shape, (1600, 2400, 3))
        numpy.testing.assert_array_equal(djpeg_pixels(files[7]), pil)
        numpy.testing.assert_array_equal(magick_pixels(files[7]), pil)
        # Against the lossless print: segments joined in the wrong place or order would show.
        lossless = pil_pixels(self.made("png", 7)).astype(numpy.int16)
        error = numpy.abs(pil.astype(numpy.int16) - lossless)
        self.assertLess(error.mean(), 10.0, error.mean())
        band_means = [error[y:y + 16].mean() for y in range(0, 1600, 16)]
        self.assertLess(max(band_means), 2 * error.mean(), "every MCU row near the lossless one")

    def test_png_is_the_same_file_and_the_same_pixels_for_pil_and_imagemagick(self):
        files = {threads: self.made("png", threads) for threads in THREADS}
        first = files[1].read_bytes()
        for threads, path in files.items():
            self.assertEqual(path.read_bytes(), first, f"{threads} threads")
        with Image.open(files[7]) as image:
            image.verify()
        pil = pil_pixels(files[7])
        numpy.testing.assert_array_equal(magick_pixels(files[7]), pil)

    def test_pdf_is_the_same_file_with_source_date_epoch_and_passes_qpdf(self):
        env = {"SOURCE_DATE_EPOCH": "1700000000"}
        files = {threads: self.made("pdf", threads, env) for threads in THREADS}
        first = files[1].read_bytes()
        for threads, path in files.items():
            self.assertEqual(path.read_bytes(), first, f"{threads} threads")
        check = subprocess.run(["qpdf", "--check", str(files[7])], capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        info = subprocess.run(["pdfinfo", "-isodates", str(files[7])], capture_output=True, text=True).stdout
        self.assertIn("2023-11-14T22:13:20", info)
        self.assertIn(b"/ID [<", first)


class ExitClasses(Case):
    def test_each_class_of_failure_has_its_code(self):
        bad = self.dir / "text.jpg"
        bad.write_text("not a picture")
        missing = self.dir / "missing.jpg"
        cases = [
            ("done", [SOURCES / "photo.jpg"], 0),
            ("bad input", [bad], 65),
            ("transient I/O", [missing], 74),
            ("transient I/O wins over bad input", [bad, missing], 74),
        ]
        for what, sources, code in cases:
            with self.subTest(what):
                made = run(["--inches", "2x2", "-o", self.dir / what.replace(" ", "-"), "--json", *sources])
                self.assertEqual(made.returncode, code, made.stderr)

    def test_a_source_over_a_limit_set_is_a_resource_limit(self):
        for limit in (["--max-pixels", "100"], ["--max-source-memory", "1K"]):
            with self.subTest(limit=limit):
                made = run(["--inches", "2x2", *limit, "-o", self.dir / limit[0].strip("-"), "--json",
                            SOURCES / "photo.jpg"])
                self.assertEqual(made.returncode, 75, made.stdout + made.stderr)
                self.assertIn("limit exceeded", made.stdout.decode())

    def test_memory_that_runs_out_is_a_resource_limit(self):
        linked = subprocess.run(["ldd", BATCH], capture_output=True, text=True).stdout
        if "libasan" in linked:
            self.skipTest("the address sanitizer cannot run under an address-space limit")
        limit = 160 << 20
        made = run(["--pixels", "30000x20000", "--format", "tga", "-o", self.dir / "out", "--json",
                    SOURCES / "photo.jpg"],
                   preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
        self.assertEqual(made.returncode, 75, made.stdout + made.stderr)

    def test_the_cores_given_follow_the_cpu_affinity(self):
        # Two processors given: two files at once and two threads, as the help says.
        shown = subprocess.run(["taskset", "-c", "0,1", BATCH, "--help"], capture_output=True, text=True).stdout
        self.assertIn("(default: the processors, here 2)", " ".join(shown.split()))

    def test_usage_errors_and_the_help(self):
        for args in (["--inches", "2x2"], ["--inches", "2x2", "-o", self.dir, "--shard", "4/4", "x.jpg"],
                     ["--inches", "2x2", "-o", self.dir, "--threads", "0", "x.jpg"]):
            with self.subTest(args=args):
                self.assertEqual(run(args).returncode, 2)
        shown = run(["--help"]).stdout.decode()
        for text in ("65 bad input", "74 transient I/O", "75 resource limit", "70 internal fault"):
            self.assertIn(text, " ".join(shown.split()))


class Pipes(Case):
    def test_a_picture_through_standard_input_and_output(self):
        by_file = run(["--inches", "3x2", "--format", "jpg", "-o", self.dir / "files", SOURCES / "photo.jpg"])
        self.assertEqual(by_file.returncode, 0, by_file.stderr)
        piped = run(["--inches", "3x2", "--format", "jpg", "--source-format", "jpg", "--json", "-o", "-", "-"],
                    input_bytes=(SOURCES / "photo.jpg").read_bytes())
        self.assertEqual(piped.returncode, 0, piped.stderr)
        self.assertEqual(piped.stdout, (self.dir / "files" / "photo.jpg").read_bytes())
        lines = [json.loads(line) for line in piped.stderr.decode().splitlines() if line.startswith("{")]
        self.assertEqual([line["status"] for line in lines], ["done"])

    def test_refused_pipes(self):
        photo = (SOURCES / "photo.jpg").read_bytes()
        cases = [
            ("no format for standard input", ["--inches", "3x2", "-o", self.dir, "-"], photo),
            ("two sources to standard output", ["--inches", "3x2", "-o", "-", SOURCES / "photo.jpg",
                                                SOURCES / "tall.png"], None),
        ]
        for what, args, given in cases:
            with self.subTest(what):
                made = run(args, input_bytes=given)
                self.assertEqual(made.returncode, 2, made.stderr)
                self.assertEqual(made.stdout, b"")
        bad = run(["--inches", "3x2", "--source-format", "jpg", "-o", "-", "-"], input_bytes=b"not a picture")
        self.assertEqual(bad.returncode, 65)
        self.assertEqual(bad.stdout, b"")


class Shards(Case):
    def setUp(self):
        super().setUp()
        self.names = []
        for k in range(10):
            path = self.dir / f"p{k}.png"
            Image.new("RGB", (60 + k, 40), (k * 20, 100, 200 - k * 10)).save(path)
            self.names.append(str(path))
        self.listing = self.dir / "list.txt"
        self.listing.write_text("\n".join(self.names) + "\n")

    def sources_done(self, made):
        self.assertEqual(made.returncode, 0, made.stderr)
        return [line["source"] for line in json_lines(made.stdout)]

    def test_the_shards_of_a_list_are_every_nth_and_together_the_list(self):
        seen = []
        for k in range(4):
            made = run(["--inches", "1x1", "-o", self.dir / "out", "--json", "--files-from", self.listing,
                        "--shard", f"{k}/4"])
            done = sorted(self.sources_done(made))
            self.assertEqual(done, sorted(self.names[k::4]))
            seen += done
        self.assertEqual(sorted(seen), sorted(self.names))

    def test_the_index_comes_from_the_engines_variable_or_index(self):
        cases = [
            ({"SLURM_ARRAY_TASK_ID": "2"}, [], 2),
            ({"JOB_COMPLETION_INDEX": "1"}, [], 1),
            ({"AWS_BATCH_JOB_ARRAY_INDEX": "0"}, [], 0),
            ({"SLURM_ARRAY_TASK_ID": "2"}, ["--index", "1"], 1),  # given wins
        ]
        for env, extra, index in cases:
            with self.subTest(env=env, extra=extra):
                made = run(["--inches", "1x1", "-o", self.dir / "out", "--json", "--dry-run", "--files-from",
                            self.listing, "--shard", "3", *extra], env=env)
                self.assertEqual(sorted(self.sources_done(made)), sorted(self.names[index::3]))
        for env, extra in (({}, []), ({"SLURM_ARRAY_TASK_ID": "3"}, []), ({"SLURM_ARRAY_TASK_ID": "x"}, []),
                           ({}, ["--index", "1"])):
            with self.subTest(refused=env, extra=extra):
                shard = [] if extra else ["--shard", "3"]
                made = run(["--inches", "1x1", "-o", self.dir / "out", "--files-from", self.listing, *shard, *extra],
                           env=env)
                self.assertEqual(made.returncode, 2, made.stderr)


class ReRuns(Case):
    def test_a_rerun_skips_what_it_made_and_redoes_what_changed(self):
        source = self.dir / "photo.jpg"
        shutil.copy(SOURCES / "photo.jpg", source)
        out = self.dir / "out"
        args = ["--inches", "3x2", "-o", out, "--json", "--overwrite", source]
        first = run(args)
        self.assertEqual([line["status"] for line in json_lines(first.stdout)], ["done"])
        self.assertTrue((out / ".photo.jpg.orlavo").exists())
        again = run(args)
        self.assertEqual([line["status"] for line in json_lines(again.stdout)], ["skipped"])
        # Other choices, or another source under the same name, are made again.
        other = run([*args, "--bleed", "0.1"])
        self.assertEqual([line["status"] for line in json_lines(other.stdout)], ["done"])
        shutil.copy(SOURCES / "tall.png", self.dir / "tall.png")
        convert(self.dir / "tall.png", "-quality", "80", source)
        changed = run([*args, "--bleed", "0.1"])
        self.assertEqual([line["status"] for line in json_lines(changed.stdout)], ["done"])
        with Image.open(out / "photo.jpg") as image:
            self.assertLess(image.size[0], image.size[1], "the new, tall source")

    def test_a_task_killed_part_way_leaves_whole_outputs_and_its_rerun_the_files_of_one_run(self):
        names = []
        for k in range(8):
            path = self.dir / f"p{k}.jpg"
            shutil.copy(SOURCES / "photo.jpg", path)
            names.append(str(path))
        listing = self.dir / "list.txt"
        listing.write_text("\n".join(names) + "\n")
        whole = run(["--pixels", "2400x1600", "-o", self.dir / "whole", "--files-from", listing])
        self.assertEqual(whole.returncode, 0, whole.stderr)
        out = self.dir / "out"
        args = [BATCH, "--pixels", "2400x1600", "-o", str(out), "--json", "-j", "1", "--files-from", str(listing)]
        process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        first = process.stdout.readline()
        self.assertIn(b'"done"', first)
        process.kill()
        process.wait()
        process.stdout.close()
        # Every output there is whole (the file being written was still hidden).
        left = outputs(out)
        self.assertLess(len(left), len(names))
        for name, data in left.items():
            self.assertEqual(data, (self.dir / "whole" / name).read_bytes(), name)
        rerun = run(args[1:])
        statuses = [line["status"] for line in json_lines(rerun.stdout)]
        self.assertEqual(statuses.count("skipped"), len(left))
        self.assertEqual(outputs(out), outputs(self.dir / "whole"))
        self.assertEqual(hidden_but_records(out), [], "the killed run's temporary file is removed")


def main():
    global BATCH, WORK, SOURCES
    parser = argparse.ArgumentParser()
    parser.add_argument("--batch", required=True)
    args, rest = parser.parse_known_args()
    BATCH = args.batch
    with tempfile.TemporaryDirectory() as work:
        WORK = work
        SOURCES = Path(work) / "sources"
        SOURCES.mkdir()
        convert("-size", "1200x800", "plasma:fractal", "-attenuate", "0.4", "+noise", "Gaussian", "-quality", "92",
                SOURCES / "photo.jpg")
        convert("-size", "400x600", "plasma:fractal", SOURCES / "tall.png")
        result = unittest.main(argv=[sys.argv[0], *rest], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
