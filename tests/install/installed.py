"""The programs as a user has them after an install: every installed program
run from PREFIX/bin in a mount namespace of its own, in which empty read-only
folders cover the source tree and the build tree, so that any file an
installed program took from either tree is simply not there. The other
tests, running beside these, keep seeing both trees.

A test module subclasses InstalledPrograms with unittest.TestCase and gives
it the prefix in setUpClass (cmake --install, or the Debian package
unpacked). Where the machine gives no mount namespace (neither root nor user
namespaces), the programs run with the trees in view and only the test that
they are hidden is skipped."""

import gzip
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

TOOLS = ("kestrix-bench", "kestrix-frame", "kestrix-convert")
PROGRAMS = ("kestrix",) + TOOLS
# What an install holds, relative to its prefix. The page is a package of
# its own (e2e_web_package.py), never part of the programs' install.
FILES = ([os.path.join("bin", p) for p in PROGRAMS]
         + [os.path.join("share/kestrix", f) for f in ("sample.asc", "make_mesh_family.py", "bench_report.py")]
         + [os.path.join("share/doc/kestrix", f) for f in ("README.md", "LICENSE", "NEWS.md", "copyright",
                                                           "changelog.gz")]
         + [os.path.join("share/man/man1", p + ".1.gz") for p in PROGRAMS])
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging", "web-files")) as f:
    WEB_FILES = [line.strip() for line in f if line.strip() and not line.startswith("#")]
REPORT = re.compile(r"Scene has 648 triangles and 326 vertexes\.\n\n"
                    r"Rendering speed: (\d+) triangles/sec \((\d+\.\d{6}) frames/sec\)\.\n\Z")
EXIT_TIMEOUT = 20.0


def arguments(script):
    """The source tree, the build tree and the project's version, as ctest
    passes them before any test names; taken off the command line that
    unittest then reads."""
    if len(sys.argv) < 4:
        sys.exit("usage: %s SOURCE_DIR BUILD_DIR VERSION [test names]" % script)
    taken = sys.argv[1:4]
    del sys.argv[1:4]
    return taken


def cache_value(build_dir, name):
    """A setting of a build tree, as its CMakeCache.txt holds it."""
    with open(os.path.join(build_dir, "CMakeCache.txt")) as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            if key.split(":")[0] == name:
                return value
    raise KeyError(name)


def text_of(command):
    return subprocess.run(command, capture_output=True, text=True, check=True, timeout=120).stdout


