"""`cmake --install` into a temporary prefix, and every installed program run
there with the source and build trees hidden (installed.py).

Arguments, as ctest passes them: the source tree, the build tree and the
project's version."""

import subprocess
import sys
import unittest

from installed import InstalledPrograms, main

if len(sys.argv) < 4:
    sys.exit("usage: e2e_install.py SOURCE_DIR BUILD_DIR VERSION [test names]")
SOURCE_DIR, BUILD_DIR, VERSION = sys.argv[1:4]
del sys.argv[1:4]


class CMakeInstallTest(InstalledPrograms, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        root = cls.start(VERSION, [SOURCE_DIR, BUILD_DIR])
        cls.prefix = root + "/usr"
        done = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", cls.prefix],
                              capture_output=True, text=True, timeout=120)
        if done.returncode != 0:
            cls.folder.cleanup()
            raise AssertionError("cmake --install failed:\n" + done.stdout + done.stderr)


if __name__ == "__main__":
    sys.exit(main())
