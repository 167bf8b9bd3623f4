#!/usr/bin/env python3
"""Reads a screenshot of the sampler window and checks that each bordered box
has, on each chosen edge, a dark line exactly one device pixel wide at full
coverage where its bounds lie (within the pixel that the scale puts the edge
in, light pixels on both sides), and that unchosen edges have none. Boxes come
as JSON in points, y upwards from the window's bottom; scales may be
fractional (1.25, 1.5), where edges fall inside device pixels."""

import json
import math
import sys

from PIL import Image

DARK = 60      # a hairline at full coverage: black on white stays below this
LIGHT = 200    # the white around it


def line_pixels(image, fixed, start, end, horizontal):
    """Values along a scan line: x from start to end at y = fixed when
    horizontal, else y from start to end at x = fixed."""
    values = []
    for p in range(start, end + 1):
        xy = (p, fixed) if horizontal else (fixed, p)
        if 0 <= xy[0] < image.width and 0 <= xy[1] < image.height:
            values.append((p, image.getpixel(xy)))
    return values


def main():
    picture, description = sys.argv[1], sys.argv[2]
    with open(description) as f:
        described = json.load(f)
    image = Image.open(picture).convert("L")
    scale = described["scale"]
    height_points = described["height"]
    if abs(image.height - height_points * scale) > 1:
        print("picture is %d pixels high; expected %g at scale %g" % (image.height, height_points * scale, scale))
        return 1
    failures = []
    for box in described["boxes"]:
        x, y, w, h = box["frame"]
        # The box's bounds in device pixels (edges may fall inside a pixel).
        left, right = x * scale, (x + w) * scale
        top, bottom = (height_points - y - h) * scale, (height_points - y) * scale
        midx = int((left + right) / 2)
        midy = int((top + bottom) / 2)
        edges = set(box["edges"])
        # (the line's position across the edge, scan fixed coordinate, horizontal scan)
        probes = {
            "left": (left, midy, True),
            "right": (right, midy, True),
            "top": (top, midx, False),
            "bottom": (bottom, midx, False),
        }
        for edge, (at, fixed, horizontal) in probes.items():
            values = line_pixels(image, fixed, math.floor(at) - 3, math.ceil(at) + 3, horizontal)
            marked = [(p, v) for p, v in values if v <= LIGHT]
            if edge in edges:
                ok = len(marked) == 1 and marked[0][1] < DARK and abs(marked[0][0] + 0.5 - at) <= 1.0
            else:
                ok = not marked
            if not ok:
                failures.append("%s, %s edge near pixel %.2f: %s" % (box["name"], edge, at, values))
    for line in failures:
        print(line)
    print("%d boxes checked at scale %g, %d faults" % (len(described["boxes"]), scale, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
