#!/usr/bin/python3
"""The page end to end in the real window: a file chosen in the native open
dialog, the preview read back from the canvas, saves from both panels through
the native save dialog, drops of a file that is not an image and of two files,
the inches panel's numbers against the files it saves, and Help → About; the
states again in the dark colour scheme, every text of each readable. Runs on
the machinery of the window tests (window_session.py) and leaves a screenshot
of every state in the output folder.

    run_page_tests.py --program bin/orlavo-automation --helper orlavo-window-test-helper
                      --version 1.0.0 --output FOLDER
"""

import argparse
import json
import shutil
import subprocess
import sys
import time
import unittest
from pathlib import Path

import numpy
from PIL import Image

sys.path.insert(0, str(Path(__file__).resolve().parent))
from window_session import PAGE_WATCH, Session, SessionTestCase, Workspace, run_tests, wait_until  # noqa: E402

OPTIONS = None
SESSION = None

SOURCE_WIDTH, SOURCE_HEIGHT = 3000, 2000
LARGE_WIDTH, LARGE_HEIGHT = 6000, 4000
# The page shows a picture at most this long along its longer side (resampled as it is decoded).
SHOWN_LONG_SIDE = 1600
PAGE_WIDTH = PAGE_HEIGHT = 675
TEMPLATE_SIZE = (1819, 2551)
MM_PER_INCH = 25.4

# axe-core, the page's development dependency: the accessibility rules run inside the real page.
AXE = Path(__file__).resolve().parents[2] / "ui" / "node_modules" / "axe-core" / "axe.min.js"
RUN_AXE = """
const done = arguments[arguments.length - 1];
axe.run(document, {runOnly: {type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa']}, resultTypes: ['violations']})
  .then((result) => done({passed: result.passes.length, violations: result.violations.map((violation) => ({
          rule: violation.id, help: violation.help,
          where: violation.nodes.slice(0, 5).map((node) => node.target.join(' '))}))}),
        (failure) => done({passed: 0, violations: [{rule: 'axe did not run', help: String(failure), where: []}]}));
"""

READ_PRINT = """
    const canvas = document.querySelector('.print-canvas');
    const context = canvas.getContext('2d');
    return {width: canvas.width, height: canvas.height,
            pixels: arguments[0].map(([x, y]) => Array.from(context.getImageData(x, y, 1, 1).data))};
"""

# The mean red, green and blue of the source view's canvas.
READ_CANVAS_MEAN = """
const canvas = document.querySelector('#imagePreview canvas');
const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
const sums = [0, 0, 0];
for (let i = 0; i < data.length; i += 4) { sums[0] += data[i]; sums[1] += data[i + 1]; sums[2] += data[i + 2]; }
return sums.map((sum) => sum / (data.length / 4));
"""

READ_CANVAS = """
const canvas = document.querySelector('#imagePreview canvas');
const context = canvas.getContext('2d');
return {width: canvas.width, height: canvas.height,
        pixels: arguments[0].map(([x, y]) => Array.from(context.getImageData(x, y, 1, 1).data))};
"""

# What a user reads on the page, gathered in one call.
READ_VIEW = """
const text = (selector) => { const found = document.querySelector(selector); return found ? found.textContent.trim() : null; };
const lines = {};
for (const line of document.querySelectorAll('#fileDetails p')) {
  const label = line.querySelector('label');
  if (label) lines[label.textContent.trim()] = line.textContent.slice(label.textContent.length).trim();
}
return {
  prompt: text('#dragHere'),
  overlay: text('.loadingOverlay'),
  fileRow: text('#fileRow'),
  hovering: document.querySelector('main.container').classList.contains('userHovering'),
  source: [lines['SOURCE IMAGE WIDTH (PX):'], lines['SOURCE IMAGE HEIGHT (PX):'], lines['SOURCE ASPECT RATIO:']],
  outerError: text('#outerBleedSection .error-block'),
  innerError: text('#innerBleedSection .error-block'),
  outerSuccess: text('#outerBleedSection .success-block'),
  innerSuccess: text('#innerBleedSection .success-block'),
};
"""


# Every text the page shows, each with its colour and what is behind it, as
# painted: the text over the backgrounds of its element and the element's
# ancestors, each faded by its element's opacity, down to the canvas's white.
# Lists show their chosen entry, fields their value.
READ_TEXTS = r"""
const parse = (text) => {
  const found = /rgba?\(([^)]*)\)/.exec(text);
  if (!found) return [0, 0, 0, 0];
  const parts = found[1].split(/[\s,\/]+/).filter(Boolean).map(Number);
  return [parts[0], parts[1], parts[2], parts.length > 3 ? parts[3] : 1];
};
const over = (top, below) => {
  const alpha = top[3] + below[3] * (1 - top[3]);
  if (alpha === 0) return [0, 0, 0, 0];
  const mix = [0, 1, 2].map((i) => (top[i] * top[3] + below[i] * below[3] * (1 - top[3])) / alpha);
  return [...mix, alpha];
};
const painted = (element) => {
  let text = parse(getComputedStyle(element).color);
  let background = [0, 0, 0, 0];
  for (let at = element; at; at = at.parentElement) {
    const style = getComputedStyle(at);
    const layer = parse(style.backgroundColor);
    text = over(text, layer);
    background = over(background, layer);
    text[3] *= Number(style.opacity);
    background[3] *= Number(style.opacity);
  }
  const canvas = [255, 255, 255, 1];
  return [over(text, canvas), over(background, canvas)];
};
const shown = (element) => {
  const style = getComputedStyle(element);
  const box = element.getBoundingClientRect();
  return style.visibility === 'visible' && style.display !== 'none' && box.width > 0 && box.height > 0;
};
const texts = [];
for (const element of document.body.querySelectorAll('*')) {
  if (element.closest('select') && element.tagName !== 'SELECT') continue;
  let text;
  if (element.tagName === 'SELECT') text = element.selectedOptions[0] ? element.selectedOptions[0].textContent : '';
  else if (element.tagName === 'INPUT') text = element.value || element.placeholder;
  else text = Array.from(element.childNodes).filter((node) => node.nodeType === Node.TEXT_NODE)
    .map((node) => node.textContent).join('');
  if (!text.trim() || !shown(element)) continue;
  const [colour, background] = painted(element);
  texts.push({ text: text.trim().slice(0, 40), tag: element.tagName.toLowerCase(), colour, background });
}
return texts;
"""

# The labels of the details column, each with the number of lines it takes.
READ_LABEL_LINES = r"""
return Array.from(document.querySelectorAll('#fileDetails label')).map((label) => {
  const range = document.createRange();
  range.selectNodeContents(label);
  const tops = new Set(Array.from(range.getClientRects()).filter((box) => box.width > 0)
    .map((box) => Math.round(box.top)));
  return [label.textContent.trim(), tops.size];
});
"""


def relative_luminance(colour):
    def channel(value):
        value /= 255
        return value / 12.92 if value <= 0.04045 else ((value + 0.055) / 1.055) ** 2.4
    red, green, blue = (channel(value) for value in colour[:3])
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue


def contrast_ratio(first, second):
    lighter, darker = sorted((relative_luminance(first), relative_luminance(second)), reverse=True)
    return (lighter + 0.05) / (darker + 0.05)


def pattern_image(width, height):
    ys, xs = numpy.mgrid[0:height, 0:width]
    return Image.fromarray(numpy.stack([xs % 256, ys % 256, (7 * xs + 3 * ys) % 256], axis=-1).astype(numpy.uint8),
                           "RGB")


def write_fixtures(folder):
    pattern_image(SOURCE_WIDTH, SOURCE_HEIGHT).save(folder / "source 3000x2000.png", compress_level=1)
    pattern_image(LARGE_WIDTH, LARGE_HEIGHT).save(folder / "large 6000x4000.jpg", quality=92)
    (folder / "notes.txt").write_text("Not a picture, only words.\n")
    small = pattern_image(300, 200)
    small.save(folder / "first of two.png")
    small.save(folder / "second of two.png")
    # A5 with 3 mm of bleed a side at 300 dpi, as a print shop's template makes it.
    pattern_image(*TEMPLATE_SIZE).save(folder / "a5 template with bleed.png", dpi=(300, 300))


def start_session(environment, workspace=None):
    session = Session(OPTIONS.program, OPTIONS.helper, write_fixtures, environment, workspace)
    try:
        session.page.run(PAGE_WATCH)
        # The Help menu is built without holding up the page: wait for its bar.
        wait_until(lambda: session.desktop.geometry(session.main_window)[3] > session.page.run("return innerHeight"),
                   30, "the menu bar")
    except BaseException:
        session.close()
        raise
    return session


def setUpModule():
    global SESSION
    OPTIONS.output.mkdir(parents=True, exist_ok=True)
    (OPTIONS.output / "figures.txt").unlink(missing_ok=True)
    # WebKitGTK takes its colour scheme from the GTK theme: the light one unless asked.
    SESSION = SessionTestCase.session = start_session({"GTK_THEME": None})


def tearDownModule():
    if SESSION:
        SESSION.close()


class PageTestCase(SessionTestCase):
    def view(self):
        return self.page.run(READ_VIEW)

    def page_screenshot(self, name):
        # The window as drawn on the X server (WebKitWebDriver's own screenshot
        # does not answer for this window).
        self.screen_screenshot(name, window=self.session.main_window)

    def screen_screenshot(self, name, window="root"):
        subprocess.run(["import", "-window", str(window), str(OPTIONS.output / f"{name}.png")],
                       env=self.session.environment, check=True, timeout=60)

    def assertReadable(self, state):
        """Every text shown has a contrast of 4.5:1 or more against what is behind it."""
        texts = self.page.run(READ_TEXTS)
        self.assertGreater(len(texts), 2, state)
        poor = [f"{text['tag']} {text['text']!r}: {contrast_ratio(text['colour'], text['background']):.2f}:1 "
                f"({[round(c) for c in text['colour'][:3]]} on {[round(c) for c in text['background'][:3]]})"
                for text in texts if contrast_ratio(text["colour"], text["background"]) < 4.5]
        self.assertEqual(poor, [], f"texts below 4.5:1 in {state}")

    def assertAccessible(self, state):
        """axe-core finds no WCAG 2.1 A or AA violation in the page as it is now."""
        if not self.page.run("return typeof window.axe === 'object'"):
            self.page.run(AXE.read_text())
        result = self.page.driver.execute_async_script(RUN_AXE)
        self.assertEqual(result["violations"], [], f"WCAG 2.1 A/AA violations in {state}")
        self.assertGreater(result["passed"], 5, f"axe checked next to nothing in {state}")

    def assertLabelsOnOneLine(self):
        labels = self.page.run(READ_LABEL_LINES)
        self.assertGreater(len(labels), 10)
        self.assertEqual([label for label in labels if label[1] != 1], [], "labels taking more than one line")

    def click(self, selector):
        self.page.driver.find_element("css selector", selector).click()

    def choose(self, selector, entry_text):
        """Picks the entry of a list the way the list does: selection, then its change event."""
        found = self.page.run("""
            const list = document.querySelector(arguments[0]);
            const index = Array.from(list.options).findIndex((entry) => entry.textContent.trim() === arguments[1]);
            if (index < 0) return Array.from(list.options).map((entry) => entry.textContent.trim());
            list.selectedIndex = index;
            list.dispatchEvent(new Event('change'));
            return true;""", selector, entry_text)
        self.assertIs(found, True, f"{entry_text} is not among {found}")

    def shown_size(self, path):
        """The size the native side says a picture is shown at in the page's column."""
        answer = self.page.invoke("get_image_dimensions", {"path": str(path), "previewLongSide": SHOWN_LONG_SIDE})
        value = answer["value"]
        return value.get("ok", value) if isinstance(value, dict) else value

    def wait_for_quiet_page(self, timeout=120):
        wait_until(lambda: self.view()["overlay"] is None, timeout, "the overlay to go")

    def save_through_dialog(self, button):
        """Presses a "Download Image" button; answers the save dialog that opens."""
        known = set(self.desktop.visible_windows())
        self.click(button)
        dialog = self.desktop.new_window(known)
        return dialog

    def answer_save_dialog(self, dialog, destination):
        if destination is None:
            self.desktop.press_in_save_dialog(dialog, "Escape")
        else:
            self.desktop.choose_in_save_dialog(dialog, destination)
        self.desktop.gone(dialog)
        self.wait_for_quiet_page(300)

    def drop(self, paths):
        self.session.drop(paths)


