#!/usr/bin/env python3
"""The page of the web build as a person opens it from file:// in headless
Chromium, driven as a person drives it (devtools.py): for every mode, given in
the address, the picture on the page must be pixel for pixel the native
kestrix-frame's frame in the window's colours; the keys act as in the window
program, the rate shows while a run goes on and Escape ends it with the
program's report, and a mesh of the user's own is drawn as natively. Served by
scripts/serve-web.py, the page passes the same tests on its threads, and draws
a mesh large enough for a team of four as one thread draws it. The page takes
the build made for WebAssembly's SIMD where the engine has it, and passes the
same tests on the build without (?simd=0).

Standard library only. Skipped (status 77) where the web build
(KESTRIX_WEB_BUILD) or Chromium is missing. KESTRIX_FRAME_TOOL names the
native tool, KESTRIX_SOURCE_DIR the source tree.
"""
import json
import os
import sys
import subprocess
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "app"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tools", "bench"))
import devtools  # noqa: E402
import harness  # noqa: E402

WEB_BUILD = os.environ.get("KESTRIX_WEB_BUILD") or harness.source_path("build-web")
PAGE = os.path.join(WEB_BUILD, "index.html")
MODES = ("0", "1", "2", "3", "4", "5", "6", "7")


class WebPageDrivenTest(devtools.BrowserTestCase):
    page_address = "file://" + os.path.abspath(PAGE)

    def open(self, query):
        self.browser.open(self.page_address + "?" + query)
        self.wait_for_frames(648)
        self.browser.evaluate("document.getElementById('screen').focus()")

    def wait_for_frames(self, triangles):
        """Waits until the rate shows frames drawn of a mesh of so many triangles."""
        self.browser.wait_for("/^Scene has %d triangles[^]*Rendering speed: [1-9]/"
                              ".test(document.getElementById('rate').textContent)" % triangles)

    def pick_mode(self, mode):
        """Picks the mode on the page, which starts the mesh again in it; the rate shown is the new run's from then on."""
        self.browser.evaluate("(m => { m.value = '%s'; m.dispatchEvent(new Event('change')); "
                              "document.getElementById('rate').textContent = ''; })(document.getElementById('mode'))"
                              % mode)

    def shown(self):
        return self.browser.screenshot(0, 0, harness.WIDTH, harness.HEIGHT)

    def assert_shows(self, mesh, mode):
        difference = harness.describe_difference(harness.frame_image(mesh, mode), self.shown())
        self.assertIsNone(difference)

    def test_every_mode_from_the_address_shows_the_native_frame(self):
        for mode in MODES:
            with self.subTest(mode=mode):
                self.open("mesh=sample&mode=" + mode)
                self.assert_shows(harness.sample_mesh(), mode)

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
        self.pick_mode("4")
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


class WebPagePlainTest(WebPageDrivenTest):
    """The page on the build without WebAssembly's SIMD, which an engine without it takes."""

    def open(self, query):
        super().open("simd=0&" + query)

    def test_the_build_without_simd_is_taken(self):
        self.open("mesh=sample&mode=6")
        self.assertEqual(self.browser.evaluate(
            "[...document.scripts].map(s => s.src.split('/').pop()).filter(n => n.startsWith('kestrix'))"),
            ["kestrix.js"])
        self.assert_shows(harness.sample_mesh(), "6")


class WebPageServedTest(WebPageDrivenTest):
    """The page as scripts/serve-web.py serves it, isolated, on threads."""

    @classmethod
    def setUpClass(cls):
        cls.server = subprocess.Popen([sys.executable, harness.source_path("scripts/serve-web.py"), "--port", "0",
                                       WEB_BUILD], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                      text=True)
        line = cls.server.stdout.readline()
        cls.page_address = line.split()[-1] + "index.html"
        cls.folder_for_meshes = tempfile.TemporaryDirectory()
        cls.grid = os.path.join(cls.folder_for_meshes.name, "grid.asc")
        harness.write_grid_mesh(cls.grid, 150)

    @classmethod
    def tearDownClass(cls):
        cls.server.terminate()
        cls.server.wait()
        cls.server.stdout.close()
        cls.folder_for_meshes.cleanup()

    def test_a_team_of_threads_draws_the_native_frame(self):
        self.open("mesh=sample&mode=6&threads=4")
        self.assertTrue(self.browser.evaluate("self.crossOriginIsolated"))
        self.assertEqual(self.browser.evaluate("document.getElementById('threads').textContent"),
                         "Up to 4 drawing threads (a small mesh is drawn on one).")
        self.assert_shows(harness.sample_mesh(), "6")
        self.browser.choose_file("#file", self.grid)
        self.wait_for_frames(45000)
        self.assert_shows(self.grid, "6")
        for mode in ("5", "1"):
            with self.subTest(mode=mode):
                self.pick_mode(mode)
                self.wait_for_frames(45000)
                self.assert_shows(self.grid, mode)

    def test_a_count_beyond_the_browsers_draws_on_the_threads_there_are_and_says_so(self):
        self.open("mesh=sample&mode=6&threads=300")
        self.browser.choose_file("#file", self.grid)
        self.browser.wait_for("document.getElementById('output').textContent.includes('drawing on ')")
        self.wait_for_frames(45000)
        self.assert_shows(self.grid, "6")


if __name__ == "__main__":
    devtools.main(PAGE, WEB_BUILD)
