#!/usr/bin/env python3
"""Measures the standard set's reference rates again, the same way each time.

Runs the standard set of kestrix-bench RUNS times, one after another,
unpinned, each into OUT/reference-N.json, and keeps only the runs that had
every CPU of the machine, drew natively and lost less than 10 % of the CPU
time to other work (as the result's machine and conditions record them);
a run that did not is run again, up to TRIES runs in all. Then it prints
each kept run's conditions and the median of every row of the set over the
kept runs, to two significant digits, as the lines of referenceRates in
tools/bench/standard_set.h (a line per mesh and mode: one thread, every CPU,
the rate of a copy for every CPU), with the scores the kept runs gave and
would give with those rates. --write HEADER puts the lines, and the
conditions of the kept runs in the comment above them, into HEADER in place
of the ones there (tools/bench/standard_set.h: the set's revision and the
rest of it stay as they are).

usage: measure-reference.py [--bench PROGRAM] [--runs 5] [--tries 15] [--out DIR] [--write HEADER]
       measure-reference.py --from RESULT.json ... [--write HEADER]
--allow-busy keeps disturbed runs too (to try the script, not for the rates).
"""
import argparse
import datetime
import glob
import json
import math
import os
import re
import statistics
import subprocess
import sys
import textwrap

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
    elif (result.get("score") or {}).get("trial"):
        found.append("a trial of the set on small meshes")
    return found


# The rows of a mesh and mode, in the order of referenceRates: one thread, every CPU, the rate.
KINDS = ("one", "every", "rate")


def rows_of(result):
    """{(mesh index, mode, kind): rate} of a standard run, kind one of KINDS."""
    options = result.get("options") or {}
    every = max(options.get("threads") or [1])
    copies = max(options.get("rate") or [0])
    rows = {}
    for index, mesh in enumerate(result.get("meshes") or []):
        for list_name, count_name in (("results", "threads"), ("rates", "copies")):
            for row in mesh.get(list_name) or []:
                rate = row.get("trianglesPerSecond")
                if row.get("failure") is not None or not isinstance(rate, (int, float)) or rate <= 0:
                    continue
                count = row.get(count_name)
                kinds = ([] if list_name == "rates" else
                         (["one"] if count == 1 else []) + (["every"] if count == every else []))
                if list_name == "rates" and count == copies:
                    kinds = ["rate"]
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


def cell(key, rate):
    """A row of referenceRates: {mesh, mode, threads, rate} and true for a rate row."""
    mesh, mode, kind = key
    return "{%d, %d, %d, %s%s}," % (mesh, mode, 1 if kind == "one" else 0, two_digits(rate),
                                   ", true" if kind == "rate" else "")


def table_lines(medians, names):
    """The rows of referenceRates, a line per mesh and mode, laid out as clang-format lays them out."""
    lines = []
    for mesh, mode in sorted({(k[0], k[1]) for k in medians}):
        lines.append(([cell((mesh, mode, kind), medians[(mesh, mode, kind)]) for kind in KINDS],
                      "%s, mode %d" % (names[mesh] if mesh < len(names) else "mesh %d" % mesh, mode)))
    widths = [max(len(cells[k]) for cells, _ in lines) for k in range(len(KINDS))]
    return ["    " + " ".join(c.ljust(w) for c, w in zip(cells[:-1], widths)) + " " + cells[-1].ljust(widths[-1]) +
            "  // " + comment for cells, comment in lines]


def when(result):
    """The start and the end of a run, as datetimes of its own time zone."""
    start = datetime.datetime.fromisoformat(result["date"])
    return start, start + datetime.timedelta(seconds=(result.get("conditions") or {}).get("wallSeconds") or 0)


def span(values, unit=""):
    low, high = min(values), max(values)
    return ("%s%s" % (low, unit)) if low == high else "%s to %s%s" % (low, high, unit)


