#!/usr/bin/env python3
"""kestrix-bench's report pages as a person sees them: a run on several
thread counts, a scaling run and the comparison of the two with a third are
each opened from file:// in headless Chromium, 1280 and 420 pixels wide. Each
page must show the CPU model, every image it names must be a file beside it
that the browser decodes, nothing may come from the network, the screenshot
must not be blank, and at 420 pixels the page must not be wider than the
screen: its tables scroll on their own.

Beside them, results whose names matplotlib would read as mathematics or
that hold a terminal's escape, and results with fields of other types.

Standard library only. The pages in the browser are skipped where no Chromium
is installed.
KESTRIX_BENCH names the tool, KESTRIX_SOURCE_DIR the source tree.
"""
import html
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import urllib.parse
import zlib

BENCH = os.environ.get("KESTRIX_BENCH", "")
SOURCE = os.environ.get("KESTRIX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..", ".."))
SAMPLE = os.path.join(SOURCE, "assets", "sample.asc")

# Marks every image with the width it decoded to once the page has loaded; the
# browser's DOM dump then shows it. A copy of the page gets it, never the page.
PROBE = ("<script>window.addEventListener('load', function () {"
         "for (const i of document.images) i.setAttribute('data-natural-width', i.naturalWidth);"
         "document.body.setAttribute('data-loaded', 'yes'); });</script>")
WIDTHS = (1280, 420)
# Chromium's window is never narrower than 500 pixels, so a narrow screen is
# an iframe of its width; the file:// page beside it may look inside.
NARROW = ("<!DOCTYPE html><html><body style=\"margin:0\"><iframe id=\"f\" src=\"index.html\" "
          "style=\"width:%dpx;height:1600px;border:0\"></iframe><script>"
          "document.getElementById('f').addEventListener('load', function () {"
          "const d = this.contentDocument.documentElement;"
          "document.body.setAttribute('data-page-width', d.scrollWidth);"
          "document.body.setAttribute('data-screen-width', d.clientWidth); });</script></body></html>")


def chromium():
    for name in (os.environ.get("CHROMIUM"), "chromium", "chromium-browser", "google-chrome"):
        if name and shutil.which(name):
            return shutil.which(name)
    return None


def browser(folder, *arguments):
    """Chromium headless on a profile of its own, kept off the network."""
    command = [chromium(), "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
               "--disable-component-update", "--disable-sync", "--user-data-dir=" + os.path.join(folder, "profile")]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        command.append("--no-sandbox")  # Chromium refuses to start as root with its sandbox
    return subprocess.run(command + list(arguments), capture_output=True, text=True, timeout=120)


