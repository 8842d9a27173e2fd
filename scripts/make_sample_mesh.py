#!/usr/bin/env python3
"""Writes assets/sample.asc: a tilted ring with a ball in its hole, in bands of colour.

Faces run counter-clockwise seen from outside, so their normals point outward.
Run from anywhere: python3 scripts/make_sample_mesh.py [OUT]
"""
import math
import os
import sys

RING_COLOURS = ["r200g40b40a0", "r230g150b30a0", "r220g210b60a0", "r60g170b80a0", "r50g110b210a0", "r150g70b190a0"]
BALL_COLOURS = ["r240g240b240a0", "r120g120b130a0"]


def tilt(p):
    # 50 degrees about y, then 20 about z: the ring faces the viewer on +x at a slant.
    x, y, z = p
    a, b = math.radians(50), math.radians(20)
    x, z = x * math.cos(a) + z * math.sin(a), -x * math.sin(a) + z * math.cos(a)
    x, y = x * math.cos(b) - y * math.sin(b), x * math.sin(b) + y * math.cos(b)
    return x, y, z


def ring(major=60.0, minor=22.0, around=24, tube=10):
    points = []
    for i in range(around):
        u = 2 * math.pi * i / around
        for j in range(tube):
            v = 2 * math.pi * j / tube
            w = major + minor * math.cos(v)
            points.append(tilt((w * math.cos(u), w * math.sin(u), minor * math.sin(v))))
    faces = []
    for i in range(around):
        for j in range(tube):
            a = i * tube + j
            b = (i + 1) % around * tube + j
            c = (i + 1) % around * tube + (j + 1) % tube
            d = i * tube + (j + 1) % tube
            colour = RING_COLOURS[i * len(RING_COLOURS) // around]
            faces += [(a, b, c, colour), (a, c, d, colour)]
    return points, faces


def ball(radius=26.0, around=12, rings=8):
    points = [(0.0, 0.0, radius)]
    for k in range(1, rings):
        t = math.pi * k / rings
        for i in range(around):
            u = 2 * math.pi * i / around
            points.append((radius * math.sin(t) * math.cos(u), radius * math.sin(t) * math.sin(u), radius * math.cos(t)))
    points.append((0.0, 0.0, -radius))
    bottom = len(points) - 1

    def at(k, i):
        return 1 + (k - 1) * around + i % around

    faces = []
    for k in range(rings):
        colour = BALL_COLOURS[k % 2]
        for i in range(around):
            if k == 0:
                faces.append((0, at(1, i), at(1, i + 1), colour))
            elif k == rings - 1:
                faces.append((at(k, i), bottom, at(k, i + 1), colour))
            else:
                faces += [(at(k, i), at(k + 1, i), at(k + 1, i + 1), colour),
                          (at(k, i), at(k + 1, i + 1), at(k, i + 1), colour)]
    return points, faces


def write(out, name, points, faces):
    out.write(f'Named object: "{name}"\n')
    out.write(f"Tri-mesh, Vertices: {len(points)}     Faces: {len(faces)}\n")
    out.write("Vertex list:\n")
    for i, (x, y, z) in enumerate(points):
        out.write(f"Vertex {i}:  X:{x:.6f}     Y:{y:.6f}     Z:{z:.6f}\n")
    out.write("Face list:\n")
    for i, (a, b, c, colour) in enumerate(faces):
        out.write(f"Face {i}:    A:{a} B:{b} C:{c} AB:1 BC:1 CA:1\n")
        out.write(f'Material:"{colour}"\n')
    out.write("\n")


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "assets", "sample.asc")
    with open(path, "w", newline="\n") as out:
        out.write("Ambient light color: Red=0.039216 Green=0.039216 Blue=0.039216\n\n")
        write(out, "Ring", *ring())
        write(out, "Ball", *ball())


if __name__ == "__main__":
    main()