class MainView(PageTestCase):
    """One user's session, step by step: each step starts where the last ended."""

    def test_1_a_file_chosen_in_the_open_dialog_is_loaded_and_painted(self):
        self.assertFalse(self.page.run("return matchMedia('(prefers-color-scheme: dark)').matches"))
        view = self.view()
        self.assertIn("Drag/Select Image", view["prompt"])
        self.assertIn("Select the image you would like to add print bleed to.", view["prompt"])
        self.assertIsNone(view["fileRow"])
        self.assertReadable("the drop prompt")
        self.assertAccessible("the drop prompt")
        self.page_screenshot("01-drop-prompt")

        source = SESSION.file("source 3000x2000.png")
        known = set(self.desktop.visible_windows())
        self.click("#dragHere button")
        dialog = self.desktop.new_window(known)
        self.screen_screenshot("02-open-dialog")
        self.desktop.choose_in_open_dialog(dialog, source)
        self.desktop.gone(dialog)
        wait_until(lambda: self.page.run("return document.querySelector('#imagePreview canvas')?.width")
                   == SHOWN_LONG_SIDE, 120, "the preview")
        self.wait_for_quiet_page()
        self.assertIn("Loading Image, Please Wait", self.page.run("return window.__pageWatch.overlayTexts"))

        view = self.view()
        self.assertIsNone(view["prompt"])
        self.assertEqual(view["fileRow"], source)
        self.assertEqual(view["source"], ["3000", "2000", "3:2"])
        self.assertIsNone(view["outerError"])
        # The window's title names the picture.
        wait_until(lambda: self.desktop.xdotool("getwindowname", SESSION.main_window).strip() ==
                   "source 3000x2000.png — Orlavo", 30, "the title naming the picture")

        # Shown reduced to the column's scale (the numbers stay the picture's own): the size the
        # native side reports for it, the picture's mean colour.
        shown = self.shown_size(source)
        canvas = self.page.run(READ_CANVAS, [(0, 0)])
        self.assertEqual((canvas["width"], canvas["height"]), (shown["width"], shown["height"]))
        self.assertEqual(canvas["width"], SHOWN_LONG_SIDE)
        with Image.open(source) as picture:
            expected = numpy.asarray(picture.convert("RGB")).reshape(-1, 3).mean(axis=0)
        mean = self.page.run(READ_CANVAS_MEAN)
        self.assertLessEqual(max(abs(a - b) for a, b in zip(mean, expected)), 3, (mean, list(expected)))
        self.assertLabelsOnOneLine()
        self.assertReadable("the loaded image")
        self.assertAccessible("the loaded image")
        self.page_screenshot("03-loaded")

    def test_2_the_inches_panel_saves_6x4_with_a_quarter_inch_bleed(self):
        self.choose("#finishedSize", '6x4"')
        self.choose("#outerBleedSection #bleed", '0.25"')
        lines = self.page.run("return document.querySelector('#outerBleedSection').innerText")
        for expected in ("OUTPUT DOTS PER INCH: 300.000", "OUTPUT WIDTH (PX): 1950", "OUTPUT HEIGHT (PX): 1350",
                         "OUTPUT WIDTH (IN): 6.5", "OUTPUT HEIGHT (IN): 4.5"):
            self.assertIn(expected, lines)

        destination = SESSION.file("six by four.png")
        dialog = self.save_through_dialog("#outerBleedSection .full-button")
        # The page goes on under its overlay while the dialog asks.
        wait_until(lambda: self.view()["overlay"] == "Saving Image, Please Wait", 120, "the saving overlay")
        self.screen_screenshot("05-save-dialog")
        # Without a window manager the dialog sits on top of the window: move it aside.
        self.desktop.xdotool("windowmove", "--sync", dialog, 700, 0)
        self.page_screenshot("04-saving-overlay")
        self.answer_save_dialog(dialog, destination)

        view = self.view()
        self.assertEqual(view["outerSuccess"], "Image saved. Preview File Show in Folder")
        self.assertIsNone(view["innerSuccess"])
        self.assertIsNone(view["outerError"])
        self.assertReadable("the saved image")
        self.assertAccessible("the saved image")
        self.page_screenshot("06-inches-saved")
        with Image.open(destination) as saved:
            self.assertEqual(saved.size, (1950, 1350))

        before = len(SESSION.workspace.opened_lines())
        self.click("#outerBleedSection .preview-file")
        wait_until(lambda: len(SESSION.workspace.opened_lines()) > before, 30, "the default handler")
        self.assertEqual(SESSION.workspace.opened_lines()[before:], [destination])

        # Show in Folder: no file manager answers on this desktop, so the folder itself is opened.
        before = len(SESSION.workspace.opened_lines())
        self.click("#outerBleedSection .show-in-folder")
        wait_until(lambda: len(SESSION.workspace.opened_lines()) > before, 30, "the folder")
        self.assertEqual(SESSION.workspace.opened_lines()[before:], [str(Path(destination).parent)])
        # The opened source and the saved file are among the desktop's recent files.
        recent = SESSION.workspace.root / "data" / "recently-used.xbel"
        wanted = [Path(path).as_uri() for path in (SESSION.file("source 3000x2000.png"), destination)]
        wait_until(lambda: recent.exists() and all(uri in recent.read_text() for uri in wanted), 30,
                   "the recent files")

        # The line was made for 6x4 with 0.25 in: another bleed takes it away, and going back does not return it.
        self.choose("#outerBleedSection #bleed", '0.5"')
        wait_until(lambda: self.view()["outerSuccess"] is None, 120, "the success line to go")
        self.choose("#outerBleedSection #bleed", '0.25"')
        self.assertIsNone(self.view()["outerSuccess"])

    def test_2a_the_print_preview_shows_the_output_with_the_cut_where_the_plan_puts_it(self):
        """6x4 in with 0.25 in of bleed from the 3000x2000 source: 1950x1350 at 300 dpi, the picture
        1800x1200 inside 75 px of bleed, composed at screen size (1200x831, 46 px of bleed). The trim
        line is found in a screenshot where the plan puts it."""
        self.choose("#finishedSize", '6x4"')
        self.choose("#outerBleedSection #bleed", '0.25"')
        wait_until(lambda: self.page.run("return document.querySelector('.print-canvas')?.width") == 1200, 60,
                   "the print preview")
        # The print made for these choices, not one dimmed while the next is made.
        wait_until(lambda: self.page.run("return document.querySelector('.print-preview.stale') === null && "
                                         "getComputedStyle(document.querySelector('.print-sheet')).opacity === '1'"),
                   60, "the print preview settled")
        canvas = self.page.run("""
            const canvas = document.querySelector('.print-canvas');
            const context = canvas.getContext('2d');
            const box = canvas.getBoundingClientRect();
            return {width: canvas.width, height: canvas.height, box: [box.left, box.top, box.width, box.height],
                    pixels: arguments[0].map(([x, y]) => Array.from(context.getImageData(x, y, 1, 1).data))};""",
                               [(0, 431), (25, 431), (46, 431), (600, 0), (600, 46)])
        self.assertEqual((canvas["width"], canvas["height"]), (1200, 831))
        # The bleed is the picture's outermost column and row stretched outward: the composed output, not the source.
        self.assertEqual(canvas["pixels"][0], canvas["pixels"][2])
        self.assertEqual(canvas["pixels"][1], canvas["pixels"][2])
        self.assertEqual(canvas["pixels"][3], canvas["pixels"][4])
        legend = self.page.run("return document.querySelector('.print-legend').textContent")
        self.assertIn("Trim", legend)
        self.assertIn("Safe area: 1/8 in inside the trim", legend)
        # Drawn at the print's own size: the lines are in its pixels.
        self.assertEqual(self.page.run("return document.querySelector('.print-lines').getAttribute('viewBox')"),
                         "0 0 1950 1350")
        self.page_screenshot("05a-print-preview")
        left, top, width, height = canvas["box"]
        scale = width / 1950
        menu_height = self.desktop.geometry(SESSION.main_window)[3] - self.page.run("return innerHeight")
        with Image.open(OPTIONS.output / "05a-print-preview.png") as shot:
            shot = numpy.asarray(shot.convert("RGB")).astype(int)
        y = round(top + height / 2) + menu_height
        expected_x = left + 75 * scale
        magenta = [x for x in range(round(expected_x) - 6, round(expected_x) + 7)
                   if abs(shot[y, x] - [255, 0, 255]).max() <= 40]
        self.assertTrue(magenta, f"no trim line near x {expected_x:.1f}: {shot[y, round(expected_x) - 6:round(expected_x) + 7].tolist()}")
        self.assertLessEqual(min(abs(x - expected_x) for x in magenta), 2, (magenta, expected_x))

        # While the next print is made, the one shown is dimmed under a busy line.
        self.page.run("""
            window.__staleSeen = false;
            new MutationObserver(() => { if (document.querySelector('.print-preview.stale .print-busy'))
                window.__staleSeen = true; }).observe(document.getElementById('imagePreview'),
                {subtree: true, childList: true, attributes: true});""")
        self.choose("#outerBleedSection #bleed", '0.125"')
        wait_until(lambda: self.page.run("return window.__staleSeen") and self.page.run(
            "return document.querySelector('.print-preview.stale') === null"), 60, "the next print")
        # Bright again once it is shown (after its short fade).
        wait_until(lambda: self.page.run(
            "return getComputedStyle(document.querySelector('.print-sheet')).opacity") == "1", 5, "the print undimmed")

        # A change in the pixels panel (by script, the focus left in the inches panel): its own
        # print, from its own command, named in the legend, its trim where its plan puts it.
        self.choose("#finishedSizePx", "2700x1800")
        self.choose("#innerBleedSection #approximateBleed", '0.125"')
        lines = self.page.run("return document.querySelector('#innerBleedSection').innerText")
        bleed_x = int(lines.split("BLEED LEFT/RIGHT (PX):")[1].split()[0].split("/")[0])
        bleed_y = int(lines.split("BLEED TOP/BOTTOM (PX):")[1].split()[0].split("/")[0])
        # Never less than the 38 px asked (1/8 in at 300 dpi, 37.5 rounded up).
        self.assertGreaterEqual(min(bleed_x, bleed_y), 38, lines)
        wait_until(lambda: self.page.run(
            "return document.querySelector('.print-lines')?.getAttribute('viewBox')") == "0 0 2700 1800", 60,
                   "the pixels panel's print")
        wait_until(lambda: self.page.run("return document.querySelector('.print-canvas')?.width") == 1200 and
                   self.page.run("return document.querySelector('.print-preview.stale') === null"), 60,
                   "the pixels panel's print painted")
        self.assertEqual(self.page.run("return document.querySelector('.print-source').textContent.trim()"),
                         "Print of the pixels panel: 2700 × 1800 px at 300 dpi")
        trim = self.page.run("const t = document.querySelector('.print-lines .trim-line');"
                             "return ['x', 'y'].map((k) => Number(t.getAttribute(k)))")
        self.assertEqual(trim, [bleed_x, bleed_y])
        self.assert_trim_line_at("05b-print-preview-pixels", bleed_x, 2700)
        # Back to the inches panel by a change of its bleed alone.
        self.choose("#outerBleedSection #bleed", '0.25"')
        wait_until(lambda: self.page.run(
            "return document.querySelector('.print-lines')?.getAttribute('viewBox')") == "0 0 1950 1350", 60,
                   "the print preview again")
        wait_until(lambda: self.page.run("return document.querySelector('.print-source')?.textContent.trim()") ==
                   "Print of the inches panel: 1950 × 1350 px at 300 dpi", 60, "the legend naming the inches panel")
        # The pixels panel as the later tests expect it.
        self.choose("#innerBleedSection #approximateBleed", '0"')

    def assert_trim_line_at(self, name, trim_x, print_width):
        """A screenshot of the window has the magenta trim line where the plan puts it (within 2 px)."""
        wait_until(lambda: self.page.run(
            "return getComputedStyle(document.querySelector('.print-sheet')).opacity") == "1", 5, "the print undimmed")
        self.page_screenshot(name)
        left, top, width, height = self.page.run(
            "const box = document.querySelector('.print-canvas').getBoundingClientRect();"
            "return [box.left, box.top, box.width, box.height]")
        menu_height = self.desktop.geometry(SESSION.main_window)[3] - self.page.run("return innerHeight")
        with Image.open(OPTIONS.output / f"{name}.png") as shot:
            shot = numpy.asarray(shot.convert("RGB")).astype(int)
        y = round(top + height / 2) + menu_height
        expected_x = left + trim_x * width / print_width
        magenta = [x for x in range(round(expected_x) - 6, round(expected_x) + 7)
                   if abs(shot[y, x] - [255, 0, 255]).max() <= 40]
        self.assertTrue(magenta, f"no trim line near x {expected_x:.1f} in {name}")
        self.assertLessEqual(min(abs(x - expected_x) for x in magenta), 2, (magenta, expected_x))

    def test_2b_transparency_shows_on_white_paper_as_the_file_has_it(self):
        """A 1000 x 1000 logo with alpha (ImageMagick's): a transparent corner and a half-transparent
        bar. The preview shows both composed on white, as the saved file has them."""
        logo = SESSION.file("logo with alpha.png")
        subprocess.run(["convert", "-size", "1000x1000", "xc:none", "-fill", "#c00000", "-draw", "circle 500,500 500,150",
                        "-fill", "rgba(0,0,255,0.5)", "-draw", "rectangle 0,450 999,549", logo], check=True, timeout=60)
        self.wait_for_quiet_page()
        self.drop([logo])
        wait_until(lambda: self.view()["fileRow"] == logo and self.view()["overlay"] is None, 60, "the logo loaded")
        self.choose("#finishedSize", "Custom")
        self.page.run("""
            for (const id of ['finishedWidth', 'finishedHeight']) {
              const field = document.getElementById(id);
              field.value = '2';
              field.dispatchEvent(new Event('input', {bubbles: true}));
            }""")
        self.choose("#outerBleedSection #bleed", '0.125"')
        wait_until(lambda: self.page.run("return document.querySelector('.print-lines')?.getAttribute('viewBox')") ==
                   "0 0 676 676", 60, "the logo's print")
        wait_until(lambda: self.page.run("return document.querySelector('.print-preview.stale') === null"), 60,
                   "the logo's print painted")
        # 2 in at 300 dpi and 38 px a side: 676 px, shown at its own size. The bar's middle at (50, 338).
        canvas = self.page.run(READ_PRINT, [(0, 0), (675, 675), (50, 338)])
        self.assertEqual(canvas["pixels"][0], [255, 255, 255, 255])
        self.assertEqual(canvas["pixels"][1], [255, 255, 255, 255])
        destination = SESSION.file("logo on paper.png")
        dialog = self.save_through_dialog("#outerBleedSection .full-button")
        self.answer_save_dialog(dialog, destination)
        with Image.open(destination) as saved:
            self.assertEqual(saved.size, (676, 676))
            file_pixels = [list(saved.convert("RGB").getpixel(point)) for point in ((0, 0), (675, 675), (50, 338))]
        # The half-transparent bar as the file has it (within a rounding of the screen-sized composition).
        for shown, written in zip(canvas["pixels"], file_pixels):
            self.assertLessEqual(max(abs(a - b) for a, b in zip(shown[:3], written)), 2, (shown, written))
        self.assertGreater(file_pixels[2][2], 200)  # blue over white, not over black
        self.assertGreater(file_pixels[2][0], 100)
        self.page_screenshot("05c-logo-on-white")
        # Back to the source the later tests work with.
        source = SESSION.file("source 3000x2000.png")
        self.drop([source])
        wait_until(lambda: self.view()["fileRow"] == source and self.view()["overlay"] is None, 60, "the source again")

    def test_3_a_cancelled_save_shows_nothing_new(self):
        opened = SESSION.workspace.opened_lines()
        dialog = self.save_through_dialog("#outerBleedSection .full-button")
        self.answer_save_dialog(dialog, None)
        time.sleep(0.5)
        view = self.view()
        self.assertIsNone(view["outerError"])
        # The earlier success line went when the save started and does not come back.
        self.assertIsNone(view["outerSuccess"])
        self.assertEqual(SESSION.workspace.opened_lines(), opened)
        self.assertIsNone(view["innerError"])
        self.assertIsNone(view["innerSuccess"])
        self.assertEqual(view["fileRow"], SESSION.file("source 3000x2000.png"))
        self.page_screenshot("07-save-cancelled")

    def test_4_the_pixels_panel_saves_2970x1980_with_the_default_bleed(self):
        self.choose("#finishedSizePx", "2970x1980")
        self.assertEqual(self.page.run("return document.querySelector('#innerBleedSection #approximateBleed').value"), "0")
        destination = SESSION.file("pixels 2970x1980.png")
        dialog = self.save_through_dialog("#innerBleedSection .full-button")
        self.answer_save_dialog(dialog, destination)
        view = self.view()
        self.assertEqual(view["innerSuccess"], "Image saved. Preview File Show in Folder")
        self.assertIsNone(view["outerSuccess"])
        self.page_screenshot("08-pixels-saved")
        with Image.open(destination) as saved:
            self.assertEqual(saved.size, (2970, 1980))

    def test_4a_a_long_save_shows_its_rows_and_cancel_leaves_the_files_as_they_were(self):
        """48 x 36 in at 300 dpi (14400 x 10800) from the pixels panel: the bar moves as rows are
        written; Cancel leaves no new file, and a file the save was to replace as it was."""
        self.choose("#finishedSizePx", "Custom")
        self.page.run("""
            for (const [id, value] of [['customWidthPx', '14400'], ['customHeightPx', '10800']]) {
              const field = document.getElementById(id);
              field.value = value;
              field.dispatchEvent(new Event('input', {bubbles: true}));
            }""")
        existing = SESSION.file("long save kept.png")
        Image.new("RGB", (40, 30), (10, 200, 30)).save(existing)
        before = Path(existing).read_bytes()
        folder = Path(existing).parent
        names_before = set(path.name for path in folder.iterdir())
        for destination, replaces in ((SESSION.file("long save.png"), False), (existing, True)):
            with self.subTest(destination=destination):
                dialog = self.save_through_dialog("#innerBleedSection .full-button")
                known = set(self.desktop.visible_windows())
                self.desktop.choose_in_save_dialog(dialog, destination)
                if replaces:
                    # GTK asks before a file is replaced: Replace.
                    confirm = self.desktop.new_window(known)
                    time.sleep(1)
                    self.desktop.type_into(confirm, ("key", "alt+r"))
                self.desktop.gone(dialog)
                progress = "const bar = document.querySelector('#innerBleedSection .save-progress progress'); " \
                           "return bar ? [bar.value, bar.max] : null;"
                first = wait_until(lambda: (lambda got: got if got and got[0] > 0 else None)(self.page.run(progress)),
                                   120, "the first rows")
                self.assertEqual(first[1], 10800)
                later = wait_until(lambda: (lambda got: got if got and got[0] > first[0] else None)(
                    self.page.run(progress)), 120, "more rows")
                self.assertLess(later[0], 10800)
                self.page_screenshot("08a-long-save-progress" + ("-replacing" if replaces else ""))
                self.click("#innerBleedSection .save-cancel")
                wait_until(lambda: self.page.run(progress) is None and self.view()["overlay"] is None, 120,
                           "the save to stop")
                view = self.view()
                self.assertIsNone(view["innerError"])
                self.assertIsNone(view["innerSuccess"])
        # No new file, no temporary file left, and the file that was to be replaced untouched.
        self.assertEqual(set(path.name for path in folder.iterdir()), names_before)
        self.assertEqual(Path(existing).read_bytes(), before)

    def test_4b_a_content_fill_save_shows_its_bar_and_cancel_while_the_fill_is_prepared(self):
        """20 x 13.3 in with the content fill and 1/8 in of bleed from the pixels panel: the bar and
        Cancel show from the moment the file is chosen, while the fill is worked out and before the
        first row; Cancel then leaves no file. (Small enough that the fill, which is stopped only
        once it is made, is made within the wait in the sanitizer build too.)"""
        self.page.run("""
            for (const [id, value] of [['customWidthPx', '6000'], ['customHeightPx', '4000']]) {
              const field = document.getElementById(id);
              field.value = value;
              field.dispatchEvent(new Event('input', {bubbles: true}));
            }""")
        self.choose("#fillPx", "Content-aware")
        self.choose("#innerBleedSection #approximateBleed", '0.125"')
        self.page.run("""
            window.__progressTexts = [];
            new MutationObserver(() => {
              const shown = document.querySelector('#innerBleedSection .save-progress-text');
              const text = shown ? shown.textContent.trim() : null;
              if (text && window.__progressTexts.at(-1) !== text) window.__progressTexts.push(text);
            }).observe(document.getElementById('innerBleedSection'), {subtree: true, childList: true, characterData: true});""")
        destination = SESSION.file("content fill long save.png")
        dialog = self.save_through_dialog("#innerBleedSection .full-button")
        self.desktop.choose_in_save_dialog(dialog, destination)
        self.desktop.gone(dialog)
        wait_until(lambda: self.page.run("return window.__progressTexts.length > 0"), 60, "the save's bar")
        self.assertEqual(self.page.run("return window.__progressTexts[0]"), "Preparing…")
        self.assertTrue(self.page.run("return document.querySelector('#innerBleedSection .save-cancel') !== null"))
        self.page_screenshot("08b-content-fill-preparing")
        self.click("#innerBleedSection .save-cancel")
        wait_until(lambda: self.page.run("return document.querySelector('#innerBleedSection .save-progress') === null")
                   and self.view()["overlay"] is None, 240, "the save to stop")
        view = self.view()
        self.assertIsNone(view["innerError"])
        self.assertIsNone(view["innerSuccess"])
        self.assertFalse(Path(destination).exists())
        # Nothing of it among the recent files either.
        recent = SESSION.workspace.root / "data" / "recently-used.xbel"
        time.sleep(1)
        self.assertNotIn(Path(destination).as_uri(), recent.read_text() if recent.exists() else "")
        self.choose("#fillPx", "Stretch")
        self.choose("#innerBleedSection #approximateBleed", '0"')

    def test_5_a_drop_of_two_files_changes_nothing(self):
        before = self.view()
        self.drop([SESSION.file("first of two.png"), SESSION.file("second of two.png")])
        time.sleep(1)
        after = self.view()
        self.assertEqual(after, {**before, "hovering": False})
        self.assertFalse(after["hovering"])
        self.assertEqual(self.page.run(READ_CANVAS, [(5, 5)])["width"], SHOWN_LONG_SIDE)

    def test_6_a_dropped_file_that_is_not_an_image_says_so_where_the_picture_is_and_the_picture_stays(self):
        path = SESSION.file("notes.txt")
        failure = self.page.invoke("get_image_dimensions", {"path": path})
        self.assertEqual(failure["kind"], "error", failure)
        before = self.view()
        pixels_before = self.page.run(READ_CANVAS, [(5, 5), (1500, 1000)])["pixels"]
        self.drop([path])
        shown = lambda: self.page.run("return document.querySelector('#imagePreview #loadFailure')?.textContent.trim()")
        wait_until(shown, 60, "the message where the picture is")
        self.assertEqual(shown(), "notes.txt could not be opened: " + failure["value"]["message"])
        view = self.view()
        # The picture before stays: its path, its numbers, its pixels, both panels able to save it.
        self.assertEqual(view["fileRow"], before["fileRow"])
        self.assertEqual(view["source"], before["source"])
        self.assertIsNone(view["overlay"])
        self.assertIsNone(view["outerError"])
        self.assertIsNone(view["innerError"])
        self.assertEqual(self.page.run(READ_CANVAS, [(5, 5), (1500, 1000)])["pixels"], pixels_before)
        text = self.page.run("return document.body.innerText")
        self.assertNotIn("NaN", text)
        self.assertNotRegex(text, r"(?<![\d.])0\.000")
        self.assertEqual(self.page.run("return Array.from(document.querySelectorAll('.panel-foot > .full-button'))"
                                       ".map((button) => button.disabled)"), [False, False])
        # Only files opened or written are among the recent files, not this one.
        recent = SESSION.workspace.root / "data" / "recently-used.xbel"
        time.sleep(1)
        self.assertNotIn(Path(path).as_uri(), recent.read_text() if recent.exists() else "")
        self.assertReadable("the error")
        self.assertAccessible("the error")
        self.page_screenshot("09-not-an-image")

    def test_7_the_inches_panel_saves_the_size_it_shows(self):
        """18x12 and a custom size of other proportions than the source's: the
        pixel sizes, inches and resolution the panel shows are the saved file's."""
        source = SESSION.file("source 3000x2000.png")
        self.drop([source])
        wait_until(lambda: self.view()["fileRow"] == source and self.view()["overlay"] is None
                   and self.page.run("return document.querySelector('#imagePreview canvas')?.width") == SHOWN_LONG_SIDE,
                   120, "the source loaded again")
        self.choose("#outerBleedSection #bleed", '0.25"')

        def panel_numbers():
            lines = self.page.run("return document.querySelector('#outerBleedSection').innerText").splitlines()
            shown = {}
            for label in ("OUTPUT DOTS PER INCH:", "OUTPUT WIDTH (PX):", "OUTPUT HEIGHT (PX):", "OUTPUT WIDTH (IN):",
                          "OUTPUT HEIGHT (IN):"):
                shown[label] = next(line[len(label):].strip() for line in lines if line.startswith(label))
            note = self.page.run("const note = document.querySelector('#outerSizeNote');"
                                 "return note ? note.textContent.trim() : null;")
            return shown, note

        def save_and_compare(name, shown):
            destination = SESSION.file(name)
            dialog = self.save_through_dialog("#outerBleedSection .full-button")
            self.answer_save_dialog(dialog, destination)
            self.assertEqual(self.view()["outerSuccess"], "Image saved. Preview File Show in Folder")
            dpi = float(shown["OUTPUT DOTS PER INCH:"])
            width, height = int(shown["OUTPUT WIDTH (PX):"]), int(shown["OUTPUT HEIGHT (PX):"])
            with Image.open(destination) as saved:
                self.assertEqual(saved.size, (width, height), name)
                # The PNG records the resolution in pixels per metre, which reads back within a rounding.
                self.assertAlmostEqual(saved.info["dpi"][0], dpi, delta=0.05)
            self.assertEqual(float(shown["OUTPUT WIDTH (IN):"]), round(width / dpi, 3))
            self.assertEqual(float(shown["OUTPUT HEIGHT (IN):"]), round(height / dpi, 3))

        self.choose("#finishedSize", '18x12"')
        # Too few pixels for 300 dpi is a notice, not an error.
        self.assertIn("enough resolution for 300 DPI",
                      self.page.run("return document.querySelector('#outerBleedSection .notice-block').textContent"))
        self.assertIsNone(self.view()["outerError"])
        self.page_screenshot("14-low-resolution-notice")
        self.assertAccessible("14-low-resolution-notice")
        shown, note = panel_numbers()
        # 0.25 in at 166 dpi is 41.5 px: 42 a side, never less than asked.
        self.assertEqual(shown, {"OUTPUT DOTS PER INCH:": "166.000", "OUTPUT WIDTH (PX):": "3072",
                                 "OUTPUT HEIGHT (PX):": "2076", "OUTPUT WIDTH (IN):": "18.506",
                                 "OUTPUT HEIGHT (IN):": "12.506"})
        self.assertIsNone(note)
        save_and_compare("eighteen by twelve.png", shown)

        self.choose("#finishedSize", "Custom")
        self.page.run("""
            for (const [id, value] of [['finishedWidth', '16'], ['finishedHeight', '1']]) {
              const input = document.getElementById(id);
              input.value = value;
              input.dispatchEvent(new Event('input'));
            }""")
        # The source kept in proportion inside 16 × 1 in: a 1.5 × 1 in print at 300 dpi.
        wait_until(lambda: panel_numbers()[0]["OUTPUT WIDTH (PX):"] == "600", 120, "the custom size's numbers")
        shown, note = panel_numbers()
        self.assertEqual((shown["OUTPUT DOTS PER INCH:"], shown["OUTPUT HEIGHT (PX):"]), ("300.000", "450"))
        self.assertEqual(note, "The image keeps its proportions: the trim is 1.5 × 1 in.")
        self.page_screenshot("13-custom-size-note")
        self.assertAccessible("13-custom-size-note")
        save_and_compare("custom 16 by 1.png", shown)


