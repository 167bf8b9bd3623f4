#!/usr/bin/env python3
"""Reads a screenshot of the sampler window and checks that each bordered box
has, on each chosen edge, a dark line exactly one device pixel wide just
inside its bounds (light pixels on both sides), and that unchosen edges have
none. Boxes come as JSON in points, y upwards from the window's bottom."""

import json
import sys

from PIL import Image


def main():
    picture, description = sys.argv[1], sys.argv[2]
    with open(description) as f:
        spec = json.load(f)
    image = Image.open(picture).convert("L")
    scale = spec["scale"]
    height_points = spec["height"]
    if abs(image.height - height_points * scale) > 0.5:
        print("picture is %d pixels high; expected %g at scale %g" % (image.height, height_points * scale, scale))
        return 1
    dark = lambda v: v < 100
    light = lambda v: v > 200
    failures = []
    for box in spec["boxes"]:
        x, y, w, h = box["frame"]
        left = round(x * scale)
        right = round((x + w) * scale) - 1
        top = round((height_points - y - h) * scale)
        bottom = round((height_points - y) * scale) - 1
        midx = (left + right) // 2
        midy = (top + bottom) // 2
        edges = set(box["edges"])
        # (pixel on the edge, pixel just inside, pixel just outside)
        probes = {
            "top": ((midx, top), (midx, top + 1), (midx, top - 1)),
            "bottom": ((midx, bottom), (midx, bottom - 1), (midx, bottom + 1)),
            "left": ((left, midy), (left + 1, midy), (left - 1, midy)),
            "right": ((right, midy), (right - 1, midy), (right + 1, midy)),
        }
        for edge, (on, inside, outside) in probes.items():
            values = [image.getpixel(p) for p in (on, inside, outside)]
            if edge in edges:
                ok = dark(values[0]) and light(values[1]) and light(values[2])
            else:
                ok = all(light(v) for v in values)
            if not ok:
                failures.append("%s, %s edge: pixels on/inside/outside %s" % (box["name"], edge, values))
    for line in failures:
        print(line)
    print("%d boxes checked at scale %g, %d faults" % (len(spec["boxes"]), scale, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
