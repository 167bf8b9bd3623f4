#!/usr/bin/env python3
"""Prints, as one JSON line per picture, its size, its mean lightness (0 to
255) and how many distinct colours it holds."""

import json
import sys

from PIL import Image, ImageStat


def main():
    for path in sys.argv[1:]:
        image = Image.open(path).convert("RGB")
        lightness = ImageStat.Stat(image.convert("L")).mean[0]
        colours = image.getcolors(maxcolors=image.width * image.height)
        print(json.dumps({"path": path, "width": image.width, "height": image.height,
                          "mean": lightness, "colours": len(colours) if colours else 0}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
