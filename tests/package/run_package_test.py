"""The Debian package, built from this build tree by CPack and installed on
this machine as a user would install it:

  - lintian finds no error and no warning that is not overridden with a reason;
    desktop-file-validate, appstreamcli and man accept the launcher, the
    metadata and the man pages;
  - `apt-get install ./orlavo_*.deb`, then the installed /usr/bin/orlavo FILE
    under a private X server and session bus shows FILE loaded (read through
    the accessibility tree, as a screen reader reads the window); a second
    `orlavo OTHER` switches the running window to OTHER and ends at once;
    `gio launch` of the installed launcher with a file does the same;
    `orlavo-batch --version` answers from /usr/bin;
  - `apt-get remove` and `purge` leave no file of the package behind.

The package is removed at the end whatever happened. A lock file keeps two
runs on one machine apart. Needs root (exit 77, skipped, otherwise).

    run_package_test.py --build build/ci --version 1.0.0 --output DIR --helper orlavo-window-test-helper
"""

import argparse
import fcntl
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "window"))
from window_session import Desktop, Workspace, XServer, wait_until  # noqa: E402

PACKAGE = "orlavo"
APP_ID = "app.orlavo.desktop"
LOCK_FILE = "/var/lock/orlavo-package-test.lock"
# Folders a package of ours may put files in; their listings before the install
# and after the removal must be the same (caches that dpkg triggers rebuild
# are the system's, not ours).
WATCHED = ["/usr/bin", "/usr/lib", "/usr/share/applications", "/usr/share/icons/hicolor", "/usr/share/metainfo",
           "/usr/share/man/man1", "/usr/share/doc", "/usr/share/lintian/overrides", "/usr/share/orlavo"]
TRIGGER_CACHES = re.compile(r"(mimeinfo\.cache|icon-theme\.cache|\.cache)$")

OPTIONS = None


def run(command, timeout=600, check=True, **keywords):
    done = subprocess.run(command, capture_output=True, text=True, timeout=timeout, **keywords)
    if check and done.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, command))} ended with {done.returncode}:\n"
                             f"{done.stdout}\n{done.stderr}")
    return done


def apt_get(*arguments):
    return run(["apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=600", *arguments],
               env={**os.environ, "DEBIAN_FRONTEND": "noninteractive"}, timeout=900)


def installed(package=PACKAGE):
    done = run(["dpkg-query", "-W", "-f=${Status}", package], check=False)
    return done.returncode == 0 and "installed" in done.stdout.split()[-1:]


def known_to_dpkg(package=PACKAGE):
    done = run(["dpkg-query", "-W", "-f=${Status}", package], check=False)
    return done.returncode == 0 and "not-installed" not in done.stdout


def listing():
    files = set()
    for top in WATCHED:
        for folder, _, names in os.walk(top):
            for name in names:
                path = os.path.join(folder, name)
                if not TRIGGER_CACHES.search(path):
                    files.add(path)
    return files


# --- reading the window as assistive technology does --------------------------

ACCESSIBILITY_READER = r"""
import sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi

def texts(node, depth=0, found=None):
    found = [] if found is None else found
    if depth > 60:
        return found
    try:
        if "Text" in node.get_interfaces():
            value = Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))
        else:
            value = node.get_name()
        if value and value.strip():
            found.append(value.strip())
        # An error line is an alert; WebKit shows it to the bus as a
        # notification whose text it does not hand out.
        if node.get_role_name() in ("notification", "alert"):
            found.append("[" + node.get_role_name() + "]")
        for index in range(node.get_child_count()):
            child = node.get_child_at_index(index)
            if child is not None:
                texts(child, depth + 1, found)
    except Exception:
        pass
    return found

desktop = Atspi.get_desktop(0)
for index in range(desktop.get_child_count()):
    application = desktop.get_child_at_index(index)
    if application is None:
        continue
    for line in texts(application):
        print(line.replace("\n", " "))
"""


