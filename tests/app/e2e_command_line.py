"""The real program's command line, where it must end before any window opens:
the usage text, and meshes that cannot be loaded. Run with no display at all,
so a window that was opened by mistake shows as status 1."""

import os
import tempfile
import unittest

import harness

CANT_OPEN = "Can't open file in Object construction"
PREPARING = "Preparing Object Loading...\n"


class UsageTest(unittest.TestCase):
    def test_wrong_argument_counts_print_usage_and_end_with_status_0(self):
        for args in ([], ["mesh.asc"], ["mesh.asc", "5", "extra"], ["a", "b", "c", "d"]):
            with self.subTest(args=args):
                done = harness.run(args)
                self.assertEqual(done.stdout.decode(), "Usage: " + harness.program() + harness.USAGE_TAIL)
                self.assertEqual(done.returncode, 0)
                self.assertEqual(done.stderr, b"")

    def test_usage_names_the_program_as_it_was_called(self):
        done = harness.run(["only-one"], argv0="renamed kestrix")
        self.assertEqual(done.stdout, b"Usage: renamed kestrix filename.asc mode(0/1/2/3/4/5/6)\n")
        self.assertEqual(done.returncode, 0)


class ThreadCountTest(unittest.TestCase):
    def run_with_threads(self, value):
        env = harness.headless_env()
        env["KESTRIX_THREADS"] = value
        return harness.run([harness.sample_mesh(), "5"], env=env)

    def test_a_value_that_is_no_thread_count_ends_the_run_before_loading(self):
        for value, shown in (("four", "four"), ("-1", "-1"), ("1025", "1025"), ("", ""), (" 4", " 4"),
                             ("4x", "4x"), ("+2", "+2"), ("99999999999", "99999999999"), ("2\n", "2\\x0a")):
            with self.subTest(value=value):
                done = self.run_with_threads(value)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stdout, b"")
                self.assertEqual(done.stderr.decode(),
                                 'KESTRIX_THREADS must be 0 (every CPU) or a thread count from 1 to 1024, not "%s"\n'
                                 % shown)

    def test_thread_counts_are_taken(self):
        # Without a display the run gets as far as the window, which cannot open: status 1.
        for value in ("0", "1", "4", "1024", "0004"):
            with self.subTest(value=value):
                done = self.run_with_threads(value)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertNotIn(b"KESTRIX_THREADS", done.stderr)


class NoDisplayTest(unittest.TestCase):
    """Started with no video driver named, the program never falls to a text-mode driver."""

    def env(self, display):
        env = dict(os.environ)
        env.pop("SDL_VIDEODRIVER", None)
        env.pop("DISPLAY", None)
        if display is not None:
            env["DISPLAY"] = display
        return env

    def test_without_a_display_it_draws_headless_for_five_seconds_and_reports(self):
        done = harness.run([harness.sample_mesh(), "5"], timeout=60, env=self.env(None))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stdout.decode(), harness.REPORT)
        self.assertEqual(done.stderr, b"No display: drawing without a window for 5 seconds, "
                                      b"then quitting with the report.\n")

    def test_a_display_that_cannot_be_opened_ends_the_run_with_one_line(self):
        done = harness.run([harness.sample_mesh(), "5"], env=self.env(":65533"))
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr.count(b"\n"), 1, done.stderr)
        self.assertNotIn(b"Rendering speed", done.stdout)


class UnloadableMeshTest(unittest.TestCase):
    def setUp(self):
        if harness.loads_nothing():
            self.skipTest("the mesh loader reads nothing yet")
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def expect_renderer_failure(self, done, message):
        """A newline and the message end standard output, status 255 (main returned -1), no window."""
        self.assertEqual(done.stdout.decode("utf-8", "replace"), PREPARING + "\n" + message)
        self.assertEqual(done.returncode, 255)
        self.assertEqual(done.stderr, b"")

    def test_a_missing_file_is_reported_and_ends_with_status_255(self):
        missing = os.path.join(self.folder.name, "missing.asc")
        for mode in ("5", "0", "anything"):
            with self.subTest(mode=mode):
                self.expect_renderer_failure(harness.run([missing, mode]), CANT_OPEN)

    def test_a_name_without_a_dot_is_looked_for_with_asc_appended(self):
        name = os.path.join(self.folder.name, "mesh")
        if "." in name:
            self.skipTest("the temporary folder's name holds a dot")
        with open(name, "w") as f:  # there is a "mesh", but no "mesh.asc"
            f.write("Tri-mesh, Vertices: 0 Faces: 0\n")
        self.expect_renderer_failure(harness.run([name, "5"]), CANT_OPEN)

    def test_names_no_file_can_have(self):
        for name in ("", "x" * 300 + ".asc", os.path.join(self.folder.name, "d" * 5000, "m.asc"),
                     "\u00e9t\u00e9 \u2603.asc", "-5"):
            with self.subTest(name=name[:40]):
                self.expect_renderer_failure(harness.run([name, "5"]), CANT_OPEN)

    def test_an_unreadable_file_is_reported(self):
        if os.geteuid() == 0:
            self.skipTest("root reads every file")
        path = os.path.join(self.folder.name, "locked.asc")
        with open(path, "w") as f:
            f.write("Tri-mesh, Vertices: 0 Faces: 0\n")
        os.chmod(path, 0)
        self.expect_renderer_failure(harness.run([path, "5"]), CANT_OPEN)

    def test_a_directory_is_reported_without_a_window(self):
        directory = os.path.join(self.folder.name, "meshes.asc")
        os.mkdir(directory)
        self.expect_renderer_failure(harness.run([directory, "5"]), CANT_OPEN)


if __name__ == "__main__":
    harness.main()
