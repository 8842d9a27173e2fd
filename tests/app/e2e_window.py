"""The real program in its window, under the X server that DISPLAY names: keys
pressed as a person presses them, the close request, the title, and what the
window shows compared pixel for pixel with kestrix-frame's frame of the same
mode. The modes are taken from their command-line text, so the mode texts
below are texts, not numbers."""

import os
import shutil
import tempfile
import time
import unittest

import harness

MODES = [str(m) for m in range(7)]


class WindowTest(unittest.TestCase):
    def setUp(self):
        harness.require_display(self)

    def open(self, mode, mesh=None):
        window = harness.Window(mesh or harness.sample_mesh(), mode)
        self.addCleanup(window.close)
        return window

    def expect_report(self, window, status=0):
        code, out, err = window.wait_exit()
        self.assertEqual(code, status, out + err)
        self.assertEqual(err, "")
        report = harness.REPORT.search(out)
        self.assertIsNotNone(report, "no closing report in:\n" + out)
        vertexes, triangles = harness.load_totals(out)
        self.assertEqual((int(report.group(1)), int(report.group(2))), (triangles, vertexes))
        # The triangle rate is the frame rate times the triangles, truncated; the
        # frame rate is printed to six decimals, so allow one triangle of rounding.
        rate, fps = int(report.group(3)), float(report.group(4))
        self.assertLessEqual(abs(rate - fps * triangles), triangles + 1)
        self.assertGreater(fps, 0)
        # The loader's lines, a blank line and the report: nothing else is printed.
        self.assertTrue(out.endswith("vertexes.\n\nRendering speed: %d triangles/sec (%s frames/sec).\n"
                                     % (rate, report.group(4))))
        return out

    def expect_frame(self, window, mode):
        difference = window.wait_for_image(harness.frame_image(harness.sample_mesh(), mode))
        self.assertIsNone(difference, "mode %s: %s" % (mode, difference))

    def test_the_title_names_the_file(self):
        window = self.open("5")
        self.assertEqual(window.title(), ("kestrix SDL - " + harness.sample_mesh()).encode())

    def test_a_long_title_is_cut_to_255_bytes_of_whole_characters(self):
        with tempfile.TemporaryDirectory() as folder:
            for name in ("m" * 250, "\u00e9" * 100 + "/" + "\u00fc" * 61):  # ASCII, and two-byte characters
                with self.subTest(name=name[:3]):
                    path = os.path.join(folder, name + ".asc")
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    shutil.copy(harness.sample_mesh(), path)
                    caption = "kestrix SDL - " + path
                    self.assertGreater(len(caption.encode()), 255)
                    whole = ""
                    for c in caption:
                        if len((whole + c).encode()) > 255:
                            break
                        whole += c
                    window = self.open("7", mesh=path)
                    self.assertEqual(window.title(), whole.encode())
                    window.close()

    def test_escape_press_ends_the_run_with_the_report(self):
        window = self.open("5")
        window.tap("Escape")
        self.expect_report(window)

    def test_escape_release_alone_ends_the_run(self):
        window = self.open("5")
        window.release_without_press("Escape")
        self.expect_report(window)

    def test_the_close_request_ends_the_run_with_the_report(self):
        window = self.open("2")
        window.request_close()
        self.expect_report(window)

    def test_other_keys_leave_the_frame_as_it_was(self):
        window = self.open("7")
        for key in ("b", "Return", "Tab"):
            window.tap(key)
        self.assertTrue(window.running())
        self.assertTrue(harness.is_black(window.capture()))

    def test_a_mode_that_draws_nothing_shows_a_black_frame(self):
        window = self.open("7")
        self.assertTrue(harness.is_black(window.capture()))
        window.tap("Escape")
        self.expect_report(window)

    def test_space_steps_the_mode_text(self):
        # 7 → 1 → 2; 12 → 62 (a digit over the first character), which steps to 02;
        # 6 → 0 → 1. Each step is seen as the frame of the mode it names.
        # "62" draws nothing, as "12" did, where a text cut to "6" would draw mode 6.
        for start, steps in (("7", ["1", "2"]), ("12", ["62", "02"]), ("6", ["0", "1"])):
            with self.subTest(start=start):
                window = self.open(start)
                for shown in steps:
                    window.tap("space")
                    self.expect_frame(window, shown)
                window.tap("Escape")
                self.expect_report(window)
                window.close()

    def test_the_mode_text_is_read_as_a_number(self):
        window = self.open(" +2x")
        self.expect_frame(window, "2")


class WindowFrameTest(unittest.TestCase):
    """The window shows exactly the core's frame for each mode, in its palette."""

    def setUp(self):
        harness.require_display(self)


def _frame_test(mode):
    def test(self):
        window = harness.Window(harness.sample_mesh(), mode)
        self.addCleanup(window.close)
        difference = window.wait_for_image(harness.frame_image(harness.sample_mesh(), mode))
        self.assertIsNone(difference, "mode %s: %s" % (mode, difference))
        window.tap("Escape")
        code, out, _ = window.wait_exit()
        self.assertEqual(code, 0)
        self.assertRegex(out, harness.REPORT)
    return test


for _mode in MODES:
    setattr(WindowFrameTest, "test_mode_" + _mode, _frame_test(_mode))


class ThreadedWindowTest(unittest.TestCase):
    """KESTRIX_THREADS=4 shows the frames of one thread, after the same key taps,
    on a mesh large enough to be drawn on four threads."""

    # Turns, a look up, a step forward, the light moved: each tap acts for one frame.
    TAPS = ("Left", "Left", "Left", "Up", "a", "a", "w", "w")

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.mesh = os.path.join(cls.folder.name, "grid.asc")
        harness.write_grid_mesh(cls.mesh, 150)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def setUp(self):
        harness.require_display(self)

    def shown_after_taps(self, mode, threads, expected=None):
        """What the window shows after TAPS, drawn on threads; with expected, waits to show it."""
        env = harness.window_env()
        env["KESTRIX_THREADS"] = threads
        with harness.Window(self.mesh, mode, env=env) as window:
            difference = window.wait_for_image(harness.frame_image(self.mesh, mode), timeout=30)
            self.assertIsNone(difference, "mode %s on %s threads, start-up view: %s" % (mode, threads, difference))
            for key in self.TAPS:
                window.tap(key)
            if expected is not None:
                difference = window.wait_for_image(expected, timeout=30)
                self.assertIsNone(difference, "mode %s on %s threads after the taps: %s" % (mode, threads, difference))
                return expected
            # The frame no longer changes once the taps have been taken.
            shown = window.capture()
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                time.sleep(0.3)
                again = window.capture()
                if again == shown:
                    return shown
                shown = again
            self.fail("mode %s on %s threads: the window still changes after the taps" % (mode, threads))


def _threaded_test(mode):
    def test(self):
        one = self.shown_after_taps(mode, "1")
        self.assertFalse(harness.is_black(one))
        self.shown_after_taps(mode, "4", expected=one)
    return test


for _mode in MODES:
    setattr(ThreadedWindowTest, "test_mode_" + _mode, _threaded_test(_mode))


if __name__ == "__main__":
    harness.main()
