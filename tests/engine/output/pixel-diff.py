#!/usr/bin/env python3
"""Compares two greyscale PGM images (as pdftoppm -gray writes them) and
prints the share of pixels whose values differ by more than a threshold.

    pixel-diff.py A.pgm B.pgm [THRESHOLD]

The threshold (default 64 of 255) lets anti-aliasing noise pass: a pixel
counts as different when one image has ink there and the other has not.
Exit status 2 when the images cannot be read or differ in size."""
import sys


def read_pgm(path):
    with open(path, 'rb') as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b'#':
            while data[pos:pos + 1] not in (b'\n', b''):
                pos += 1
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    if fields[0] != b'P5' or int(fields[3]) > 255:
        raise ValueError(path + ': not an 8-bit binary PGM')
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:pos + 1 + width * height]
    if len(pixels) != width * height:
        raise ValueError(path + ': short image')
    return width, height, pixels


def main():
    try:
        wa, ha, a = read_pgm(sys.argv[1])
        wb, hb, b = read_pgm(sys.argv[2])
    except (OSError, ValueError, IndexError) as e:
        print('pixel-diff:', e)
        return 2
    threshold = int(sys.argv[3]) if len(sys.argv) > 3 else 64
    if (wa, ha) != (wb, hb):
        print('pixel-diff: sizes differ: %dx%d and %dx%d' % (wa, ha, wb, hb))
        return 2
    # Pixels differ where the absolute difference exceeds the threshold.
    differing = sum(1 for x, y in zip(a, b) if x - y > threshold or y - x > threshold)
    print('%.4f' % (100.0 * differing / (wa * ha)))
    return 0


if __name__ == '__main__':
    sys.exit(main())
