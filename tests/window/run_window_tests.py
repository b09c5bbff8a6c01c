#!/usr/bin/python3
"""The window tests: the real program in a private Xvfb, driven through
WebKitWebDriver (the page's transport), xdotool (native dialogs, menu, file
drops) and a recording default handler (the opener).

    run_window_tests.py --program bin/orlavo-automation --shipped-program bin/orlavo
                        --helper orlavo-window-test-helper --version 1.0.0
"""

import argparse
import json
import os
import subprocess
import sys
import time
import unittest
from pathlib import Path

import numpy
from PIL import Image

sys.path.insert(0, str(Path(__file__).resolve().parent))
from window_session import (Desktop, PAGE_ORIGIN, WEB_PAGE, Session, SessionTestCase, Workspace,  # noqa: E402
                            XServer, run_tests, toolkit_complaints, wait_until)

OPTIONS = None
SESSION = None  # shared by the tests of the running window

LARGE_WIDTH, LARGE_HEIGHT = 6000, 4000


def large_pixel(x, y):
    return [x % 256, y % 256, (7 * x + 3 * y) % 256, 255]


def write_fixtures(folder):
    """A small photo-like PNG, the 6000×4000 source of the 96 MB preview, a
    TIFF that the opener previews and a GIF (read, never written) that it
    refuses."""
    ys, xs = numpy.mgrid[0:200, 0:300]
    small = numpy.stack([xs % 256, ys % 256, (xs + ys) % 256], axis=-1).astype(numpy.uint8)
    Image.fromarray(small, "RGB").save(folder / "small.png")
    Image.fromarray(small, "RGB").save(folder / "small.tiff")
    Image.fromarray(small, "RGB").save(folder / "small.gif")
    ys, xs = numpy.mgrid[0:LARGE_HEIGHT, 0:LARGE_WIDTH]
    large = numpy.stack([xs % 256, ys % 256, (7 * xs + 3 * ys) % 256], axis=-1).astype(numpy.uint8)
    Image.fromarray(large, "RGB").save(folder / "large.png", compress_level=1)
    spaced = folder / "folder with spaces" / "naïve ünïcode"
    spaced.mkdir(parents=True)
    Image.fromarray(small, "RGB").save(spaced / "dropped one.png")
    Image.fromarray(small, "RGB").save(spaced / "dropped two.jpg")


def setUpModule():
    global SESSION
    SESSION = SessionTestCase.session = Session(OPTIONS.program, OPTIONS.helper, write_fixtures)


def tearDownModule():
    if SESSION:
        SESSION.close()


class WindowTestCase(SessionTestCase):
    def assertAnswer(self, answer, kind, value=None):
        self.assertEqual(answer["status"], 200, answer)
        self.assertEqual(answer["kind"], kind, answer)
        self.assertEqual(answer["type"], "application/octet-stream" if kind == "bytes" else "application/json",
                         answer)
        if value is not None:
            self.assertEqual(answer["value"], value)

    def known_windows(self):
        return set(self.desktop.visible_windows())


class TheWindow(WindowTestCase):
    def test_page_area_is_675_and_stays_between_640x480_and_920x920(self):
        self.assertEqual(self.page.run("return [innerWidth, innerHeight]"), [675, 675])
        window = SESSION.main_window
        _, _, width, height = self.desktop.geometry(window)
        menu_height = height - 675
        self.assertEqual(width, 675)
        self.assertGreaterEqual(menu_height, 0)
        try:
            self.desktop.xdotool("windowsize", window, 2000, 2000)
            wait_until(lambda: self.page.run("return innerWidth") != 675, 10, "the resize")
            self.assertEqual(self.page.run("return [innerWidth, innerHeight]"), [920, 920])
            self.desktop.xdotool("windowsize", window, 300, 300)
            time.sleep(1)
            self.assertEqual(self.page.run("return [innerWidth, innerHeight]"), [640, 480])
        finally:
            self.desktop.xdotool("windowsize", window, 675, 675 + menu_height)

    def test_title_and_icon(self):
        window = SESSION.main_window
        properties = subprocess.run(["xprop", "-id", str(window), "_NET_WM_ICON", "WM_NAME"],
                                    env=SESSION.environment, capture_output=True, text=True)
        if properties.returncode != 0:
            self.skipTest("xprop is not installed")
        self.assertIn('WM_NAME(STRING) = "Orlavo"', properties.stdout.replace("UTF8_STRING", "STRING"))
        self.assertIn("Icon (32 x 32)", properties.stdout)


