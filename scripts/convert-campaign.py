#!/usr/bin/env python3
"""Runs mutated and invalid mesh files through two builds of kestrix-convert.

    scripts/convert-campaign.py BEFORE AFTER WORKDIR [--mutants 1000] [--seed 1]

BEFORE and AFTER are kestrix-convert executables. The files are those of
Debian's assimp-testmodels: first every model as it is, through both, with
the outputs compared byte for byte; then every file of its invalid folder;
then mutated copies (bytes changed, cuts, counts made large, chunks repeated
or left out) of the models that BEFORE converts. A mutant is written into a
folder of its own beside links to the files around its model, so that the
textures, buffers and material files it names are still found.

Each run records its status, its time, its peak memory (/usr/bin/time's
maximum resident set, which takes in the importer's child) and whether a
refusal left a file behind. BEFORE has no limits of its own, so it runs here
under an address-space limit and a timeout; a run that reaches either is run
once more alone, with larger ones. Prints the figures; every run is in
WORKDIR/runs.jsonl.
"""
import argparse
import concurrent.futures
import json
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

MODELS = Path("/usr/share/assimp/models")
INVALID = MODELS / "invalid"
GB = 1 << 30


def limited(memory_bytes):
    def apply():
        if memory_bytes:
            resource.setrlimit(resource.RLIMIT_AS, (memory_bytes, memory_bytes))
    return apply


def run(exe, path, out_dir, memory_bytes, timeout):
    """One conversion: (status text, seconds, peak KB or None, output left, last message)."""
    if out_dir.exists():
        shutil.rmtree(out_dir)
    out_dir.mkdir(parents=True)
    timing = out_dir.parent / (out_dir.name + ".time")
    cmd = ["/usr/bin/time", "-f", "%M", "-o", str(timing), str(exe), str(path), str(out_dir / "out.asc")]
    start = time.monotonic()
    proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            preexec_fn=limited(memory_bytes), start_new_session=True)
    try:
        _, err = proc.communicate(timeout=timeout)
        seconds = time.monotonic() - start
        lines = timing.read_text().splitlines()
        # time puts "Command terminated by signal N" before the figure.
        killed = [line.split()[-1] for line in lines if line.startswith("Command terminated by signal")]
        status = "signal " + killed[0] if killed else str(proc.returncode)
        peak = int(lines[-1]) if lines and lines[-1].isdigit() else None
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        _, err = proc.communicate()
        seconds = time.monotonic() - start
        status, peak = "timeout", None
    left = sorted(p.name for p in out_dir.iterdir())
    message = err.decode(errors="replace").strip().splitlines()
    if status == "0":
        output = (out_dir / "out.asc").read_bytes() if (out_dir / "out.asc").exists() else None
        left = []
    else:
        output = None
    timing.unlink(missing_ok=True)
    shutil.rmtree(out_dir)
    return {"status": status, "seconds": round(seconds, 3), "peak_kb": peak, "left": left,
            "message": message[-1][:300] if message else ""}, output


def mutate(data, rng):
    data = bytearray(data)
    kind = rng.choice(["flip", "cut", "count", "int", "chunk"])
    if not data:
        return bytes(data), kind
    if kind == "flip":
        for _ in range(rng.randint(1, 16)):
            i = rng.randrange(len(data))
            data[i] = rng.randrange(256) if rng.random() < 0.5 else data[i] ^ (1 << rng.randrange(8))
    elif kind == "cut":
        del data[rng.randrange(len(data)):]
    elif kind == "count":
        numbers = list(re.finditer(rb"\d+", bytes(data)))
        big = [b"1000000", b"100000000", b"2147483647", b"4294967295", b"99999999999", b"-1", b"0"]
        for m in sorted(rng.sample(numbers, min(len(numbers), rng.randint(1, 3))), key=lambda m: -m.start()):
            data[m.start():m.end()] = rng.choice(big)
        if not numbers:
            kind = "flip"
            data[rng.randrange(len(data))] ^= 0xFF
    elif kind == "int":
        for _ in range(rng.randint(1, 4)):
            i = rng.randrange(max(1, len(data) - 3)) & ~3
            value = rng.choice([0xFFFFFFFF, 0x7FFFFFFF, 0x10000000, 0x00FFFFFF, 0x80000000, 0])
            data[i:i + 4] = value.to_bytes(4, "little")[:len(data) - i]
    else:
        a = rng.randrange(len(data))
        b = min(len(data), a + rng.randint(1, 4096))
        if rng.random() < 0.5:
            data[b:b] = data[a:b] * rng.randint(1, 8)
        else:
            del data[a:b]
    return bytes(data), kind


def place_mutant(seed, data, folder):
    """Writes data under seed's name into folder, beside links to seed's neighbours."""
    folder.mkdir(parents=True)
    for neighbour in seed.parent.iterdir():
        if neighbour.name != seed.name:
            (folder / neighbour.name).symlink_to(neighbour)
    (folder / seed.name).write_bytes(data)
    return folder / seed.name


