"""The Debian package: cpack makes it from the build tree into a temporary
folder, with the name Debian gives it; its control fields name the shared
libraries the programs link, it holds what an install holds, lintian finds
no error in it, and, unpacked, its stripped programs pass every test of an
install with the source and build trees hidden (installed.py)."""

import os
import subprocess
import sys
import tempfile
import unittest

from installed import (FILES, PROGRAMS, InstalledPrograms, arguments, cache_value, lintian_errors, main,
                       make_package, text_of)

SOURCE_DIR, BUILD_DIR, VERSION = arguments("e2e_package.py")

# The libraries' Debian packages by the start of their names, which carry the
# soname's version (libsdl1.2debian, libpng16-16, libassimp5, libimagequant0,
# libssl3).
LIBRARIES = ("libsdl1.2", "libpng16", "libassimp", "libimagequant", "libssl", "libstdc++6", "libc6")
package = {}


def setUpModule():
    package["folder"] = tempfile.TemporaryDirectory(prefix="kestrix-package-")
    root = package["folder"].name
    arch = text_of(["dpkg", "--print-architecture"]).strip()
    package["deb"] = os.path.join(root, "kestrix_%s_%s.deb" % (VERSION, arch))
    try:
        make_package(os.path.join(BUILD_DIR, "CPackConfig.cmake"), root)
    except AssertionError:
        package["folder"].cleanup()
        raise


def tearDownModule():
    package["folder"].cleanup()


class PackageTest(unittest.TestCase):
    def setUp(self):
        self.deb = package["deb"]

    def field(self, name):
        return text_of(["dpkg-deb", "-f", self.deb, name]).strip()

    def test_package_has_the_debian_name_of_the_version(self):
        self.assertTrue(os.path.isfile(self.deb), os.listdir(os.path.dirname(self.deb)))

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "kestrix")
        self.assertEqual(self.field("Version"), VERSION)
        self.assertEqual(self.field("Section"), "graphics")
        self.assertEqual(self.field("Recommends"), "python3-matplotlib")
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^<>@\s]+@[^<>@\s]+\.[^<>@\s]+>$")
        self.assertEqual(self.field("Maintainer"), cache_value(BUILD_DIR, "KESTRIX_PACKAGE_MAINTAINER"))
        self.assertRegex(self.field("Homepage"), r"^https?://[^\s/]+/")
        self.assertEqual(self.field("Homepage"), cache_value(BUILD_DIR, "KESTRIX_PACKAGE_HOMEPAGE"))
        description = text_of(["dpkg-deb", "-I", self.deb])
        self.assertIn("Description: real-time software renderer and benchmark for triangle meshes\n", description)

    def test_depends_names_the_linked_libraries_and_python(self):
        depends = [d.strip().split()[0] for d in self.field("Depends").split(",")]
        for library in LIBRARIES:
            with self.subTest(library=library):
                self.assertTrue(any(d.startswith(library) for d in depends), depends)
        self.assertIn("python3", depends)

    def test_contents(self):
        listing = text_of(["dpkg-deb", "-c", self.deb])
        files = {line.split()[-1] for line in listing.splitlines() if line.startswith("-")}
        self.assertEqual(files, {"./usr/" + f for f in FILES})
        owners = {tuple(line.split()[1].split("/")) for line in listing.splitlines()}
        self.assertEqual(owners, {("root", "root")})

    def test_lintian_finds_no_error(self):
        self.assertIsNone(lintian_errors(self.deb))


class PackagedProgramsTest(InstalledPrograms, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        root = cls.start(VERSION, [SOURCE_DIR, BUILD_DIR])
        cls.prefix = root + "/usr"
        subprocess.run(["dpkg-deb", "-x", package["deb"], root], check=True, timeout=60)

    def test_programs_are_stripped(self):
        self.assertNotIn("not stripped", text_of(["file", "-L"] + [self.installed("bin", p) for p in PROGRAMS]))


if __name__ == "__main__":
    sys.exit(main())
