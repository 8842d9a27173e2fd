#!/usr/bin/env bash
# bench-peers.sh: kestrix-bench beside a software OpenGL peer, in the same run.
#
# Builds the peer benchmark glbench (from ../shared/peer beside the project,
# when it is there) in a build folder of its own, then, repeated and
# interleaved in time (repeat -> mesh -> configuration), runs glbench with
# llvmpipe on all cores, with LP_NUM_THREADS=1, with LP_NUM_THREADS=0, and
# softpipe, and kestrix-bench from the start-up view, one mode per call and
# without the empty frame, and prints per mesh and mode the median triangles
# per second and the ratio of kestrix's to the best llvmpipe setting on the
# nearest peer test. The machine is noisy: read the medians and the spread,
# never single runs.
#
# usage: bench-peers.sh [-s SECONDS] [-r REPEATS] [-t THREADS] [-o OUTDIR] [-p] [-n] [-b BENCH] [MESH.asc...]
#   -s SECONDS  time per test or mode and run (default 1)
#   -t THREADS  kestrix-bench's drawing threads, 0 for every CPU (default 1)
#   -r REPEATS  runs of every cell (default 3)
#   -o OUTDIR   raw lines, JSON, peer pictures and the tables (default: a new temporary folder)
#   -p          pin kestrix-bench and the single-threaded peers to one CPU
#               (taskset -c $PIN_CPU, default 2)
#   -n          leave out the 1M-triangle mesh
#   -b BENCH    a second kestrix-bench (another build, such as the one before
#               a change), run right after the first every time; the tables
#               then show both and the ratio of the first to the second
# Without MESH arguments: every mesh of ../shared/meshes, and the 1M blob made
# by its gen.py into the build folder.
# environment:
#   BUILD_DIR   the project's build folder (default: build in the project)
#   PEER_DIR    the peer's sources (default: ../shared/peer beside the project)
#   MESH_DIR    the shared meshes (default: ../shared/meshes beside the project)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/jobs.sh"
seconds=1 repeats=3 threads=1 outdir="" pin=0 big=1 baseline=""
while getopts "s:r:t:o:pnb:" opt; do
    case $opt in
    s) seconds=$OPTARG ;;
    r) repeats=$OPTARG ;;
    t) threads=$OPTARG ;;
    o) outdir=$OPTARG ;;
    p) pin=1 ;;
    n) big=0 ;;
    b) baseline=$OPTARG ;;
    *) sed -n '2,30p' "$0" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))

build=${BUILD_DIR:-$root/build}
peer_src=${PEER_DIR:-$root/../shared/peer}
mesh_dir=${MESH_DIR:-$root/../shared/meshes}
if [ -z "$outdir" ]; then outdir=$(mktemp -d); fi
mkdir -p "$outdir"
raw="$outdir/raw.txt"
: >"$raw"

# The project's benchmark, built where it is missing, with the tools taken
# into a build that scripts/run.sh configured without them.
bench="$build/tools/bench/kestrix-bench"
if [ ! -x "$bench" ]; then
    bash "$root/scripts/install-deps.sh" build
    if [ -f "$build/CMakeCache.txt" ]; then
        cmake -S "$root" -B "$build" -DKESTRIX_TOOLS=ON >&2
    else
        cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >&2
    fi
    cmake --build "$build" -j"$jobs" --target kestrix-bench >&2
fi

# The peer, built outside both source trees: make runs in the build folder
# and finds the sources through VPATH.
glbench=""
if [ -f "$peer_src/glbench.c" ] && [ -f "$peer_src/Makefile" ]; then
    bash "$root/scripts/install-deps.sh" peer
    peer_build="$build/peer"
    mkdir -p "$peer_build"
    if make -s -C "$peer_build" -f "$peer_src/Makefile" VPATH="$peer_src" glbench >&2; then
        glbench="$peer_build/glbench"
    else
        echo "bench-peers: the peer at $peer_src did not build; kestrix-bench runs alone" >&2
    fi
else
    echo "bench-peers: no peer benchmark at $peer_src; kestrix-bench runs alone, without ratios" >&2
fi