def pdf_boxes(path):
    """The page's boxes from pdfinfo -box, each as (x0, y0, x1, y1) in points."""
    output = subprocess.run(["pdfinfo", "-box", str(path)], capture_output=True, text=True, check=True,
                            timeout=60).stdout
    boxes = {}
    for line in output.splitlines():
        name, _, values = line.partition(":")
        if name.endswith("Box"):
            boxes[name] = tuple(float(value) for value in values.split())
    return boxes


def identified(path):
    """Width, height and resolution in dots per inch, as ImageMagick reads the file."""
    fields = subprocess.run(["identify", "-units", "PixelsPerInch", "-format", "%w %h %x %y", str(path)],
                            capture_output=True, text=True, check=True, timeout=60).stdout.split()
    return int(fields[0]), int(fields[1]), float(fields[2]), float(fields[3])


class PrintShop(PageTestCase):
    """What print shops ask for, made in the window and checked with tools of
    their own: identify for the raster file's size and resolution, pdfinfo for
    the PDF's boxes. Sizes are the products' own, in the unit they are sold
    in; every trim is the product within half a pixel at the file's
    resolution, every bleed whole pixels never less than the one asked."""

    def load(self, name):
        path = SESSION.file(name)
        self.wait_for_quiet_page()
        self.drop([path])
        wait_until(lambda: self.view()["fileRow"] == path and self.view()["overlay"] is None, 120, f"{name} loaded")

    def set_input(self, selector, value):
        self.page.run("const input = document.querySelector(arguments[0]); input.value = arguments[1];"
                      "input.dispatchEvent(new Event('input'));", selector, value)

    def panel_numbers(self):
        lines = self.page.run("return document.querySelector('#outerBleedSection').innerText").splitlines()
        shown = {}
        for line in lines:
            label, colon, value = line.partition(":")
            if colon:
                shown[label + ":"] = value.strip()
        return shown

    def save(self, destination):
        dialog = self.save_through_dialog("#outerBleedSection .full-button")
        self.answer_save_dialog(dialog, destination)
        self.assertEqual(self.view()["outerSuccess"], "Image saved. Preview File Show in Folder", destination)
        self.assertIsNone(self.view()["outerError"])

    def make(self, name, size, unit, bleed, fit=None, has_bleed=None):
        """Chooses the print size, the bleed and the fit in the inches panel; saves a PNG and a PDF."""
        self.click(f'#unitSwitch [data-unit="{unit}"]')
        self.choose("#finishedSize", size)
        bleed_entry = f'{bleed}"' if unit == "in" else f"{bleed} mm"
        self.choose("#outerBleedSection #bleed", bleed_entry)
        self.set_input("#existingBleed", "" if has_bleed is None else str(has_bleed))
        fit_shown = self.page.run("return document.querySelector('#fit') !== null")
        if fit is None:
            self.assertFalse(fit_shown, f"{size}: the fit is offered only when the shapes differ")
        elif fit == "default":
            # A print size chosen is cropped to fill it unless the user chooses otherwise.
            self.assertTrue(fit_shown, f"{size}: the shapes differ")
            chosen = self.page.run("const list = document.querySelector('#fit');"
                                   "return list.options[list.selectedIndex].textContent.trim()")
            self.assertEqual(chosen, "Crop to fill")
            self.assertTrue(self.page.run("return document.querySelector('#cropFrame') !== null || "
                                          "document.querySelector('.print-preview') !== null"))
        else:
            self.assertTrue(fit_shown, f"{size}: the shapes differ")
            self.choose("#fit", fit)
        shown = self.panel_numbers()
        self.page_screenshot(f"print-{name}")
        png, pdf = SESSION.file(f"{name}.png"), SESSION.file(f"{name}.pdf")
        self.save(png)
        self.save(pdf)
        return shown, png, pdf

    def check_files(self, shown, png, pdf, trim_inches, bleed_inches):
        dpi = float(shown["OUTPUT DOTS PER INCH:"])
        width, height = int(shown["OUTPUT WIDTH (PX):"]), int(shown["OUTPUT HEIGHT (PX):"])
        got_width, got_height, x_dpi, y_dpi = identified(png)
        self.assertEqual((got_width, got_height), (width, height), png)
        # PNG keeps pixels per metre: the resolution reads back within a rounding.
        self.assertAlmostEqual(x_dpi, dpi, delta=0.05)
        self.assertAlmostEqual(y_dpi, dpi, delta=0.05)

        boxes = pdf_boxes(pdf)
        media, bleed_box, trim = boxes["MediaBox"], boxes["BleedBox"], boxes["TrimBox"]
        self.assertEqual(media, bleed_box)
        pixel = 72 / dpi  # one pixel of the file, in points
        self.assertAlmostEqual(media[2] - media[0], width * pixel, delta=0.01)
        self.assertAlmostEqual(media[3] - media[1], height * pixel, delta=0.01)
        trim_width, trim_height = trim[2] - trim[0], trim[3] - trim[1]
        self.assertLessEqual(abs(trim_width - trim_inches[0] * 72), pixel / 2 + 0.01, f"trim width of {pdf}")
        self.assertLessEqual(abs(trim_height - trim_inches[1] * 72), pixel / 2 + 0.01, f"trim height of {pdf}")
        sides = [trim[0] - media[0], trim[1] - media[1], media[2] - trim[2], media[3] - trim[3]]
        if bleed_inches is not None:
            # Never less than asked (a printer's preflight measures it), and less than a pixel more.
            for side in sides:
                self.assertGreaterEqual(side, bleed_inches * 72 - 0.01, f"bleed {sides} of {pdf}")
                self.assertLess(side, bleed_inches * 72 + pixel + 0.01, f"bleed {sides} of {pdf}")
        return sides, pixel

    def test_0_a5_from_a_3x2_photo_with_the_default_choices_is_a5_at_the_trim(self):
        self.load("source 3000x2000.png")
        shown, png, pdf = self.make("a5-default", "A5 (210 × 148 mm)", "mm", 3, fit="default")
        # 3 mm at 300 dpi is 35.4 px: 36 on every side, the file 2480 + 72 by 1748 + 72.
        self.assertEqual((shown["OUTPUT WIDTH (PX):"], shown["OUTPUT HEIGHT (PX):"]), ("2552", "1820"))
        sides, pixel = self.check_files(shown, png, pdf, (210 / MM_PER_INCH, 148 / MM_PER_INCH), 3 / MM_PER_INCH)
        self.assertEqual([round(side / pixel) for side in sides], [36] * 4)

    def test_1_a5_with_3_mm_from_a_3x2_photo_cropped_and_extended(self):
        self.load("source 3000x2000.png")
        a5 = (210 / MM_PER_INCH, 148 / MM_PER_INCH)
        shown, png, pdf = self.make("a5-crop", "A5 (210 × 148 mm)", "mm", 3, fit="Crop to fill")
        self.assertEqual(shown["OUTPUT DOTS PER INCH:"], "300.000")
        self.assertEqual(shown["CUT LEFT/RIGHT (PX):"], "71")
        self.check_files(shown, png, pdf, a5, 3 / MM_PER_INCH)
        shown, png, pdf = self.make("a5-extend", "A5 (210 × 148 mm)", "mm", 3, fit="Extend")
        self.assertEqual(shown["OUTPUT DOTS PER INCH:"], "300.000")
        self.check_files(shown, png, pdf, a5, 3 / MM_PER_INCH)
        note = self.page.run("return document.querySelector('#outerSizeNote').textContent.trim()")
        self.assertTrue(note.startswith("The picture is "), note)

    def test_2_an_eighth_of_an_inch_on_5x7(self):
        self.load("source 3000x2000.png")
        shown, png, pdf = self.make("5x7-eighth", "7 × 5 in", "in", 0.125, fit="Crop to fill")
        sides, pixel = self.check_files(shown, png, pdf, (7, 5), 0.125)
        # 1/8 in at 300 dpi: 38 px on every side (37.5 rounded up), in the PNG and the PDF's boxes.
        self.assertEqual([round(side / pixel) for side in sides], [38] * 4)
        self.assertEqual(identified(png)[:2], (2100 + 76, 1500 + 76))

    def test_3_a_business_card_in_millimetres(self):
        self.load("source 3000x2000.png")
        shown, png, pdf = self.make("business-card", "Business card (85 × 55 mm)", "mm", 3, fit="Crop to fill")
        self.check_files(shown, png, pdf, (85 / MM_PER_INCH, 55 / MM_PER_INCH), 3 / MM_PER_INCH)

    def test_4_a_picture_that_already_has_its_bleed(self):
        self.load("a5 template with bleed.png")
        shown, png, pdf = self.make("template", "A5 (148 × 210 mm)", "mm", 3, has_bleed=3)
        self.assertEqual((shown["OUTPUT WIDTH (PX):"], shown["OUTPUT HEIGHT (PX):"]),
                         tuple(str(side) for side in TEMPLATE_SIZE), "nothing added")
        self.assertEqual(shown["OUTPUT DOTS PER INCH:"], "300.000")
        sides, pixel = self.check_files(shown, png, pdf, (148 / MM_PER_INCH, 210 / MM_PER_INCH), None)
        # The bleed is what the picture had: 3 mm (35.4 px) a side, to the pixel.
        for side in sides:
            self.assertLessEqual(abs(side - 3 / MM_PER_INCH * 72), pixel + 0.01, sides)
        with Image.open(png) as saved, Image.open(SESSION.file("a5 template with bleed.png")) as source:
            # Marks aside (drawn in the corners of the bleed), the picture is the template unchanged.
            middle = (400, 400, 1400, 2100)
            self.assertEqual(saved.convert("RGB").crop(middle).tobytes(), source.convert("RGB").crop(middle).tobytes())
        self.assertLabelsOnOneLine()
        self.assertReadable("the print-shop choices")
        self.assertAccessible("the print-shop choices")
        self.click('#unitSwitch [data-unit="in"]')
        self.set_input("#existingBleed", "")