class Assets(WindowTestCase):
    def test_every_address_of_the_origin_is_answered(self):
        document = self.page.fetch(PAGE_ORIGIN + "/index.html")
        self.assertEqual((document["status"], document["type"]), (200, "text/html"))
        self.assertIn('<div id="app">', document["text"])
        cases = [
            ("/", document["text"], "text/html"),
            ("", document["text"], "text/html"),
            ("/no/such/page", document["text"], "text/html"),
            ("/documentation", self.page.fetch(PAGE_ORIGIN + "/documentation.html")["text"], "text/html"),
        ]
        for path, body, content_type in cases:
            with self.subTest(path=path):
                answer = self.page.fetch(PAGE_ORIGIN + path)
                self.assertEqual((answer["status"], answer["type"]), (200, content_type))
                self.assertEqual(answer["text"], body)

    def test_the_user_guide_names_the_programs_version(self):
        guide = self.page.fetch(PAGE_ORIGIN + "/documentation.html")
        self.assertEqual(guide["status"], 200)
        self.assertIn(f'This guide describes Orlavo <span id="version">{OPTIONS.version}</span>.', guide["text"])

    def test_the_script_and_style_sheet_carry_their_types(self):
        script, style = self.page.run(
            "return [document.querySelector('script[src]').src,"
            " document.querySelector('link[rel=stylesheet]').href]")
        for address, content_type in ((script, "text/javascript"), (style, "text/css")):
            with self.subTest(address=address):
                answer = self.page.fetch(address)
                self.assertEqual((answer["status"], answer["type"]), (200, content_type))
                self.assertGreater(len(answer["text"]), 0)
        self.assertTrue(self.page.run("return document.styleSheets.length > 0"))


class Commands(WindowTestCase):
    def test_inspection_commands(self):
        path = SESSION.file("small.png")
        details = self.page.invoke("get_image_dimensions", {"path": path})
        self.assertAnswer(details, "json",
                          {"original_width": 300, "original_height": 200, "width": 300, "height": 200})
        preview = self.page.invoke("load_image_preview_bytes", {"path": path}, samples=[0, (10 * 300 + 20) * 4])
        self.assertAnswer(preview, "bytes")
        self.assertTrue(preview["isArrayBuffer"])
        self.assertEqual(preview["length"], 300 * 200 * 4)
        self.assertEqual(preview["samples"], [[0, 0, 0, 255], [20, 10, 30, 255]])

        arguments = {"path": path, "printWidthInches": 3, "printHeightInches": 2, "bleedSizeInches": 0.25}
        with_bleed = self.page.invoke("load_image_with_bleed_image_details", arguments)
        self.assertAnswer(with_bleed, "json")
        width, height = with_bleed["value"]["width"], with_bleed["value"]["height"]
        self.assertGreater(width, 300)
        pixels = self.page.invoke("load_image_with_bleed_bytes", arguments)
        self.assertAnswer(pixels, "shared" if width * height * 3 > 1 << 20 else "bytes")
        self.assertEqual(pixels["length"], width * height * 3)

    def test_failures_and_refusals(self):
        missing = self.page.invoke("get_image_dimensions", {"path": SESSION.file("missing.png")})
        self.assertAnswer(missing, "error")
        self.assertEqual(missing["value"]["kind"], "io")
        self.assertAnswer(self.page.invoke("no_such_command"), "rejected", "Command no_such_command not found")
        refused = self.page.invoke("get_image_dimensions", {"path": 7})
        self.assertAnswer(refused, "rejected")
        self.assertIn("path", refused["value"])

    def test_the_96_mb_preview_arrives_as_one_array_buffer(self):
        points = [(0, 0), (5999, 0), (0, 3999), (5999, 3999), (1234, 2345), (4321, 17)]
        samples = [(y * LARGE_WIDTH + x) * 4 for x, y in points]
        preview = self.page.invoke("load_image_preview_bytes", {"path": SESSION.file("large.png")}, samples)
        self.assertAnswer(preview, "shared")
        self.assertTrue(preview["isArrayBuffer"])
        self.assertEqual(preview["announced"], 96_000_000)
        self.assertEqual(preview["length"], 96_000_000)
        self.assertEqual(preview["samples"], [large_pixel(x, y) for x, y in points])
        # A payload of bytes travels too, and is refused by a command that takes JSON.
        payload = self.page.invoke("get_image_dimensions", {"__payloadBytes": [1, 2, 3]})
        self.assertAnswer(payload, "rejected")


