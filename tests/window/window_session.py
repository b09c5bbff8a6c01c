"""The machinery of the window tests: a private X server, a private home with
a recording default handler, the program under WebKitWebDriver, and helpers
to call the page's transport and to drive native windows with xdotool.
`Session` puts them together for a script whose tests share one running
window; `run_tests` runs such a script's cases."""

import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.common.options import ArgOptions

PAGE_ORIGIN = "orlavo://localhost"
APPLICATION_IDENTIFIER = "app.orlavo.desktop"
WEB_PAGE = "https://orlavo.app/content/orlavo/index.html"

# Installed in the page once it has loaded: calls through the real transport,
# keeps the answers of calls that wait for a native dialog, and records every
# event the window sends.
PAGE_HELPER = r"""
if (!window.__orlavoTest) {
  const test = {
    results: {},
    events: [],
    async invoke(name, args, samples) {
      const started = performance.now();
      const payload = args && args.__payloadBytes;
      const response = await fetch('%s/__invoke/' + encodeURIComponent(name), {
        method: 'POST',
        headers: { 'Content-Type': payload ? 'application/octet-stream' : 'application/json' },
        body: payload ? new Uint8Array(payload) : JSON.stringify(args === undefined ? {} : args),
      });
      const answer = {
        status: response.status,
        kind: response.headers.get('X-Orlavo-Answer'),
        type: response.headers.get('Content-Type'),
      };
      if (answer.kind === 'bytes' || answer.kind === 'shared') {
        let buffer;
        if (answer.kind === 'shared') {
          const shared = await response.json();
          answer.announced = shared.length;
          buffer = await window.__orlavoShared.take(shared.token);
        } else {
          buffer = await response.arrayBuffer();
        }
        answer.isArrayBuffer = buffer instanceof ArrayBuffer;
        const bytes = new Uint8Array(buffer);
        answer.length = bytes.length;
        answer.samples = (samples || []).map((at) => Array.from(bytes.subarray(at, at + 4)));
      } else {
        answer.value = await response.json();
      }
      answer.ms = performance.now() - started;
      answer.answeredAt = performance.now();
      return answer;
    },
    start(id, name, args, samples) {
      this.results[id] = null;
      this.invoke(name, args, samples).then(
        (answer) => { this.results[id] = answer; },
        (failure) => { this.results[id] = { kind: 'exception', value: String(failure) }; });
    },
  };
  window.__orlavoTest = test;
  const pageHandler = window.__orlavoEvent;
  window.__orlavoEvent = (name, payload) => {
    test.events.push({ name, payload });
    if (pageHandler) pageHandler(name, payload);
  };
}
""" % PAGE_ORIGIN


# Watches the page for the texts a load or a save shows only briefly, stamps
# drops and paints of the preview with the page's clock, and notes the
# arguments of the page's calls to native code and when each was made and
# answered.
PAGE_WATCH = r"""
if (!window.__pageWatch) {
  const watch = { overlayTexts: [], drops: [], paints: [], calls: [] };
  window.__pageWatch = watch;
  const fetchOfPage = window.fetch;
  window.fetch = (address, options) => {
    const call = String(address).split('/__invoke/')[1];
    if (!call || !options || typeof options.body !== 'string') return fetchOfPage(address, options);
    const noted = { name: decodeURIComponent(call), args: JSON.parse(options.body), started: performance.now(),
                    answered: null };
    watch.calls.push(noted);
    return fetchOfPage(address, options).then((response) => { noted.answered = performance.now(); return response; });
  };
  new MutationObserver(() => {
    const indicator = document.querySelector('.loadingOverlay .indicator');
    const text = indicator && indicator.textContent.trim();
    if (text && watch.overlayTexts[watch.overlayTexts.length - 1] !== text) watch.overlayTexts.push(text);
  }).observe(document.body, { childList: true, subtree: true, characterData: true });
  const deliver = window.__orlavoEvent;
  window.__orlavoEvent = (name, payload) => {
    if (name === 'drag-drop') watch.drops.push(performance.now());
    deliver(name, payload);
  };
  const putImageData = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    putImageData.apply(this, args);
    const painted = { put: performance.now(), shown: null, width: this.canvas.width };
    watch.paints.push(painted);
    requestAnimationFrame(() => requestAnimationFrame(() => { painted.shown = performance.now(); }));
  };
}
"""


# A warning or critical of GTK, GLib or a library built on them in the
# program's output: routed into the program's log under the library's log
# domain (the program's own targets are orlavo::…, quennet_lib… and
# webview…), or written by GLib itself in a process without that routing
# (WebKit's own processes).
TOOLKIT_COMPLAINT = re.compile(r"^\[[^\]]*\]\[[^\]]*\]\[(?!orlavo::|quennet_lib|webview)[^\]]*\]\[(?:WARN|ERROR)\] "
                               r"|[- ](?:WARNING|CRITICAL) \*\*")


