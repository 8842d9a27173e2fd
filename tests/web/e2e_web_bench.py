#!/usr/bin/env python3
"""The page's benchmark in headless Chromium (devtools.py) against
kestrix-bench: a short run started from the address (?run=benchmark&seconds=)
ends with a result of kestrix-bench's schema in the element #result, its
meshes the standard set's byte for byte and every frame's digest the native
one's; kestrix-bench --compare pairs its rows with a native run's of the same
meshes, threads and copies and finds every frame the same; "Save result"
downloads that result. From file:// the page runs on one thread and draws no
copies at once, and its result says so; served isolated by
scripts/serve-web.py, on the browser's threads as well, and as the rate of a
worker for each of the browser's CPUs, each copy's frames the one-thread ones. On a screen 420
pixels wide, the page shows the whole frame scaled, its pixels those of the
native frame, and the keys still step the mode.

Standard library only. Skipped (status 77) where the web build
(KESTRIX_WEB_BUILD) or Chromium is missing. KESTRIX_BENCH names the native
kestrix-bench, KESTRIX_FRAME_TOOL kestrix-frame, KESTRIX_SOURCE_DIR the source tree.
"""
import base64
import json
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "app"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tools", "bench"))
import devtools  # noqa: E402
import harness  # noqa: E402

WEB_BUILD = os.environ.get("KESTRIX_WEB_BUILD") or harness.source_path("build-web")
PAGE = os.path.join(WEB_BUILD, "index.html")
BENCH = os.environ.get("KESTRIX_BENCH") or harness.source_path("build/tools/bench/kestrix-bench")
SECONDS = "0.05"
MODES = range(7)
# The canvas's pixels as RGB, base64: what the program drew, whatever size the page shows it at.
CANVAS_PIXELS = """(() => {
  const rgba = document.getElementById('screen').getContext('2d').getImageData(0, 0, 640, 480).data;
  let text = '';
  for (let i = 0; i < rgba.length; i += 4)
    text += String.fromCharCode(rgba[i], rgba[i + 1], rgba[i + 2]);
  return btoa(text);
})()"""


def standard_digests():
    """The file names and SHA-256 of the standard set's meshes, as tools/bench/standard_set.h fixes them."""
    with open(harness.source_path("tools/bench/standard_set.h")) as f:
        return re.findall(r'\{"([\w.-]+)", "\w*", "([0-9a-f]{64})"\}', f.read())


def standard_set_revision():
    """The standard set's revision, as tools/bench/standard_set.h gives it."""
    with open(harness.source_path("tools/bench/standard_set.h")) as f:
        return int(re.search(r"standardSetRevision = (\d+);", f.read()).group(1))


