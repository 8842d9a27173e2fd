"""`cmake --install` into a temporary prefix, and every installed program run
there with the source and build trees hidden (installed.py)."""

import subprocess
import sys
import unittest

from installed import InstalledPrograms, arguments, main

SOURCE_DIR, BUILD_DIR, VERSION = arguments("e2e_install.py")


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
