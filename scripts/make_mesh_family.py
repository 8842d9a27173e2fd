#!/usr/bin/env python3
"""Writes the scaling family of kestrix-bench: the same rippled, tilted ring
at 1k, 10k, 100k and 1M triangles. The meshes are made by kestrix-bench
itself (kestrix-bench --make-mesh SIZE FILE, tools/mesh_family.h), which
makes the same bytes on every machine; this script only names the files.

usage: make_mesh_family.py --out DIR [--sizes 1k,10k,100k,1m] [--force]
       make_mesh_family.py --triangles N FILE
A mesh already in DIR is kept unless --force; files are written whole
(through a temporary name), so one that exists is complete.

kestrix-bench is $KESTRIX_BENCH, else the one installed beside this script
(PREFIX/bin for PREFIX/share/kestrix), else the source tree's build, else the
first on PATH.
"""
import argparse
import os
import shutil
import subprocess
import sys


def bench_program():
    if os.environ.get("KESTRIX_BENCH"):
        return os.environ["KESTRIX_BENCH"]
    here = os.path.dirname(os.path.abspath(__file__))
    for candidate in (os.path.join(here, "..", "..", "bin", "kestrix-bench"),
                      os.path.join(here, "..", "build", "tools", "bench", "kestrix-bench")):
        if os.access(candidate, os.X_OK):
            return os.path.normpath(candidate)
    found = shutil.which("kestrix-bench")
    if not found:
        raise SystemExit("make_mesh_family: no kestrix-bench found: set KESTRIX_BENCH")
    return found


def make(size, path):
    if subprocess.run([bench_program(), "--make-mesh", size, path]).returncode != 0:
        raise SystemExit(1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", help="folder for family-SIZE.asc")
    parser.add_argument("--sizes", default="1k,10k,100k,1m")
    parser.add_argument("--force", action="store_true", help="write meshes that exist already")
    parser.add_argument("--triangles", type=int, help="write one mesh of this many triangles to FILE")
    parser.add_argument("file", nargs="?")
    args = parser.parse_args()
    if args.triangles:
        if not args.file:
            parser.error("--triangles needs a FILE")
        make(str(args.triangles), args.file)
        return
    if not args.out:
        parser.error("--out DIR or --triangles N FILE")
    os.makedirs(args.out, exist_ok=True)
    for size in [s.strip().lower() for s in args.sizes.split(",") if s.strip()]:
        path = os.path.join(args.out, "family-%s.asc" % size)
        if os.path.exists(path) and not args.force:
            continue
        print("make_mesh_family: writing %s" % path, file=sys.stderr)
        make(size, path)


if __name__ == "__main__":
    main()