def toolkit_complaints(text):
    return [line for line in text.splitlines() if TOOLKIT_COMPLAINT.search(line)]


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_until(condition, timeout, what, interval=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


class Workspace:
    """A private home: XDG folders, a memory settings backend, and a default
    handler for images and https addresses that records what it was given."""

    def __init__(self):
        self.root = Path(tempfile.mkdtemp(prefix="orlavo-window-test-"))
        self.home = self.root / "home"
        self.data = self.root / "data"
        self.config = self.root / "config"
        for folder in (self.home, self.data / "applications", self.config, self.root / "cache", self.root / "runtime"):
            folder.mkdir(parents=True, exist_ok=True)
        (self.root / "runtime").chmod(0o700)
        self.files = self.root / "files"
        self.files.mkdir()
        self.opened = self.root / "opened.txt"
        recorder = self.root / "record-open.sh"
        recorder.write_text(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.opened}"\n')
        recorder.chmod(0o755)
        (self.data / "applications" / "fake-open.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Recording opener\n"
            f"Exec={recorder} %u\nMimeType=image/png;image/jpeg;image/webp;image/tiff;application/pdf;"
            "x-scheme-handler/https;x-scheme-handler/http;inode/directory;\n")
        handled = ["image/png", "image/jpeg", "image/webp", "image/tiff", "application/pdf", "x-scheme-handler/https",
                   "x-scheme-handler/http", "inode/directory"]
        (self.config / "mimeapps.list").write_text(
            "[Default Applications]\n" + "".join(f"{kind}=fake-open.desktop\n" for kind in handled))

    def environment(self, display):
        environment = dict(os.environ)
        environment.update({
            "DISPLAY": display,
            "HOME": str(self.home),
            "XDG_DATA_HOME": str(self.data),
            "XDG_CONFIG_HOME": str(self.config),
            "XDG_CACHE_HOME": str(self.root / "cache"),
            "XDG_RUNTIME_DIR": str(self.root / "runtime"),
            "GSETTINGS_BACKEND": "memory",
            "NO_AT_BRIDGE": "1",
            "LC_ALL": "C.UTF-8",
            # Sanitizer builds: GTK and WebKit keep their caches until exit.
            "ASAN_OPTIONS": "detect_leaks=0",
            "UBSAN_OPTIONS": "print_stacktrace=1",
        })
        environment.pop("WAYLAND_DISPLAY", None)
        return environment

    @property
    def log_file(self):
        return self.data / APPLICATION_IDENTIFIER / "logs" / "Orlavo.log"

    def opened_lines(self):
        return self.opened.read_text().splitlines() if self.opened.exists() else []

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class XServer:
    """Xvfb on a display number it picks itself."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1200x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as announced:
            number = announced.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number}"

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class Desktop:
    """xdotool and the helper X client on the test's display."""

    def __init__(self, environment, helper):
        self.environment = environment
        self.helper = helper

    def xdotool(self, *arguments, check=True):
        done = subprocess.run(["xdotool", *map(str, arguments)], env=self.environment, capture_output=True,
                              text=True, timeout=60)
        if check and done.returncode != 0:
            raise AssertionError(f"xdotool {' '.join(map(str, arguments))} failed: {done.stderr}")
        return done.stdout

    def visible_windows(self, name_pattern=".*"):
        found = self.xdotool("search", "--onlyvisible", "--name", name_pattern, check=False)
        return [int(line) for line in found.split()]

    def geometry(self, window):
        text = self.xdotool("getwindowgeometry", window)
        position = re.search(r"Position: (-?\d+),(-?\d+)", text)
        size = re.search(r"Geometry: (\d+)x(\d+)", text)
        return int(position[1]), int(position[2]), int(size[1]), int(size[2])

    def main_window(self):
        # Titled "Orlavo", or "name — Orlavo" once a picture is shown.
        return wait_until(lambda: next(iter(self.visible_windows("^(.* — )?Orlavo$")), None), 30, "the main window")

    def new_window(self, known, timeout=30):
        """A visible window that is not in `known`: a dialog that has just opened."""
        def appeared():
            return next((window for window in self.visible_windows() if window not in known
                         and self.geometry(window)[2] > 50), None)
        return wait_until(appeared, timeout, "a dialog window")

    def gone(self, window, timeout=30):
        wait_until(lambda: window not in self.visible_windows(), timeout, f"window {window} to close")

    def choose_in_open_dialog(self, dialog, path):
        """Types `path` into GTK's open dialog and accepts it. Ctrl+L shows the
        dialog's location field and focuses it before GTK has realised it; a
        key that reaches it sooner is dropped with a critical in the log, so
        the chord is held until the field is up."""
        self.xdotool("windowfocus", "--sync", dialog)
        self.xdotool("keydown", "--clearmodifiers", "ctrl+l")
        time.sleep(0.3)
        self.xdotool("keyup", "ctrl+l")
        time.sleep(0.3)
        self.type_into(dialog, ("text", path), ("key", "Return"))

    def press_in_save_dialog(self, dialog, key):
        """Presses `key` once the save dialog has listed its folder and
        completed its proposed name; a key that lands sooner makes GTK log a
        critical."""
        time.sleep(2.5)
        self.type_into(dialog, ("key", key))

    def choose_in_save_dialog(self, dialog, path):
        """Types `path` over the save dialog's proposed name and accepts it. The
        dialog lists the source's folder as it opens and completes what is
        typed; a key that lands while either is under way makes GTK log a
        critical, so each step waits for the dialog to settle."""
        # Generous: under the sanitizers the dialog takes several times as long
        # to list and complete, and one second was seen to fall short.
        time.sleep(2.5)
        self.type_into(dialog, ("key", "ctrl+a"), ("text", path), key_delay_ms=60)
        time.sleep(2.5)
        self.type_into(dialog, ("key", "Return"))

    def type_into(self, window, *steps, key_delay_ms=20):
        self.xdotool("windowfocus", "--sync", window)
        for kind, value in steps:
            if kind == "key":
                self.xdotool("key", "--clearmodifiers", value)
            else:
                self.xdotool("type", "--delay", str(key_delay_ms), value)
            time.sleep(0.3)

    def drag_files(self, paths, source_at, target_at):
        """A real XDND drag from the helper's drag source to `target_at`."""
        source = subprocess.Popen([self.helper, "drag", str(source_at[0]), str(source_at[1]), *map(str, paths)],
                                  env=self.environment, stdout=subprocess.PIPE, text=True)
        try:
            if source.stdout.readline().strip() != "ready":
                raise AssertionError("the drag source did not start")
            window = wait_until(lambda: next(iter(self.visible_windows("^orlavo drag source$")), None), 30,
                                "the drag source")
            x, y, width, height = self.geometry(window)
            start = (x + width // 2, y + height // 2)
            self.xdotool("mousemove", "--sync", *start)
            time.sleep(0.3)
            self.xdotool("mousedown", 1)
            steps = 24
            for step in range(1, steps + 1):
                at_x = start[0] + (target_at[0] - start[0]) * step // steps
                at_y = start[1] + (target_at[1] - start[1]) * step // steps
                self.xdotool("mousemove", at_x, at_y)
                time.sleep(0.05)
            time.sleep(0.5)
            self.xdotool("mouseup", 1)
            time.sleep(0.5)
        finally:
            source.terminate()
            source.wait(timeout=10)

    def ask_to_close(self, window):
        subprocess.run([self.helper, "close", str(window)], env=self.environment, check=True, timeout=30)


class OrlavoOptions(ArgOptions):
    """Capabilities that make WebKitWebDriver start the program itself."""

    def __init__(self, binary):
        super().__init__()
        self.binary = binary

    @property
    def default_capabilities(self):
        return {}

    def to_capabilities(self):
        return {"browserName": "Orlavo", "webkitgtk:browserOptions": {"binary": self.binary, "args": []}}


class DriverSession:
    """The program under WebKitWebDriver, with the page helper installed."""

    def __init__(self, program, environment, output):
        """`output`: where the driver's (and so the program's) standard output
        goes, a file object or a descriptor."""
        self.port = free_port()
        self.driver_process = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}"], env=environment, stdout=output, stderr=subprocess.STDOUT)
        wait_until(self._driver_listens, 30, "WebKitWebDriver")
        self.driver = webdriver.Remote(command_executor=f"http://127.0.0.1:{self.port}",
                                       options=OrlavoOptions(str(program)))
        self.driver.set_script_timeout(300)
        self.wait_for_page()

    def _driver_listens(self):
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                return True
        except OSError:
            return False

    def wait_for_page(self):
        wait_until(lambda: self.driver.execute_script(
            "return document.readyState === 'complete' && location.origin === arguments[0]", PAGE_ORIGIN),
            60, "the page")
        self.driver.execute_script(PAGE_HELPER)

    def run(self, script, *arguments):
        return self.driver.execute_script(script, *arguments)

    def invoke(self, name, args=None, samples=None):
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "window.__orlavoTest.invoke(arguments[0], arguments[1], arguments[2])"
            ".then(done, (failure) => done({kind: 'exception', value: String(failure)}));",
            name, {} if args is None else args, samples or [])

    def start(self, call_id, name, args=None, samples=None):
        self.run("window.__orlavoTest.start(arguments[0], arguments[1], arguments[2], arguments[3])",
                 call_id, name, {} if args is None else args, samples or [])

    def result(self, call_id, timeout=120):
        return wait_until(lambda: self.run("return window.__orlavoTest.results[arguments[0]]", call_id), timeout,
                          f"the answer of {call_id}")

    def pending(self, call_id):
        return self.run("return window.__orlavoTest.results[arguments[0]] === null", call_id)

    def events(self):
        return self.run("return window.__orlavoTest.events")

    def clear_events(self):
        self.run("window.__orlavoTest.events = []")

    def fetch(self, address):
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "fetch(arguments[0]).then(async (response) => done({status: response.status, url: response.url,"
            " type: response.headers.get('Content-Type'), text: await response.text()}),"
            " (failure) => done({status: 0, text: String(failure)}));", address)

    def quit(self):
        try:
            self.driver.quit()
        finally:
            self.driver_process.terminate()
            self.driver_process.wait(timeout=30)


