#!/usr/bin/env python3
"""Compares two binary PGM or PPM images (as pdftoppm writes them) and
prints the share of pixels whose values differ by more than a threshold.

    pixel-diff.py A.pgm B.pgm [THRESHOLD]

The threshold (default 64 of 255) lets anti-aliasing noise pass: a pixel
counts as different when one image has ink there and the other has not.
Exit status 2 when the images cannot be read or differ in size."""
import sys


def read_pnm(path):
    """The grey levels of a binary PGM (P5, 8-bit) or PPM (P6) file, with its
    size; colour pixels are weighted as luma."""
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
        if pos >= len(data):
            raise ValueError(path + ': short header')
        start = pos
        while pos < len(data) and not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    kind = fields[0]
    if kind not in (b'P5', b'P6') or int(fields[3]) > 255:
        raise ValueError(path + ': not an 8-bit binary PGM or PPM')
    width, height = int(fields[1]), int(fields[2])
    channels = 1 if kind == b'P5' else 3
    pixels = data[pos + 1:pos + 1 + width * height * channels]
    if len(pixels) != width * height * channels:
        raise ValueError(path + ': short image')
    if channels == 3:
        pixels = luma(pixels)
    return width, height, pixels


def luma(pixels):
    """The grey level (299 R + 587 G + 114 B) // 1000 of each RGB pixel.
    Where all three values of a pixel are equal that is the value itself:
    runs of 64 pixels that are all grey (most of a page) are taken whole,
    and only the pixels of the other runs are weighed one by one."""
    red, green, blue = pixels[0::3], pixels[1::3], pixels[2::3]
    if red == green == blue:
        return red
    run = 64
    grey = bytearray()
    for start in range(0, len(red), run):
        r, g, b = red[start:start + run], green[start:start + run], blue[start:start + run]
        if r == g == b:
            grey += r
        else:
            grey += bytes((299 * x + 587 * y + 114 * z) // 1000 for x, y, z in zip(r, g, b))
    return bytes(grey)


def differing_share(a, b, threshold=64):
    """The percentage of pixels whose grey levels are more than the threshold
    apart, or None when the images differ in size."""
    wa, ha, pa = a
    wb, hb, pb = b
    if (wa, ha) != (wb, hb):
        return None
    return 100.0 * differing_count(pa, pb, threshold) / (wa * ha)


def differing_count(pa, pb, threshold=64):
    """How many pixels of two grey images of one size are more than the
    threshold apart. Most of two drawings of a page are alike: runs of 64
    pixels that are byte for byte the same are passed over whole, and only
    the pixels of the other runs are compared one by one."""
    if pa == pb:
        return 0
    run = 64
    differing = 0
    for start in range(0, min(len(pa), len(pb)), run):
        a, b = pa[start:start + run], pb[start:start + run]
        if a != b:
            differing += sum(1 for x, y in zip(a, b) if x - y > threshold or y - x > threshold)
    return differing


def main():
    try:
        a = read_pnm(sys.argv[1])
        b = read_pnm(sys.argv[2])
    except (OSError, ValueError, IndexError) as e:
        print('pixel-diff:', e)
        return 2
    threshold = int(sys.argv[3]) if len(sys.argv) > 3 else 64
    share = differing_share(a, b, threshold)
    if share is None:
        print('pixel-diff: sizes differ: %dx%d and %dx%d' % (a[0], a[1], b[0], b[1]))
        return 2
    print('%.4f' % share)
    return 0


if __name__ == '__main__':
    sys.exit(main())
