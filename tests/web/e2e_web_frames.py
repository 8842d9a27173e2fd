#!/usr/bin/env python3
"""The WebAssembly kestrix-frame under node against the native one: for every
mode of the bundled sample mesh, the mesh fixtures and a grid that fills many
rows, both tools write a .pgm and a .ppm, which must be the same bytes, and
print the same lines and end with the same status, failures included. On 4
threads, the web tool draws a grid large enough for a team of them as the
native tool draws it on one. The same for the tool of the build made for
WebAssembly's SIMD (kestrix-frame-simd.js), on a mesh of the family as well.

Standard library only. Skipped (status 77) where the web build (KESTRIX_WEB_BUILD,
made by scripts/build-web.sh) or node is missing. KESTRIX_FRAME_TOOL names the
native tool, KESTRIX_SOURCE_DIR the source tree.
"""
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "app"))
import harness  # noqa: E402

WEB_BUILD = os.environ.get("KESTRIX_WEB_BUILD") or harness.source_path("build-web")
WEB_FRAME_TOOL = os.path.join(WEB_BUILD, "kestrix-frame.js")
# The same tool on the build made for WebAssembly's SIMD, whose kernels it takes.
WEB_FRAME_SIMD_TOOL = os.path.join(WEB_BUILD, "kestrix-frame-simd.js")
# 7 sets no palette and leaves the frame cleared.
MODES = ("0", "1", "2", "3", "4", "5", "6", "7")


def node():
    return shutil.which(os.environ.get("KESTRIX_NODE") or "node")


def run_both(arguments, tool=WEB_FRAME_TOOL):
    """The native and the web tool's (status, stdout, stderr) for the same arguments."""
    native = subprocess.run([harness.frame_tool()] + arguments, capture_output=True, timeout=120)
    web = subprocess.run([node(), tool] + arguments, capture_output=True, timeout=120)
    return native, web


class WebFrameTest(unittest.TestCase):
    tool = WEB_FRAME_TOOL

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.grid = os.path.join(cls.folder.name, "grid.asc")
        harness.write_grid_mesh(cls.grid, 48)
        cls.large_grid = os.path.join(cls.folder.name, "large-grid.asc")
        harness.write_grid_mesh(cls.large_grid, 150)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def meshes(self):
        fixtures = harness.source_path("tests/data/asc")
        return [harness.sample_mesh(), self.grid] + sorted(
            os.path.join(fixtures, name) for name in os.listdir(fixtures) if name.endswith(".asc"))

    def compare(self, mesh, mode, extension, folder, web_threads="1"):
        """None when both tools agree on mesh in mode, the native one on one thread, else what differs."""
        images = [os.path.join(folder, "%s-%s-%s-%s.%s" % (os.path.basename(mesh), mode, tool, web_threads, extension))
                  for tool in ("native", "web")]
        native = subprocess.run([harness.frame_tool(), mesh, mode, images[0]], capture_output=True, timeout=120)
        web = subprocess.run([node(), self.tool, mesh, mode, images[1], "--threads", web_threads],
                             capture_output=True, timeout=120)
        name = "%s mode %s .%s on %s threads" % (os.path.basename(mesh), mode, extension, web_threads)
        if (native.returncode, native.stdout, native.stderr) != (web.returncode, web.stdout, web.stderr):
            return "%s: native %r %r %r, web %r %r %r" % (name, native.returncode, native.stdout[-200:],
                                                          native.stderr, web.returncode, web.stdout[-200:],
                                                          web.stderr)
        if native.returncode != 0:
            return None
        with open(images[0], "rb") as a, open(images[1], "rb") as b:
            expected, actual = a.read(), b.read()
        if expected != actual:
            differing = sum(1 for x, y in zip(expected, actual) if x != y)
            return "%s: %d of %d bytes differ" % (name, differing, len(expected))
        return None

    def test_every_mode_draws_the_native_frame(self):
        with tempfile.TemporaryDirectory() as folder:
            cases = [(mesh, mode, extension) for mesh in self.meshes() for mode in MODES
                     for extension in ("pgm", "ppm")]
            with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
                failures = [f for f in pool.map(lambda c: self.compare(*c, folder), cases) if f]
        self.assertEqual(failures, [])

    def test_a_team_of_threads_draws_the_native_frame(self):
        with tempfile.TemporaryDirectory() as folder:
            with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, (os.cpu_count() or 4) // 4)) as pool:
                failures = [f for f in pool.map(lambda mode: self.compare(self.large_grid, mode, "pgm", folder, "4"),
                                                MODES) if f]
        self.assertEqual(failures, [])

    def test_only_the_images_it_can_write_are_offered(self):
        # No libpng has a WebAssembly build here: the web tool writes .pgm and .ppm.
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "a.png")
            web = subprocess.run([node(), self.tool, harness.sample_mesh(), "5", out], capture_output=True,
                                 text=True, timeout=120)
            self.assertEqual(web.returncode, 2)
            self.assertIn("the image must be a .pgm or a .ppm, not " + out, web.stderr)
            self.assertFalse(os.path.exists(out))

    def test_a_failure_ends_as_natively(self):
        with tempfile.TemporaryDirectory() as folder:
            for arguments in (["no-such-mesh.asc", "5", os.path.join(folder, "a.pgm")],
                              [harness.sample_mesh(), "5", os.path.join(folder, "a.pgm"), "--threads", "x"],
                              [harness.sample_mesh(), "5", os.path.join(folder, "missing", "a.pgm")],
                              [harness.sample_mesh()]):
                with self.subTest(arguments=arguments):
                    native, web = run_both(arguments, self.tool)
                    self.assertEqual((web.returncode, web.stdout, web.stderr),
                                     (native.returncode, native.stdout, native.stderr))


class WebFrameSimdTest(WebFrameTest):
    """The SIMD build's kernels against the native frames, on a mesh of the family as well."""
    tool = WEB_FRAME_SIMD_TOOL

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.family = os.path.join(cls.folder.name, "family-10k.asc")
        subprocess.run([node(), os.path.join(WEB_BUILD, "make-mesh.js"), "10k", cls.family], check=True, timeout=120)

    def meshes(self):
        return super().meshes() + [self.family]


if __name__ == "__main__":
    if not os.path.exists(WEB_FRAME_TOOL) or not os.path.exists(WEB_FRAME_SIMD_TOOL):
        print("no web build at %s (scripts/build-web.sh makes it): skipped" % WEB_BUILD)
        sys.exit(77)
    if not node():
        print("node is not installed: skipped")
        sys.exit(77)
    harness.main()
