#!/usr/bin/env python3
"""Writes the scaling family of kestrix-bench: the same rippled, tilted ring
at 1k, 10k, 100k and 1M triangles, so that the picture and the pixels filled
stay about the same while the triangle count grows tenfold per step.

Each mesh is a grid of quads around the ring (2 triangles per quad), cut into
Tri-mesh sub-objects of at most 65536 vertices, the seam rows repeated in the
next sub-object. Faces run counter-clockwise seen from outside, so the face
normals point outward; the ring is coloured in bands of a few materials.

usage: make_mesh_family.py --out DIR [--sizes 1k,10k,100k,1m] [--force]
       make_mesh_family.py --triangles N FILE
A mesh already in DIR is kept unless --force; files are written whole
(through a temporary name), so one that exists is complete.
"""
import argparse
import math
import os
import sys

MAX_SUB_VERTICES = 65536
COLOURS = ["r220g60b50a0", "r240g170b40a0", "r90g180b80a0", "r60g120b220a0", "r170g80b200a0"]
MAJOR = 90.0   # ring radius
MINOR = 34.0   # tube radius
RIPPLE = 0.12  # the tube's radius swells and shrinks by this share around the ring


def grid_for(triangles):
    """around x tube quads giving exactly the triangle count (which must be even),
    with about three times as many quads around the ring as around the tube."""
    quads = triangles // 2
    if quads * 2 != triangles or quads < 12:
        raise SystemExit("make_mesh_family: the triangle count must be even and at least 24")
    best = None
    for tube in range(3, int(math.isqrt(quads)) + 1):
        if quads % tube:
            continue
        around = quads // tube
        score = abs(math.log(around / (3.0 * tube)))
        if best is None or score < best[0]:
            best = (score, around, tube)
    if best is None:
        raise SystemExit("make_mesh_family: no grid for %d triangles" % triangles)
    return best[1], best[2]


def tilt(x, y, z):
    # 55 degrees about y, then 25 about z: the viewer on +x sees into the hole at a slant.
    a, b = math.radians(55), math.radians(25)
    x, z = x * math.cos(a) + z * math.sin(a), -x * math.sin(a) + z * math.cos(a)
    x, y = x * math.cos(b) - y * math.sin(b), x * math.sin(b) + y * math.cos(b)
    return x, y, z


def point(i, j, around, tube):
    u = 2 * math.pi * i / around
    v = 2 * math.pi * j / tube
    r = MINOR * (1 + RIPPLE * math.sin(7 * u))
    w = MAJOR + r * math.cos(v)
    return tilt(w * math.cos(u), w * math.sin(u), r * math.sin(v))


def outward(i, j, around, tube):
    u = 2 * math.pi * i / around
    v = 2 * math.pi * j / tube
    return tilt(math.cos(v) * math.cos(u), math.cos(v) * math.sin(u), math.sin(v))


def check_winding(around, tube):
    """The first face of a few quads must face outward: (b - a) x (c - a) along the outward direction."""
    for i, j in ((0, 0), (around // 3, tube // 2), (around - 1, tube - 1)):
        a = point(i, j, around, tube)
        b = point(i + 1, j, around, tube)
        c = point(i + 1, j + 1, around, tube)
        e1 = [b[k] - a[k] for k in range(3)]
        e2 = [c[k] - a[k] for k in range(3)]
        n = (e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0])
        o = outward(i + 0.5, j + 0.5, around, tube)
        assert sum(n[k] * o[k] for k in range(3)) > 0, "faces would point inward"


def write_mesh(path, triangles):
    around, tube = grid_for(triangles)
    check_winding(around, tube)
    # Rows of the ring per sub-object: its rows + 1 rows of tube vertices must fit.
    rows_per_sub = MAX_SUB_VERTICES // tube - 1
    if rows_per_sub < 1:
        raise SystemExit("make_mesh_family: the tube is too fine for one sub-object")
    temporary = path + ".part"
    with open(temporary, "w", newline="\n") as out:
        out.write("Ambient light color: Red=0.039216 Green=0.039216 Blue=0.039216\n\n")
        first_row = 0
        part = 0
        while first_row < around:
            rows = min(rows_per_sub, around - first_row)
            vertices = (rows + 1) * tube
            faces = rows * tube * 2
            out.write('Named object: "Ring%d"\n' % part)
            out.write("Tri-mesh, Vertices: %d     Faces: %d\n" % (vertices, faces))
            out.write("Vertex list:\n")
            n = 0
            for r in range(rows + 1):
                for j in range(tube):
                    x, y, z = point(first_row + r, j, around, tube)
                    out.write("Vertex %d:  X:%.6f     Y:%.6f     Z:%.6f\n" % (n, x, y, z))
                    n += 1
            out.write("Face list:\n")
            f = 0
            for r in range(rows):
                colour = COLOURS[(first_row + r) * len(COLOURS) // around]
                for j in range(tube):
                    a = r * tube + j
                    b = (r + 1) * tube + j
                    c = (r + 1) * tube + (j + 1) % tube
                    d = r * tube + (j + 1) % tube
                    for p, q, s in ((a, b, c), (a, c, d)):
                        out.write("Face %d:    A:%d B:%d C:%d AB:1 BC:1 CA:1\n" % (f, p, q, s))
                        out.write('Material:"%s"\n' % colour)
                        f += 1
            out.write("\n")
            first_row += rows
            part += 1
    os.replace(temporary, path)


def parse_size(text):
    t = text.strip().lower()
    scale = 1
    if t.endswith("k"):
        scale, t = 1000, t[:-1]
    elif t.endswith("m"):
        scale, t = 1000000, t[:-1]
    return int(float(t) * scale)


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
        write_mesh(args.file, args.triangles)
        return
    if not args.out:
        parser.error("--out DIR or --triangles N FILE")
    os.makedirs(args.out, exist_ok=True)
    for size in [s for s in args.sizes.split(",") if s]:
        path = os.path.join(args.out, "family-%s.asc" % size)
        if os.path.exists(path) and not args.force:
            continue
        print("make_mesh_family: writing %s" % path, file=sys.stderr)
        write_mesh(path, parse_size(size))


if __name__ == "__main__":
    main()
