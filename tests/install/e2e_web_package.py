"""The page's Debian package, kestrix-web: cpack makes it from the web build
(KESTRIX_WEB_BUILD) into a temporary folder, twice, with the name Debian
gives a package of no architecture; its fields are those of the programs'
package, it holds the page's files (packaging/web-files) byte for byte as the
web build made them and the documents Debian wants, the same every time it
is made, and lintian finds no error in it. Unpacked, its page opened from
file:// in headless Chromium draws the native frame. Skipped (status 77)
without a web build."""

import os
import subprocess
import sys
import tempfile
import unittest

from installed import WEB_FILES, arguments, cache_value, lintian_errors, make_package, text_of

SOURCE_DIR, BUILD_DIR, VERSION = arguments("e2e_web_package.py")
WEB_BUILD = os.environ.get("KESTRIX_WEB_BUILD") or os.path.join(SOURCE_DIR, "build-web")
PAGE = "usr/share/kestrix/web"
DOCS = "usr/share/doc/kestrix-web"
packages = []


def setUpModule():
    for _ in range(2):
        folder = tempfile.TemporaryDirectory(prefix="kestrix-web-package-")
        packages.append(folder)
        make_package(os.path.join(WEB_BUILD, "CPackConfig.cmake"), folder.name)


def tearDownModule():
    for folder in packages:
        folder.cleanup()


def deb(index=0):
    return os.path.join(packages[index].name, "kestrix-web_%s_all.deb" % VERSION)


def listing(path):
    """The package's entries: type and mode, owner, size and name of each."""
    lines = text_of(["dpkg-deb", "-c", path]).splitlines()
    return sorted((words[0], words[1], words[2], words[-1]) for words in (line.split() for line in lines))


class WebPackageTest(unittest.TestCase):
    def field(self, name, index=0):
        return text_of(["dpkg-deb", "-f", deb(index), name]).strip()

    def test_package_has_the_debian_name_of_the_version_and_no_architecture(self):
        for index in range(2):
            self.assertTrue(os.path.isfile(deb(index)), os.listdir(packages[index].name))

    def test_control_fields(self):
        expected = {"Package": "kestrix-web", "Version": VERSION, "Architecture": "all", "Section": "graphics",
                    "Maintainer": cache_value(WEB_BUILD, "KESTRIX_PACKAGE_MAINTAINER"),
                    "Homepage": cache_value(WEB_BUILD, "KESTRIX_PACKAGE_HOMEPAGE"), "Depends": ""}
        for name, value in expected.items():
            with self.subTest(field=name):
                self.assertEqual(self.field(name), value)
        self.assertIn("Description: real-time software renderer for triangle meshes, in a web browser\n",
                      text_of(["dpkg-deb", "-I", deb()]))

    def test_contents_are_the_pages_files_as_the_web_build_made_them(self):
        files = {entry[3] for entry in listing(deb()) if entry[0].startswith("-")}
        self.assertEqual(files, {"./%s/%s" % (PAGE, f) for f in WEB_FILES}
                         | {"./%s/%s" % (DOCS, f) for f in ("copyright", "changelog.gz")})
        self.assertEqual({entry[1] for entry in listing(deb())}, {"root/root"})
        with tempfile.TemporaryDirectory() as root:
            subprocess.run(["dpkg-deb", "-x", deb(), root], check=True, timeout=60)
            for name in WEB_FILES:
                with self.subTest(file=name):
                    with open(os.path.join(root, PAGE, name), "rb") as packed, \
                            open(os.path.join(WEB_BUILD, name), "rb") as built:
                        self.assertEqual(packed.read(), built.read())

    def test_made_twice_it_holds_the_same(self):
        self.assertEqual(listing(deb(0)), listing(deb(1)))
        self.assertEqual(text_of(["dpkg-deb", "-f", deb(0)]), text_of(["dpkg-deb", "-f", deb(1)]))

    def test_lintian_finds_no_error(self):
        self.assertIsNone(lintian_errors(deb()))

    def test_the_unpacked_page_draws_the_native_frame_from_file(self):
        sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "app"))
        sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "tools", "bench"))
        sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "web"))
        import devtools
        import e2e_report
        import harness
        if not e2e_report.chromium():
            self.skipTest("no Chromium installed")
        with tempfile.TemporaryDirectory() as root:
            subprocess.run(["dpkg-deb", "-x", deb(), root], check=True, timeout=60)
            browser = devtools.Browser(os.path.join(root, "profile"))
            try:
                browser.open("file://%s/%s/index.html?mesh=sample&mode=5" % (root, PAGE))
                browser.wait_for("/^Scene has 648 triangles[^]*Rendering speed: [1-9]/"
                                 ".test(document.getElementById('rate').textContent)")
                shown = browser.screenshot(0, 0, harness.WIDTH, harness.HEIGHT)
            finally:
                browser.close()
        self.assertIsNone(harness.describe_difference(harness.frame_image(harness.sample_mesh(), "5"), shown))


if __name__ == "__main__":
    if not os.path.isfile(os.path.join(WEB_BUILD, "CPackConfig.cmake")):
        print("no web build at %s (scripts/build-web.sh makes it): skipped" % WEB_BUILD)
        sys.exit(77)
    sys.exit(0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1)
