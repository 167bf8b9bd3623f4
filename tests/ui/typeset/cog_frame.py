#!/usr/bin/env python3
"""The typeset button's cog, computed from its published formulas.

Usage: cog_frame.py SIDE MARGIN ANGLE:PROXIMITY ...

For each angle and proximity it prints one line: the frame path's points
(x y, space separated) in path order: the large cog's 40 outline vertices
and the first again (the closing line),
then its centre circle (a start point and four cubic arcs of three points
each), then the same for the small cog (24 vertices and the first again). A first line gives the
picture's extent (width height) and scale.
"""
import math
import sys

KAPPA = 0.5522847498307936
DEPTH = 0.26


def unit_cog(teeth):
    points = []
    n = 4 * teeth
    step = 2 * math.pi / n
    outer, inner = 0.5, 0.5 - DEPTH / 2
    for i in range(n):
        rho = outer if i % 4 in (2, 3) else inner
        points.append((0.5 + rho * math.sin(i * step), 0.5 + rho * math.cos(i * step)))
    # Closing the outline draws the last line back to the first vertex.
    points.append(points[0])
    cx = cy = 0.5
    r = 0.15
    k = KAPPA * r
    # The circle against the outline's sense: top, then negative x.
    points += [
        (cx, cy + r),
        (cx - k, cy + r), (cx - r, cy + k), (cx - r, cy),
        (cx - r, cy - k), (cx - k, cy - r), (cx, cy - r),
        (cx + k, cy - r), (cx + r, cy - k), (cx + r, cy),
        (cx + r, cy + k), (cx + k, cy + r), (cx, cy + r),
    ]
    return points


def frame(side, margin, angle, proximity):
    w = h = side
    x0 = y0 = 0.0
    R = 0.8 * h
    r = 0.6 * R
    c1 = (x0 + 0.3 * w, y0)
    d = R + (1 - DEPTH) * r + 1
    c2 = (c1[0] + d * math.sin(math.pi / 4), c1[1] + d * math.cos(math.pi / 4))
    left = c1[0] - R
    bottom = c1[1] - R
    wt = c2[0] + r + margin - left
    ht = c2[1] + r + margin - bottom

    def base(q):
        return ((q[0] - left) * w / wt, (q[1] - bottom) * h / ht)

    def rot(phi, v):
        return (v[0] * math.cos(phi) - v[1] * math.sin(phi), v[0] * math.sin(phi) + v[1] * math.cos(phi))

    out = []
    for u in unit_cog(10):
        v = rot(angle, (u[0] - 0.5, u[1] - 0.5))
        out.append(base((c1[0] + 2 * R * v[0], c1[1] + 2 * R * v[1])))
    shift = proximity * margin
    for u in unit_cog(6):
        v = rot(-0.25 - (R / r) * angle, (u[0] - 0.5, u[1] - 0.5))
        out.append(base((c2[0] + shift + 2 * r * v[0], c2[1] + shift + 2 * r * v[1])))
    return out, wt, ht


def main():
    side = float(sys.argv[1])
    margin = float(sys.argv[2])
    _, wt, ht = frame(side, margin, 0.0, 0.0)
    print("%.17g %.17g %.17g" % (wt, ht, side / wt))
    for pair in sys.argv[3:]:
        angle, proximity = (float(x) for x in pair.split(":"))
        points, _, _ = frame(side, margin, angle, proximity)
        print(" ".join("%.17g %.17g" % p for p in points))


if __name__ == "__main__":
    main()