class Facilities(WindowTestCase):
    def test_only_granted_facilities_run(self):
        self.assertAnswer(self.page.invoke("plugin:window|set_title", {"title": "x"}), "rejected",
                          "Command plugin:window|set_title not allowed by ACL")
        self.assertAnswer(self.page.invoke("plugin:fs|read_file", {"path": "/etc/hostname"}), "rejected",
                          "Command plugin:fs|read_file not allowed by ACL")
        self.assertAnswer(self.page.invoke("plugin:event|listen", {"event": "drag-drop"}), "json", None)
        self.assertAnswer(self.page.invoke("plugin:event|unlisten", {"event": "drag-drop"}), "json", None)

    def test_events_the_page_emits_come_back_to_it(self):
        self.page.clear_events()
        self.assertAnswer(self.page.invoke("plugin:event|emit", {"event": "ping", "payload": {"n": 1}}), "json", None)
        self.assertAnswer(self.page.invoke("plugin:event|emit_to", {"target": "main", "event": "to-main"}), "json",
                          None)
        wait_until(lambda: len(self.page.events()) == 2, 10, "the emitted events")
        self.assertEqual(self.page.events(), [{"name": "ping", "payload": {"n": 1}},
                                              {"name": "to-main", "payload": None}])

    def test_a_page_record_reaches_the_log_file(self):
        message = f"window test record {time.time()}"
        self.assertAnswer(self.page.invoke("plugin:log|log", {"level": 4, "message": message,
                                                               "location": "window-test"}), "json", None)
        self.assertAnswer(self.page.invoke("plugin:log|log", {"level": 6, "message": "never"}), "rejected")
        log = SESSION.workspace.log_file.read_text()
        lines = [line for line in log.splitlines() if message in line]
        self.assertEqual(len(lines), 1, log[-2000:])
        self.assertRegex(lines[0], r"^\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[webview:window-test\]\[WARN\] ")
        self.assertNotIn("never", log)


class ForeignDocuments(WindowTestCase):
    """Code the window may come to run that is not the program's own page: a
    worker started from a data: address (an opaque origin, whose calls carry
    "Origin: null"), a sandboxed frame and a data: frame. Their calls must
    reach neither the commands nor the facilities."""

    FOREIGN_CALL = r"""
        const [kind, origin, name, body, done] = arguments;
        const call = `fetch(${JSON.stringify(origin)} + '/__invoke/' + encodeURIComponent(${JSON.stringify(name)}),
              {method: 'POST', headers: {'Content-Type': 'text/plain'}, body: ${JSON.stringify(body)}})
            .then(async (r) => reply({status: r.status, kind: r.headers.get('X-Orlavo-Answer'), text: await r.text()}),
                  (e) => reply({status: 0, text: String(e)}));`;
        let finish = (answer) => done(answer);
        const timer = setTimeout(() => finish({status: -1, text: 'no answer'}), 5000);
        if (kind === 'worker') {
          const worker = new Worker('data:text/javascript,' +
                                    encodeURIComponent('const reply = (m) => postMessage(m);' + call));
          finish = (answer) => { clearTimeout(timer); worker.terminate(); done(answer); };
          worker.onmessage = (event) => finish(event.data);
          worker.onerror = (event) => finish({status: -2, text: String(event.message)});
          return;
        }
        const html = "<script>const reply = (m) => parent.postMessage(m, '*');" + call + '</scr' + 'ipt>';
        const frame = document.createElement('iframe');
        if (kind === 'sandboxed') {
          frame.sandbox = 'allow-scripts';
          frame.srcdoc = html;
        } else {
          frame.src = 'data:text/html,' + encodeURIComponent(html);
        }
        finish = (answer) => { clearTimeout(timer); frame.remove(); done(answer); };
        window.addEventListener('message', function listener(event) {
          if (event.source !== frame.contentWindow) return;
          window.removeEventListener('message', listener);
          finish(event.data);
        });
        document.body.append(frame);
    """

    def foreign_call(self, kind, name, arguments):
        return self.page.driver.execute_async_script(self.FOREIGN_CALL, kind, PAGE_ORIGIN, name,
                                                     json.dumps(arguments))

    def test_code_that_is_not_the_page_gets_nothing(self):
        marker = f"foreign record {time.time()}"
        answers = {}
        for kind in ("worker", "sandboxed", "data"):
            with self.subTest(kind=kind):
                before = len(SESSION.workspace.opened_lines())
                calls = {
                    "log": self.foreign_call(kind, "plugin:log|log", {"level": 5, "message": marker}),
                    "command": self.foreign_call(kind, "get_image_dimensions", {"path": SESSION.file("small.png")}),
                    "opener": self.foreign_call(kind, "plugin:opener|open_path", {"path": SESSION.file("small.png")}),
                }
                answers[kind] = calls
                for what, answer in calls.items():
                    # Either nothing came back, or the refusal did.
                    self.assertNotIn(answer.get("kind"), ("json", "error", "bytes", "shared"), (what, answer))
                    if answer.get("kind") is not None:
                        self.assertEqual(answer["kind"], "rejected", (what, answer))
                        self.assertIn("not allowed by ACL", answer["text"])
                time.sleep(1)
                self.assertEqual(len(SESSION.workspace.opened_lines()), before)
        self.assertNotIn(marker, SESSION.workspace.log_file.read_text())
        # The page itself still reaches both.
        self.assertAnswer(self.page.invoke("plugin:log|log", {"level": 3, "message": marker + " from the page"}),
                          "json", None)
        self.assertIn(marker + " from the page", SESSION.workspace.log_file.read_text())
        self.assertEqual(self.page.run("return location.origin"), PAGE_ORIGIN)