# Where each part of the page sits in the viewport.
READ_LAYOUT = r"""
const box = (element) => { const r = element.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
const onTop = (element) => {
  const [left, top, right, bottom] = box(element);
  const hit = document.elementFromPoint((left + right) / 2, (top + bottom) / 2);
  return hit !== null && (hit === element || element.contains(hit));
};
const buttons = Array.from(document.querySelectorAll('.panel-foot > .full-button'));
const controls = Array.from(document.querySelectorAll('#fileDetails select, #fileDetails input'))
  .filter((c) => c.getClientRects().length > 0);
return {
  viewport: [innerWidth, innerHeight],
  pageScrolls: document.scrollingElement.scrollHeight > innerHeight + 1,
  details: box(document.getElementById('fileDetails')),
  detailsScrollTop: document.getElementById('fileDetails').scrollTop,
  buttons: buttons.map((b) => ({box: box(b), onTop: onTop(b)})),
  controlLefts: controls.map((c) => Math.round(box(c)[0])),
  fileRowOnTop: onTop(document.getElementById('fileRow')),
};
"""


class SmallWindow(PageTestCase):
    """The page in an 800 × 600 window: each column scrolls on its own, the
    Download buttons stay in sight, the controls sit on one grid and a new
    picture starts at the top."""

    def test_800x600(self):
        window = SESSION.main_window
        _, _, width, height = self.desktop.geometry(window)
        menu_height = height - self.page.run("return innerHeight")
        source = SESSION.file("source 3000x2000.png")
        self.drop([source])
        wait_until(lambda: self.view()["fileRow"] == source and self.view()["overlay"] is None, 120, "the image")
        try:
            self.desktop.xdotool("windowsize", window, 800, 600 + menu_height)
            wait_until(lambda: self.page.run("return [innerWidth, innerHeight]") == [800, 600], 120, "the resize")
            self.choose("#finishedSize", '6x4"')
            self.choose("#finishedSizePx", "Custom")
            layout = self.page.run(READ_LAYOUT)
            self.assertFalse(layout["pageScrolls"], "the page itself does not scroll")
            self.assertEqual(layout["details"][3], 600)
            # The inches panel's button is in sight from the start, at the panel's foot.
            self.assertTrue(layout["buttons"][0]["onTop"], layout)
            self.assertLessEqual(layout["buttons"][0]["box"][3], 600)
            # One grid: every list and field starts at the same edge.
            self.assertEqual(len(set(layout["controlLefts"])), 1, layout["controlLefts"])
            # The custom pixel fields come right after their list, as the inch fields do.
            order = self.page.run("return Array.from(document.querySelectorAll('#innerBleedSection select, "
                                  "#innerBleedSection input')).map((c) => c.id)")
            self.assertEqual(order[:3], ["finishedSizePx", "customWidthPx", "customHeightPx"])
            self.page_screenshot("15-800x600-top")
            self.assertAccessible("15-800x600-top")

            # Scrolled to the pixels panel's heading: its button is in sight too.
            self.page.run("document.querySelectorAll('#fileDetails h3')[1].scrollIntoView({block: 'start'})")
            self.choose("#finishedSizePx", "2970x1980")
            layout = self.page.run(READ_LAYOUT)
            self.assertGreater(layout["detailsScrollTop"], 0)
            self.assertTrue(layout["buttons"][1]["onTop"], layout)
            self.assertLessEqual(layout["buttons"][1]["box"][3], 600)
            self.page_screenshot("16-800x600-pixels-panel")

            # In millimetres the lists' entries are read whole: each list is as wide as the entry chosen.
            self.click('#unitSwitch [data-unit="mm"]')
            self.choose("#finishedSize", "A5 (210 × 148 mm)")
            self.page.run("document.querySelectorAll('#fileDetails h3')[0].scrollIntoView({block: 'start'})")
            self.page_screenshot("16a-800x600-millimetres")
            room = self.page.run("""
                const measure = document.createElement('canvas').getContext('2d');
                return Array.from(document.querySelectorAll('#fileDetails select')).map((list) => {
                  const style = getComputedStyle(list);
                  measure.font = `${style.fontSize} ${style.fontFamily}`;
                  const text = list.options[list.selectedIndex]?.textContent ?? '';
                  const inside = list.clientWidth - parseFloat(style.paddingLeft) - Math.max(parseFloat(style.paddingRight), 20);
                  const right = document.getElementById('fileDetails').getBoundingClientRect().right;
                  return [list.id, text, Math.ceil(measure.measureText(text).width), Math.floor(inside),
                          list.getBoundingClientRect().right <= right];
                });""")
            for list_id, entry, needs, has, inside_column in room:
                self.assertLessEqual(needs, has, f"{list_id}: {entry!r} needs {needs} px, has {has}")
                self.assertTrue(inside_column, f"{list_id} reaches past the column")
            self.click('#unitSwitch [data-unit="in"]')

            # Another picture starts at the top of the column, its path in sight.
            other = SESSION.file("first of two.png")
            self.drop([other])
            wait_until(lambda: self.view()["fileRow"] == other and self.view()["overlay"] is None, 60, "the image")
            layout = self.page.run(READ_LAYOUT)
            self.assertEqual(layout["detailsScrollTop"], 0)
            self.assertTrue(layout["fileRowOnTop"])
            self.assertReadable("the 800 x 600 window")
            self.assertAccessible("the 800 x 600 window")
        finally:
            self.desktop.xdotool("windowsize", window, width, height)
            wait_until(lambda: self.page.run("return innerHeight") == PAGE_HEIGHT, 120, "the size back")


WEB_PAGE = "https://orlavo.app/content/orlavo/index.html"