meshes=("$@")
if [ ${#meshes[@]} -eq 0 ]; then
    if [ -d "$mesh_dir" ]; then
        for m in "$mesh_dir"/*.asc; do meshes+=("$m"); done
        if [ "$big" = 1 ] && [ -f "$mesh_dir/gen.py" ]; then
            blob="$build/peer-meshes/blob-1m.asc"
            if [ ! -f "$blob" ]; then
                mkdir -p "$build/peer-meshes"
                echo "bench-peers: making $blob" >&2
                python3 "$mesh_dir/gen.py" blob 1000000 "$blob.part" >&2
                mv "$blob.part" "$blob"
            fi
            meshes+=("$blob")
        fi
    else
        echo "bench-peers: no meshes at $mesh_dir; name some" >&2
        exit 2
    fi
fi

single=()
# Pinned to one CPU only when it draws on one thread.
if [ "$pin" = 1 ]; then single=(taskset -c "${PIN_CPU:-2}"); fi
kestrix_runner=("${single[@]}")
if [ "$threads" != 1 ]; then kestrix_runner=(); fi
configs=("llvmpipe all" "llvmpipe 1" "llvmpipe 0" "softpipe -")
tests=points,wire-aa,wire,gouraud-sorted,gouraud-z

run_kestrix() {  # rep mesh name
    # One mode per call, so that no mode runs on caches and a clock left by
    # another; the second bench draws each mode right after the first, the
    # two taking turns at going first.
    local mode benches=("$bench kestrix") b
    if [ -n "$baseline" ]; then
        if [ $(($1 % 2)) = 1 ]; then benches+=("$baseline baseline"); else benches=("$baseline baseline" "${benches[@]}"); fi
    fi
    for mode in 0 1 2 3 4 5 6; do
        for b in "${benches[@]}"; do
            read -r exe tag <<<"$b"
            echo "# rep $1 mesh $3 mode $mode $tag kestrix-bench" >&2
            "${kestrix_runner[@]}" "$exe" --seconds "$seconds" --threads "$threads" --modes "$mode" \
                --no-split --no-empty --quiet --path start --json "$outdir/$tag-$3-$1-m$mode.json" "$2" >>"$outdir/$tag.txt" 2>>"$outdir/stderr.txt" || true
        done
    done
}

run_peer() {  # rep mesh name driver threads
    local envs=(GALLIUM_DRIVER="$4") runner=() tag=$5 dump=()
    if [ "$5" != all ] && [ "$5" != - ]; then envs+=(LP_NUM_THREADS="$5"); fi
    if [ "$5" = 0 ] || [ "$4" = softpipe ]; then runner=("${single[@]}"); fi
    if [ "$5" = - ]; then tag=1; fi
    if [ "$1" = 1 ]; then dump=(--dump "$outdir/peer-$3-$4-$tag-%s.png"); fi
    echo "# rep $1 mesh $3 $4 threads=$5" >&2
    env -u LP_NUM_THREADS "${envs[@]}" "${runner[@]}" "$glbench" --seconds "$seconds" --test "$tests" \
        "${dump[@]}" "$2" 2>>"$outdir/stderr.txt" | sed "s/^/mesh=$3 config=$4-$5 /" >>"$raw" || true
}

for rep in $(seq 1 "$repeats"); do
    for mesh in "${meshes[@]}"; do
        name=$(basename "$mesh" .asc)
        # kestrix first in odd repeats and last in even ones, so that neither
        # side always runs on a machine warmed or slowed by the other.
        if [ $((rep % 2)) = 1 ]; then run_kestrix "$rep" "$mesh" "$name"; fi
        if [ -n "$glbench" ]; then
            for cfg in "${configs[@]}"; do
                read -r drv thr <<<"$cfg"
                run_peer "$rep" "$mesh" "$name" "$drv" "$thr"
            done
        fi
        if [ $((rep % 2)) = 0 ]; then run_kestrix "$rep" "$mesh" "$name"; fi
    done
done

python3 - "$outdir" "$threads" "${meshes[@]}" <<'PY' | tee "$outdir/table.txt"
import glob, json, os, statistics, sys

outdir, threads, meshes = sys.argv[1], sys.argv[2], [os.path.basename(m)[:-4] if m.endswith(".asc") else os.path.basename(m) for m in sys.argv[3:]]
analogue = {0: "points", 1: "wire-aa", 2: "wire", 3: "gouraud-sorted", 4: "gouraud-sorted",
            5: "gouraud-sorted", 6: "gouraud-z"}
configs = ["llvmpipe-all", "llvmpipe-1", "llvmpipe-0", "softpipe--"]
label = {"llvmpipe-all": "lp all", "llvmpipe-1": "lp 1", "llvmpipe-0": "lp 0", "softpipe--": "softpipe"}

peer = {}
for line in open(os.path.join(outdir, "raw.txt")):
    f = dict(kv.split("=", 1) for kv in line.split() if "=" in kv)
    if "tris_per_s" in f:
        peer.setdefault((f["mesh"], f["config"], f["test"]), []).append(float(f["tris_per_s"]))

def bench_results(prefix):
    """(mesh, mode) -> rates, and the failures, from the JSON of one bench's calls."""
    rates, failed = {}, {}
    for path in glob.glob(os.path.join(outdir, prefix + "-*.json")):
        for m in json.load(open(path))["meshes"]:
            # A -b bench built before the result files took their present
            # names writes "file" and "modes" for "path" and "results".
            name = os.path.basename(m.get("path", m.get("file", "")))
            name = name[:-4] if name.endswith(".asc") else name
            for r in m.get("results", m.get("modes", [])):
                if r["failure"]:
                    failed[(name, r["mode"])] = r["failure"]
                else:
                    rates.setdefault((name, r["mode"]), []).append(r["trianglesPerSecond"])
    return rates, failed

kestrix, failures = bench_results("kestrix")
baseline, _ = bench_results("baseline")

def med(v):
    return statistics.median(v) if v else None

def spread(v):
    return "%3.0f%%" % (100 * (max(v) - min(v)) / statistics.median(v)) if v and statistics.median(v) > 0 else "  - "

def fmt(x):
    return "%12.0f" % x if x is not None else "           -"

print("Peer tests, median triangles per second (spread of the repeats)")
print("%-14s %-15s" % ("mesh", "test") + "".join("%20s" % label[c] for c in configs))
for mesh in meshes:
    for test in ["points", "wire-aa", "wire", "gouraud-sorted", "gouraud-z"]:
        cells = [peer.get((mesh, c, test), []) for c in configs]
        if not any(cells):
            continue
        print("%-14s %-15s" % (mesh, test) + "".join("%14s %5s" % (fmt(med(v)).strip() if v else "-", spread(v)) for v in cells))

print()
drawn_on = "every CPU" if threads == "0" else threads + (" thread" if threads == "1" else " threads")
print("kestrix on %s against the best llvmpipe setting on the nearest peer test (target: ratio >= 2)" % drawn_on)
print("%-14s %4s %-15s %14s %5s %14s %-7s %7s %9s %9s" % ("mesh", "mode", "analogue", "kestrix tris/s", "sprd",
      "best llvmpipe", "setting", "ratio", "vs lp 0", "vs soft"))
worst = None
for mesh in meshes:
    for mode in range(7):
        k = kestrix.get((mesh, mode))
        if (mesh, mode) in failures and not k:
            print("%-14s %4d stopped: %s" % (mesh, mode, failures[(mesh, mode)]))
            continue
        if not k:
            continue
        test = analogue[mode]
        lp = {c: med(peer.get((mesh, c, test), [])) for c in configs}
        best_cfg = max((c for c in configs[:3] if lp[c]), key=lambda c: lp[c], default=None)
        km = med(k)
        ratio = km / lp[best_cfg] if best_cfg else None
        if ratio is not None and (worst is None or ratio < worst[0]):
            worst = (ratio, mesh, mode)
        r0 = km / lp["llvmpipe-0"] if lp["llvmpipe-0"] else None
        rs = km / lp["softpipe--"] if lp["softpipe--"] else None
        print("%-14s %4d %-15s %14.0f %5s %14s %-7s %7s %9s %9s" % (
            mesh, mode, test, km, spread(k), fmt(lp[best_cfg] if best_cfg else None).strip(),
            label[best_cfg] if best_cfg else "-", "%.2f" % ratio if ratio is not None else "-",
            "%.2f" % r0 if r0 is not None else "-", "%.2f" % rs if rs is not None else "-"))
if worst:
    print("lowest ratio: %.2f (%s, mode %d)" % worst)

print()
print("mode 6 against mode 5 (target: not slower)")
for mesh in meshes:
    m5, m6 = med(kestrix.get((mesh, 5), [])), med(kestrix.get((mesh, 6), []))
    if m5 and m6:
        line = "%-14s mode 6 / mode 5 = %.2f" % (mesh, m6 / m5)
        b5, b6 = med(baseline.get((mesh, 5), [])), med(baseline.get((mesh, 6), []))
        if b5 and b6:
            line += "   (second bench: %.2f)" % (b6 / b5)
        print(line)

if baseline:
    print()
    print("Against the best llvmpipe setting, the second bench (-b) and this one, per mode")
    print("%-14s" % "mesh" + "".join("%16s" % ("m%d" % m) for m in range(7)) + "%16s" % "m6/m5")
    for mesh in meshes:
        cells = []
        for mode in range(7):
            lp = [med(peer.get((mesh, c, analogue[mode]), [])) for c in configs[:3]]
            best = max([v for v in lp if v], default=None)
            k, b = med(kestrix.get((mesh, mode), [])), med(baseline.get((mesh, mode), []))
            cells.append("%5s -> %-5s" % ("%.2f" % (b / best) if b and best else "-", "%.2f" % (k / best) if k and best else "-"))
        k5, k6 = med(kestrix.get((mesh, 5), [])), med(kestrix.get((mesh, 6), []))
        b5, b6 = med(baseline.get((mesh, 5), [])), med(baseline.get((mesh, 6), []))
        ratio = "%5s -> %-5s" % ("%.2f" % (b6 / b5) if b5 and b6 else "-", "%.2f" % (k6 / k5) if k5 and k6 else "-")
        print("%-14s" % mesh + "".join("%16s" % c for c in cells) + "%16s" % ratio)
PY
echo "# raw lines, JSON, pictures, tables and stderr in: $outdir" >&2
