#!/usr/bin/env python3
"""The conventions every tool keeps, run as a user runs them: kestrix-frame,
kestrix-bench and kestrix-convert each take "-" as standard output, say so
when it is closed, report a mesh they cannot load alike, end every failed
write with status 1, leave no hidden file behind after a limit or a signal,
write any legal output name, find a folder that takes no file before the
work, and of two writers of one name keep the first to finish.

Standard library only. KESTRIX_FRAME, KESTRIX_BENCH and KESTRIX_CONVERT name
the tools (a missing one is skipped), KESTRIX_SOURCE_DIR the source tree.
"""
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = os.environ.get("KESTRIX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
SAMPLE = os.path.join(SOURCE, "assets", "sample.asc")
FRAME = os.environ.get("KESTRIX_FRAME", "")
BENCH = os.environ.get("KESTRIX_BENCH", "")
CONVERT = os.environ.get("KESTRIX_CONVERT", "")
CUBE_OBJ = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\nf 1 3 4\nf 1 4 2\nf 2 4 3\n"


def without_core():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def run(command, **options):
    """The tool's status, standard output and standard error; a shell line where command is text."""
    done = subprocess.run(command, shell=isinstance(command, str), capture_output=True, timeout=300,
                          preexec_fn=without_core, **options)
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def hidden(folder):
    """What a tool left under a hidden name in folder."""
    return sorted(name for name in os.listdir(folder) if name.startswith("."))


def quoted(word):
    return "'" + word.replace("'", "'\\''") + "'"


class ConventionsTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kestrix-conventions-")
        self.cube = os.path.join(self.folder, "cube.obj")
        with open(self.cube, "w") as f:
            f.write(CUBE_OBJ)

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def at(self, name):
        return os.path.join(self.folder, name)

    def tools(self, cases):
        """The cases whose tool is built: (tool, arguments as shell words, ...)."""
        for case in cases:
            if case[0]:
                yield case

    def mount(self, options):
        """A small filesystem of its own in the test's folder, or None where none can be mounted."""
        target = self.at("mounted")
        os.makedirs(target, exist_ok=True)
        if os.geteuid() != 0 or run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", target])[0] != 0:
            return None
        self.addCleanup(lambda: run(["umount", target]))
        return target

    def test_a_closed_standard_output_is_named_before_the_work(self):
        cases = self.tools([
            (FRAME, "%s 5 - --quiet" % quoted(SAMPLE), "kestrix-frame"),
            (BENCH, "%s --frames 1 --modes 0 --quiet --csv -" % quoted(SAMPLE), "kestrix-bench"),
            (BENCH, "%s --frames 1 --modes 0 --quiet" % quoted(SAMPLE), "kestrix-bench"),
            (CONVERT, "%s -" % quoted(self.cube), "kestrix-convert"),
        ])
        for tool, arguments, name in cases:
            with self.subTest(tool=name, arguments=arguments):
                status, _, err = run("%s %s >&-" % (quoted(tool), arguments))
                self.assertEqual(status, 1, err)
                self.assertEqual(err, "%s: cannot write to standard output: it is closed\n" % name)

    def test_a_full_standard_output_is_status_1(self):
        cases = self.tools([
            (FRAME, "%s 5 - --quiet" % quoted(SAMPLE), "kestrix-frame"),
            (BENCH, "%s --frames 1 --modes 0 --quiet --no-empty --csv -" % quoted(SAMPLE), "kestrix-bench"),
            (BENCH, "%s --frames 1 --modes 0 --quiet --no-empty" % quoted(SAMPLE), "kestrix-bench"),
            (BENCH, "--help", "kestrix-bench"),
            (FRAME, "--version", "kestrix-frame"),
            (CONVERT, "--help", "kestrix-convert"),
            (CONVERT, "%s -" % quoted(self.cube), "kestrix-convert"),
        ])
        for tool, arguments, name in cases:
            with self.subTest(tool=name, arguments=arguments):
                status, _, err = run("%s %s >/dev/full" % (quoted(tool), arguments))
                self.assertEqual(status, 1, err)
                self.assertRegex(err, "%s: cannot write to standard output: (No space left on device|one of its "
                                      "writes failed)\n$" % name)

    def test_a_dash_is_standard_output_in_every_tool(self):
        cases = self.tools([
            (FRAME, [SAMPLE, "5", "-", "--quiet"], b"P5\n640 480\n255\n"),
            (FRAME, [SAMPLE, "5", "-", "--quiet", "--format", "ppm"], b"P6\n640 480\n255\n"),
            (BENCH, [SAMPLE, "--frames", "1", "--modes", "0", "--quiet", "--csv", "-"], b"mesh,sha256,"),
            (CONVERT, [self.cube, "-"], b"Named object: "),
        ])
        for tool, arguments, begins in cases:
            with self.subTest(arguments=arguments):
                done = subprocess.run([tool] + arguments, capture_output=True, timeout=300)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertTrue(done.stdout.startswith(begins), done.stdout[:40])
        self.assertEqual(os.listdir(self.folder), ["cube.obj"])

    def test_a_mesh_that_cannot_be_loaded_is_reported_alike(self):
        missing = self.at("no-such.asc")
        cases = self.tools([
            (FRAME, [missing, "5", self.at("out.pgm"), "--quiet"], "kestrix-frame"),
            (BENCH, [missing, "--frames", "1", "--quiet"], "kestrix-bench"),
        ])
        for tool, arguments, name in cases:
            with self.subTest(tool=name):
                status, out, err = run([tool] + arguments)
                self.assertEqual(status, 1, err)
                self.assertIn("%s: cannot load %s: Can't open file in Object construction\n" % (name, missing), err)
                self.assertNotIn("Can't open", out)

    def test_every_failed_write_is_status_1_and_leaves_no_hidden_file(self):
        pictures = self.at("pictures")
        cases = self.tools([
            (FRAME, [SAMPLE, "5", self.at("out.ppm"), "--quiet"], self.folder, "cannot write %s: File too large"
             % self.at("out.ppm")),
            (BENCH, [SAMPLE, "--frames", "1", "--modes", "5", "--repeat", "1", "--quiet", "--no-empty", "--png",
                     pictures], pictures, "cannot write %s/sample-mode5.png: File too large" % pictures),
            (CONVERT, [self.cube, self.at("cube.asc")], self.folder, "cannot write %s: File too large"
             % self.at("cube.asc")),
        ])
        for tool, arguments, folder, message in cases:
            with self.subTest(arguments=arguments):
                status, _, err = run(["prlimit", "--fsize=300", tool] + arguments)
                self.assertEqual(status, 1, err)
                self.assertIn(message, err)
                self.assertEqual(hidden(folder), [])
        full = self.mount("size=16k")
        if BENCH and full:
            with self.subTest("pictures onto a full disk"):
                status, _, err = run([BENCH, SAMPLE, "--frames", "1", "--repeat", "1", "--quiet", "--no-empty",
                                      "--png", full])
                self.assertEqual(status, 1, err)
                self.assertIn("No space left on device", err)
                self.assertEqual(hidden(full), [])

    def test_any_legal_name_takes_its_file(self):
        for length in (248, 251, 255):
            cases = self.tools([
                (FRAME, [SAMPLE, "5", None, "--quiet"], ".pgm"),
                (CONVERT, [self.cube, None], ".asc"),
            ])
            for tool, arguments, ending in cases:
                with self.subTest(length=length, ending=ending):
                    out = self.at("n" * (length - len(ending)) + ending)
                    status, _, err = run([tool] + [out if a is None else a for a in arguments])
                    self.assertEqual(status, 0, err)
                    self.assertTrue(os.path.isfile(out))
                    self.assertEqual(hidden(self.folder), [])
                    os.remove(out)

    def test_a_folder_that_takes_no_file_is_found_before_the_work(self):
        if not CONVERT:
            self.skipTest("kestrix-convert is not built")
        locked = self.mount("ro,size=16k")
        reason = "Read-only file system"
        if locked is None:
            if os.geteuid() == 0:
                self.skipTest("no read-only folder can be made here")
            locked = self.at("locked")
            os.makedirs(locked)
            os.chmod(locked, 0o555)
            reason = "Permission denied"
        out = os.path.join(locked, "out.asc")
        # The input does not exist: the output is looked at first.
        status, _, err = run([CONVERT, self.at("no-such.obj"), out])
        self.assertEqual(status, 1, err)
        self.assertEqual(err, "kestrix-convert: cannot write %s: cannot create a file beside it: %s\n" % (out, reason))
        if FRAME:
            status, out_text, err = run([FRAME, SAMPLE, "5", os.path.join(locked, "out.pgm")])
            self.assertEqual(status, 1, err)
            self.assertNotIn("Preparing Object Loading", out_text, "refused before the mesh is loaded")
        if BENCH:
            for option in ("--png", "--report", "--json"):
                with self.subTest(option=option):
                    target = locked if option != "--json" else os.path.join(locked, "out.json")
                    status, out_text, err = run([BENCH, SAMPLE, "--frames", "1", option, target])
                    self.assertEqual(status, 1, err)
                    self.assertRegex(err, "^kestrix-bench: cannot (write .*: cannot create a file beside it|make the "
                                          "folder .*): %s\n$" % reason)
                    self.assertNotIn("Preparing Object Loading", out_text, "refused before the mesh is loaded")

    def test_of_two_writers_of_one_name_each_succeeds_whole_or_says_the_other_won(self):
        if not FRAME:
            self.skipTest("kestrix-frame is not built")
        out = self.at("both.ppm")
        for attempt in range(6):
            writers = [subprocess.Popen([FRAME, SAMPLE, "6", out, "--quiet"], stderr=subprocess.PIPE)
                       for _ in range(2)]
            for writer in writers:
                err = writer.communicate(timeout=300)[1].decode()
                with self.subTest(attempt=attempt):
                    self.assertIn(writer.returncode, (0, 1), err)
                    if writer.returncode == 1:
                        self.assertEqual(err, "kestrix-frame: cannot write %s: another writer replaced it "
                                              "meanwhile, and its file is kept\n" % out)
            with open(out, "rb") as f:
                self.assertEqual(len(f.read()), len(b"P6\n640 480\n255\n") + 640 * 480 * 3)
            self.assertEqual(hidden(self.folder), [])

    def test_no_signal_that_can_be_caught_leaves_the_hidden_file(self):
        if not CONVERT:
            self.skipTest("kestrix-convert is not built")
        # A grid of 400 000 triangles, whose mesh file takes a while to write.
        grid = self.at("grid.obj")
        side = 448
        with open(grid, "w") as f:
            f.write("".join("v %d %d %d\n" % (x, y, (x * y) % 7) for y in range(side) for x in range(side)))
            f.write("".join("f %d %d %d\nf %d %d %d\n" % (i, i + 1, i + side, i + 1, i + side + 1, i + side)
                            for y in range(side - 1) for x in range(side - 1) for i in [y * side + x + 1]))
        out = self.at("grid.asc")
        for name in ("SIGINT", "SIGTERM", "SIGQUIT", "SIGHUP"):
            with self.subTest(signal=name):
                tool = subprocess.Popen([CONVERT, grid, out], stderr=subprocess.DEVNULL, preexec_fn=without_core)
                while tool.poll() is None and not hidden(self.folder):
                    time.sleep(0.001)
                tool.send_signal(getattr(signal, name))
                status = tool.wait(timeout=300)
                if status == 0:
                    continue  # it finished first: nothing was left to remove
                self.assertEqual(status, -getattr(signal, name))
                self.assertEqual(hidden(self.folder), [])
                self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    if not (FRAME or BENCH or CONVERT):
        sys.exit("KESTRIX_FRAME, KESTRIX_BENCH or KESTRIX_CONVERT must name a tool")
    unittest.main()
