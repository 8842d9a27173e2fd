"""The real program flown away from its mesh in its window, under the X server
that DISPLAY names: with `z` held down the viewer backs off every frame until
the mean depth of a face passes the last key of the sorting table, and the run
ends the way the program's handler ends it, with a newline and the message in
place of the report, and status 255."""

import unittest

import harness

MESSAGE = "Out of radius in sorting table."
FRAMES_TIMEOUT = 60.0  # about 1300 frames of the sample mesh from the start-up view


class FarViewTest(unittest.TestCase):
    def setUp(self):
        harness.require_display(self)

    def test_backing_off_beyond_the_sorting_table_ends_the_run_with_the_message(self):
        # What the program prints before it opens its window: the loader's lines.
        loading = harness.run([harness.sample_mesh(), "2"]).stdout.decode("utf-8", "replace")
        self.assertIn("Preparing Object Loading...", loading)
        window = harness.Window(harness.sample_mesh(), "2")
        self.addCleanup(window.close)
        window.key_down("z")
        code, out, err = window.wait_exit(timeout=FRAMES_TIMEOUT)
        self.assertEqual(code, 255, out + err)
        self.assertEqual(out, loading + "\n" + MESSAGE)
        self.assertEqual(err, "")


if __name__ == "__main__":
    harness.main()
