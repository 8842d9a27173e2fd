#!/usr/bin/env python3
"""The kernels' own tests (the depth spans and triangles, the vertex pass and
its lighting) built for node on the web build made for WebAssembly's SIMD
(kernel-tests.js): every path the build has, its SIMD one among them, against
the plain arithmetic, as natively on every CPU path.

Standard library only. Skipped (status 77) where the web build
(KESTRIX_WEB_BUILD) has no kernel-tests.js (no GoogleTest sources for it) or
node is missing.
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "app"))
import harness  # noqa: E402

WEB_BUILD = os.environ.get("KESTRIX_WEB_BUILD") or harness.source_path("build-web")
TESTS = os.path.join(WEB_BUILD, "kernel-tests.js")

if __name__ == "__main__":
    node = shutil.which(os.environ.get("KESTRIX_NODE") or "node")
    if not os.path.exists(TESTS) or not node:
        print("no kernel-tests.js in %s or no node: skipped" % WEB_BUILD)
        sys.exit(77)
    done = subprocess.run([node, TESTS], cwd=WEB_BUILD, capture_output=True, text=True, timeout=1200)
    sys.stdout.write(done.stdout)
    sys.stderr.write(done.stderr)
    if done.returncode != 0:
        sys.exit(1)
    # The SIMD path ran, not skipped: the build is the one made for it.
    if "[       OK ] EveryPath/DepthSpanTest.EveryColumnKeepsTheOneDepthTest/wasmSimd" not in done.stdout:
        print("the SIMD path was not tested")
        sys.exit(1)