class InstalledWindow:
    """The installed program on a private X server and session bus (with the
    accessibility bus that the desktop would run)."""

    def __init__(self, output):
        self.output = output
        self.workspace = Workspace()
        self.x_server = XServer()
        environment = self.workspace.environment(self.x_server.display)
        environment.pop("NO_AT_BRIDGE", None)
        environment.pop("DBUS_SESSION_BUS_ADDRESS", None)
        environment["GTK_A11Y"] = "atspi"
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=environment)
        environment["DBUS_SESSION_BUS_ADDRESS"] = self.bus.stdout.readline().strip()
        self.environment = environment
        self.desktop = Desktop(environment, OPTIONS.helper)
        self.processes = []

    def start(self, *command):
        with open(self.output / f"{len(self.processes)}-{Path(command[0]).name}.txt", "w") as log:
            process = subprocess.Popen(list(command), env=self.environment, stdout=log, stderr=subprocess.STDOUT,
                                       cwd=self.workspace.files)
        self.processes.append(process)
        return process

    def visible_text(self):
        done = subprocess.run(["/usr/bin/python3", "-c", ACCESSIBILITY_READER], env=self.environment,
                              capture_output=True, text=True, timeout=60)
        return done.stdout.splitlines()

    def wait_for_loaded(self, path, width, height, timeout=90):
        """The page shows `path` in its path line, the source's size in its
        details and both panels."""
        expected = [str(path), f"SOURCE IMAGE WIDTH (PX): {width}", f"SOURCE IMAGE HEIGHT (PX): {height}",
                    "Choose Finish Size in Inches", "Choose Finish Size in Pixels"]

        def shown():
            lines = self.visible_text()
            return lines if all(line in lines for line in expected) else None
        try:
            return wait_until(shown, timeout, f"the window to show {path} loaded", interval=0.5)
        except AssertionError:
            (self.output / "last-visible-text.txt").write_text("\n".join(self.visible_text()))
            self.screenshot("timed-out")
            raise

    def screenshot(self, name):
        subprocess.run(["import", "-window", "root", str(self.output / f"{name}.png")], env=self.environment,
                       capture_output=True, timeout=60)

    def close(self):
        for process in self.processes:
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    process.kill()
        self.bus.terminate()
        self.bus.wait(timeout=20)
        self.bus.stdout.close()
        self.x_server.stop()
        self.workspace.remove()


