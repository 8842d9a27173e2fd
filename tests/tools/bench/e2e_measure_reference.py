#!/usr/bin/env python3
"""scripts/measure-reference.py on results of kestrix-bench's standard set:
a trial of the set (KESTRIX_STANDARD_SET_TRIAL) is refused as reference
rates, and taken with --allow-busy; --write puts a row for every row of the
set, as two-digit medians of the results, into a copy of
tools/bench/standard_set.h, with the runs' conditions above them, changes
nothing else of the header, writes the same bytes a second time, and leaves
a header that compiles and, where clang-format 14 is installed, is laid out
as the project lays it out.

Standard library only. KESTRIX_BENCH names the tool, KESTRIX_SOURCE_DIR the source tree.
"""
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import unittest

BENCH = os.environ.get("KESTRIX_BENCH", "")
SOURCE = os.environ.get("KESTRIX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..", ".."))
SCRIPT = os.path.join(SOURCE, "scripts", "measure-reference.py")
HEADER = os.path.join(SOURCE, "tools", "bench", "standard_set.h")
ROW = re.compile(r"\{(\d), (\d), ([01]), ([\d.]+e6)(, true)?\},")


def rows(text):
    """The rows of referenceRates in a header's text: (mesh, mode, threads, rate row) and the rate."""
    table = text[text.index("referenceRates[] = {"):text.index("};", text.index("referenceRates[] = {"))]
    return [((int(m), int(mode), int(t), bool(r)), float(rate)) for m, mode, t, rate, r in ROW.findall(table)]


class MeasureReferenceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp()
        shutil.copy(os.path.join(SOURCE, "assets", "sample.asc"), cls.folder)
        cls.results = []
        for n in (1, 2):
            path = os.path.join(cls.folder, "trial-%d.json" % n)
            subprocess.run([BENCH, "--quiet", "--json", path], check=True, timeout=300, stdout=subprocess.DEVNULL,
                           env=dict(os.environ, KESTRIX_STANDARD_SET_TRIAL=cls.folder))
            cls.results.append(path)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def measure(self, *arguments):
        return subprocess.run([sys.executable, SCRIPT, "--from", *self.results, *arguments], capture_output=True,
                              text=True, timeout=60)

    def test_a_trial_is_left_out(self):
        run = self.measure()
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertIn("a trial of the set on small meshes", run.stdout)

    def test_the_rates_and_their_conditions_are_written_into_the_header_and_nothing_else(self):
        header = os.path.join(self.folder, "standard_set.h")
        shutil.copy(HEADER, header)
        with open(HEADER) as f:
            before = f.read()
        run = self.measure("--allow-busy", "--write", header)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        with open(header) as f:
            after = f.read()

        # Every row of the set, in its order, each the median of the two runs to two digits.
        self.assertEqual([key for key, _ in rows(after)], [key for key, _ in rows(before)])
        measured = [json.load(open(p)) for p in self.results]
        for (mesh, mode, threads, rate), written in rows(after):
            if rate:
                found = [next(r for r in m["meshes"][mesh]["rates"] if r["mode"] == mode) for m in measured]
            else:
                found = [next(r for r in m["meshes"][mesh]["results"] if r["mode"] == mode and
                              (r["threads"] == 1) == (threads == 1)) for m in measured]
            middle = statistics.median(r["trianglesPerSecond"] for r in found)
            self.assertLess(abs(written - middle) / middle, 0.06, (mesh, mode, threads, rate))
        start = after.index("// the lines and the conditions they were measured in.\n")
        comment = " ".join(line[3:] for line in after[start:after.index("constexpr ReferenceRate")].splitlines()[1:])
        self.assertRegex(comment, r"^A virtual machine .* of \d+ CPUs of .*, running the Release build of kestrix "
                                  r"\S+ made by .*, unpinned\. Each rate is the median of 2 standard runs one after "
                                  r"another, to two significant digits, on \d{4}-\d\d-\d\d from \d\d:\d\d to "
                                  r"\d\d:\d\d \w+, in which other work took \d+( to \d+)? % of the CPU time")

        # Only the table and the comment of its conditions changed.
        def outside(text):
            start = text.index("// the lines and the conditions they were measured in.\n")
            return text[:start] + text[text.index("};", text.index("referenceRates[] = {")):]
        self.assertEqual(outside(after), outside(before))

        # Written again from the same runs, the same bytes.
        self.assertEqual(self.measure("--allow-busy", "--write", header).returncode, 0)
        with open(header) as f:
            self.assertEqual(f.read(), after)

        compiler = shutil.which("c++")
        if compiler:
            compiled = subprocess.run([compiler, "-std=c++20", "-fsyntax-only", "-x", "c++", header],
                                      capture_output=True, text=True)
            self.assertEqual(compiled.returncode, 0, compiled.stderr)
        if shutil.which("clang-format-14"):
            formatted = subprocess.run(["clang-format-14", "--assume-filename=" + HEADER], input=after,
                                       capture_output=True, text=True)
            self.assertEqual(formatted.stdout, after)


if __name__ == "__main__":
    unittest.main()