def png_pixels(path):
    """Width, height and rows of RGB(A) tuples of an 8-bit, non-interlaced PNG such as a screenshot."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", chunk)
        elif kind == b"IDAT":
            idat += chunk
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, "an unexpected PNG layout"
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(line)
        previous = line
    return width, height, rows


def cpu_model():
    with open("/proc/cpuinfo") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key.strip() == "model name":
                return value.strip()
    return None


def python_with_matplotlib():
    """The Python that kestrix-bench draws its pages with: the first that has matplotlib."""
    for python in (os.environ.get("KESTRIX_PYTHON"), "python3", "/usr/bin/python3"):
        if python and shutil.which(python) and subprocess.run(
                [python, "-c", "import matplotlib"], capture_output=True).returncode == 0:
            return python
    return None


class ReportTextTest(unittest.TestCase):
    """Whatever a result holds, the page shows its texts as text, or the script ends with a message."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="kestrix-report-text-")
        # A name that matplotlib would read as mathematics, and one with a terminal's escape.
        cls.names = ["cost $\\frac{1}{$", "e\x1b[2Jx"]
        meshes = []
        for name in cls.names:
            meshes.append(os.path.join(cls.folder, name + ".asc"))
            shutil.copyfile(SAMPLE, meshes[-1])
        cls.result = os.path.join(cls.folder, "a.json")
        done = subprocess.run([BENCH, "--quiet", *meshes, "--modes", "0,5", "--frames", "2", "--repeat", "2",
                               "--no-empty", "--json", cls.result, "--report", os.path.join(cls.folder, "run")],
                              capture_output=True, text=True, timeout=300)
        if done.returncode != 0:
            raise AssertionError("kestrix-bench: status %d\n%s" % (done.returncode, done.stderr))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def page_text(self, folder):
        with open(os.path.join(self.folder, folder, "index.html"), "rb") as f:
            return f.read().decode("utf-8")

    def test_names_are_text_with_their_control_characters_escaped(self):
        done = subprocess.run([BENCH, "--compare", self.result, self.result, "--report",
                               os.path.join(self.folder, "same")], capture_output=True, text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        for page in ("run", "same"):
            with self.subTest(page=page):
                text = self.page_text(page)
                self.assertIn(html.escape("cost $\\x5cfrac{1}{$"), text)
                self.assertIn("e\\x1b[2Jx", text)
                self.assertNotIn("\x1b", text)

    def test_a_field_of_another_type_is_a_message_never_a_traceback(self):
        python = python_with_matplotlib()
        if not python:
            self.skipTest("no Python with matplotlib")
        with open(self.result, encoding="utf-8") as f:
            result = json.load(f)
        first = "meshes[0].results[0]"
        spread = first + ".statistics.trianglesPerSecond"
        cases = [
            ("a failure given as a number", lambda r: r["meshes"][0]["results"][0].update(failure=5),
             first + ".failure is a number, where a text or null is expected"),
            ("a failure given as an object", lambda r: r["meshes"][0]["results"][0].update(failure={"why": 1}),
             first + ".failure is an object, where a text or null is expected"),
            ("a mesh's failure given as a number", lambda r: r["meshes"][0].update(failure=7),
             "meshes[0].failure is a number, where a text or null is expected"),
            ("an interval of words", lambda r: r["meshes"][0]["results"][0]["statistics"]["trianglesPerSecond"].update(
                ci95=["low", "high"]), spread + ".ci95 is a list, where a list of two numbers or null is expected"),
            ("an interval of one number", lambda r: r["meshes"][0]["results"][0]["statistics"][
                "trianglesPerSecond"].update(ci95=3), spread + ".ci95 is a number, where a list of two numbers"),
            ("caches as a word", lambda r: r["machine"].update(caches="big"),
             "machine.caches is a text, where a list is expected"),
            ("a cache of the wrong kinds", lambda r: r["machine"].update(caches=[{"level": 1, "type": 5}]),
             "machine.caches[0].type is a number, where a text or null is expected"),
            ("a mode in words", lambda r: r["meshes"][0]["results"][0].update(mode="five"),
             first + ".mode is a text, where a whole number is expected"),
            ("meshes as an object", lambda r: r.update(meshes={}), "meshes is an object, where a list is expected"),
        ]
        for name, change, message in cases:
            with self.subTest(name):
                bad = json.loads(json.dumps(result))
                change(bad)
                path = os.path.join(self.folder, "bad.json")
                with open(path, "w", encoding="utf-8") as f:
                    json.dump(bad, f)
                script = os.path.join(SOURCE, "tools", "bench", "bench_report.py")
                direct = subprocess.run([python, script, "--out", os.path.join(self.folder, "bad"), path],
                                        capture_output=True, text=True, timeout=300)
                self.assertEqual(direct.returncode, 1, direct.stderr)
                self.assertIn("bench_report: %s is not a result as kestrix-bench writes it: %s" % (path, message),
                              direct.stderr)
                self.assertNotIn("Traceback", direct.stderr)
                # Through --compare, which may carry the field into its comparison or leave it out.
                compared = subprocess.run([BENCH, "--compare", self.result, path, "--report",
                                           os.path.join(self.folder, "bad-compare")],
                                          capture_output=True, text=True, timeout=300)
                self.assertIn(compared.returncode, (0, 1), compared.stderr)
                self.assertNotIn("Traceback", compared.stderr)
                if compared.returncode == 1:
                    self.assertRegex(compared.stderr, r"(bench_report|kestrix-bench): .*(is not|cannot)")


@unittest.skipUnless(chromium(), "no Chromium installed")
class ReportPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="kestrix-report-")
        # A file name that a URL must escape, beside the sample.
        cls.odd_mesh = os.path.join(cls.folder, "odd #1%.asc")
        shutil.copyfile(SAMPLE, cls.odd_mesh)
        # Two meshes of one file name in two folders, whose frames must stay apart.
        os.makedirs(os.path.join(cls.folder, "other"))
        cls.other_sample = os.path.join(cls.folder, "other", "sample.asc")
        with open(os.path.join(SOURCE, "tests", "data", "asc", "two-cubes.asc"), "rb") as f, \
                open(cls.other_sample, "wb") as g:
            g.write(f.read())
        cls.run_bench(SAMPLE, cls.odd_mesh, cls.other_sample, "--modes", "0,5,6", "--frames", "3", "--threads", "1,2",
                      "--report", os.path.join(cls.folder, "threads"))
        cls.run_bench(SAMPLE, "--modes", "5", "--frames", "3", "--label", "only mode 5", "--report",
                      os.path.join(cls.folder, "five"))
        cls.run_bench(SAMPLE, "--scaling", "--sizes", "1k,3k", "--cache", os.path.join(cls.folder, "meshes"), "--modes", "0,5",
                      "--frames", "3", "--report", os.path.join(cls.folder, "scaling"))
        cls.run_bench("--compare", os.path.join(cls.folder, "threads", "result.json"),
                      os.path.join(cls.folder, "scaling", "result.json"), os.path.join(cls.folder, "five", "result.json"),
                      "--report", os.path.join(cls.folder, "compare"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    @classmethod
    def run_bench(cls, *arguments):
        done = subprocess.run([BENCH, "--quiet", *arguments] if "--compare" not in arguments else [BENCH, *arguments],
                              capture_output=True, text=True, timeout=300)
        if done.returncode != 0:
            raise AssertionError("kestrix-bench %s: status %d\n%s" % (" ".join(arguments), done.returncode,
                                                                      done.stderr))

    def open_page(self, name, width):
        """The page's text, its DOM after load at this width with each image's decoded width, and its screenshot."""
        page_folder = os.path.join(self.folder, name)
        index = os.path.join(page_folder, "index.html")
        self.assertTrue(os.path.isfile(index), index)
        with open(index, encoding="utf-8") as f:
            text = f.read()
        probe = os.path.join(page_folder, "probe.html")
        with open(probe, "w", encoding="utf-8") as f:
            f.write(text.replace("</body>", PROBE + "</body>"))
        dumped = browser(self.folder, "--window-size=%d,1600" % width, "--virtual-time-budget=10000", "--dump-dom",
                         "file://" + probe)
        os.remove(probe)
        self.assertEqual(dumped.returncode, 0, dumped.stderr)
        shot = os.path.join(self.folder, "%s-%d.png" % (name, width))
        taken = browser(self.folder, "--window-size=%d,1600" % width, "--screenshot=" + shot, "file://" + index)
        self.assertEqual(taken.returncode, 0, taken.stderr)
        return text, dumped.stdout, shot

    def page_width(self, name, screen):
        """How wide the page lays itself out in a screen of this width, and how wide the screen is inside."""
        narrow = os.path.join(self.folder, name, "narrow.html")
        with open(narrow, "w", encoding="utf-8") as f:
            f.write(NARROW % screen)
        dumped = browser(self.folder, "--allow-file-access-from-files", "--virtual-time-budget=10000", "--dump-dom",
                         "file://" + narrow)
        os.remove(narrow)
        self.assertEqual(dumped.returncode, 0, dumped.stderr)
        page = re.search(r'data-page-width="(\d+)"', dumped.stdout)
        inside = re.search(r'data-screen-width="(\d+)"', dumped.stdout)
        self.assertTrue(page and inside, "the page in the narrow screen never loaded")
        return int(page.group(1)), int(inside.group(1))

    def check_page(self, name, images_at_least):
        for width in WIDTHS:
            with self.subTest(width=width):
                text, images = self.check_page_at(name, images_at_least, width)
        return text, images

    def check_page_at(self, name, images_at_least, screen):
        text, dom, shot = self.open_page(name, screen)
        page_folder = os.path.join(self.folder, name)
        self.assertIn('data-loaded="yes"', dom, "the page never finished loading")
        self.assertIn('<meta name="viewport" content="width=device-width, initial-scale=1">', text)
        page_width, inside = self.page_width(name, screen)
        self.assertLessEqual(page_width, inside, "the page is wider than a screen of %d pixels" % screen)

        model = cpu_model()
        if model:
            self.assertIn(html.escape(model), dom, "the page does not show the CPU model")

        links = re.findall(r'(?:src|href)="([^"]*)"', text)
        self.assertFalse([u for u in links if re.match(r"[a-z]+:", u)], "the page names something outside its folder")

        images = re.findall(r"<img\b[^>]*>", dom)
        self.assertGreaterEqual(len(images), images_at_least)
        for tag in images:
            src = urllib.parse.unquote(html.unescape(re.search(r'src="([^"]*)"', tag).group(1)))
            with self.subTest(image=src):
                self.assertTrue(os.path.isfile(os.path.join(page_folder, src)), "missing")
                width = re.search(r'data-natural-width="(\d+)"', tag)
                self.assertTrue(width and int(width.group(1)) > 0, "the browser did not draw it: " + tag)

        width, height, rows = png_pixels(shot)
        self.assertEqual((width, height), (screen, 1600))
        first = bytes(rows[0][:3])
        self.assertTrue(any(bytes(row[x:x + 3]) != first for row in rows for x in range(0, len(row), 97 * 3)),
                        "the screenshot is blank")
        return text, images

    def test_a_run_on_several_thread_counts(self):
        text, images = self.check_page("threads", 3 * (3 + 1))
        self.assertIn("triangles per second by mode and thread count", "".join(images))
        self.assertIn("<th>95 % interval</th>", text)
        self.assertIn("<th>drawn on</th>", text)
        for mode in (0, 5, 6):
            self.assertIn('src="frames/sample-mode%d.png"' % mode, text)
            self.assertIn('src="frames/odd%%20%%231%%25-mode%d.png"' % mode, text)
            self.assertIn('src="frames/sample-2-mode%d.png"' % mode, text)
            with open(os.path.join(self.folder, "threads", "frames", "sample-mode%d.png" % mode), "rb") as a, \
                    open(os.path.join(self.folder, "threads", "frames", "sample-2-mode%d.png" % mode), "rb") as b:
                self.assertNotEqual(a.read(), b.read(), "the two meshes named sample.asc share a frame")

    def test_a_scaling_run_plots_time_against_triangles(self):
        text, _ = self.check_page("scaling", 3)
        self.assertIn('src="scaling.png"', text)

    def test_a_comparison_shows_every_result_side_by_side(self):
        text, images = self.check_page("compare", 4)
        self.assertIn('src="frames-a/sample-mode5.png"', text)
        self.assertIn('src="frames-c/sample-mode5.png"', text)
        self.assertIn("kestrix-bench comparison", text)
        self.assertIn("options.threads", text)
        self.assertIn("<th>C &divide; A</th>", text)
        self.assertIn("&ldquo;only mode 5&rdquo;", text)
        self.assertIn("B: missing", text, "the scaling run has none of the first run's meshes")
        self.assertIn(">missing</td>", text, "C has no row of mode 0")
        self.assertRegex(text, r"(no clear difference|faster|slower|too few rounds), same frames")


if __name__ == "__main__":
    if not BENCH:
        sys.exit("KESTRIX_BENCH must name kestrix-bench")
    unittest.main()