class PackageTest(unittest.TestCase):
    deb = None

    @classmethod
    def setUpClass(cls):
        cls.output = Path(OPTIONS.output)
        shutil.rmtree(cls.output, ignore_errors=True)
        cls.output.mkdir(parents=True)
        cls.work = Path(tempfile.mkdtemp(prefix="orlavo-package-test-"))
        run(["cpack", "-G", "DEB", "--config", str(Path(OPTIONS.build) / "CPackConfig.cmake"), "-B",
             str(cls.work)], timeout=900)
        debs = sorted(cls.work.glob("orlavo_*.deb"))
        assert len(debs) == 1, f"cpack made {debs}"
        cls.deb = debs[0]
        cls.contents = cls.work / "contents"
        run(["dpkg-deb", "-x", str(cls.deb), str(cls.contents)])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_1_lintian_and_the_validators_accept_the_package(self):
        # Errors and warnings fail; informational tags are shown but pass.
        done = run(["lintian", "--fail-on", "error,warning", "--display-info", "--show-overrides", str(self.deb)],
                   check=False, timeout=900)
        (self.output / "lintian.txt").write_text(done.stdout + done.stderr)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        for line in done.stdout.splitlines():
            if line.startswith("N: ") or line.startswith("O: "):
                continue
            self.assertFalse(re.match(r"^[EW]: ", line), line)

        share = self.contents / "usr/share"
        # Debian 12's validator reads the 1.4 format: the one 1.5 key the launcher has
        # (SingleMainWindow, which lintian knows) is its only complaint allowed.
        launcher = share / "applications" / f"{APP_ID}.desktop"
        self.assertIn("SingleMainWindow=true\n", launcher.read_text())
        validated = run(["desktop-file-validate", "--no-hints", str(launcher)], check=False)
        complaints = [line for line in (validated.stdout + validated.stderr).splitlines()
                      if line.strip() and 'key "SingleMainWindow"' not in line]
        self.assertEqual(complaints, [])
        mime = share / "mime/packages" / f"{APP_ID}.xml"
        run(["xmllint", "--noout", str(mime)])
        for kind in ("image/x-qoi", "image/vnd.radiance", "image/x-portable-arbitrarymap", "image/x-farbfeld"):
            self.assertIn(f'type="{kind}"', mime.read_text())
            self.assertIn(kind + ";", launcher.read_text())
        run(["appstreamcli", "validate", "--no-net", "--pedantic", str(share / "metainfo" / f"{APP_ID}.metainfo.xml")])
        for program in ("orlavo", "orlavo-batch"):
            page = share / "man/man1" / f"{program}.1.gz"
            done = run(["man", "--warnings", "-E", "UTF-8", "-l", str(page)], env={**os.environ, "MANWIDTH": "80"})
            self.assertEqual(done.stderr, "", f"man -l {page}")
            self.assertIn(program, done.stdout)
            # Every option --help names is in the page.
            options = set(re.findall(r"(?<![\w-])--[a-z][a-z-]+", run([str(self.contents / "usr/bin" / program),
                                                                       "--help"]).stdout))
            self.assertTrue(options)
            rendered = done.stdout.replace("\u2010", "-").replace("\u2212", "-")
            for option in options:
                self.assertIn(option, rendered, f"{program}(1) lacks {option}")
        for size in (16, 24, 32, 48, 64, 128, 256):
            icon = share / f"icons/hicolor/{size}x{size}/apps/{APP_ID}.png"
            self.assertEqual(run(["identify", "-format", "%w %h", str(icon)]).stdout, f"{size} {size}")
        self.assertTrue((share / f"icons/hicolor/scalable/apps/{APP_ID}.svg").is_file())
        screenshot = share / "orlavo/screenshot.png"
        self.assertRegex(run(["identify", "-format", "%m %w", str(screenshot)]).stdout, r"^PNG \d+$")

    def test_2_installed_the_program_opens_files_and_is_removed_without_a_trace(self):
        before = listing()
        try:
            apt_get("install", str(self.deb))
            self.assertTrue(installed())
            owned = [line for line in run(["dpkg", "-L", PACKAGE]).stdout.splitlines() if os.path.isfile(line)]
            self.assertIn("/usr/bin/orlavo", owned)
            self.assertIn("/usr/bin/orlavo-batch", owned)
            multiarch = run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"]).stdout.strip()
            self.assertIn(f"/usr/lib/{multiarch}/orlavo/liborlavo-web-extension.so", owned)
            depends = run(["dpkg-query", "-W", "-f=${Depends}", PACKAGE]).stdout
            for library in ("libgtk-3-0", "libwebkit2gtk-4.1-0", "libc6"):
                self.assertIn(library, depends)

            batch = run(["/usr/bin/orlavo-batch", "--version"])
            self.assertEqual(batch.stdout.strip(), f"orlavo-batch {OPTIONS.version}")
            window_version = run(["/usr/bin/orlavo", "--version"], env={k: v for k, v in os.environ.items()
                                                                       if k not in ("DISPLAY", "WAYLAND_DISPLAY")})
            self.assertEqual(window_version.stdout.strip(), f"orlavo {OPTIONS.version}")

            self.run_the_installed_window()
        finally:
            removal_failure = None
            if known_to_dpkg():
                try:
                    apt_get("remove", PACKAGE)
                    left_after_remove = listing() - before
                    if known_to_dpkg():  # with nothing to keep, remove has forgotten it already
                        apt_get("purge", PACKAGE)
                except AssertionError as failure:
                    removal_failure = failure
                    run(["dpkg", "--purge", PACKAGE], check=False)
                    left_after_remove = set()
        self.assertIsNone(removal_failure)
        self.assertFalse(known_to_dpkg(), "dpkg still knows the package after purge")
        self.assertEqual(sorted(left_after_remove), [], "files left by apt-get remove")
        self.assertEqual(sorted(listing() - before), [], "files left by apt-get purge")

    def run_the_installed_window(self):
        window = InstalledWindow(self.output)
        try:
            first = window.workspace.files / "first photo.png"
            other = window.workspace.files / "другой.jpg"
            third = window.workspace.files / "third.tif"
            run(["convert", "-size", "640x480", "gradient:red-blue", str(first)])
            run(["convert", "-size", "300x500", "plasma:fractal", "-seed", "4", str(other)])
            run(["convert", "-size", "1200x800", "xc:green", str(third)])

            # Relative to the working folder, as typed in a terminal.
            primary = window.start("/usr/bin/orlavo", first.name)
            window.wait_for_loaded(first, 640, 480)
            window.screenshot("1-first")
            self.assertIsNone(primary.poll(), "the first orlavo ended")
            # The title names the picture shown.
            windows = wait_until(lambda: window.desktop.visible_windows(f"^{re.escape(first.name)} — Orlavo$"), 30,
                                 "the title naming the first photo")
            self.assertEqual(len(windows), 1)

            second = window.start("/usr/bin/orlavo", str(other))
            self.assertEqual(second.wait(timeout=60), 0)
            window.wait_for_loaded(other, 300, 500)
            window.screenshot("2-other")
            self.assertEqual(window.desktop.visible_windows("^(.* — )?Orlavo$"), windows, "a second window opened")

            launched = window.start("gio", "launch", f"/usr/share/applications/{APP_ID}.desktop", str(third))
            self.assertEqual(launched.wait(timeout=60), 0)
            window.wait_for_loaded(third, 1200, 800)
            window.screenshot("3-launched")
            self.assertEqual(window.desktop.visible_windows("^(.* — )?Orlavo$"), windows, "a second window opened")

            # A file the engine cannot read says so as a drop of it would: its
            # name and why where the picture shows; the picture before stays.
            broken = window.workspace.files / "broken.png"
            broken.write_bytes(b"\x89PNG\r\n\x1a\n" + b"\0" * 40)
            self.assertEqual(window.start("/usr/bin/orlavo", str(broken)).wait(timeout=60), 0)

            def refused():
                lines = window.visible_text()
                return (str(third) in lines and "SOURCE IMAGE WIDTH (PX): 1200" in lines
                        and any(line.startswith("broken.png could not be opened: ") for line in lines)
                        and not any("NaN" in line for line in lines))
            wait_until(refused, 60, "the error of the broken file beside the picture before", interval=0.5)
            window.screenshot("4-broken")

            # A file:// address, as some launchers pass, opens the file it names.
            addressed = window.workspace.files / "by address #1.png"
            run(["convert", "-size", "320x200", "xc:orange", str(addressed)])
            self.assertEqual(window.start("/usr/bin/orlavo", addressed.as_uri()).wait(timeout=60), 0)
            window.wait_for_loaded(addressed, 320, 200)
            # Other addresses, and two files at once, are refused with one line, and nothing opens.
            for arguments, words in (([f"https://example.org/{first.name}"], "only file:// addresses"),
                                     ([str(first), str(other)], "one file at a time, 2 were given")):
                refusal = subprocess.run(["/usr/bin/orlavo", *arguments], env=window.environment,
                                         capture_output=True, text=True, timeout=60)
                said = refusal.stdout + refusal.stderr
                self.assertEqual(refusal.returncode, 2, said)
                self.assertIn(words, said)
                self.assertEqual(said.count("\n"), 1, said)
            window.wait_for_loaded(addressed, 320, 200)

            # Closing the window ends the first process, and with it the instance.
            window.desktop.ask_to_close(windows[0])
            self.assertEqual(primary.wait(timeout=60), 0)
        finally:
            window.close()


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--helper", required=True, help="orlavo-window-test-helper, to close the window")
    OPTIONS, rest = parser.parse_known_args()
    if os.geteuid() != 0:
        print("The package test installs a package: it runs as root only. Skipped.")
        sys.exit(77)
    with open(LOCK_FILE, "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if known_to_dpkg():
            print(f"{PACKAGE} is installed on this machine; the test purges it first.")
            apt_get("purge", PACKAGE)
        program = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2)
    sys.exit(0 if program.result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