def summarise(name, rows):
    counts = {}
    for r in rows:
        key = r["status"]
        counts[key] = counts.get(key, 0) + 1
    times = [r["seconds"] for r in rows]
    peaks = [r["peak_kb"] for r in rows if r["peak_kb"] is not None]
    slow = sum(t > 10 for t in times)
    big = sum(p > 2 * GB / 1024 for p in peaks)
    left = sum(bool(r["left"]) for r in rows)
    outcome = ", ".join(f"{k}: {v}" for k, v in sorted(counts.items()))
    print(f"  {name}: {len(rows)} runs; {outcome}; max {max(times):.2f} s, max peak {max(peaks) / 1024:.0f} MB; "
          f"over 10 s: {slow}; over 2 GB: {big}; output left on a refusal: {left}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("before", type=Path)
    parser.add_argument("after", type=Path)
    parser.add_argument("workdir", type=Path)
    parser.add_argument("--mutants", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--before-memory", type=float, default=4, help="GB of address space for BEFORE")
    parser.add_argument("--before-timeout", type=float, default=60)
    parser.add_argument("--rerun-memory", type=float, default=16)
    parser.add_argument("--rerun-timeout", type=float, default=120)
    args = parser.parse_args()
    work = args.workdir.resolve()
    if work.exists():
        shutil.rmtree(work)
    work.mkdir(parents=True)
    builds = {"before": args.before.resolve(), "after": args.after.resolve()}
    before_limits = (int(args.before_memory * GB), args.before_timeout)
    after_limits = (0, 60)

    def both(kind, path, index):
        rows, outputs = [], {}
        for build, exe in builds.items():
            memory, timeout = before_limits if build == "before" else after_limits
            row, output = run(exe, path, work / "out" / f"{build}-{index}", memory, timeout)
            if build == "before" and (row["status"] == "timeout" or
                                      (row["peak_kb"] or 0) * 1024 > 0.9 * memory or "bad_alloc" in row["message"]):
                row["capped"] = True
            row.update(build=build, kind=kind, file=str(path))
            rows.append(row)
            outputs[build] = output
        return rows, outputs

    def campaign(kind, paths, start):
        rows = []
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            futures = [pool.submit(both, kind, p, start + i) for i, p in enumerate(paths)]
            for f in futures:
                r, outputs = f.result()
                rows.append((r, outputs))
        return rows

    models = sorted(p for p in MODELS.rglob("*") if p.is_file() and INVALID not in p.parents)
    invalid = sorted(p for p in INVALID.rglob("*") if p.is_file())
    results = campaign("valid", models, 0)
    changed = []
    seeds = []
    for rows, outputs in results:
        before, after = rows
        if before["status"] == "0":
            seeds.append(Path(before["file"]))
        if before["status"] != after["status"] or outputs["before"] != outputs["after"]:
            changed.append((before["file"], before["status"], after["status"], after["message"]))
    all_rows = [r for rows, _ in results for r in rows]
    all_rows += [r for rows, _ in campaign("invalid", invalid, 10000) for r in rows]

    rng = random.Random(args.seed)
    mutants, mutation = [], {}
    for i in range(args.mutants):
        seed = rng.choice(seeds)
        data, kind = mutate(seed.read_bytes(), rng)
        mutants.append(place_mutant(seed, data, work / "mutants" / f"{i:04d}"))
        mutation[str(mutants[-1])] = kind
    mutant_rows = [r for rows, _ in campaign("mutant", mutants, 20000) for r in rows]
    for r in mutant_rows:
        r["mutation"] = mutation[r["file"]]
    all_rows += mutant_rows
    kinds = {}
    for kind in mutation.values():
        kinds[kind] = kinds.get(kind, 0) + 1

    # BEFORE's runs that reached the harness's limits, once more alone.
    for r in all_rows:
        if r.get("capped"):
            again, _ = run(builds["before"], Path(r["file"]), work / "out" / "rerun", int(args.rerun_memory * GB),
                           args.rerun_timeout)
            r.update(again)
            r["rerun"] = True

    with open(work / "runs.jsonl", "w") as out:
        for r in all_rows:
            out.write(json.dumps(r) + "\n")

    print(f"{len(models)} models, {len(seeds)} of them converted by BEFORE and mutated; {len(invalid)} invalid files; "
          f"{args.mutants} mutants (seed {args.seed}: " + ", ".join(f"{k} {v}" for k, v in sorted(kinds.items())) + ")")
    for kind in ("valid", "invalid", "mutant"):
        print(kind)
        for build in builds:
            summarise(build, [r for r in all_rows if r["kind"] == kind and r["build"] == build])
    reruns = [r for r in all_rows if r.get("rerun")]
    if reruns:
        print(f"BEFORE runs that reached {args.before_memory:g} GB or {args.before_timeout:g} s, run again alone "
              f"under {args.rerun_memory:g} GB and {args.rerun_timeout:g} s:")
        for r in reruns:
            print(f"  {r['file']}: {r['status']}, {r['seconds']:.1f} s, {(r['peak_kb'] or 0) / 1024:.0f} MB")
    print("models whose status or output differs between BEFORE and AFTER:" if changed else
          "every model converts to the same bytes and status in BEFORE and AFTER")
    for f, b, a, message in changed:
        print(f"  {f}: {b} -> {a}  {message}")
    print("runs that did not end with status 0, 1 or 2, or took over 10 s, in AFTER:")
    for r in all_rows:
        if r["build"] == "after" and (r["status"] not in ("0", "1", "2") or r["seconds"] > 10 or r["left"]):
            print(f"  {r['file']}: {r['status']}, {r['seconds']:.1f} s, left {r['left']}  {r['message']}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
