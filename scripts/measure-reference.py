#!/usr/bin/env python3
"""Measures the standard set's reference rates again, the same way each time.

Runs the standard set of kestrix-bench RUNS times, one after another,
unpinned, each into OUT/reference-N.json, and keeps only the runs that had
every CPU of the machine, drew natively and lost less than 10 % of the CPU
time to other work (as the result's machine and conditions record them);
a run that did not is run again, up to TRIES runs in all. Then it prints
each kept run's conditions and the median of every row of the set over the
kept runs, to two significant digits, as the lines of referenceRates in
tools/bench/standard_set.h, with the scores the kept runs gave.

usage: measure-reference.py [--bench PROGRAM] [--runs 5] [--tries 15] [--out DIR]
       measure-reference.py --from RESULT.json ...
--allow-busy keeps disturbed runs too (to try the script, not for the rates).
"""
import argparse
import glob
import json
import math
import os
import statistics
import subprocess
import sys

BUSY_LIMIT = 0.10
MODES = range(7)


def reasons(result):
    """Why a run's rates cannot be reference rates; empty when they can."""
    machine = result.get("machine") or {}
    conditions = result.get("conditions") or {}
    found = []
    available, online = machine.get("cpusAvailable"), machine.get("logicalCpus")
    if not isinstance(available, int) or not isinstance(online, int) or available < online:
        found.append("pinned to %s of %s CPUs" % (available, online))
    if machine.get("emulation") != "none":
        found.append("emulation %s" % machine.get("emulation"))
    share = conditions.get("otherCpuShare")
    if not isinstance(share, (int, float)):
        found.append("what else the machine did was not recorded")
    elif share >= BUSY_LIMIT:
        found.append("busy: %.0f %% of the CPU time went to other work" % (100 * share))
    if not (result.get("options") or {}).get("standardSet"):
        found.append("not a run of the standard set")
    return found


def rows_of(result):
    """{(mesh index, mode, 1 or 0 for every CPU): rate} of a standard run."""
    threads = (result.get("options") or {}).get("threads") or [1]
    every = max(threads)
    rows = {}
    for index, mesh in enumerate(result.get("meshes") or []):
        for row in mesh.get("results") or []:
            rate = row.get("trianglesPerSecond")
            if row.get("failure") is not None or not isinstance(rate, (int, float)) or rate <= 0:
                continue
            kinds = ([1] if row["threads"] == 1 else []) + ([0] if row["threads"] == every else [])
            for kind in kinds:
                rows[(index, row["mode"], kind)] = rate
    return rows


def two_digits(rate):
    """A rate as standard_set.h writes it: 83e6, 9.8e6, 110e6."""
    millions = rate / 1e6
    if millions >= 100:
        return "%de6" % int(round(millions, -1))
    if millions >= 10:
        return "%de6" % int(round(millions))
    return "%.2ge6" % millions


def conditions_line(path, result):
    machine, conditions = result.get("machine") or {}, result.get("conditions") or {}
    share = conditions.get("otherCpuShare")
    score = (result.get("score") or {}).get("overall")
    return "%s: %s, CPUs %s of %s, emulation %s, other work %s, load %s to %s, build %s, score %s" % (
        os.path.basename(path), result.get("date"), machine.get("cpusAvailable"), machine.get("logicalCpus"),
        machine.get("emulation"), "%.0f %%" % (100 * share) if isinstance(share, (int, float)) else "unknown",
        conditions.get("loadStart"), conditions.get("loadEnd"), (result.get("build") or {}).get("sourceCommit"),
        "%.0f" % score if isinstance(score, (int, float)) else "none")


def report(kept):
    """The conditions of every kept run, then the table of medians."""
    print("kept runs:")
    for path, result in kept:
        print("  " + conditions_line(path, result))
    commits = {(r.get("build") or {}).get("sourceCommit") for _, r in kept}
    if len(commits) > 1:
        print("the kept runs come from different builds: %s" % ", ".join(sorted(map(str, commits))), file=sys.stderr)
        return 1
    all_rows = [rows_of(r) for _, r in kept]
    keys = sorted(set().union(*all_rows), key=lambda k: (k[0], k[1], -k[2]))
    cells = []
    for key in keys:
        rates = [rows[key] for rows in all_rows if key in rows]
        if len(rates) < len(all_rows):
            print("row %s is missing from a kept run" % (key,), file=sys.stderr)
            return 1
        cells.append("{%d, %d, %d, %s}" % (key[0], key[1], key[2], two_digits(statistics.median(rates))))
    print("\nreferenceRates (the median of each row over %d runs):" % len(kept))
    for start in range(0, len(cells), 6):
        print("    " + ", ".join(cells[start:start + 6]) + ",")
    scores = [(r.get("score") or {}).get("overall") for _, r in kept]
    scores = [s for s in scores if isinstance(s, (int, float))]
    if scores:
        print("\nscores of the kept runs with the rates in force: %.0f to %.0f, median %.0f" % (
            min(scores), max(scores), statistics.median(scores)))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bench", default="build/tools/bench/kestrix-bench")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--tries", type=int, default=15)
    parser.add_argument("--out", default="reference")
    parser.add_argument("--allow-busy", action="store_true")
    parser.add_argument("--from", dest="results", nargs="+", help="kept results instead of new runs")
    args = parser.parse_args()

    kept = []
    if args.results:
        for path in [p for pattern in args.results for p in (glob.glob(pattern) or [pattern])]:
            with open(path, encoding="utf-8") as f:
                result = json.load(f)
            why = reasons(result)
            if why and not args.allow_busy:
                print("left out %s: %s" % (path, "; ".join(why)))
                continue
            kept.append((path, result))
    else:
        os.makedirs(args.out, exist_ok=True)
        for attempt in range(1, args.tries + 1):
            if len(kept) == args.runs:
                break
            path = os.path.join(args.out, "reference-%d.json" % attempt)
            done = subprocess.run([args.bench, "--quiet", "--label", "reference run %d" % attempt, "--json", path],
                                  stdout=subprocess.DEVNULL)
            if done.returncode != 0:
                print("run %d failed with status %d" % (attempt, done.returncode), file=sys.stderr)
                return 1
            with open(path, encoding="utf-8") as f:
                result = json.load(f)
            why = reasons(result)
            print(conditions_line(path, result) + ("" if not why or args.allow_busy else ": left out, " + "; ".join(why)))
            if not why or args.allow_busy:
                kept.append((path, result))
        if len(kept) < args.runs:
            print("only %d of %d runs were undisturbed in %d tries: measure at a quieter moment" % (
                len(kept), args.runs, args.tries), file=sys.stderr)
            return 1
    if not kept:
        print("no run to take the rates from", file=sys.stderr)
        return 1
    return report(kept)


if __name__ == "__main__":
    sys.exit(main())
