#!/usr/bin/env python3
"""Reads a screenshot and, for each region given in a JSON description
(boxes in points, y upwards from the window's bottom), finds the background
(the commonest colour) and the text (the pixel that stands out most from it)
and prints their contrast ratio by the WCAG formula. A region without text
(fewer than 8 pixels away from the background) counts as a fault, and so does
a ratio below the minimum.

    text_contrast.py <picture> <description> [minimum ratio, 4.5]"""

import json
import sys
from collections import Counter

from PIL import Image


def luminance(rgb):
    def channel(c):
        c = c / 255.0
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = rgb
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b)


def ratio(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def main():
    picture, description = sys.argv[1], sys.argv[2]
    minimum = float(sys.argv[3]) if len(sys.argv) > 3 else 4.5
    with open(description) as f:
        described = json.load(f)
    image = Image.open(picture).convert("RGB")
    scale = image.height / described["height"]
    faults = 0
    for region in described["regions"]:
        x, y, w, h = region["frame"]
        box = (round(x * scale), round((described["height"] - y - h) * scale),
               round((x + w) * scale), round((described["height"] - y) * scale))
        pixels = list(image.crop(box).getdata())
        if not pixels:
            print("%s: empty region" % region["name"])
            faults += 1
            continue
        background = Counter(pixels).most_common(1)[0][0]
        differing = [p for p in pixels if ratio(p, background) > 1.2]
        if len(differing) < 8:
            print("%s: no text on %s" % (region["name"], background))
            faults += 1
            continue
        text = max(differing, key=lambda p: ratio(p, background))
        value = ratio(text, background)
        ok = value >= minimum
        faults += 0 if ok else 1
        print("%s: text %s on %s, contrast %.2f%s" % (region["name"], text, background, value,
                                                     "" if ok else " (below %g)" % minimum))
    print("%d regions, %d faults" % (len(described["regions"]), faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
