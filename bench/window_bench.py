#!/usr/bin/python3
"""Window benchmarks, run by hand (not tests):

  1. process start to page ready: exec of the shipped program until its
     "Page loaded" record arrives on standard output;
  2. idle memory: RSS (and PSS) of the program and its WebKit processes a few
     seconds after the page is ready;
  3. the 96,000,000-byte preview of a 6000x4000 source: from the moment the
     native side has the bytes (its "Sharing ... bytes" record) until the page
     holds them as an ArrayBuffer.

    bench/window_bench.py --build build/release [--runs 7]

Targets: 1.0 s, 350 MB, 0.6 s. Each runs in a private Xvfb.
"""

import argparse
import os
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

import numpy
from PIL import Image

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "window"))
from window_session import Desktop, DriverSession, Workspace, XServer, wait_until  # noqa: E402

from process_memory import memory_of  # noqa: E402


class LineClock:
    """Reads a stream in a thread and notes when each line arrived."""

    def __init__(self, stream):
        self.lines = []
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for raw in iter(stream.readline, b""):
            with self.lock:
                self.lines.append((time.time(), time.monotonic(), raw.decode(errors="replace")))

    def first(self, text):
        with self.lock:
            return next(((wall, mono) for wall, mono, line in self.lines if text in line), None)


def start_up_and_memory(build, runs, idle_seconds):
    workspace = Workspace()
    x_server = XServer()
    environment = workspace.environment(x_server.display)
    desktop = Desktop(environment, str(build / "tests" / "window" / "orlavo-window-test-helper"))
    ready_times, memory = [], []
    try:
        for run in range(runs):
            started = time.monotonic()
            program = subprocess.Popen([str(build / "bin" / "orlavo")], env=environment, stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL)
            clock = LineClock(program.stdout)
            _, ready = wait_until(lambda: clock.first("Page loaded"), 60, "the page")
            ready_times.append(ready - started)
            if run == runs - 1:
                time.sleep(idle_seconds)
                memory.append(memory_of(program.pid))
            desktop.ask_to_close(desktop.main_window())
            program.wait(timeout=60)
    finally:
        x_server.stop()
        workspace.remove()
    return ready_times, memory


def byte_body(build, runs):
    workspace = Workspace()
    x_server = XServer()
    environment = workspace.environment(x_server.display)
    source = workspace.files / "large.png"
    ys, xs = numpy.mgrid[0:4000, 0:6000]
    pixels = numpy.stack([xs % 256, ys % 256, (7 * xs + 3 * ys) % 256], axis=-1).astype(numpy.uint8)
    Image.fromarray(pixels, "RGB").save(source, compress_level=1)
    read_end, write_end = os.pipe()
    session = None
    transports = []
    try:
        # WebKitWebDriver's standard output, and so the program's, comes back through the pipe.
        clock = LineClock(os.fdopen(read_end, "rb"))
        session = DriverSession(str(build / "bin" / "orlavo-automation"), environment, write_end)
        os.close(write_end)
        for run in range(runs):
            token_line = f"as shared-{run + 1}\n"
            arrived = session.driver.execute_async_script(
                "const done = arguments[1];"
                "fetch('/__invoke/load_image_preview_bytes', {method: 'POST', body: JSON.stringify({path: arguments[0]})})"
                ".then((r) => r.json()).then((s) => window.__orlavoShared.take(s.token))"
                ".then((b) => done({at: performance.timeOrigin + performance.now(), length: b.byteLength}));",
                str(source))
            ready_wall, _ = wait_until(lambda: clock.first(token_line), 10, "the sharing record")
            if arrived["length"] != 96_000_000:
                raise AssertionError(f"{arrived['length']} bytes arrived")
            transports.append(arrived["at"] / 1000 - ready_wall)
    finally:
        if session is not None:
            session.quit()
        x_server.stop()
        workspace.remove()
    return transports


def describe(values, unit="s"):
    return (f"median {statistics.median(values):.3f} {unit}, min {min(values):.3f}, max {max(values):.3f} "
            f"({len(values)} runs)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, type=Path, help="a build folder (bin/orlavo, bin/orlavo-automation)")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--idle-seconds", type=float, default=5)
    options = parser.parse_args()
    build = options.build.resolve()

    ready_times, memory = start_up_and_memory(build, options.runs, options.idle_seconds)
    print(f"start to page ready: {describe(ready_times)}   target <= 1.0 s")
    rss, pss, names = memory[-1]
    print(f"idle memory: RSS {rss:.0f} MB, PSS {pss:.0f} MB over {len(names)} processes {sorted(names)}"
          f"   target RSS <= 350 MB")
    transports = byte_body(build, max(3, options.runs // 2))
    print(f"96,000,000-byte preview, native bytes ready to ArrayBuffer in the page: {describe(transports)}"
          f"   target <= 0.6 s")


if __name__ == "__main__":
    main()
