"""scripts/install-deps.sh run against a dpkg, a dpkg-query and an apt-get of
the test's own, first on the path: they answer from a list of installed
packages made here and record what they are asked, and install nothing. Each
set asks for its own packages alone, only the arm64 set adds an architecture,
and a package counts as installed only in the architecture asked for.

Standard library only; KESTRIX_SOURCE_DIR names the source tree."""

import os
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.environ.get("KESTRIX_SOURCE_DIR") or os.path.join(os.path.dirname(__file__), "..", "..")
SCRIPT = os.path.join(SOURCE_DIR, "scripts", "install-deps.sh")
RUN = ["cmake", "g++", "make", "pkg-config", "libsdl1.2-dev", "libmpfr-dev"]
# What the window program never needs: the test, cross and web toolchains.
NOT_FOR_RUNNING = {"clang", "clang-format-14", "xvfb", "chromium", "lintian", "g++-aarch64-linux-gnu", "qemu-user",
                   "emscripten", "libassimp-dev", "libgtest-dev"}

# The stand-ins: each logs its arguments, one call a line, to $LOG.
FAKES = {
    "dpkg-query": r'''#!/bin/sh
# dpkg-query -W -f=FORMAT NAME[:ARCH]: a line "ARCH install ok installed" for
# each line "NAME ARCH" of $INSTALLED that matches, with a pause after each
# as a slow dpkg-query may make: a reader that leaves after the first line
# then breaks the pipe before the second.
echo "dpkg-query $*" >>"$LOG"
for last; do :; done
name=${last%%:*}; arch=${last#*:}; [ "$arch" = "$last" ] && arch=""
found=1
while read -r n a; do
    if [ "$n" = "$name" ] && { [ -z "$arch" ] || [ "$a" = "$arch" ]; }; then
        echo "$a install ok installed"; found=0; sleep 0.05
    fi
done <"$INSTALLED"
exit $found
''',
    "dpkg": r'''#!/bin/sh
echo "dpkg $*" >>"$LOG"
case $1 in
--print-architecture) echo amd64 ;;
--print-foreign-architectures) cat "$FOREIGN" ;;
--add-architecture) echo "$2" >>"$FOREIGN" ;;
esac
''',
    "apt-get": '#!/bin/sh\necho "apt-get $*" >>"$LOG"\n',
    "id": '#!/bin/sh\necho 0\n',
}


class InstallDepsTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        root = self.folder.name
        bin_dir = os.path.join(root, "bin")
        os.mkdir(bin_dir)
        for name, text in FAKES.items():
            path = os.path.join(bin_dir, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)
        self.files = {k: os.path.join(root, k) for k in ("LOG", "INSTALLED", "FOREIGN")}
        for path in self.files.values():
            open(path, "w").close()
        self.env = dict(os.environ, PATH=bin_dir + ":/usr/bin:/bin", **self.files)

    def tearDown(self):
        self.folder.cleanup()

    def have(self, *packages):
        """Marks packages ("name arch") installed."""
        with open(self.files["INSTALLED"], "a") as f:
            f.writelines(p + "\n" for p in packages)

    def run_script(self, *sets):
        done = subprocess.run(["bash", SCRIPT] + list(sets), capture_output=True, text=True, env=self.env, timeout=60)
        with open(self.files["LOG"]) as f:
            calls = f.read().splitlines()
        return done, calls

    @staticmethod
    def installed_by(calls):
        """The packages apt-get was asked to install."""
        return [word for call in calls if call.startswith("apt-get") and " install " in call
                for word in call.split()[1:] if not word.startswith("-") and word != "install"]

    def test_running_asks_for_the_build_and_run_packages_alone_and_says_which(self):
        for sets in ((), ("run",)):
            with self.subTest(sets=sets):
                open(self.files["LOG"], "w").close()
                done, calls = self.run_script(*sets)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(self.installed_by(calls), RUN)
                self.assertFalse(any("--add-architecture" in c for c in calls), calls)
                self.assertIn("install-deps: run needs %s\n" % " ".join(RUN), done.stderr)
                self.assertIn("install-deps: installing %s\n" % " ".join(RUN), done.stderr)

    def test_nothing_is_installed_where_everything_is_there(self):
        self.have(*("%s amd64" % p for p in RUN))
        done, calls = self.run_script("run")
        self.assertEqual((done.returncode, self.installed_by(calls)), (0, []), done.stderr)
        self.assertFalse(any(c.startswith("apt-get") for c in calls), calls)
        self.assertIn("install-deps: all of them are installed\n", done.stderr)

    def test_a_package_counts_only_in_the_architecture_asked_for(self):
        cases = [
            # (installed, sets, asked of apt)
            (["libmpfr-dev arm64"] + ["%s amd64" % p for p in RUN if p != "libmpfr-dev"], ("run",), ["libmpfr-dev"]),
            (["libmpfr-dev amd64", "libmpfr-dev arm64"] + ["%s amd64" % p for p in RUN if p != "libmpfr-dev"],
             ("run",), []),
            (["nlohmann-json3-dev all"], ("build",), None),  # architecture-independent: installed
            (["libassimp-dev amd64"], ("arm64",), None),  # the x86-64 copy never stands in for arm64's
        ]
        for installed, sets, asked in cases:
            with self.subTest(installed=installed[:2], sets=sets):
                for path in self.files.values():
                    open(path, "w").close()
                self.have(*installed)
                done, calls = self.run_script(*sets)
                self.assertEqual(done.returncode, 0, done.stderr)
                taken = self.installed_by(calls)
                if asked is not None:
                    self.assertEqual(taken, asked)
                elif sets == ("build",):
                    self.assertNotIn("nlohmann-json3-dev", taken)
                    self.assertIn("libassimp-dev", taken)
                else:
                    self.assertIn("libassimp-dev:arm64", taken)
                    self.assertNotIn("libassimp-dev", taken)

    def test_only_the_arm64_set_adds_an_architecture_and_only_once(self):
        for sets in (("build",), ("test",), ("web",), ("peer",)):
            with self.subTest(sets=sets):
                done, calls = self.run_script(*sets)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertFalse(any("--add-architecture" in c for c in calls), calls)
                self.assertFalse(any(":arm64" in p for p in self.installed_by(calls)))
        for expected in (["dpkg --add-architecture arm64"], []):
            open(self.files["LOG"], "w").close()
            done, calls = self.run_script("arm64")
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual([c for c in calls if "--add-architecture" in c], expected)
            self.assertIn("g++-aarch64-linux-gnu", self.installed_by(calls))

    def test_each_set_asks_for_its_own_packages(self):
        wanted = {"test": {"clang", "clang-format-14", "xvfb", "chromium", "lintian", "libgtest-dev"},
                  "web": {"emscripten", "nodejs"}, "build": {"libassimp-dev", "libgtest-dev", "help2man"},
                  "peer": {"libosmesa6-dev"}}
        for name, packages in wanted.items():
            with self.subTest(set=name):
                open(self.files["LOG"], "w").close()
                done, calls = self.run_script(name)
                taken = set(self.installed_by(calls))
                self.assertTrue(packages <= taken, taken)
                self.assertNotIn("qemu-user", taken)
        open(self.files["LOG"], "w").close()
        _, calls = self.run_script("run")
        self.assertFalse(NOT_FOR_RUNNING & set(self.installed_by(calls)))

    def test_an_unknown_set_is_refused(self):
        done, calls = self.run_script("everything")
        self.assertEqual(done.returncode, 2)
        self.assertIn("install-deps: no set named 'everything'", done.stderr)
        self.assertFalse(any(c.startswith("apt-get") for c in calls), calls)


if __name__ == "__main__":
    sys.exit(0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1)