class Keyboard(PageTestCase):
    """The menu's keys as a user presses them in the window: Alt mnemonics,
    Ctrl+O, Ctrl+S from the panel in use, F1; and a focus ring that shows."""

    def press(self, *keys):
        self.desktop.xdotool("windowfocus", "--sync", SESSION.main_window)
        for key in keys:
            self.desktop.xdotool("key", "--clearmodifiers", key)
            time.sleep(0.3)

    def test_1_alt_h_then_a_shows_about(self):
        known = set(self.desktop.visible_windows())
        self.press("alt+h")
        self.desktop.new_window(known)
        self.screen_screenshot("10-help-menu")
        self.press("a")
        # GTK's own About window, made by the window without asking the page.
        dialog = wait_until(lambda: next(iter(self.desktop.visible_windows("^About Orlavo$")), None), 30,
                            "the About window")
        self.screen_screenshot("10-about")
        names = [call["name"] for call in self.page.run("return window.__pageWatch.calls")]
        self.assertNotIn("plugin:dialog|message", names)
        self.assertNotIn("plugin:opener|open_url", names)
        self.assertEqual(self.page.run("return 6 * 7"), 42, "the page runs on while About shows")
        self.desktop.type_into(dialog, ("key", "Escape"))
        self.desktop.gone(dialog)

    def test_1a_alt_h_then_l_shows_the_licence_carried_in_the_program(self):
        before = SESSION.workspace.opened_lines()
        self.press("alt+h")
        time.sleep(0.5)
        self.press("l")
        licence = """
            const frame = document.querySelector('.guide-view iframe');
            const body = frame && frame.contentDocument && frame.contentDocument.body;
            return body && body.textContent.includes('GPL-3.0-or-later') ? body.textContent : null;"""
        # The whole GPL laid out in the guide's frame: slow under the sanitizer on a loaded machine.
        text = wait_until(lambda: self.page.run(licence), 120, "the licence")
        packaged = (Path(__file__).resolve().parents[2] / "packaging" / "LICENSE").read_text()
        self.assertEqual(text.strip(), packaged.strip())
        for library in ("GTK 3", "WebKitGTK", "libjpeg-turbo", "libpng", "libtiff", "libwebp", "libheif", "libjxl",
                        "zlib", "{fmt}"):
            self.assertIn(library, text)
        self.assertEqual(self.page.run("return document.querySelector('.guide-view h2').textContent"), "License")
        self.assertAccessible("the licence")
        self.page_screenshot("19-licence")
        # Offline: nothing was handed to a browser.
        self.assertEqual(SESSION.workspace.opened_lines(), before)
        self.press("Escape")
        wait_until(lambda: self.page.run("return document.querySelector('.guide-view') === null"), 120,
                   "the licence to close")

    def test_2_f1_shows_the_guide_carried_in_the_program(self):
        before = SESSION.workspace.opened_lines()
        self.press("F1")
        guide = """
            const frame = document.querySelector('.guide-view iframe');
            const body = frame && frame.contentDocument && frame.contentDocument.body;
            return body && body.textContent.includes('How to Use') ? body.textContent : null;"""
        text = wait_until(lambda: self.page.run(guide), 120, "the guide")
        self.assertIn(f"This guide describes Orlavo {OPTIONS.version}.", " ".join(text.split()))
        self.assertIn("PDF", text)
        self.assertIn("Files Orlavo reads and writes", text)
        self.assertNotIn("Download MSI", text)
        self.assertEqual(self.page.run("return document.activeElement.textContent"), "Close")
        self.assertAccessible("the user guide")
        self.page_screenshot("18-user-guide")
        # Offline: nothing was handed to a browser.
        self.assertEqual(SESSION.workspace.opened_lines(), before)
        self.press("Escape")
        wait_until(lambda: self.page.run("return document.querySelector('.guide-view') === null"), 10,
                   "the guide to close")

    def test_3_ctrl_o_opens_the_open_dialog(self):
        self.wait_for_quiet_page()
        known = set(self.desktop.visible_windows())
        self.press("ctrl+o")
        dialog = self.desktop.new_window(known)
        self.assertEqual(self.desktop.xdotool("getwindowname", dialog).strip(), "Open Image")
        self.desktop.type_into(dialog, ("key", "Escape"))
        self.desktop.gone(dialog)

    def test_4_ctrl_s_saves_from_the_panel_in_use(self):
        source = SESSION.file("source 3000x2000.png")
        if self.view()["fileRow"] != source or self.view()["source"][0] != "3000":
            self.drop([source])
            wait_until(lambda: self.view()["fileRow"] == source and self.view()["overlay"] is None, 120, "the image")
        self.choose("#finishedSizePx", "2970x1980")
        # Focus in the pixels panel makes it the one in use; Tab shows the ring there.
        self.page.run("document.getElementById('finishedSizePx').focus()")
        self.press("Tab")
        ring = self.page.run("""
            const focused = document.activeElement;
            const style = getComputedStyle(focused);
            return {id: focused.id, visible: focused.matches(':focus-visible'), style: style.outlineStyle,
                    width: parseFloat(style.outlineWidth)};""")
        self.assertTrue(ring["visible"], ring)
        self.assertEqual(ring["style"], "solid", ring)
        self.assertGreaterEqual(ring["width"], 2, ring)
        self.page_screenshot("17-focus-ring")
        self.assertAccessible("17-focus-ring")
        destination = SESSION.file("saved with ctrl+s.png")
        known = set(self.desktop.visible_windows())
        self.press("ctrl+s")
        dialog = self.desktop.new_window(known)
        self.answer_save_dialog(dialog, destination)
        self.assertEqual(self.view()["innerSuccess"], "Image saved. Preview File Show in Folder")
        with Image.open(destination) as saved:
            self.assertEqual(saved.size, (2970, 1980))


class PreviewTiming(PageTestCase):
    """Not a speed check: measures the drop of a 6000×4000 JPEG to its preview
    on screen, for the record, and checks that the preview is the picture."""

    def test_a_large_jpeg_dropped_is_painted(self):
        path = SESSION.file("large 6000x4000.jpg")
        self.wait_for_quiet_page()
        self.page.run("window.__pageWatch.drops = []; window.__pageWatch.paints = [];")
        self.drop([path])
        if self.view()["overlay"]:
            self.page_screenshot("11-loading-overlay")
        painted = wait_until(lambda: self.page.run(
            "const p = window.__pageWatch.paints.find((paint) => paint.width === arguments[0]);"
            "return p && p.shown !== null ? p : null;", SHOWN_LONG_SIDE), 120, "the large preview")
        dropped = self.page.run("return window.__pageWatch.drops[0]")
        self.wait_for_quiet_page()
        self.page_screenshot("12-large-jpeg")
        milliseconds = painted["shown"] - dropped
        # The share of the native side: the preview bytes asked for once more, straight.
        bytes_alone = self.page.invoke("load_image_preview_bytes", {"path": path, "previewLongSide": SHOWN_LONG_SIDE})["ms"]
        record = f"drop to preview shown, 6000x4000 JPEG: {milliseconds:.0f} ms (putImageData done at " \
                 f"{painted['put'] - dropped:.0f} ms; load_image_preview_bytes alone {bytes_alone:.0f} ms)"
        print(f"\n{record}", file=sys.stderr)
        with (OPTIONS.output / "figures.txt").open("a") as figures:
            figures.write(record + "\n")

        self.assertEqual(self.view()["fileRow"], path)
        self.assertEqual(self.view()["source"], ["6000", "4000", "3:2"])
        shown = self.shown_size(path)
        canvas = self.page.run(READ_CANVAS, [(0, 0)])
        self.assertEqual((canvas["width"], canvas["height"]), (shown["width"], shown["height"]))
        self.assertEqual(canvas["width"], SHOWN_LONG_SIDE)
        with Image.open(path) as decoded:
            expected = numpy.asarray(decoded.convert("RGB")).reshape(-1, 3).mean(axis=0)
        mean = self.page.run(READ_CANVAS_MEAN)
        self.assertLessEqual(max(abs(a - b) for a, b in zip(mean, expected)), 3, (mean, list(expected)))


class DarkScheme(PageTestCase):
    """The view in the dark colour scheme, in a window of its own under GTK's
    dark theme: the prompt, an image, a save that takes the save dialog's
    proposal (the source's name with -bleed.png, beside it) and an error, each
    with every text readable."""

    @classmethod
    def setUpClass(cls):
        cls.session = start_session({"GTK_THEME": "Adwaita:dark"})

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def test_every_state_reads_well(self):
        self.assertTrue(self.page.run("return matchMedia('(prefers-color-scheme: dark)').matches"))
        self.assertReadable("the dark drop prompt")
        self.assertAccessible("the dark drop prompt")
        self.page_screenshot("dark-01-drop-prompt")

        source = self.session.file("first of two.png")
        self.drop([source])
        wait_until(lambda: self.view()["fileRow"] == source and self.view()["overlay"] is None, 60, "the image")
        self.assertLabelsOnOneLine()
        self.assertReadable("the dark loaded image")
        self.assertAccessible("the dark loaded image")
        self.page_screenshot("dark-02-loaded")

        sizes = self.page.run("return Array.from(document.querySelector('#finishedSize').options)"
                              ".map((entry) => entry.textContent.trim())")
        self.choose("#finishedSize", next(size for size in sizes if size and size != "Custom"))
        self.choose("#outerBleedSection #bleed", '0.25"')
        dialog = self.save_through_dialog("#outerBleedSection .full-button")
        self.assertEqual(self.desktop.xdotool("getwindowname", dialog).strip(), "Save Image")
        self.desktop.press_in_save_dialog(dialog, "Return")
        self.desktop.gone(dialog)
        self.wait_for_quiet_page(300)
        self.assertEqual(self.view()["outerSuccess"], "Image saved. Preview File Show in Folder")
        with Image.open(self.session.file("first of two-bleed.png")) as saved:
            self.assertEqual(saved.format, "PNG")
        self.assertReadable("the dark saved image")
        self.assertAccessible("the dark saved image")
        self.page_screenshot("dark-03-saved")

        # The print-shop choices: millimetres, a size of another shape, its fit and cut.
        self.click('#unitSwitch [data-unit="mm"]')
        self.choose("#finishedSize", "A5 (210 × 148 mm)")
        self.choose("#fit", "Crop to fill")
        self.assertLabelsOnOneLine()
        self.assertReadable("the dark print-shop choices")
        self.page_screenshot("dark-05-print-sizes")
        self.click('#unitSwitch [data-unit="in"]')

        self.drop([self.session.file("notes.txt")])
        wait_until(lambda: self.page.run("return document.querySelector('#loadFailure') !== null"), 60,
                   "the message where the picture is")
        self.assertReadable("the dark error")
        self.assertAccessible("the dark error")
        self.page_screenshot("dark-04-not-an-image")

        # The preview column and the lists follow the scheme too.
        self.drop([source])
        wait_until(lambda: self.view()["fileRow"] == source and self.view()["overlay"] is None, 60, "the image")
        backgrounds = self.page.run("""
            const luminance = (element) => {
              const [r, g, b] = getComputedStyle(element).backgroundColor.match(/[\\d.]+/g).map(Number);
              return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
            };
            return [luminance(document.getElementById('imagePreview')),
                    luminance(document.getElementById('finishedSize'))];""")
        self.assertLess(max(backgrounds), 0.25, backgrounds)
        window = self.session.main_window
        _, _, width, height = self.desktop.geometry(window)
        menu_height = height - self.page.run("return innerHeight")
        self.desktop.xdotool("windowsize", window, 800, 600 + menu_height)
        wait_until(lambda: self.page.run("return innerHeight") == 600, 120, "the resize")
        self.assertReadable("the dark 800 x 600 window")
        self.assertAccessible("the dark 800 x 600 window")
        self.page_screenshot("dark-05-800x600")

    def test_z_ctrl_q_closes_the_window(self):
        window = self.session.main_window
        self.desktop.xdotool("windowfocus", "--sync", window)
        self.desktop.xdotool("key", "--clearmodifiers", "ctrl+q")
        self.desktop.gone(window)


class OwnProgramTestCase(PageTestCase):
    """Tests that start and end the program themselves, each run a program of
    its own in the class's private home (`workspace`), so that what one run
    leaves in the settings file is what the next run finds."""

    session = None

    @property
    def settings_file(self):
        return self.workspace.config / "orlavo" / "settings.json"

    def run_program(self):
        self.session = start_session({"GTK_THEME": None}, workspace=self.workspace)

    def close_program(self):
        session = self.session
        pid = int(session.desktop.xdotool("getwindowpid", session.main_window))
        session.desktop.ask_to_close(session.main_window)

        def ended():
            try:
                with open(f"/proc/{pid}/stat") as stat:
                    return stat.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
            except FileNotFoundError:
                return True
        wait_until(ended, 60, "the program to end")
        complaints = session.new_toolkit_complaints()
        try:
            session.close()
        except Exception:  # the driver has lost its program: nothing more to end
            pass
        self.session = None
        self.assertEqual(complaints, [], "GTK or GLib complained")

    def tearDown(self):
        if self.session:
            self.close_program()

    def load(self, name):
        path = self.session.file(name)
        self.drop([path])
        wait_until(lambda: self.view()["fileRow"] == path and self.view()["overlay"] is None, 120, f"{name} loaded")

    def chosen(self, selector):
        return self.page.run("const list = document.querySelector(arguments[0]);"
                             "return list.options[list.selectedIndex].textContent.trim();", selector)

    @classmethod
    def tearDownClass(cls):
        cls.workspace.remove()


class RememberedSettings(OwnProgramTestCase):
    """What the window remembers between runs, in the user's settings file:
    the panels' choices and the page area's size come back in the next run;
    a damaged file is set aside and the window starts with its defaults. Each
    run is a program of its own in one private home."""

    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace()
        write_fixtures(cls.workspace.files)

    def heading(self):
        return self.page.run("return document.querySelector('#fileDetails h3').textContent.trim()")

    def test_1_choices_and_the_window_size_survive_a_restart(self):
        self.settings_file.unlink(missing_ok=True)
        self.run_program()
        self.assertEqual(self.page.run("return [innerWidth, innerHeight]"), [PAGE_WIDTH, PAGE_HEIGHT])
        self.load("source 3000x2000.png")
        self.click('#unitSwitch [data-unit="mm"]')
        self.choose("#finishedSize", "A5 (210 × 148 mm)")
        self.choose("#outerBleedSection #bleed", "5 mm")
        self.choose("#fit", "Crop to fill")
        self.choose("#fill", "Mirror")
        self.choose("#jpegQuality", "Best for print")
        self.choose("#cropMarks", "Off")
        self.choose("#finishedSizePx", "1800x1200 4 × 6 in")
        window = self.session.main_window
        menu_height = self.desktop.geometry(window)[3] - PAGE_HEIGHT
        self.desktop.xdotool("windowsize", window, 800, 600 + menu_height)
        wait_until(lambda: self.page.run("return [innerWidth, innerHeight]") == [800, 600], 120, "the resize")
        # The page writes its choices a moment after the last change.
        wait_until(lambda: self.settings_file.exists()
                   and json.loads(self.settings_file.read_text())["choices"].get("output", {}).get("marks") is False,
                   10, "the choices in the settings file")
        self.close_program()

        written = json.loads(self.settings_file.read_text())
        self.assertEqual(written["version"], 1)
        self.assertEqual(written["window"], {"width": 800, "height": 600})
        self.assertEqual(written["choices"]["unit"], "mm")

        self.run_program()
        self.assertEqual(self.page.run("return [innerWidth, innerHeight]"), [800, 600])
        self.load("source 3000x2000.png")
        self.assertEqual(self.heading(), "Choose Finish Size in Millimetres")
        self.assertEqual(self.chosen("#finishedSize"), "A5 (210 × 148 mm)")
        self.assertEqual(self.chosen("#outerBleedSection #bleed"), "5 mm")
        self.assertEqual(self.chosen("#fit"), "Crop to fill")
        self.assertEqual(self.chosen("#fill"), "Mirror")
        self.assertEqual(self.chosen("#jpegQuality"), "Best for print")
        self.assertEqual(self.chosen("#cropMarks"), "Off")
        self.assertEqual(self.chosen("#finishedSizePx"), "1800x1200 4 × 6 in")
        self.page_screenshot("remembered-choices")
        self.close_program()

    def test_2_a_damaged_settings_file_is_set_aside_and_the_window_starts_with_its_defaults(self):
        self.settings_file.parent.mkdir(parents=True, exist_ok=True)
        damaged = '{"version": 1, "choices": {"unit": "mm", "outer": '
        self.settings_file.write_text(damaged)
        self.run_program()
        self.assertEqual(self.page.run("return [innerWidth, innerHeight]"), [PAGE_WIDTH, PAGE_HEIGHT])
        self.load("first of two.png")
        self.assertEqual(self.heading(), "Choose Finish Size in Inches")
        self.assertEqual(self.chosen("#outerBleedSection #bleed"), '0.25"')
        aside = list(self.settings_file.parent.glob("settings.json.damaged-*"))
        self.assertEqual(len(aside), 1, aside)
        self.assertEqual(aside[0].read_text(), damaged)
        self.assertIn(f"was set aside as {aside[0]}", self.workspace.log_file.read_text())
        # Said once in the window too, with the name it was set aside as.
        notices = self.page.run("return Array.from(document.querySelectorAll('#settingsNotice'))"
                                ".map((notice) => notice.textContent.trim())")
        self.assertEqual(len(notices), 1, notices)
        self.assertIn(f"was set aside as {aside[0]}", notices[0])
        self.assertReadable("the settings notice")
        self.page_screenshot("settings-set-aside")
        self.click("#settingsNotice .notice-dismiss")
        self.assertTrue(self.page.run("return document.querySelector('#settingsNotice') === null"))
        self.close_program()