class MessageDialogs(WindowTestCase):
    def answer_dialog(self, call_id, operation, arguments, key, title=None):
        known = self.known_windows()
        self.page.start(call_id, operation, arguments)
        dialog = self.desktop.new_window(known)
        if title is not None:
            self.assertEqual(self.desktop.xdotool("getwindowname", dialog).strip(), title)
        # The page keeps running while the dialog is up.
        self.assertTrue(self.page.pending(call_id))
        self.assertEqual(self.page.run("return 6 * 7"), 42)
        self.desktop.type_into(dialog, ("key", key))
        self.desktop.gone(dialog)
        return self.page.result(call_id)

    def test_message_ask_and_confirm(self):
        message = self.answer_dialog("message", "plugin:dialog|message",
                                     {"message": "Orlavo Version 1.0.0", "title": "Orlavo Version"}, "Return",
                                     title="Orlavo Version")
        self.assertAnswer(message, "json", None)
        self.assertAnswer(self.answer_dialog("ask-yes", "plugin:dialog|ask", {"message": "Go on?"}, "Return"),
                          "json", True)
        self.assertAnswer(self.answer_dialog("confirm-no", "plugin:dialog|confirm", {"message": "Sure?"}, "Escape"),
                          "json", False)

    def test_the_page_script_makes_confirm_native(self):
        known = self.known_windows()
        self.page.run("window.__confirmed = 'waiting'; window.confirm('Really?').then((v) => { window.__confirmed = v; })")
        dialog = self.desktop.new_window(known)
        self.desktop.type_into(dialog, ("key", "Return"))
        self.desktop.gone(dialog)
        self.assertIs(wait_until(lambda: self.page.run("return window.__confirmed") is True or None, 10,
                                 "the confirm answer"), True)


