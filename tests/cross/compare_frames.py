#!/usr/bin/env python3
"""Draws the same frames with the programs of two builds, this machine's and
a cross build run under its emulator, and compares them byte for byte: every
mode of every mesh, from the start-up view at several thread counts
(kestrix-frame) and after a held turn and a held approach (the last frame of
kestrix-bench --path orbit and approach). Prints one line per mesh and view
and every frame that differs; exits 1 when any does.

usage: compare_frames.py --native BUILD --cross BUILD --emulator "qemu-aarch64 -L /" MESH.asc...
"""
import argparse
import os
import shlex
import struct
import subprocess
import sys
import tempfile
import zlib

MODES = range(7)
START_THREADS = [1, 2, 3, 4]
# Paths of kestrix-bench and the frames each is drawn for. 1025 turning frames
# bring the heading from 180 to 692.5 degrees.
PATHS = [("orbit", 40), ("approach", 30), ("orbit", 1025)]


def png_indexes(path):
    """The palette indexes of an 8-bit PNG of kestrix-bench, unfiltered."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit(f"compare_frames: {path} is not a PNG")
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour != 3:
                raise SystemExit(f"compare_frames: {path} is not 8-bit palette")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(width)
    for y in range(height):
        start = y * (width + 1)
        kind, row = raw[start], bytearray(raw[start + 1:start + 1 + width])
        for x in range(width):
            left = row[x - 1] if x else 0
            up = previous[x]
            corner = previous[x - 1] if x else 0
            if kind == 1:
                row[x] = (row[x] + left) & 255
            elif kind == 2:
                row[x] = (row[x] + up) & 255
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[x] = (row[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(row))
        previous = row
    return width, b"".join(rows)


def first_difference(a, b, width):
    n = sum(1 for x, y in zip(a, b) if x != y)
    i = next(i for i, (x, y) in enumerate(zip(a, b)) if x != y)
    return f"{n} pixels differ, the first at ({i % width}, {i // width}): {a[i]} against {b[i]}"


def run(command):
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        raise SystemExit(f"compare_frames: {shlex.join(command)} ended with {done.returncode}: {done.stderr}")


def main():
    parser = argparse.ArgumentParser(description="Compares the frames of two builds byte for byte.")
    parser.add_argument("--native", required=True, help="the build tree of this machine")
    parser.add_argument("--cross", required=True, help="the cross build tree")
    parser.add_argument("--emulator", required=True, help="the command that runs the cross build's programs")
    parser.add_argument("meshes", nargs="+")
    args = parser.parse_args()
    builds = {"native": ([], args.native), "cross": (shlex.split(args.emulator), args.cross)}
    failures = 0
    with tempfile.TemporaryDirectory(prefix="kestrix-cross-") as work:
        for mesh in args.meshes:
            name = os.path.splitext(os.path.basename(mesh))[0]
            frames = {}
            for build, (prefix, tree) in builds.items():
                tool = prefix + [os.path.join(tree, "tools/frame/kestrix-frame")]
                threads = START_THREADS if build == "cross" else [1]
                for count in threads:
                    for mode in MODES:
                        out = os.path.join(work, f"{build}-{name}-start-t{count}-mode{mode}.pgm")
                        run(tool + [mesh, str(mode), out, "--quiet", "--threads", str(count)])
                        with open(out, "rb") as f:
                            frames[(build, "start", count, mode)] = (640, f.read())
                bench = prefix + [os.path.join(tree, "tools/bench/kestrix-bench")]
                for path, count in PATHS:
                    folder = os.path.join(work, f"{build}-{name}-{path}{count}")
                    # One round: the last frame is the same in every round.
                    run(bench + [mesh, "--path", path, "--frames", str(count), "--png", folder, "--quiet",
                                 "--no-empty", "--no-split", "--repeat", "1"])
                    for mode in MODES:
                        frames[(build, f"{path} {count}", 1, mode)] = png_indexes(
                            os.path.join(folder, f"{name}-mode{mode}.png"))
            views = sorted({key[1:3] for key in frames if key[0] == "cross"})
            for view, count in views:
                differing = []
                for mode in MODES:
                    width, expected = frames[("native", view, 1, mode)]
                    actual = frames[("cross", view, count, mode)][1]
                    if actual != expected:
                        differing.append(f"mode {mode}: " + first_difference(expected, actual, width))
                state = "the same" if not differing else "DIFFERENT"
                print(f"{name}: {view}, {count} thread(s) on the cross build: 7 modes {state}")
                for line in differing:
                    print("    " + line)
                failures += len(differing)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