def report_sanitizer_findings(output):
    """The program's standard error goes to the driver's output, which goes
    away with the workspace: a sanitizer's report is shown before it does."""
    lines = output.read_text(errors="replace").splitlines()
    start = next((index for index, line in enumerate(lines)
                  if "Sanitizer" in line or "runtime error:" in line), None)
    if start is not None:
        print("\n".join(lines[max(0, start - 5):start + 120]), file=sys.stderr)


class Session:
    """One running window for the tests of a script: a private home with the
    script's fixtures in its `files` folder, a private X server, and the
    program under WebKitWebDriver, whose output is kept in the workspace.
    `environment` adds to (or, with None, removes from) the program's
    environment. A `workspace` given is used as it is (a second run of the
    program in the same home) and kept by close()."""

    def __init__(self, program, helper, write_fixtures, environment=None, workspace=None):
        self.keeps_workspace = workspace is not None
        self.workspace = workspace or Workspace()
        self.x_server = XServer()
        self.environment = self.workspace.environment(self.x_server.display)
        for name, value in (environment or {}).items():
            if value is None:
                self.environment.pop(name, None)
            else:
                self.environment[name] = value
        self.desktop = Desktop(self.environment, helper)
        if not self.keeps_workspace:
            write_fixtures(self.workspace.files)
        # Each run in a kept workspace has an output of its own.
        run = f"-{time.monotonic_ns()}" if self.keeps_workspace else ""
        self.output_file = self.workspace.root / f"driver-output{run}.txt"
        self.output_checked = 0
        self.driver_output = self.output_file.open("wb")
        self.page = DriverSession(program, self.environment, self.driver_output)
        self.main_window = self.desktop.main_window()

    def new_toolkit_complaints(self):
        """The toolkit's warnings and criticals among the whole lines the
        program has written since the last call."""
        output = self.output_file.read_bytes()
        end = output.rfind(b"\n", self.output_checked) + 1
        if end == 0:
            return []
        fresh = output[self.output_checked:end].decode(errors="replace")
        self.output_checked = end
        return toolkit_complaints(fresh)

    def close(self):
        """Ends the program; fails when the toolkit complained after the last
        check."""
        late = []
        try:
            self.page.quit()
        finally:
            self.driver_output.close()
            report_sanitizer_findings(self.output_file)
            late = self.new_toolkit_complaints()
            self.x_server.stop()
            if not self.keeps_workspace:
                self.workspace.remove()
        if late:
            raise AssertionError("GTK or GLib complained:\n" + "\n".join(late))

    def file(self, name):
        return str(self.workspace.files / name)

    def drop(self, paths):
        """Drags `paths` from the helper onto the lower middle of the window;
        answers the events the page received, once the drop is among them."""
        self.page.clear_events()
        x, y, width, height = self.desktop.geometry(self.main_window)
        self.desktop.drag_files(paths, (1000, 100), (x + width // 2, y + height - 300))
        wait_until(lambda: any(event["name"] == "drag-drop" for event in self.page.events()), 30, "the drop")
        return self.page.events()


class SessionTestCase(unittest.TestCase):
    """A test of a script whose tests share one `Session`, set by the script
    before they run (a class may set one of its own). A test fails when GTK or
    GLib complained in the program's output while it ran."""

    session = None

    @property
    def page(self):
        return self.session.page

    @property
    def desktop(self):
        return self.session.desktop

    def tearDown(self):
        complaints = self.session.new_toolkit_complaints()
        self.assertEqual(complaints, [], "GTK or GLib complained during the test")


def run_tests(module, default_suite, names):
    """Runs `default_suite`, or the tests of `module` named in `names` when
    there are any, prints a summary and exits with the outcome."""
    loader = unittest.defaultTestLoader
    suite = loader.loadTestsFromNames(names, module) if names else default_suite
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    failed = len(result.failures) + len(result.errors)
    print(f"{result.testsRun - failed - len(result.skipped)} passed, {failed} failed, {len(result.skipped)} skipped")
    sys.exit(0 if result.wasSuccessful() else 1)