CONDITIONS = Path(__file__).resolve().parents[2] / "packaging" / "output-conditions"
A5_POINTS = (210 / MM_PER_INCH * 72, 148 / MM_PER_INCH * 72)


def tool(*line):
    return subprocess.run([str(part) for part in line], capture_output=True, text=True, check=True, timeout=120).stdout


def output_intent(pdf):
    """The catalog's OutputIntents as qpdf reads them, each with its DestOutputProfile's bytes."""
    objects = json.loads(tool("qpdf", "--json=2", "--json-key=qpdf", pdf))["qpdf"][1]
    catalog = objects[f"obj:{objects['trailer']['value']['/Root']}"]["value"]
    intents = []
    for intent in catalog.get("/OutputIntents", []):
        number = int(intent["/DestOutputProfile"].split()[0])
        profile = subprocess.run(["qpdf", f"--show-object={number}", "--filtered-stream-data", str(pdf)],
                                 capture_output=True, check=True, timeout=120).stdout
        intents.append((intent["/S"], intent["/OutputConditionIdentifier"], profile))
    return intents


class PrintColour(OwnProgramTestCase):
    """The PDF/X a print shop asks for, saved through the window's save dialog
    and read back with qpdf, pdfinfo and pdfimages; a printer's own profile
    chosen in the open dialog (accepted when it is a CMYK output profile and
    recorded byte for byte, refused with its reason when it is RGB); and the
    choice coming back in the next run, or said to be gone. Each run is a
    program of its own in one private home."""


    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace()
        write_fixtures(cls.workspace.files)
        # The printer's profile as a user has it: a file of their own, under a name of their own.
        cls.press = cls.workspace.files / "Our Press 2027.icc"
        shutil.copy(CONDITIONS / "swop.icc", cls.press)
        cls.press_description = tool("exiftool", "-s3", "-ProfileDescription", cls.press).strip()
        # Debian's sRGB (icc-profiles-free): an RGB display profile under a printer-like name.
        cls.screen = cls.workspace.files / "screen rgb.icc"
        shutil.copy("/usr/share/color/icc/sRGB.icc", cls.screen)

    def save_outer(self, name):
        destination = self.session.file(name)
        dialog = self.save_through_dialog("#outerBleedSection .full-button")
        self.answer_save_dialog(dialog, destination)
        view = self.view()
        self.assertIsNone(view["outerError"], name)
        self.assertEqual(view["outerSuccess"], "Image saved. Preview File Show in Folder", name)
        return destination

    def check_pdfx(self, pdf, identifier, profile, version):
        """A5 at the trim inside its 3 mm bleed, inside the page; clean to qpdf; one PDF/X OutputIntent with `profile`."""
        self.assertTrue(Path(pdf).read_bytes().startswith(f"%PDF-{version}\n".encode()), pdf)
        self.assertIn("No syntax or stream encoding errors", tool("qpdf", "--check", pdf))
        boxes = pdf_boxes(pdf)
        media, bleed, trim = boxes["MediaBox"], boxes["BleedBox"], boxes["TrimBox"]
        inside = lambda inner, outer: all(inner[i] >= outer[i] - 0.01 for i in (0, 1)) and \
            all(inner[i] <= outer[i] + 0.01 for i in (2, 3))
        self.assertTrue(inside(trim, bleed), boxes)
        self.assertTrue(inside(bleed, media), boxes)
        pixel = 72 / 300
        self.assertLessEqual(abs(trim[2] - trim[0] - A5_POINTS[0]), pixel / 2 + 0.01, boxes)
        self.assertLessEqual(abs(trim[3] - trim[1] - A5_POINTS[1]), pixel / 2 + 0.01, boxes)
        for side in (trim[0] - bleed[0], trim[1] - bleed[1], bleed[2] - trim[2], bleed[3] - trim[3]):
            self.assertGreaterEqual(side, 3 / MM_PER_INCH * 72 - 0.01, boxes)
        self.assertEqual(output_intent(pdf), [("/GTS_PDFX", f"u:{identifier}", profile)])

    def check_x1a_images(self, pdf):
        images = tool("pdfimages", "-list", pdf).splitlines()[2:]
        self.assertEqual(len(images), 1, images)
        kind, colour = images[0].split()[2], images[0].split()[5]
        self.assertEqual((kind, colour), ("image", "cmyk"), images)

    def test_1_pdfx_saved_through_the_dialog_and_a_printers_profile_chosen_in_the_window(self):
        self.settings_file.unlink(missing_ok=True)
        self.run_program()
        self.load("source 3000x2000.png")
        self.click('#unitSwitch [data-unit="mm"]')
        self.choose("#finishedSize", "A5 (210 × 148 mm)")
        self.choose("#outerBleedSection #bleed", "3 mm")
        self.choose("#fit", "Crop to fill")
        self.choose("#printOutput", "PDF/X-4")
        self.assertEqual(self.chosen("#outputCondition"), "FOGRA39")
        fogra = (CONDITIONS / "fogra39.icc").read_bytes()
        self.check_pdfx(self.save_outer("a5 x4.pdf"), "FOGRA39", fogra, "1.6")
        self.choose("#printOutput", "PDF/X-1a (CMYK)")
        x1a = self.save_outer("a5 x1a.pdf")
        self.check_pdfx(x1a, "FOGRA39", fogra, "1.3")
        self.check_x1a_images(x1a)

        def choose_profile(path):
            known = set(self.desktop.visible_windows())
            self.choose("#outputCondition", "My printer's profile…")
            dialog = self.desktop.new_window(known)
            self.assertEqual(self.desktop.xdotool("getwindowname", dialog).strip(), "Choose Printer's Profile")
            self.desktop.choose_in_open_dialog(dialog, str(path))
            self.desktop.gone(dialog)

        # An RGB profile: refused with its reason, the condition before it kept.
        choose_profile(self.screen)
        refusal = wait_until(lambda: self.page.run(
            "return document.querySelector('#profileRefusal')?.textContent.trim()"), 120, "the refusal")
        self.assertEqual(refusal, "Error: The profile screen rgb.icc is a display profile, not a printer's output profile")
        self.assertEqual(self.chosen("#outputCondition"), "FOGRA39")
        self.assertReadable("a printer's profile refused")
        self.page.run("document.querySelector('#profileRefusal').scrollIntoView()")
        self.page_screenshot("printer-profile-refused")

        # A CMYK output profile: named by its own description and recorded in the PDF/X byte for byte.
        choose_profile(self.press)
        wait_until(lambda: self.chosen("#outputCondition") == self.press_description, 120, "the profile chosen")
        self.assertTrue(self.page.run("return document.querySelector('#profileRefusal') === null"))
        pressed = self.save_outer("a5 x1a press.pdf")
        self.check_pdfx(pressed, "Custom", self.press.read_bytes(), "1.3")
        self.check_x1a_images(pressed)
        self.assertAccessible("a printer's profile chosen")
        self.page.run("document.querySelector('#outputCondition').scrollIntoView()")
        self.page_screenshot("printer-profile-chosen")
        wait_until(lambda: self.settings_file.exists() and json.loads(self.settings_file.read_text())["choices"]
                   .get("output", {}).get("printerProfile") == str(self.press), 10, "the profile in the settings file")
        self.close_program()

    def test_2_the_choice_survives_a_restart_and_a_profile_gone_since_is_said_once(self):
        self.run_program()
        self.load("source 3000x2000.png")
        self.assertEqual(self.chosen("#printOutput"), "PDF/X-1a (CMYK)")
        self.assertEqual(self.chosen("#outputCondition"), self.press_description)
        self.assertTrue(self.page.run("return document.querySelector('#settingsNotice') === null"))
        self.close_program()

        self.press.unlink()
        self.run_program()
        notice = wait_until(lambda: self.page.run(
            "return document.querySelector('#settingsNotice')?.textContent.trim()"), 120, "the notice")
        self.assertIn(f"The printer's profile {self.press} remembered from the last run cannot be used", notice)
        self.assertIn("No such file or directory", notice)
        self.load("source 3000x2000.png")
        self.assertEqual(self.chosen("#printOutput"), "PDF/X-1a (CMYK)")
        self.assertEqual(self.chosen("#outputCondition"), "FOGRA39")
        self.assertReadable("a remembered profile gone")
        self.page_screenshot("printer-profile-gone")
        # Forgotten in the file at once: the next run neither looks for it nor says it again.
        wait_until(lambda: "printerProfile" not in json.loads(self.settings_file.read_text())["choices"]["output"],
                   10, "the profile forgotten in the settings file")
        self.assertEqual(json.loads(self.settings_file.read_text())["choices"]["output"]["outputCondition"], "fogra39")
        self.close_program()


# The sheet preview as the page drew it: the canvas's size, the trims drawn
# over it, and the pixels at the given points of the sheet (in sheet pixels).
READ_SHEET = """
const preview = document.querySelector('.sheet-preview');
if (!preview) return null;
const canvas = preview.querySelector('.sheet-canvas');
if (!canvas.dataset.shownAt) return null;
const [, , width, height] = preview.querySelector('.print-lines').getAttribute('viewBox').split(' ').map(Number);
const scale = canvas.width / width;
const context = canvas.getContext('2d');
const trims = Array.from(preview.querySelectorAll('.print-lines .trim-line')).map((rect) =>
  ['x', 'y', 'width', 'height'].map((name) => Number(rect.getAttribute(name))));
const at = ([x, y]) => Array.from(context.getImageData(Math.floor(x * scale), Math.floor(y * scale), 1, 1).data);
return {canvas: [canvas.width, canvas.height], sheet: [width, height], trims,
        centres: trims.map(([x, y, w, h]) => at([x + w / 2, y + h / 2])), corner: at([3, 3])};
"""


class SheetWindow(OwnProgramTestCase):
    """A sheet of business cards made in the window: the Sheet choice under
    the inches panel's size counts what fits, the preview shows the sheet
    with the print in every slot, the save writes the sheet's PDF (pdfinfo,
    qpdf and pdfimages read it) and its PDF/X-1a (qpdf's check and JSON,
    pdfimages), and the choice comes back in the next run."""


    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace()
        write_fixtures(cls.workspace.files)


    def count_line(self):
        return self.page.run("const line = document.querySelector('#sheetCount');"
                             "return line ? line.textContent.trim() : null;")

    def test_a_sheet_of_business_cards_is_previewed_saved_and_remembered(self):
        self.settings_file.unlink(missing_ok=True)
        self.run_program()
        self.load("source 3000x2000.png")
        self.click('#unitSwitch [data-unit="mm"]')
        self.choose("#finishedSize", "Business card (85 × 55 mm)")
        self.choose("#outerBleedSection #bleed", "3 mm")
        self.choose("#sheet", "A4")
        # 85 x 55 mm with 3 mm a side, single cut, inside A4 less 5 mm margins: 2 across, 5 down.
        wait_until(lambda: self.count_line() == "10 per A4 sheet (2 × 5)", 60, "the sheet's count")

        drawn = wait_until(lambda: self.page.run(READ_SHEET), 120, "the sheet preview")
        # The sheet at 300 dpi (2480 x 3508 px), drawn in its proportions.
        self.assertEqual(drawn["sheet"], [2480, 3508])
        self.assertAlmostEqual(drawn["canvas"][0] / drawn["canvas"][1], 2480 / 3508, delta=0.002)
        self.assertEqual(len(drawn["trims"]), 10)
        self.assertEqual({(w, h) for _, _, w, h in drawn["trims"]}, {(1004, 650)})
        # The print in every slot, white paper around them.
        for centre in drawn["centres"]:
            self.assertNotEqual(centre[:3], [255, 255, 255], drawn["centres"])
        self.assertEqual(drawn["corner"][:3], [255, 255, 255])
        self.assertReadable("a sheet chosen")
        self.page_screenshot("sheet-preview")

        destination = self.session.file("cards sheet.pdf")
        dialog = self.save_through_dialog("#outerBleedSection .full-button")
        self.answer_save_dialog(dialog, destination)
        self.assertEqual(self.view()["outerSuccess"], "Image saved. Preview File Show in Folder")

        info = subprocess.run(["pdfinfo", destination], capture_output=True, text=True, check=True,
                              timeout=60).stdout
        fields = dict(line.split(":", 1) for line in info.splitlines() if ":" in line)
        self.assertEqual(fields["Pages"].strip(), "1")
        page_size = fields["Page size"].split()
        # A4 to the pixel at 300 dpi: 2480 x 3508 px is 595.2 x 841.92 pt.
        self.assertAlmostEqual(float(page_size[0]), 210 / MM_PER_INCH * 72, delta=72 / 300)
        self.assertAlmostEqual(float(page_size[2]), 297 / MM_PER_INCH * 72, delta=72 / 300)
        check = subprocess.run(["qpdf", "--check", destination], capture_output=True, text=True, timeout=60)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        # Ten placements of one image object.
        listed = subprocess.run(["pdfimages", "-list", destination], capture_output=True, text=True, check=True,
                                timeout=60).stdout.splitlines()[2:]
        self.assertEqual(len(listed), 10, listed)
        self.assertEqual(len({line.split()[10] for line in listed}), 1, listed)
        self.assertEqual({tuple(line.split()[3:5]) for line in listed}, {("1076", "722")})

        # The same sheet as PDF/X-1a: one PDF/X OutputIntent, the card stored once in CMYK.
        self.choose("#printOutput", "PDF/X-1a (CMYK)")
        x1a = self.session.file("cards sheet x1a.pdf")
        dialog = self.save_through_dialog("#outerBleedSection .full-button")
        self.answer_save_dialog(dialog, x1a)
        self.assertEqual(self.view()["outerSuccess"], "Image saved. Preview File Show in Folder")
        self.assertTrue(Path(x1a).read_bytes().startswith(b"%PDF-1.3\n"))
        self.assertIn("No syntax or stream encoding errors", tool("qpdf", "--check", x1a))
        self.assertEqual(output_intent(x1a), [("/GTS_PDFX", "u:FOGRA39", (CONDITIONS / "fogra39.icc").read_bytes())])
        listed = tool("pdfimages", "-list", x1a).splitlines()[2:]
        self.assertEqual(len(listed), 10, listed)
        self.assertEqual({line.split()[5] for line in listed}, {"cmyk"}, listed)
        self.assertEqual(len({line.split()[10] for line in listed}), 1, listed)

        wait_until(lambda: self.settings_file.exists() and json.loads(self.settings_file.read_text())["choices"]
                   .get("outer", {}).get("sheet", {}).get("size") == "a4", 10, "the sheet in the settings file")
        self.close_program()

        self.run_program()
        self.load("source 3000x2000.png")
        self.assertEqual(self.chosen("#sheet"), "A4")
        self.assertEqual(self.chosen("#sheetCut"), "Single cut")
        wait_until(lambda: self.count_line() == "10 per A4 sheet (2 × 5)", 60, "the sheet's count after the restart")
        self.close_program()


