#!/usr/bin/env python3
"""The mesh family made by WebAssembly under node (make-mesh.js of the web
build): every size whose SHA-256 tools/mesh_family.h fixes is made with that
digest, as natively and on ARM64, and a size of no grid is refused as
natively.

Standard library only. Skipped (status 77) where the web build (KESTRIX_WEB_BUILD)
or node is missing. KESTRIX_SOURCE_DIR names the source tree.
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "app"))
import harness  # noqa: E402

WEB_BUILD = os.environ.get("KESTRIX_WEB_BUILD") or harness.source_path("build-web")
MAKER = os.path.join(WEB_BUILD, "make-mesh.js")


def node():
    return shutil.which(os.environ.get("KESTRIX_NODE") or "node")


def known_digests():
    """The sizes and digests of knownFamilyMeshes, as the source gives them."""
    with open(harness.source_path("tools/mesh_family.h")) as f:
        return re.findall(r'\{"(\w+)", "([0-9a-f]{64})"\}', f.read())


class WebMeshFamilyTest(unittest.TestCase):
    def test_every_known_size_is_made_with_its_digest(self):
        digests = known_digests()
        self.assertEqual([size for size, _ in digests], ["1k", "10k", "100k", "1m"])
        with tempfile.TemporaryDirectory() as folder:
            for size, digest in digests:
                with self.subTest(size=size):
                    path = os.path.join(folder, size + ".asc")
                    done = subprocess.run([node(), MAKER, size, path], capture_output=True, text=True, timeout=300)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    with open(path, "rb") as f:
                        self.assertEqual(hashlib.sha256(f.read()).hexdigest(), digest)
                    os.remove(path)

    def test_a_size_of_no_grid_is_refused(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "odd.asc")
            done = subprocess.run([node(), MAKER, "25", path], capture_output=True, text=True, timeout=60)
            self.assertEqual((done.returncode, done.stderr),
                             (1, "make-mesh: the triangle count must be even and at least 24\n"))


if __name__ == "__main__":
    if not os.path.exists(MAKER):
        print("no web build at %s (scripts/build-web.sh makes it): skipped" % WEB_BUILD)
        sys.exit(77)
    if not node():
        print("no node installed: skipped")
        sys.exit(77)
    harness.main()
