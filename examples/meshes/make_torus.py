#!/usr/bin/env python3
"""Writes torus.obj beside this script: a closed torus around the y axis.

The ring has radius 1.0 and the tube radius 0.35; 64 segments around the ring
and 32 around the tube give 2048 quads, which the host splits into 4096
triangles. Run it again to rebuild the file; it needs no packages.
"""

import math
import os

RING_RADIUS = 1.0
TUBE_RADIUS = 0.35
RING_SEGMENTS = 64
TUBE_SEGMENTS = 32


def main():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "torus.obj")
    with open(path, "w", newline="\n") as obj:
        obj.write("# torus: ring radius %g, tube radius %g, %d x %d quads (make_torus.py)\n"
                  % (RING_RADIUS, TUBE_RADIUS, RING_SEGMENTS, TUBE_SEGMENTS))
        for i in range(RING_SEGMENTS):
            ring = 2.0 * math.pi * i / RING_SEGMENTS
            for j in range(TUBE_SEGMENTS):
                tube = 2.0 * math.pi * j / TUBE_SEGMENTS
                distance = RING_RADIUS + TUBE_RADIUS * math.cos(tube)
                point = (distance * math.cos(ring), TUBE_RADIUS * math.sin(tube), -distance * math.sin(ring))
                # Rounded first, so that no coordinate is written as -0.000000.
                obj.write("v %.6f %.6f %.6f\n" % tuple(round(c, 6) + 0.0 for c in point))
        # OBJ counts points from 1; the last segment on each circle closes onto the first.
        for i in range(RING_SEGMENTS):
            for j in range(TUBE_SEGMENTS):
                a = i * TUBE_SEGMENTS + j
                b = ((i + 1) % RING_SEGMENTS) * TUBE_SEGMENTS + j
                c = ((i + 1) % RING_SEGMENTS) * TUBE_SEGMENTS + (j + 1) % TUBE_SEGMENTS
                d = i * TUBE_SEGMENTS + (j + 1) % TUBE_SEGMENTS
                obj.write("f %d %d %d %d\n" % (a + 1, b + 1, c + 1, d + 1))


if __name__ == "__main__":
    main()