def make_package(config, folder):
    """Makes a Debian package with cpack from a build tree's CPackConfig.cmake
    into the folder; raises with cpack's words where it fails."""
    done = subprocess.run(["cpack", "-G", "DEB", "-B", folder, "--config", config],
                          capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        raise AssertionError("cpack failed:\n" + done.stdout + done.stderr)


def lintian_errors(deb):
    """lintian's words on the package where it finds an error, else None."""
    done = subprocess.run(["lintian", "--fail-on", "error", "--tag-display-limit", "0", deb],
                          capture_output=True, text=True, timeout=300)
    return None if done.returncode == 0 else done.stdout + done.stderr


def inside(path, folder):
    return path == folder or path.startswith(folder.rstrip("/") + "/")


def outermost(trees):
    """The trees, leaving out any that lies inside another."""
    trees = {os.path.realpath(t) for t in trees}
    return sorted(t for t in trees if not any(o != t and inside(t, o) for o in trees))


def hiding_prefix(trees):
    """The command words that run a command with the trees covered, or None
    when this machine gives no mount namespace."""
    cover = ("for d in \"$@\"; do [ \"$d\" = -- ] && break; "
             "mount -t tmpfs -o ro,size=4k,mode=0555 kestrix-hidden \"$d\" || exit 125; shift; done; "
             "shift; exec \"$@\"")
    for unshare in (["unshare", "--mount", "--propagation", "private"],
                    ["unshare", "--user", "--map-root-user", "--mount", "--propagation", "private"]):
        words = unshare + ["sh", "-c", cover, "sh"] + trees + ["--"]
        try:
            probe = subprocess.run(words + ["sh", "-c", "! ls -A \"$1\" | grep -q .", "sh", trees[0]],
                                   capture_output=True, timeout=30)
        except (OSError, subprocess.TimeoutExpired):
            continue
        if probe.returncode == 0:
            return words
    return None


def catches_sigint(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("SigCgt:"):
                    return int(line.split()[1], 16) & (1 << (signal.SIGINT - 1)) != 0
    except OSError:
        pass
    return False


class InstalledPrograms:
    """The tests of one install. Set by the subclass's setUpClass through
    start(): version, trees (the folders to hide) and prefix."""

    @classmethod
    def start(cls, version, trees):
        """Makes the temporary folder that the prefix goes into; returns it."""
        cls.version = version
        cls.trees = outermost(trees)
        cls.folder = tempfile.TemporaryDirectory(prefix="kestrix-install-")
        cls.root = os.path.realpath(cls.folder.name)
        if any(inside(cls.root, t) for t in cls.trees):
            cls.folder.cleanup()
            raise unittest.SkipTest("the temporary folder lies inside a tree that is to be hidden")
        cls.hide = hiding_prefix(cls.trees)
        return cls.root

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def installed(self, *parts):
        return os.path.join(self.prefix, *parts)

    def env(self, **extra):
        """The environment of an installed program: no display, no kestrix
        variables, and only the prefix's bin folder on the path besides the
        system's."""
        env = {k: v for k, v in os.environ.items() if not k.startswith("KESTRIX") and k != "DISPLAY"}
        env["PATH"] = self.installed("bin") + ":/usr/bin:/bin"
        env["HOME"] = os.path.join(self.root, "home")
        env.pop("XDG_CACHE_HOME", None)
        for key, value in extra.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        return env

    def command(self, program, *args):
        return (self.hide or []) + [self.installed("bin", program)] + list(args)

    def run_installed(self, program, *args, env=None, timeout=120):
        return subprocess.run(self.command(program, *args), capture_output=True, text=True,
                              env=env or self.env(), cwd=self.root, timeout=timeout)

    def test_every_file_is_in_its_place(self):
        for relative in FILES:
            with self.subTest(file=relative):
                self.assertTrue(os.path.isfile(self.installed(relative)))
        for program in PROGRAMS:
            self.assertTrue(os.access(self.installed("bin", program), os.X_OK), program)
        with gzip.open(self.installed("share/doc/kestrix/changelog.gz"), "rt") as f:
            self.assertTrue(f.readline().startswith("kestrix (%s) " % self.version))

    def test_the_trees_are_hidden_from_the_installed_programs(self):
        if self.hide is None:
            self.skipTest("no mount namespace here to hide the source and build trees in")
        for tree in self.trees:
            with self.subTest(tree=tree):
                done = subprocess.run(self.hide + ["ls", "-A", tree], capture_output=True, text=True, timeout=30)
                self.assertEqual((done.returncode, done.stdout), (0, ""))

    def test_tools_print_the_project_version(self):
        for tool in TOOLS:
            with self.subTest(tool=tool):
                done = self.run_installed(tool, "--version")
                self.assertEqual((done.returncode, done.stdout), (0, "%s %s\n" % (tool, self.version)), done.stderr)

    def test_window_program_keeps_its_two_argument_command_line(self):
        done = self.run_installed("kestrix", "--version")
        self.assertEqual(done.stdout, "Usage: " + self.installed("bin", "kestrix") + " filename.asc mode(0/1/2/3/4/5/6)\n")
        self.assertEqual(done.returncode, 0)

    def test_window_program_draws_the_installed_sample_and_reports_on_sigint(self):
        env = self.env(SDL_VIDEODRIVER="dummy")
        # SIGINT as the program's default, even where the test itself was started with it ignored.
        run = subprocess.Popen(self.command("kestrix", self.installed("share/kestrix/sample.asc"), "5"),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env, cwd=self.root,
                               preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        try:
            # SIGINT becomes a quit request once the library has taken the signal,
            # which it does when its video starts; until then it would kill.
            deadline = time.monotonic() + EXIT_TIMEOUT
            while not catches_sigint(run.pid) and run.poll() is None and time.monotonic() < deadline:
                time.sleep(0.05)
            time.sleep(0.5)
            run.send_signal(signal.SIGINT)
            out, err = run.communicate(timeout=EXIT_TIMEOUT)
        finally:
            if run.poll() is None:
                run.kill()
                run.communicate()
        self.assertEqual(run.returncode, 0, err)
        self.assertIn("Preparing Object Loading...\n", out)
        report = REPORT.search(out)
        self.assertIsNotNone(report, out)
        self.assertGreater(int(report.group(1)), 0)

    def test_frame_tool_draws_the_installed_sample(self):
        out = os.path.join(self.root, "sample-mode6.pgm")
        done = self.run_installed("kestrix-frame", self.installed("share/kestrix/sample.asc"), "6", out, "--quiet")
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(out, "rb") as f:
            self.assertTrue(f.read().startswith(b"P5\n640 480\n255\n"))

    def test_converter_writes_a_mesh_the_frame_tool_loads(self):
        obj = os.path.join(self.root, "tetrahedron.obj")
        asc = os.path.join(self.root, "tetrahedron.asc")
        with open(obj, "w") as f:
            f.write("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n")
        done = self.run_installed("kestrix-convert", obj, asc)
        self.assertEqual(done.returncode, 0, done.stderr)
        done = self.run_installed("kestrix-frame", asc, "5", os.path.join(self.root, "tetrahedron.pgm"))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("Vertexes: 4 Triangles: 4\n", done.stdout)

    def test_bench_scaling_keeps_its_meshes_in_the_cache_folder(self):
        home = os.path.join(self.root, "home")
        cases = [
            ("XDG_CACHE_HOME", os.path.join(self.root, "xdg cache"), os.path.join(self.root, "xdg cache", "kestrix")),
            ("no XDG_CACHE_HOME", None, os.path.join(home, ".cache", "kestrix")),
        ]
        for name, cache_home, folder in cases:
            with self.subTest(name):
                done = self.run_installed("kestrix-bench", "--scaling", "--sizes", "1k", "--frames", "2",
                                          "--modes", "0,5", "--no-empty", "--quiet",
                                          env=self.env(XDG_CACHE_HOME=cache_home))
                self.assertEqual(done.returncode, 0, done.stderr)
                # Made by the tool itself, into the user's cache, with the trees in view or not.
                self.assertIn("kestrix-bench: making %s/family-1k.asc\n" % folder, done.stderr)
                self.assertTrue(os.path.isfile(os.path.join(folder, "family-1k.asc")), done.stderr)
                self.assertRegex(done.stdout, r"\n   5       1000 +\d")

    def test_bench_result_carries_the_version_and_the_report_is_drawn(self):
        if subprocess.run(["python3", "-c", "import matplotlib"], env=self.env(), capture_output=True,
                          timeout=60).returncode != 0:
            self.skipTest("no matplotlib for the report page")
        result, page = os.path.join(self.root, "result.json"), os.path.join(self.root, "report")
        done = self.run_installed("kestrix-bench", self.installed("share/kestrix/sample.asc"), "--modes", "6",
                                  "--frames", "2", "--no-empty", "--quiet", "--json", result, "--report", page)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(result) as f:
            self.assertEqual(json.load(f)["build"]["version"], self.version)
        self.assertTrue(os.path.isfile(os.path.join(page, "index.html")), done.stderr)

    def test_man_pages_show_without_warnings_and_carry_the_version(self):
        for program in PROGRAMS:
            with self.subTest(program=program):
                done = subprocess.run(["man", "--warnings", "-M", self.installed("share/man"), program],
                                      capture_output=True, text=True, timeout=60,
                                      env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.assertIn(program, done.stdout)
                with gzip.open(self.installed("share/man/man1", program + ".1.gz"), "rt") as f:
                    header = next(line for line in f if line.startswith(".TH "))
                self.assertIn('"kestrix ' + self.version + '"', header)


def main():
    """Runs the module's tests; status 77, which ctest shows as skipped,
    when every test was skipped."""
    result = unittest.main(exit=False, verbosity=2).result
    if not result.wasSuccessful():
        return 1
    return 77 if result.skipped and len(result.skipped) >= result.testsRun else 0