class ApplicationMenu(WindowTestCase):
    def test_a_chosen_item_is_reported_to_the_page(self):
        description = {"items": [{"id": "test-menu", "text": "Test", "items": [
            {"id": "first", "text": "First"}, {"id": "second", "text": "Second"}]}]}
        made = self.page.invoke("plugin:menu|new", description)
        self.assertAnswer(made, "json")
        self.assertAnswer(self.page.invoke("plugin:menu|set_as_app_menu", {"rid": made["value"]["rid"]}), "json",
                          None)
        time.sleep(1)
        self.assertEqual(self.page.run("return [innerWidth, innerHeight]"), [675, 675])
        x, y, _, height = self.desktop.geometry(SESSION.main_window)
        self.assertGreater(height, 675, "the menu bar sits above the page area")
        self.page.clear_events()
        known = self.known_windows()
        self.desktop.xdotool("mousemove", "--sync", x + 20, y + (height - 675) // 2)
        self.desktop.xdotool("click", 1)
        popup = self.desktop.new_window(known)
        _, _, _, popup_height = self.desktop.geometry(popup)
        self.desktop.xdotool("key", "Down", "Down", "Return")
        wait_until(lambda: self.page.events(), 10, "the menu event")
        self.assertEqual(self.page.events(), [{"name": "menu", "payload": {"id": "second"}}])
        self.assertGreater(popup_height, 0)


class Opener(WindowTestCase):
    def test_saved_images_and_the_web_page_are_opened(self):
        saved = [SESSION.file("small.png"), SESSION.file("small.tiff")]
        before = len(SESSION.workspace.opened_lines())
        for path in saved:
            self.assertAnswer(self.page.invoke("plugin:opener|open_path", {"path": path}), "json", None)
        self.assertAnswer(self.page.invoke("plugin:opener|open_url", {"url": WEB_PAGE + "#usage"}), "json", None)
        wait_until(lambda: len(SESSION.workspace.opened_lines()) >= before + 3, 30, "the default handler")
        self.assertCountEqual(SESSION.workspace.opened_lines()[before:], [*saved, WEB_PAGE + "#usage"])

    def test_everything_else_is_refused(self):
        before = SESSION.workspace.opened_lines()
        for operation, argument in [("open_path", {"path": SESSION.file("small.gif")}),
                                    ("open_url", {"url": "https://example.com/"}),
                                    ("open_url", {"url": WEB_PAGE.replace("https:", "http:")}),
                                    ("open_url", {"url": WEB_PAGE + "#elsewhere"})]:
            with self.subTest(argument=argument):
                refused = self.page.invoke("plugin:opener|" + operation, argument)
                self.assertAnswer(refused, "error")
        time.sleep(2)
        self.assertEqual(SESSION.workspace.opened_lines(), before)

    def test_links_to_other_origins_go_to_the_opener(self):
        self.page.run("""
            for (const [id, href] of [['allowed', arguments[0]], ['outside', 'https://example.com/']]) {
              const link = document.createElement('a');
              link.id = id; link.href = href; link.target = '_blank'; link.textContent = id;
              link.style = 'position: fixed; top: 0; left: 0; z-index: 99999; display: block';
              document.body.append(link);
            }""", WEB_PAGE + "#license")
        before = len(SESSION.workspace.opened_lines())
        for link in ("outside", "allowed"):
            self.page.run("document.getElementById(arguments[0]).click(); document.getElementById(arguments[0]).remove()",
                          link)
        wait_until(lambda: len(SESSION.workspace.opened_lines()) > before, 30, "the default handler")
        time.sleep(1)
        self.assertEqual(SESSION.workspace.opened_lines()[before:], [WEB_PAGE + "#license"])
        self.assertEqual(self.page.run("return location.origin"), PAGE_ORIGIN)


class FileDrops(WindowTestCase):
    def test_one_and_two_dropped_files_reach_the_page_with_their_paths(self):
        folder = SESSION.workspace.files / "folder with spaces" / "naïve ünïcode"
        for paths in ([folder / "dropped one.png"], [folder / "dropped one.png", folder / "dropped two.jpg"]):
            with self.subTest(count=len(paths)):
                events = SESSION.drop(paths)
                names = [event["name"] for event in events]
                self.assertEqual(names[0], "drag-enter", names)
                self.assertEqual(names[-1], "drag-drop", names)
                self.assertIn("drag-over", names)
                self.assertNotIn("drag-leave", names)
                expected = [str(path) for path in paths]
                self.assertEqual(events[0]["payload"]["paths"], expected)
                self.assertEqual(events[-1]["payload"]["paths"], expected)
                position = events[-1]["payload"]["position"]
                self.assertTrue(0 <= position["x"] <= 675 and 0 <= position["y"] <= 675, position)
        self.assertEqual(self.page.run("return location.origin"), PAGE_ORIGIN)


class FileDialogs(WindowTestCase):
    def test_the_open_dialog_answers_the_typed_path_or_the_cancellation(self):
        chosen = SESSION.file("small.png")
        known = self.known_windows()
        self.page.start("open", "select_file")
        dialog = self.desktop.new_window(known)
        self.assertEqual(self.desktop.xdotool("getwindowname", dialog).strip(), "Open Image")
        # The window and the other commands go on while the dialog is up.
        self.assertAnswer(self.page.invoke("get_image_dimensions", {"path": chosen}), "json")
        self.assertTrue(self.page.pending("open"))
        self.desktop.choose_in_open_dialog(dialog, chosen)
        self.desktop.gone(dialog)
        self.assertAnswer(self.page.result("open"), "json", chosen)

        known = self.known_windows()
        self.page.start("open-cancelled", "select_file")
        dialog = self.desktop.new_window(known)
        self.desktop.type_into(dialog, ("key", "Escape"))
        self.desktop.gone(dialog)
        self.assertAnswer(self.page.result("open-cancelled"), "error", {"kind": "userCancelled"})

    PROPOSED = "the name the dialog proposes"

    def save(self, call_id, command, arguments, destination):
        """Answers the save dialog with `destination`, PROPOSED, or None to cancel."""
        known = self.known_windows()
        self.page.start(call_id, command, arguments)
        dialog = self.desktop.new_window(known)
        self.assertEqual(self.desktop.xdotool("getwindowname", dialog).strip(), "Save Image")
        if destination is None:
            self.desktop.press_in_save_dialog(dialog, "Escape")
        elif destination is FileDialogs.PROPOSED:
            self.desktop.press_in_save_dialog(dialog, "Return")
        else:
            self.desktop.choose_in_save_dialog(dialog, destination)
        self.desktop.gone(dialog)
        return self.page.result(call_id, timeout=300)

    def test_saves_write_where_the_save_dialog_says(self):
        source = SESSION.file("small.png")
        outer = {"sourcePath": source, "printWidthInches": 3, "printHeightInches": 2, "bleedSizeInches": 0.25}
        destination = str(SESSION.workspace.files / "saved outer.png")
        self.assertAnswer(self.save("outer", "download_image_with_bleed", outer, destination), "json",
                          {"message": "Image saved.", "file_path": destination})
        self.assertEqual(Image.open(destination).format, "PNG")

        inner = {"sourcePath": source, "finalWidthPx": 600, "finalHeightPx": 400, "bleedSizeInches": 0.1}
        destination = str(SESSION.workspace.files / "saved inner.jpg")
        self.assertAnswer(self.save("inner", "download_image_with_inner_bleed_added", inner, destination), "json",
                          {"message": "Image saved.", "file_path": destination})
        self.assertEqual(Image.open(destination).size, (600, 400))

        self.assertAnswer(self.save("cancelled", "download_image_with_bleed", outer, None), "error",
                          {"kind": "userCancelled"})

    def test_the_save_dialog_proposes_the_sources_name_with_bleed_in_the_folder_last_saved_to(self):
        # Beside the source until a first save: see the shell's PlatformFileDialogsSettings test. Here a
        # save into another folder makes it the one the next save dialog opens in.
        folder = SESSION.workspace.files / "folder with spaces" / "naïve ünïcode"
        source = folder / "dropped two.jpg"
        prints = SESSION.workspace.files / "prints"
        prints.mkdir(exist_ok=True)
        first = {"sourcePath": str(source), "printWidthInches": 3, "printHeightInches": 2, "bleedSizeInches": 0}
        self.assertAnswer(self.save("first", "download_image_with_bleed", first, str(prints / "first.png")), "json",
                          {"message": "Image saved.", "file_path": str(prints / "first.png")})
        for command, arguments in (
                ("download_image_with_bleed", {"printWidthInches": 3, "printHeightInches": 2, "bleedSizeInches": 0}),
                ("download_image_with_inner_bleed_added", {"finalWidthPx": 600, "finalHeightPx": 400,
                                                           "bleedSizeInches": 0.1})):
            with self.subTest(command=command):
                proposed = prints / "dropped two-bleed.png"
                proposed.unlink(missing_ok=True)
                self.assertAnswer(self.save(command, command, {"sourcePath": str(source), **arguments},
                                            FileDialogs.PROPOSED),
                                  "json", {"message": "Image saved.", "file_path": str(proposed)})
                self.assertEqual(Image.open(proposed).format, "PNG")
        remembered = json.loads((SESSION.workspace.config / "orlavo" / "settings.json").read_text())
        self.assertEqual(remembered["folders"]["save"], str(prints))

    def test_calls_made_during_a_save_wait_for_it_while_the_page_runs_on(self):
        source = SESSION.file("small.png")
        known = self.known_windows()
        self.page.start("save", "download_image_with_bleed",
                        {"sourcePath": source, "printWidthInches": 3, "printHeightInches": 2, "bleedSizeInches": 0})
        dialog = self.desktop.new_window(known)
        self.page.start("later", "get_image_dimensions", {"path": source})
        frames = self.page.driver.execute_async_script(
            "const done = arguments[0]; let frames = 0;"
            "const tick = () => { frames += 1; if (frames < 10) requestAnimationFrame(tick); else done(frames); };"
            "requestAnimationFrame(tick);")
        self.assertEqual(frames, 10, "the page repaints while the save waits")
        time.sleep(1)
        self.assertTrue(self.page.pending("later"), "a call made during a save waits for it")
        self.desktop.press_in_save_dialog(dialog, "Escape")
        self.desktop.gone(dialog)
        saved = self.page.result("save")
        later = self.page.result("later")
        self.assertAnswer(saved, "error", {"kind": "userCancelled"})
        self.assertAnswer(later, "json")
        self.assertLessEqual(saved["answeredAt"], later["answeredAt"])


class ClosingDuringASave(unittest.TestCase):
    """The window closed while a save runs: the program finishes the file it
    is writing, or drops the save still waiting for its dialog, before it
    ends; the folder never keeps a hidden temporary file. Each case has a
    window of its own, since closing it ends the program."""

    def setUp(self):
        self.session = Session(OPTIONS.program, OPTIONS.helper, lambda folder: None)
        ys, xs = numpy.mgrid[0:2000, 0:3000]
        photo = numpy.stack([xs % 256, ys % 256, (xs + ys) % 256], axis=-1).astype(numpy.uint8)
        Image.fromarray(photo, "RGB").save(self.session.workspace.files / "photo.png", compress_level=1)
        self.out = self.session.workspace.files / "out"
        self.out.mkdir()
        self.pid = int(self.session.desktop.xdotool("getwindowpid", self.session.main_window))

    def tearDown(self):
        try:
            self.session.close()
        except Exception:  # the driver has lost its program: nothing more to end
            pass

    def ended(self):
        try:
            with open(f"/proc/{self.pid}/stat") as stat:
                return stat.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
        except FileNotFoundError:
            return True

    def writing_into(self, folder):
        """Whether the program holds a file open for writing in `folder`."""
        if any(name.name.startswith(".print.png.") for name in folder.iterdir()):
            return True
        try:
            descriptors = os.listdir(f"/proc/{self.pid}/fd")
        except FileNotFoundError:
            return False
        for descriptor in descriptors:
            try:
                target = os.readlink(f"/proc/{self.pid}/fd/{descriptor}")
            except OSError:
                continue
            if target.startswith(f"{folder}/#"):
                return True
        return False

    def start_save(self):
        known = set(self.session.desktop.visible_windows())
        # 7200 × 4800 pixels from 3000 × 2000: a save that runs for seconds.
        self.session.page.start("save", "download_image_with_inner_bleed_added",
                                {"sourcePath": self.session.file("photo.png"), "finalWidthPx": 7200,
                                 "finalHeightPx": 4800, "bleedSizeInches": 0.25})
        return self.session.desktop.new_window(known)

    def close_and_wait_for_the_end(self):
        self.session.desktop.ask_to_close(self.session.main_window)
        wait_until(self.ended, 300, "the program to end")

    def test_a_file_being_written_is_completed_before_the_program_ends(self):
        dialog = self.start_save()
        destination = self.out / "print.png"
        self.session.desktop.choose_in_save_dialog(dialog, str(destination))
        # The rows are being written into a temporary file in that folder: one
        # without a name yet (O_TMPFILE, "out/#123 (deleted)") or a hidden one.
        wait_until(lambda: self.writing_into(self.out), 120, "the save to start writing", interval=0.02)
        self.close_and_wait_for_the_end()
        self.assertEqual([path.name for path in self.out.iterdir()], ["print.png"])
        with Image.open(destination) as saved:
            saved.load()  # every row is there
            self.assertEqual(saved.size, (7200, 4800))

    def test_a_save_waiting_for_its_dialog_is_dropped(self):
        self.start_save()
        self.close_and_wait_for_the_end()
        self.assertEqual(list(self.out.iterdir()), [])
        self.assertEqual(sorted(path.name for path in self.session.workspace.files.iterdir()), ["out", "photo.png"])


class StartUp(unittest.TestCase):
    """The shipped program on its own: the log file's size limit at start-up,
    standard output, and the exit status when the window is closed."""

    def run_once(self, existing_log_bytes):
        workspace = Workspace()
        x_server = XServer()
        try:
            environment = workspace.environment(x_server.display)
            desktop = Desktop(environment, OPTIONS.helper)
            workspace.log_file.parent.mkdir(parents=True)
            filler = (b"x" * 99 + b"\n") * (existing_log_bytes // 100) + b"y" * (existing_log_bytes % 100)
            workspace.log_file.write_bytes(filler)
            stdout = workspace.root / "stdout.txt"
            with stdout.open("wb") as output:
                program = subprocess.Popen([OPTIONS.shipped_program], env=environment, stdout=output,
                                           stderr=subprocess.DEVNULL)
            try:
                wait_until(lambda: b"Page loaded" in stdout.read_bytes(), 120, "the page to load")
                window = desktop.main_window()
                desktop.ask_to_close(window)
                status = program.wait(timeout=60)
            finally:
                if program.poll() is None:
                    program.kill()
            return status, filler, workspace.log_file.read_bytes(), stdout.read_bytes().decode()
        finally:
            x_server.stop()
            workspace.remove()

    def test_a_log_file_over_the_limit_is_replaced_and_one_at_the_limit_appended_to(self):
        for size, kept in ((40001, False), (40000, True)):
            with self.subTest(size=size):
                status, filler, log, stdout = self.run_once(size)
                self.assertEqual(status, 0, "closing the window ends the program with 0")
                self.assertEqual(log.startswith(filler), kept)
                new_part = log[len(filler):] if kept else log
                self.assertIn(b"Page loaded: orlavo://localhost/", new_part)
                lines = stdout.splitlines()
                self.assertGreater(len(lines), 0)
                # Standard output receives every record twice in a row, the file once.
                records = [line for line in lines if line.startswith("[")]
                file_records = [line for line in new_part.decode().splitlines() if line.startswith("[")]
                self.assertEqual(records[0::2], records[1::2])
                self.assertEqual(records[0::2], file_records)
                self.assertEqual(toolkit_complaints(stdout), [])

    def test_without_a_display_the_program_says_so_in_one_line_and_ends_with_1(self):
        workspace = Workspace()
        try:
            environment = workspace.environment("")
            for name in ("DISPLAY", "WAYLAND_DISPLAY"):
                environment.pop(name, None)
            photo = workspace.files / "photo.png"
            Image.new("RGB", (30, 20)).save(photo)
            ended = subprocess.run([OPTIONS.shipped_program, str(photo)], env=environment, capture_output=True,
                                   text=True, timeout=120)
            self.assertEqual(ended.returncode, 1, ended.stderr)
            self.assertEqual(ended.stderr.splitlines(), ["orlavo: GTK could not be initialised: no display to open"])
            self.assertNotIn("Failure {", ended.stdout + ended.stderr)
        finally:
            workspace.remove()


class PrintPdf(WindowTestCase):
    save = FileDialogs.save

    def test_a_pdf_saved_through_the_dialog_has_its_print_boxes_and_opens(self):
        source = SESSION.file("small.png")
        outer = {"sourcePath": source, "printWidthInches": 3, "printHeightInches": 2, "bleedSizeInches": 0.25}
        destination = str(SESSION.workspace.files / "saved print.PDF")
        self.assertAnswer(self.save("pdf", "download_image_with_bleed", outer, destination), "json",
                          {"message": "Image saved.", "file_path": destination})
        checked = subprocess.run(["qpdf", "--check", destination], capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        # 300 × 200 pixels over 3 × 2 inches: 100 dpi, 25 pixels (18 pt) of bleed on every side.
        boxes = subprocess.run(["pdfinfo", "-box", destination], capture_output=True, text=True, check=True).stdout
        for name, box in (("MediaBox", [0, 0, 252, 180]), ("BleedBox", [0, 0, 252, 180]),
                          ("TrimBox", [18, 18, 234, 162])):
            line = next(line for line in boxes.splitlines() if line.startswith(name + ":"))
            for got, want in zip(map(float, line.split()[1:]), box):
                self.assertAlmostEqual(got, want, delta=0.01, msg=line)

        before = len(SESSION.workspace.opened_lines())
        self.assertAnswer(self.page.invoke("plugin:opener|open_path", {"path": destination}), "json", None)
        wait_until(lambda: len(SESSION.workspace.opened_lines()) > before, 30, "the default handler")
        self.assertEqual(SESSION.workspace.opened_lines()[before:], [destination])


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True, help="the program built with automation")
    parser.add_argument("--shipped-program", required=True)
    parser.add_argument("--helper", required=True)
    parser.add_argument("--version", required=True, help="the version the build gives the program")
    OPTIONS, rest = parser.parse_known_args()
    module = sys.modules[__name__]
    run_tests(module, unittest.defaultTestLoader.loadTestsFromModule(module), rest)


if __name__ == "__main__":
    main()