class Native:
    """kestrix-bench's run of the standard set's meshes on threads 1 and count and as the rate of count copies,
    as short as the page's."""
    runs = {}

    @classmethod
    def result(cls, folder, count, copies):
        if (count, copies) not in cls.runs:
            family = os.path.join(folder, "family-1m.asc")
            if not os.path.exists(family):
                subprocess.run([BENCH, "--make-mesh", "1m", family], check=True, timeout=300)
            path = os.path.join(folder, "native-%d-%d.json" % (count, copies))
            subprocess.run([BENCH, harness.sample_mesh(), family, "--threads", "1,%d" % count, "--rate", str(copies),
                            "--seconds", SECONDS, "--no-split", "--no-empty", "--quiet", "--json", path],
                           check=True, timeout=600,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            cls.runs[(count, copies)] = path
        return cls.runs[(count, copies)]


class WebBenchmarkTest(devtools.BrowserTestCase):
    page_address = "file://" + os.path.abspath(PAGE)
    isolated = False

    @classmethod
    def setUpClass(cls):
        cls.shared = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.shared.cleanup()

    def run_benchmark(self):
        """The page's short run from the address: its result's text, once the page shows it."""
        self.browser.open(self.page_address + "?run=benchmark&seconds=" + SECONDS)
        text = self.browser.wait_for("document.getElementById('result').textContent || "
                                     "(/stopped/.test(document.getElementById('progress').textContent) && "
                                     "'stopped: ' + document.getElementById('progress').textContent)", timeout=400)
        self.assertFalse(text.startswith("stopped"), text)
        return text

    def test_a_short_run_gives_a_result_that_compares_with_a_native_run_frame_for_frame(self):
        text = self.run_benchmark()
        result = json.loads(text)
        threads = result["options"]["threads"]
        cpus = result["machine"]["browser"]["hardwareConcurrency"]
        self.assertEqual(self.browser.evaluate("self.crossOriginIsolated"), self.isolated)
        self.assertEqual(threads, [1, cpus] if self.isolated else [1])
        # Copies at once only where the page shares memory with its workers; elsewhere the result says why not.
        self.assertEqual(result["options"].get("rate"), [cpus] if self.isolated else None)
        native_path = Native.result(self.shared.name, threads[-1], cpus)
        with open(native_path) as f:
            native = json.load(f)

        # The native schema, with what the browser tells of its machine.
        self.assertEqual(result["schema"], native["schema"])
        self.assertEqual(result["tool"], "kestrix-bench")
        self.assertEqual(set(native["machine"]) - set(result["machine"]), set())
        browser = result["machine"]["browser"]
        self.assertEqual(browser["crossOriginIsolated"], self.isolated)
        self.assertIsInstance(browser["wasmSimd"], bool)
        # The build the page took: the one made for SIMD where the engine has it.
        self.assertEqual(result["machine"]["cpuPath"], "wasm-simd128" if browser["wasmSimd"] else "generic")
        self.assertRegex(browser["userAgent"], "Chrome")
        self.assertEqual(result["build"]["version"], native["build"]["version"])
        self.assertEqual(result["options"]["standardSet"], standard_set_revision())
        self.assertEqual(result["options"]["seconds"], float(SECONDS))
        self.assertEqual(result["score"]["trial"], True)
        self.assertGreater(result["score"]["overall"], 0)
        self.assertRegex(self.browser.evaluate("document.getElementById('score').textContent"),
                         r"^trial score \d+: 0.05 s per mode instead of the set's 0.3 s, which compares with nothing$")
        rates_reason = "its rate rows were not measured: the page is not cross-origin isolated"
        self.assertEqual(result["score"]["notComparable"][0].startswith(rates_reason), not self.isolated,
                         result["score"]["notComparable"])

        # The set's meshes, and every row's frame the native one.
        self.assertEqual([(os.path.basename(m["path"]), m["sha256"]) for m in result["meshes"]], standard_digests())
        for mesh, native_mesh in zip(result["meshes"], native["meshes"]):
            self.assertEqual(mesh["sha256"], native_mesh["sha256"])
            rows = {(r["mode"], r["threads"]): r for r in mesh["results"]}
            self.assertEqual(sorted(rows), sorted((m, t) for m in MODES for t in threads))
            for r in native_mesh["results"]:
                with self.subTest(mesh=mesh["name"], mode=r["mode"], threads=r["threads"]):
                    self.assertEqual(rows[(r["mode"], r["threads"])]["frameSha256"], r["frameSha256"])
                    self.assertEqual(len(rows[(r["mode"], r["threads"])]["trianglesPerSecondRounds"]), 5)
            if not self.isolated:
                self.assertNotIn("rates", mesh)
                continue
            # Every copy drew the native one-thread frame, started and stopped with the others.
            rates = {r["mode"]: r for r in mesh["rates"]}
            self.assertEqual(sorted((m, r["copies"]) for m, r in rates.items()), [(m, cpus) for m in MODES])
            for r in native_mesh["rates"]:
                with self.subTest(mesh=mesh["name"], mode=r["mode"], copies=r["copies"]):
                    row = rates[r["mode"]]
                    self.assertIsNone(row["failure"])
                    self.assertEqual(row["frameSha256"], r["frameSha256"])
                    self.assertEqual(row["copyFrameSha256"], [r["frameSha256"]] * cpus)
                    self.assertEqual((row["sameFrames"], row["startedTogether"], row["stoppedTogether"]),
                                     (True, True, True))
                    self.assertGreater(row["oneCopyTrianglesPerSecond"], 0)
                    self.assertEqual(len(row["trianglesPerSecondRounds"]), 5)

        # --compare pairs every row and finds no frame that differs.
        browser_path = os.path.join(self.folder.name, "browser.json")
        with open(browser_path, "w") as f:
            f.write(text)
        compared = subprocess.run([BENCH, "--compare", native_path, browser_path], capture_output=True, text=True,
                                  timeout=60)
        self.assertEqual(compared.returncode, 0, compared.stderr)
        rows = re.findall(r"^ +(\d) +(?:all )?(\d+) +\d+ +(\d+) .*$", compared.stdout, re.M)
        self.assertEqual(len(rows), 2 * 7 * len(threads), compared.stdout)
        # The rate rows pair with the native rate rows, or stand missing in a page without copies.
        rate_rows = re.findall(r"^ +\d +rate all %d +\d+ +(\d+|missing) .*$" % cpus, compared.stdout, re.M)
        self.assertEqual(rate_rows, [r for r in rate_rows if r != "missing"] if self.isolated else ["missing"] * 14,
                         compared.stdout)
        self.assertEqual(len(rate_rows), 14, compared.stdout)
        if self.isolated:
            self.assertNotIn("missing", compared.stdout)
        self.assertNotIn("frames differ", compared.stdout)
        self.assertNotIn("not like-for-like", compared.stdout)
        paired = len(rows) + (14 if self.isolated else 0)
        self.assertIn("\nframes the same: %d of %d\n" % (paired, paired), compared.stdout)

    def test_save_result_downloads_the_result_shown(self):
        text = self.run_benchmark()
        downloads = os.path.join(self.folder.name, "downloads")
        os.makedirs(downloads)
        self.browser.download_into(downloads)
        self.browser.evaluate("document.getElementById('save-result').click()")
        end = time.monotonic() + 30
        while not [n for n in os.listdir(downloads) if n.endswith(".json")] and time.monotonic() < end:
            time.sleep(0.1)
        saved = [n for n in os.listdir(downloads) if n.endswith(".json")]
        self.assertEqual(len(saved), 1, os.listdir(downloads))
        self.assertRegex(saved[0], r"^kestrix-bench-browser-\d{4}-\d\d-\d\dT\d{6}\.json$")
        with open(os.path.join(downloads, saved[0])) as f:
            self.assertEqual(f.read(), text)


class WebBenchmarkServedTest(WebBenchmarkTest):
    """The benchmark as scripts/serve-web.py serves the page, isolated, on the browser's threads."""
    isolated = True

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.server = subprocess.Popen([sys.executable, harness.source_path("scripts/serve-web.py"), "--port", "0",
                                       WEB_BUILD], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        cls.page_address = cls.server.stdout.readline().split()[-1] + "index.html"

    @classmethod
    def tearDownClass(cls):
        cls.server.terminate()
        cls.server.wait()
        cls.server.stdout.close()
        super().tearDownClass()

    test_save_result_downloads_the_result_shown = None


class WebPageNarrowScreenTest(devtools.BrowserTestCase):
    """The page on a screen 420 pixels wide, as a phone shows it."""

    def setUp(self):
        super().setUp()
        self.browser.show_as_screen(420, 800)

    def canvas_pixels(self):
        return base64.b64decode(self.browser.evaluate(CANVAS_PIXELS))

    def test_the_whole_frame_is_shown_scaled_with_the_native_pixels_and_the_keys_work(self):
        self.browser.open("file://" + os.path.abspath(PAGE) + "?mesh=sample&mode=4")
        self.browser.wait_for("/Rendering speed: [1-9]/.test(document.getElementById('rate').textContent)")
        shown = self.browser.evaluate("(r => [r.left, r.top, r.width, r.height])"
                                      "(document.getElementById('screen').getBoundingClientRect())")
        self.assertEqual(shown, [0, 0, 420, 315])
        self.assertEqual(self.browser.evaluate("document.documentElement.scrollWidth"), 420)
        self.assertIsNone(harness.describe_difference(harness.frame_image(harness.sample_mesh(), "4"),
                                                      self.canvas_pixels()))
        self.assertEqual(self.browser.evaluate("document.getElementById('drawing').textContent"),
                         "drawn on 1 thread")
        self.browser.evaluate("document.getElementById('screen').focus()")
        self.browser.tap("space")
        self.browser.wait_for("document.getElementById('mode').value === '5'")
        self.assertIsNone(harness.describe_difference(harness.frame_image(harness.sample_mesh(), "5"),
                                                      self.canvas_pixels()))


if __name__ == "__main__":
    devtools.main(PAGE, WEB_BUILD)