class PhoneAndDesignFiles(PageTestCase):
    """What people bring besides photographs' JPEGs, made at test time by
    Debian's tools: a phone's HEIC (heif-enc), a drawn SVG card and a PDF of
    two pages of different sizes (rsvg-convert, joined by qpdf). Each is
    opened in the window and saved; the saved file is what the panel showed
    (identify, pdfinfo), and the PDF's page 2, chosen in the page list, is the
    page saved (its size and its colour)."""

    @classmethod
    def setUpClass(cls):
        folder = SESSION.workspace.files
        pattern_image(640, 400).save(folder / "phone.png")
        subprocess.run(["heif-enc", "-q", "90", str(folder / "phone.png"), "-o", str(folder / "phone.heic")],
                       check=True, capture_output=True, timeout=120)
        (folder / "card.svg").write_text(
            "<svg xmlns='http://www.w3.org/2000/svg' width='3.5in' height='2in' viewBox='0 0 35 20'>"
            "<rect width='35' height='20' fill='#d02020'/></svg>")
        # Page 1: 4 x 6 in red; page 2: 5 x 3 in blue.
        for stem, (width, height, colour) in {"page one": (4, 6, "#ff0000"), "page two": (5, 3, "#0000ff")}.items():
            (folder / f"{stem}.svg").write_text(
                f"<svg xmlns='http://www.w3.org/2000/svg' width='{width}in' height='{height}in'>"
                f"<rect width='100%' height='100%' fill='{colour}'/></svg>")
            subprocess.run(["rsvg-convert", "-f", "pdf", "-o", str(folder / f"{stem}.pdf"), str(folder / f"{stem}.svg")],
                           check=True, capture_output=True, timeout=120)
        subprocess.run(["qpdf", "--empty", "--pages", str(folder / "page one.pdf"), str(folder / "page two.pdf"), "--",
                        str(folder / "two pages.pdf")], check=True, capture_output=True, timeout=120)

    def load(self, name):
        path = SESSION.file(name)
        self.wait_for_quiet_page()
        self.drop([path])
        wait_until(lambda: self.view()["fileRow"] == path and self.view()["overlay"] is None, 120, f"{name} loaded")
        self.assertIsNone(self.page.run("return document.querySelector('.load-failure')?.textContent ?? null"))

    def panel_numbers(self):
        shown = {}
        for line in self.page.run("return document.querySelector('#outerBleedSection').innerText").splitlines():
            label, colon, value = line.partition(":")
            if colon:
                shown[label + ":"] = value.strip()
        return shown

    def choose_print(self, size, bleed):
        self.click('#unitSwitch [data-unit="in"]')
        self.choose("#finishedSize", size)
        self.choose("#outerBleedSection #bleed", bleed)

    def save(self, name):
        destination = SESSION.file(name)
        dialog = self.save_through_dialog("#outerBleedSection .full-button")
        self.answer_save_dialog(dialog, destination)
        self.assertEqual(self.view()["outerSuccess"], "Image saved. Preview File Show in Folder", name)
        return destination

    def identified(self, path):
        out = subprocess.run(["identify", "-units", "PixelsPerInch", "-format", "%w %h %x", path],
                             check=True, capture_output=True, text=True, timeout=120).stdout.split()
        return int(out[0]), int(out[1]), round(float(out[2]))

    def test_1_a_heic_opens_upright_at_its_size_and_saves_what_the_panel_shows(self):
        self.load("phone.heic")
        self.assertEqual(self.view()["source"], ["640", "400", "8:5"])
        self.choose_print('8x5"', '0.25"')
        shown = self.panel_numbers()
        saved = self.save("phone print.png")
        self.assertEqual(self.identified(saved), (int(shown["OUTPUT WIDTH (PX):"]), int(shown["OUTPUT HEIGHT (PX):"]),
                                                  round(float(shown["OUTPUT DOTS PER INCH:"]))))
        # The picture itself: its mean colour against the PNG the HEIC was made from.
        with Image.open(SESSION.file("phone.png")) as made:
            expected = numpy.asarray(made.convert("RGB")).reshape(-1, 3).mean(axis=0)
        mean = self.page.run(READ_CANVAS_MEAN)
        self.assertLessEqual(max(abs(a - b) for a, b in zip(mean, expected)), 3, (mean, list(expected)))
        self.page_screenshot("heic-loaded")

    def test_2_an_svg_starts_at_its_own_size_and_prints_at_300_dpi(self):
        self.load("card.svg")
        self.assertEqual(self.view()["source"], ["1050", "600", "7:4"])
        self.assertEqual(self.page.run("return [document.querySelector('#finishedWidth').value,"
                                       "document.querySelector('#finishedHeight').value]"), ["3.5", "2"])
        self.choose("#outerBleedSection #bleed", '0.25"')
        shown = self.panel_numbers()
        self.assertEqual((shown["OUTPUT WIDTH (PX):"], shown["OUTPUT HEIGHT (PX):"]), ("1200", "750"))
        saved = self.save("card print.png")
        self.assertEqual(self.identified(saved), (1200, 750, 300))
        # No PDF shows a page list; neither does an SVG.
        self.assertTrue(self.page.run("return document.querySelector('#pageList') === null"))

    def test_3_page_two_of_a_pdf_chosen_in_the_list_is_shown_and_saved(self):
        self.load("two pages.pdf")
        entries = self.page.run("return Array.from(document.querySelectorAll('#pageList button'))"
                                ".map((entry) => entry.textContent.trim())")
        self.assertEqual(entries, ["Page 1 of 2 · 4 × 6 in", "Page 2 of 2 · 5 × 3 in"])
        self.assertEqual(self.view()["source"], ["1200", "1800", "2:3"])
        self.click('#pageList [data-page="2"]')
        wait_until(lambda: self.view()["source"] == ["1500", "900", "5:3"] and self.view()["overlay"] is None, 120,
                   "page 2")
        # The preview is page 2's: blue.
        mean = self.page.run(READ_CANVAS_MEAN)
        self.assertLessEqual(max(abs(a - b) for a, b in zip(mean, (0, 0, 255))), 3, mean)
        self.assertEqual(self.page.run("return [document.querySelector('#finishedWidth').value,"
                                       "document.querySelector('#finishedHeight').value]"), ["5", "3"])
        self.choose("#outerBleedSection #bleed", '0.25"')
        shown = self.panel_numbers()
        self.assertEqual((shown["OUTPUT WIDTH (IN):"], shown["OUTPUT HEIGHT (IN):"]), ("5.5", "3.5"))
        self.assertReadable("the page list")
        self.assertAccessible("the page list")
        self.page_screenshot("pdf-page-two")

        saved = self.save("page two print.pdf")
        info = subprocess.run(["pdfinfo", "-box", saved], check=True, capture_output=True, text=True,
                              timeout=120).stdout
        self.assertEqual(subprocess.run(["qpdf", "--check", saved], capture_output=True, timeout=120).returncode, 0)
        boxes = {line.split(":")[0].strip(): [float(v) for v in line.split(":")[1].split()]
                 for line in info.splitlines() if line.strip().endswith(tuple("0123456789")) and "Box:" in line}
        trim = boxes["TrimBox"]
        bleed = boxes["BleedBox"]
        self.assertEqual([round(trim[2] - trim[0], 2), round(trim[3] - trim[1], 2)], [360.0, 216.0])
        self.assertEqual([round(bleed[2] - bleed[0], 2), round(bleed[3] - bleed[1], 2)],
                         [float(shown["OUTPUT WIDTH (IN):"]) * 72, float(shown["OUTPUT HEIGHT (IN):"]) * 72])
        # Its page drawn: page 2's blue at the middle of the trim.
        drawn = Path(SESSION.file("page two drawn"))
        subprocess.run(["pdftoppm", "-r", "20", "-png", "-singlefile", saved, str(drawn)], check=True,
                       capture_output=True, timeout=120)
        with Image.open(f"{drawn}.png") as page:
            middle = page.convert("RGB").getpixel((page.width // 2, page.height // 2))
        self.assertLessEqual(max(abs(a - b) for a, b in zip(middle, (0, 0, 255))), 3, middle)

    def set_limit(self, selector, value):
        self.page.run("const input = document.querySelector(arguments[0]); input.value = arguments[1];"
                      "input.dispatchEvent(new Event('input')); input.dispatchEvent(new Event('change'));",
                      selector, value)

    def test_4_a_source_over_the_pixel_limit_of_the_settings_is_refused_with_the_settings_name(self):
        settings = SESSION.workspace.config / "orlavo" / "settings.json"
        self.set_limit("#pixelLimit", "100000")
        wait_until(lambda: settings.exists() and
                   json.loads(settings.read_text()).get("source_limits") == {"max_pixels": 100000}, 30,
                   "the limit in the settings file")
        path = SESSION.file("phone.heic")
        self.drop([path])
        wait_until(lambda: self.view()["overlay"] is None and
                   self.page.run("return document.querySelector('.load-failure') !== null"), 120, "the refusal")
        self.assertIn("Pixel limit exceeded: the source has 640 × 400 = 256000 pixels, more than the pixel limit of "
                      "100000 (raise it in Settings, Pixel limit)",
                      self.page.run("return document.querySelector('.load-failure').textContent"))
        self.assertReadable("the settings and a refusal")
        self.assertAccessible("the settings and a refusal")
        self.page_screenshot("pixel-limit-refusal")
        # Without the limit the same file opens.
        self.set_limit("#pixelLimit", "")
        wait_until(lambda: "source_limits" not in json.loads(settings.read_text()), 30, "the limit gone from the file")
        self.load("phone.heic")
        self.assertEqual(self.view()["source"], ["640", "400", "8:5"])


def proof_chart(path):
    """600 x 400: the left half pure RGB green, the right half a neutral ramp from black to white."""
    chart = numpy.zeros((400, 600, 3), numpy.uint8)
    chart[:, :300] = (0, 255, 0)
    chart[:, 300:] = numpy.linspace(0, 255, 300).round().astype(numpy.uint8)[None, :, None]
    Image.fromarray(chart, "RGB").save(path)


# The proofed print as the page drew it, at the points given, with the canvas's place and the legend.
READ_PROOF = """
    const canvas = document.querySelector('.print-canvas');
    const context = canvas.getContext('2d');
    const box = canvas.getBoundingClientRect();
    return {pixels: arguments[0].map(([x, y]) => Array.from(context.getImageData(x, y, 1, 1).data)),
            box: [box.left, box.top, box.width], width: canvas.width,
            gamut: document.querySelector('.proof-gamut')?.textContent.trim() ?? null,
            ink: document.querySelector('.proof-ink')?.textContent.trim() ?? null};
"""


class ProofColours(OwnProgramTestCase):
    """Proof colours on a chart of pure green beside a neutral ramp, in the real window: the gamut
    overlay lies over the green and nowhere on the ramp, on the page's canvas and on the screen, and
    the choice comes back in the next run."""


    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace()
        proof_chart(cls.workspace.files / "proof chart.png")

    # 6 x 4 in with 1/8 in from 600 x 400 px: 100 dpi, 13 px of bleed (12.5 rounded up), 626 x 426, the
    # picture from (13, 13) to (613, 413); points clear of the trim and safe-area lines. The ramp's points
    # from dark to light.
    GREEN = [(60, 100), (160, 212), (270, 330)]
    RAMP = [(330, 212), (400, 150), (470, 212), (540, 280), (590, 212)]

    def proof_shown(self, name):
        wait_until(lambda: self.page.run("return document.querySelector('.print-proof') !== null && "
                                         "document.querySelector('.print-preview.stale') === null && "
                                         "document.querySelector('.print-canvas')?.width === 626"), 120,
                   "the proofed print")
        wait_until(lambda: self.page.run(
            "return getComputedStyle(document.querySelector('.print-sheet')).opacity") == "1", 5, "the print undimmed")
        shown = self.page.run(READ_PROOF, self.GREEN + self.RAMP)
        self.page_screenshot(name)
        left, top, width = shown["box"]
        scale = width / shown["width"]
        menu_height = self.desktop.geometry(self.session.main_window)[3] - self.page.run("return innerHeight")
        with Image.open(OPTIONS.output / f"{name}.png") as shot:
            shot = numpy.asarray(shot.convert("RGB")).astype(int)
        shown["screen"] = [shot[round(top + (y + 0.5) * scale) + menu_height, round(left + (x + 0.5) * scale)].tolist()
                           for x, y in self.GREEN + self.RAMP]
        return shown

    def assertProofMarks(self, shown):
        for where in ("pixels", "screen"):
            green = shown[where][:len(self.GREEN)]
            ramp = shown[where][len(self.GREEN):]
            # Over the green, grey at 200 of 255: every channel within 128·200/255 and that plus 55,
            # wherever the print's green is below (unmarked, its green would be far above).
            for pixel in green:
                self.assertTrue(all(98 <= value <= 158 for value in pixel[:3]), (where, green))
            # Nothing over the ramp: neutral, and dark to light as the chart is.
            for pixel in ramp:
                self.assertLessEqual(max(pixel[:3]) - min(pixel[:3]), 12, (where, ramp))
            self.assertLess(ramp[0][1], 60, (where, ramp))
            self.assertGreater(ramp[-1][1], 200, (where, ramp))
            self.assertEqual([pixel[1] for pixel in ramp], sorted(pixel[1] for pixel in ramp), (where, ramp))
        # Half the picture and the bleed beside it: about half the print.
        share = float(shown["gamut"].split(":")[1].split("%")[0])
        self.assertGreater(share, 40, shown["gamut"])
        self.assertLess(share, 60, shown["gamut"])
        self.assertIn("Over the ink limit: 0.0 %", shown["ink"])

    def test_the_gamut_overlay_covers_pure_green_not_the_grey_ramp_and_the_choice_survives_a_restart(self):
        self.settings_file.unlink(missing_ok=True)
        self.run_program()
        self.load("proof chart.png")
        self.choose("#finishedSize", '6x4"')
        self.choose("#outerBleedSection #bleed", '0.125"')
        self.choose("#printOutput", "PDF/X-1a (CMYK)")
        self.choose("#proofColours", "On")
        self.assertProofMarks(self.proof_shown("proof-colours"))
        self.assertReadable("proof colours")
        wait_until(lambda: self.settings_file.exists()
                   and json.loads(self.settings_file.read_text())["choices"].get("output", {}).get("proof") is True,
                   10, "proof colours in the settings file")
        self.close_program()

        self.run_program()
        self.load("proof chart.png")
        self.assertEqual(self.chosen("#printOutput"), "PDF/X-1a (CMYK)")
        self.assertEqual(self.chosen("#proofColours"), "On")
        self.assertProofMarks(self.proof_shown("proof-colours-after-restart"))
        self.close_program()


# Every entry of every list and every label, measured in the page's own font: [what, text, needs, has].
READ_CUT_TEXTS = r"""
const measure = document.createElement('canvas').getContext('2d');
const cut = [];
for (const list of document.querySelectorAll('#fileDetails select')) {
  if (list.offsetParent === null) continue;
  const style = getComputedStyle(list);
  measure.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
  // The arrow's room on the right is at least 20 px, whatever the padding says.
  const inside = list.clientWidth - parseFloat(style.paddingLeft) - Math.max(parseFloat(style.paddingRight), 20);
  for (const entry of list.options) {
    const text = entry.textContent.trim();
    const needs = Math.ceil(measure.measureText(text).width);
    if (needs > Math.floor(inside)) cut.push([`#${list.id}`, text, needs, Math.floor(inside)]);
  }
}
for (const label of document.querySelectorAll('#fileDetails label, #fileDetails .panel-foot button')) {
  if (label.offsetParent === null) continue;
  if (label.scrollWidth > label.clientWidth + 1) cut.push([label.tagName, label.textContent.trim(), label.scrollWidth, label.clientWidth]);
}
return cut;
"""

# A 1-pixel checker of black and white: any resampling or enlarging of it turns to grey.
CHECKER_SIZE = (1800, 1200)


def checker_image(width, height):
    ys, xs = numpy.mgrid[0:height, 0:width]
    return Image.fromarray((((xs + ys) % 2) * 255).astype(numpy.uint8), "L")


class RealPixels(PageTestCase):
    """At 100 % the print preview shows the print's own pixels: a 1-pixel checker at 300 dpi
    (6 x 4 in, no resampling) is black and white pixel for pixel on the screen, where and after
    the view is panned; the screen-sized print enlarged would be grey."""

    def wait_for_region_in_view(self):
        def shown():
            return self.page.run("""
                const canvas = document.querySelector('.print-region');
                const box = document.querySelector('.print-viewport');
                if (!canvas?.dataset.region) return null;
                const [x, y, w, h] = canvas.dataset.region.split(',').map(Number);
                const holds = x <= box.scrollLeft && y <= box.scrollTop &&
                              x + w >= box.scrollLeft + box.clientWidth && y + h >= box.scrollTop + box.clientHeight;
                const shown = canvas.getBoundingClientRect();
                return holds ? {region: [x, y, w, h], pixels: [canvas.width, canvas.height],
                                shown: [shown.width, shown.height]} : null;""")
        return wait_until(shown, 120, "the print's own pixels in view")

    def assert_checker_on_screen(self, name):
        self.page_screenshot(name)
        left, top, width, height = self.page.run(
            "const box = document.querySelector('.print-viewport').getBoundingClientRect();"
            "return [box.left, box.top, box.width, box.height]")
        menu_height = self.desktop.geometry(SESSION.main_window)[3] - self.page.run("return innerHeight")
        with Image.open(OPTIONS.output / f"{name}.png") as shot:
            shot = numpy.asarray(shot.convert("L")).astype(int)
        x0 = round(left + width / 2) - 20
        y0 = round(top + height / 2) + menu_height - 20
        patch = shot[y0:y0 + 40, x0:x0 + 40]
        # Black and white, each pixel the opposite of its neighbours.
        self.assertLessEqual(numpy.abs(patch - numpy.where(patch > 127, 255, 0)).max(), 40, f"not black and white in {name}")
        across = numpy.abs(numpy.diff(patch, axis=1))
        down = numpy.abs(numpy.diff(patch, axis=0))
        self.assertGreaterEqual(min(across.min(), down.min()), 200, f"not a 1-pixel checker on the screen in {name}")

    def test_a_checker_at_100_percent_is_its_own_pixels_before_and_after_a_pan(self):
        checker = SESSION.file("checker 1800x1200.png")
        checker_image(*CHECKER_SIZE).save(checker)
        self.drop([checker])
        wait_until(lambda: self.view()["fileRow"] == checker and self.view()["overlay"] is None, 120, "the image")
        self.choose("#finishedSize", '6x4"')
        self.choose("#outerBleedSection #bleed", '0.25"')
        wait_until(lambda: self.page.run("return document.querySelector('.print-canvas')?.width") == 1200 and
                   self.page.run("return document.querySelector('.print-preview.stale') === null"), 120,
                   "the print preview")
        self.page.run("Array.from(document.querySelectorAll('.print-zoom button'))"
                      ".find((b) => b.textContent.trim() === '100 %').click()")
        self.page.run("const box = document.querySelector('.print-viewport'); box.scrollLeft = 700; box.scrollTop = 400;"
                      "box.dispatchEvent(new Event('scroll'))")
        shown = self.wait_for_region_in_view()
        # Drawn one screen pixel a print pixel.
        self.assertEqual(shown["pixels"], shown["region"][2:])
        self.assertEqual([round(side) for side in shown["shown"]], shown["region"][2:])
        wait_until(lambda: self.page.run(
            "return getComputedStyle(document.querySelector('.print-sheet')).opacity") == "1", 5, "the print undimmed")
        self.assert_checker_on_screen("30-checker-at-100-percent")

        # Panned to the other corner: that part is asked for and shown the same way.
        self.page.run("const box = document.querySelector('.print-viewport');"
                      "box.scrollLeft = box.scrollWidth; box.scrollTop = box.scrollHeight;")
        moved = self.wait_for_region_in_view()
        self.assertNotEqual(moved["region"], shown["region"])
        self.assert_checker_on_screen("31-checker-panned")
        self.page.run("Array.from(document.querySelectorAll('.print-zoom button'))"
                      ".find((b) => b.textContent.trim() === 'Fit').click()")


class WholeLabels(PageTestCase):
    """Every entry of every list, and every label and button of the panels, fits whole at the
    window's default size and at its smallest, in inches and in millimetres."""

    def test_every_entry_and_label_is_whole_at_the_default_and_the_smallest_size(self):
        window = SESSION.main_window
        _, _, width, height = self.desktop.geometry(window)
        menu_height = height - self.page.run("return innerHeight")
        source = SESSION.file("source 3000x2000.png")
        self.drop([source])
        wait_until(lambda: self.view()["fileRow"] == source and self.view()["overlay"] is None, 120, "the image")
        self.choose("#finishedSize", '6x4"')
        self.choose("#finishedSizePx", "2970x1980")
        try:
            for size in ((PAGE_WIDTH, PAGE_HEIGHT), (640, 480)):
                self.desktop.xdotool("windowsize", window, size[0], size[1] + menu_height)
                wait_until(lambda: self.page.run("return [innerWidth, innerHeight]") == list(size), 120, "the resize")
                for unit, output in (("in", "RGB (as the picture is)"), ("mm", "PDF/X-1a (CMYK)")):
                    self.click(f'#unitSwitch [data-unit="{unit}"]')
                    # Print colour shows its condition's and intent's lists too.
                    self.choose("#printOutput", output)
                    cut = self.page.run(READ_CUT_TEXTS)
                    self.maxDiff = None
                    self.assertEqual(cut, [], f"cut at {size[0]} x {size[1]} in {unit}")
                self.click('#unitSwitch [data-unit="in"]')
                self.choose("#printOutput", "RGB (as the picture is)")
            self.page_screenshot("32-whole-labels-640x480")
        finally:
            self.desktop.xdotool("windowsize", window, width, height)
            wait_until(lambda: self.page.run("return innerHeight") == PAGE_HEIGHT, 120, "the size back")


def kind_and_colour(path):
    """The format and colour space ImageMagick reads in the file."""
    return subprocess.run(["identify", "-format", "%m %[colorspace]", str(path)], capture_output=True, text=True,
                          check=True, timeout=60).stdout.split()


class SaveTypes(PageTestCase):
    """The save dialog's file type and the name typed in it, in GTK's own dialog: a name
    accepted without an extension takes the type chosen, an extension typed picks its type
    (the name then cut back to none still saves as that type), and a save in CMYK opens on
    CMYK TIFF. Every file is read back with identify."""

    def save_typing(self, *steps):
        dialog = self.save_through_dialog("#outerBleedSection .full-button")
        time.sleep(2.5)
        self.desktop.type_into(dialog, ("key", "ctrl+a"), *steps, key_delay_ms=60)
        time.sleep(2.5)
        self.desktop.type_into(dialog, ("key", "Return"))
        self.desktop.gone(dialog)
        self.wait_for_quiet_page(300)

    def test_the_type_chosen_and_the_extension_typed_reach_the_file(self):
        source = SESSION.file("first of two.png")
        self.drop([source])
        wait_until(lambda: self.view()["fileRow"] == source and self.view()["overlay"] is None, 120, "the image")
        self.choose("#finishedSize", '6x4"')
        folder = Path(SESSION.file("typed"))
        folder.mkdir(exist_ok=True)

        # Opened on the proposed name's type (PNG): a name without an extension is a PNG.
        self.save_typing(("text", str(folder / "plain")))
        self.assertEqual(kind_and_colour(folder / "plain.png")[0], "PNG")
        self.assertFalse((folder / "plain").exists())

        # ".jpg" typed picks JPEG; cut back to no extension, the name still saves as a JPEG.
        self.save_typing(("text", str(folder / "typed.jpg")), *[("key", "BackSpace")] * 4)
        self.assertEqual(kind_and_colour(folder / "typed.jpg")[0], "JPEG")
        self.assertFalse((folder / "typed.png").exists())

        # In CMYK the dialog opens on CMYK TIFF: a name without an extension is a CMYK TIFF.
        self.choose("#printOutput", "CMYK TIFF/JPEG")
        try:
            self.save_typing(("text", str(folder / "for print")))
            self.assertEqual(kind_and_colour(folder / "for print.tif"), ["TIFF", "CMYK"])
        finally:
            self.choose("#printOutput", "RGB (as the picture is)")


class SheetDeckWindow(OwnProgramTestCase):
    """A deck in the window: with a sheet chosen, two more pictures dropped
    together join the window's one; the panel counts the deck's sheets, the
    preview shows its first sheet, and the save through the dialog writes
    every sheet of it (pdfinfo, qpdf)."""


    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace()
        # A6 at 150 dpi, each its own colour.
        for name, colour in {"red": (220, 30, 30), "green": (30, 180, 60), "blue": (30, 60, 210)}.items():
            Image.new("RGB", (620, 874), colour).save(cls.workspace.files / f"{name} card.png")


    def line(self, selector):
        return self.page.run("const line = document.querySelector(arguments[0]);"
                             "return line ? line.textContent.trim() : null;", selector)

    def test_three_pictures_dropped_two_a_sheet_are_saved_as_two_pages(self):
        self.run_program()
        self.load("red card.png")
        self.click('#unitSwitch [data-unit="mm"]')
        self.choose("#finishedSize", "A6 (105 × 148 mm)")
        self.choose("#outerBleedSection #bleed", "3 mm")
        self.choose("#sheet", "A4")
        # 105 x 148 mm with 3 mm a side fits twice on A4 (less 5 mm margins) when turned.
        wait_until(lambda: (self.line("#sheetCount") or "").startswith("2 per A4 sheet"), 60, "the sheet's count")
        self.assertIn("This picture repeated", self.line("#sheetDeck"))

        self.drop([self.session.file("green card.png"), self.session.file("blue card.png")])
        wait_until(lambda: "3 pictures on 2 A4 sheets" in (self.line("#sheetDeck") or ""), 60, "the deck's count")
        # The window's picture stays: the drop added to the deck.
        self.assertEqual(self.view()["fileRow"], self.session.file("red card.png"))
        drawn = wait_until(lambda: self.page.run(READ_SHEET), 120, "the deck's first sheet")
        self.assertEqual(len(drawn["trims"]), 2)
        # The window's picture in the first slot, the next picture's slot not a copy of it.
        red, second = drawn["centres"][0][:3], drawn["centres"][1][:3]
        self.assertTrue(red[0] > 150 and red[1] < 100 and red[2] < 100, drawn["centres"])
        self.assertFalse(second[0] > 150 and second[1] < 100, drawn["centres"])
        self.page_screenshot("sheet-deck-preview")

        destination = self.session.file("deck.pdf")
        dialog = self.save_through_dialog("#outerBleedSection .full-button")
        self.answer_save_dialog(dialog, destination)
        self.assertEqual(self.view()["outerSuccess"], "Image saved. Preview File Show in Folder")
        info = subprocess.run(["pdfinfo", destination], capture_output=True, text=True, check=True,
                              timeout=60).stdout
        fields = dict(line.split(":", 1) for line in info.splitlines() if ":" in line)
        self.assertEqual(fields["Pages"].strip(), "2")
        check = subprocess.run(["qpdf", "--check", destination], capture_output=True, text=True, timeout=60)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        # Three pictures, three image objects: each print stored once.
        listed = subprocess.run(["pdfimages", "-list", destination], capture_output=True, text=True, check=True,
                                timeout=60).stdout.splitlines()[2:]
        self.assertEqual(len({line.split()[10] for line in listed}), 3, listed)
        self.close_program()


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True, help="the program built with automation")
    parser.add_argument("--helper", required=True)
    parser.add_argument("--version", required=True, help="the version the build gives the program")
    parser.add_argument("--output", required=True, type=Path, help="folder for the screenshots and figures")
    OPTIONS, rest = parser.parse_known_args()
    loader = unittest.defaultTestLoader
    # The main view's steps first, in their order; then the print-shop files, the menu, the timing
    # and the dark scheme.
    suite = unittest.TestSuite([loader.loadTestsFromTestCase(case)
                                for case in (MainView, PrintShop, SmallWindow, Keyboard, PreviewTiming, DarkScheme,
                                             RememberedSettings, PrintColour, SheetWindow, PhoneAndDesignFiles, ProofColours, RealPixels,
                                             WholeLabels, SaveTypes, SheetDeckWindow)])
    run_tests(sys.modules[__name__], suite, rest)


if __name__ == "__main__":
    main()
