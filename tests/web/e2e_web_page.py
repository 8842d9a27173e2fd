#!/usr/bin/env python3
"""The page of the web build as a person opens it from file:// in headless
Chromium: for every mode, given in the address, the picture on the page must
be pixel for pixel the native kestrix-frame's frame in the window's colours.

Standard library only. Skipped (status 77) where the web build
(KESTRIX_WEB_BUILD) or Chromium is missing. KESTRIX_FRAME_TOOL names the
native tool, KESTRIX_SOURCE_DIR the source tree.
"""
import concurrent.futures
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "app"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tools", "bench"))
import e2e_report  # noqa: E402
import harness  # noqa: E402

WEB_BUILD = os.environ.get("KESTRIX_WEB_BUILD") or harness.source_path("build-web")
PAGE = os.path.join(WEB_BUILD, "index.html")
MODES = ("0", "1", "2", "3", "4", "5", "6", "7")


def screenshot(folder, query, name):
    """The RGB bytes of the page's 640 × 480 picture a moment after it was opened with query."""
    shot = os.path.join(folder, name + ".png")
    profile = os.path.join(folder, name)
    os.mkdir(profile)
    # The window is the picture's size, so the panel beside it wraps out of the shot.
    done = e2e_report.browser(profile, "--window-size=640,480", "--hide-scrollbars", "--force-device-scale-factor=1", "--timeout=3000",
                              "--screenshot=" + shot, "file://" + os.path.abspath(PAGE) + "?" + query)
    if done.returncode != 0 or not os.path.exists(shot):
        raise AssertionError("no screenshot of %s: %s" % (query, done.stderr[-2000:]))
    width, height, rows = e2e_report.png_pixels(shot)
    channels = len(rows[0]) // width
    assert (width, height) == (harness.WIDTH, harness.HEIGHT), (width, height)
    return b"".join(bytes(row[x:x + 3]) for row in rows for x in range(0, len(row), channels))


class WebPageTest(unittest.TestCase):
    def test_every_mode_shows_the_native_frame(self):
        with tempfile.TemporaryDirectory() as folder:
            def compare(mode):
                shown = screenshot(folder, "mesh=sample&mode=" + mode, "mode" + mode)
                expected = harness.frame_image(harness.sample_mesh(), mode)
                difference = harness.describe_difference(expected, shown)
                return "mode %s: %s" % (mode, difference) if difference else None
            with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
                failures = [f for f in pool.map(compare, MODES) if f]
        self.assertEqual(failures, [])


if __name__ == "__main__":
    if not os.path.exists(PAGE):
        print("no web build at %s (scripts/build-web.sh makes it): skipped" % WEB_BUILD)
        sys.exit(77)
    if not e2e_report.chromium():
        print("no Chromium installed: skipped")
        sys.exit(77)
    harness.main()
