#!/usr/bin/env python3
"""The page of the web build as a person opens it from file:// in headless
Chromium: for every mode, given in the address, the picture on the page must
be pixel for pixel the native kestrix-frame's frame in the window's colours.
Then, driven as a person drives it (devtools.py): the keys act as in the
window program, the rate shows while a run goes on and Escape ends it with the
program's report, and a mesh of the user's own is drawn as natively.

Standard library only. Skipped (status 77) where the web build
(KESTRIX_WEB_BUILD) or Chromium is missing. KESTRIX_FRAME_TOOL names the
native tool, KESTRIX_SOURCE_DIR the source tree.
"""
import concurrent.futures
import json
import os
import sys
import subprocess
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "app"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tools", "bench"))
import devtools  # noqa: E402
import e2e_report  # noqa: E402
import harness  # noqa: E402

WEB_BUILD = os.environ.get("KESTRIX_WEB_BUILD") or harness.source_path("build-web")
PAGE = os.path.join(WEB_BUILD, "index.html")
MODES = ("0", "1", "2", "3", "4", "5", "6", "7")


def screenshot(folder, query, name):
    """The RGB bytes of the page's 640 × 480 picture a moment after it was opened with query."""
    shot = os.path.join(folder, name + ".png")
    profile = os.path.join(folder, name)
    os.mkdir(profile)
    # The window is the picture's size, so the panel beside it wraps out of the shot.
    done = e2e_report.browser(profile, "--window-size=640,480", "--hide-scrollbars", "--force-device-scale-factor=1", "--timeout=3000",
                              "--screenshot=" + shot, "file://" + os.path.abspath(PAGE) + "?" + query)
    if done.returncode != 0 or not os.path.exists(shot):
        raise AssertionError("no screenshot of %s: %s" % (query, done.stderr[-2000:]))
    width, height, rows = e2e_report.png_pixels(shot)
    channels = len(rows[0]) // width
    assert (width, height) == (harness.WIDTH, harness.HEIGHT), (width, height)
    return b"".join(bytes(row[x:x + 3]) for row in rows for x in range(0, len(row), channels))


class WebPageTest(unittest.TestCase):
    def test_every_mode_shows_the_native_frame(self):
        with tempfile.TemporaryDirectory() as folder:
            def compare(mode):
                shown = screenshot(folder, "mesh=sample&mode=" + mode, "mode" + mode)
                expected = harness.frame_image(harness.sample_mesh(), mode)
                difference = harness.describe_difference(expected, shown)
                return "mode %s: %s" % (mode, difference) if difference else None
            with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
                failures = [f for f in pool.map(compare, MODES) if f]
        self.assertEqual(failures, [])



class WebPageDrivenTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.browser = devtools.Browser(os.path.join(self.folder.name, "profile"))

    def tearDown(self):
        self.browser.close()
        self.folder.cleanup()

    def open(self, query):
        self.browser.open("file://" + os.path.abspath(PAGE) + "?" + query)
        self.wait_for_frames(648)
        self.browser.evaluate("document.getElementById('screen').focus()")

    def wait_for_frames(self, triangles):
        """Waits until the rate shows frames drawn of a mesh of so many triangles."""
        self.browser.wait_for("/^Scene has %d triangles[^]*Rendering speed: [1-9]/"
                              ".test(document.getElementById('rate').textContent)" % triangles)

    def shown(self):
        return self.browser.screenshot(0, 0, harness.WIDTH, harness.HEIGHT)

    def assert_shows(self, mesh, mode):
        difference = harness.describe_difference(harness.frame_image(mesh, mode), self.shown())
        self.assertIsNone(difference)

    def test_space_steps_the_mode_and_its_palette(self):
        self.open("mesh=sample&mode=2")
        for mode in ("3", "4", "5", "6", "0"):
            self.browser.tap("space")
            # The page's choice follows the program's mode a moment after a frame of it was shown.
            self.browser.wait_for("document.getElementById('mode').value === '%s'" % mode)
            with self.subTest(mode=mode):
                self.assert_shows(harness.sample_mesh(), mode)

    def test_escape_ends_the_run_with_the_report(self):
        self.open("mesh=sample&mode=5")
        live = self.browser.evaluate("document.getElementById('rate').textContent")
        self.assertRegex(live, harness.REPORT)
        self.assertEqual(harness.REPORT.match(live).group(1, 2), ("648", "326"))
        self.assertEqual(self.browser.evaluate("document.title"), "kestrix SDL - sample.asc")
        self.browser.tap("Escape")
        output = self.browser.wait_for(
            "(t => /Rendering speed/.test(t) && t)(document.getElementById('output').textContent)")
        report = output[output.index("Scene has"):]
        self.assertRegex(report, harness.REPORT)
        # The rate stops at the report's.
        self.browser.wait_for("document.getElementById('rate').textContent === %s" % json.dumps(report))

    def test_a_mesh_of_the_users_own_is_drawn_as_natively(self):
        self.open("mesh=sample&mode=0")
        mesh = harness.source_path("tests/data/asc/two-cubes.asc")
        self.browser.evaluate("document.getElementById('mode').value = '4'")
        self.browser.choose_file("#file", mesh)
        self.wait_for_frames(24)
        self.assertEqual(self.browser.evaluate("document.title"), "kestrix SDL - two-cubes.asc")
        self.assert_shows(mesh, "4")
        native = subprocess.run([harness.frame_tool(), mesh, "4", os.path.join(self.folder.name, "a.pgm")],
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(self.browser.evaluate("document.getElementById('output').textContent"), native.stdout)

    def test_a_refused_mesh_shows_the_loaders_message(self):
        self.open("mesh=sample&mode=5")
        mesh = os.path.join(self.folder.name, "broken.asc")
        with open(mesh, "w") as f:
            f.write("Tri-mesh, Vertices: 3 Faces: 1\nVertex list:\n")
        self.browser.choose_file("#file", mesh)
        native = subprocess.run([harness.program(), mesh, "5"], capture_output=True, text=True, timeout=60,
                                env=harness.headless_env())
        self.browser.wait_for("document.getElementById('output').textContent.length > 0")
        self.assertEqual(self.browser.evaluate("document.getElementById('output').textContent"),
                         native.stdout + "\n")


if __name__ == "__main__":
    if not os.path.exists(PAGE):
        print("no web build at %s (scripts/build-web.sh makes it): skipped" % WEB_BUILD)
        sys.exit(77)
    if not e2e_report.chromium():
        print("no Chromium installed: skipped")
        sys.exit(77)
    harness.main()