def conditions_comment(kept):
    """What the kept runs were, as the comment above the rates says it."""
    first = kept[0][1]
    machine, build = first.get("machine") or {}, first.get("build") or {}
    hypervisor = machine.get("hypervisor") or ""
    # CPUID's vendor text repeats the name: KVMKVMKVM.
    period = next((n for n in range(1, len(hypervisor) + 1)
                   if len(hypervisor) % n == 0 and hypervisor[:n] * (len(hypervisor) // n) == hypervisor), 0)
    where = "a virtual machine (%s)" % hypervisor[:period] if hypervisor else "a machine"
    starts, ends = zip(*(when(r) for _, r in kept))
    day = starts[0].strftime("%Y-%m-%d")
    zone = starts[0].strftime("%Z") or "UTC"
    shares = [round(100 * ((r.get("conditions") or {}).get("otherCpuShare") or 0)) for _, r in kept]
    loads = [x for _, r in kept for key in ("loadStart", "loadEnd")
             for x in [((r.get("conditions") or {}).get(key) or [None])[0]] if isinstance(x, (int, float))]
    text = ("%s of %s CPUs of %s, running the %s build of kestrix %s made by %s, unpinned. Each rate is %s, "
            "to two significant digits, on %s from %s to %s %s, in which "
            "other work took %s of the CPU time and the load average was %s." % (
                where[0].upper() + where[1:], machine.get("cpusAvailable"), machine.get("cpuModel") or "unknown model",
                build.get("buildType"), build.get("version"), build.get("compiler"),
                "the median of %d standard runs one after another" % len(kept) if len(kept) > 1
                else "that of one standard run", day,
                min(starts).strftime("%H:%M"), max(ends).strftime("%H:%M"), zone, span(shares, " %"),
                span([int(round(x)) for x in loads]) if loads else "not recorded"))
    return textwrap.wrap(text, width=77)


def write_header(path, comment, lines):
    """Puts the conditions and the lines into the header in place of the ones there; False where it has none."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    found = re.search(r"(// the lines and the conditions they were measured in\.\n)((?://.*\n)*)"
                      r"(constexpr ReferenceRate referenceRates\[\] = \{\n)((?: .*\n)*?)(\};\n)", text)
    if not found:
        return False
    text = (text[:found.start(2)] + "".join("// %s\n" % line for line in comment) + found.group(3) +
            "".join(line + "\n" for line in lines) + text[found.start(5):])
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return True


def header_names(path):
    """The file names of the set's meshes, in its order, as the header gives them."""
    with open(path, encoding="utf-8") as f:
        return re.findall(r'\{"([\w.-]+)", "\w*", "[0-9a-f]{64}"\}', f.read())


def score(rows, medians):
    """1000 times the geometric mean of a run's rows over the rates."""
    logs = [math.log(rows[key] / medians[key]) for key in medians if key in rows]
    return 1000 * math.exp(sum(logs) / len(logs)) if len(logs) == len(medians) else None


def report(kept, header, write):
    """The conditions of every kept run, then the table of medians, into the header where asked."""
    print("kept runs:")
    for path, result in kept:
        print("  " + conditions_line(path, result))
    commits = {(r.get("build") or {}).get("sourceCommit") for _, r in kept}
    if len(commits) > 1:
        print("the kept runs come from different builds: %s" % ", ".join(sorted(map(str, commits))), file=sys.stderr)
        return 1
    all_rows = [rows_of(r) for _, r in kept]
    keys = set().union(*all_rows)
    medians = {}
    for key in keys:
        rates = [rows[key] for rows in all_rows if key in rows]
        if len(rates) < len(all_rows):
            print("row %s is missing from a kept run" % (key,), file=sys.stderr)
            return 1
        medians[key] = float(two_digits(statistics.median(rates)))
    if any((mesh, mode, kind) not in medians for mesh, mode, _ in keys for kind in KINDS):
        print("the kept runs lack rows of the set: a run of another revision?", file=sys.stderr)
        return 1
    lines = table_lines(medians, header_names(header))
    comment = conditions_comment(kept)
    print("\nreferenceRates (the median of each row over %d runs):" % len(kept))
    print("\n".join("// " + line for line in comment))
    print("\n".join(lines))
    scores = [(r.get("score") or {}).get("overall") for _, r in kept]
    scores = [s for s in scores if isinstance(s, (int, float))]
    if scores:
        print("\nscores of the kept runs with the rates in force: %.0f to %.0f, median %.0f" % (
            min(scores), max(scores), statistics.median(scores)))
    again = [score(rows, medians) for rows in all_rows]
    print("scores of the kept runs with these rates: %s" % ", ".join("%.0f" % s for s in again if s))
    if write:
        if not write_header(header, comment, lines):
            print("%s has no table of referenceRates where the script writes it" % header, file=sys.stderr)
            return 1
        print("written into %s" % header)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bench", default="build/tools/bench/kestrix-bench")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--tries", type=int, default=15)
    parser.add_argument("--out", default="reference")
    parser.add_argument("--allow-busy", action="store_true")
    parser.add_argument("--from", dest="results", nargs="+", help="kept results instead of new runs")
    parser.add_argument("--write", metavar="HEADER", help="the header to write the rates into "
                        "(tools/bench/standard_set.h)")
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
    header = args.write or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "bench",
                                        "standard_set.h")
    return report(kept, header, bool(args.write))


if __name__ == "__main__":
    sys.exit(main())
