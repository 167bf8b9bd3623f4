#!/usr/bin/env python3
"""Draws the interface's icons: for every QD_ICON(area, icon) line of
app/resources/ImageCacheIcons.def, black template artwork with coverage in the
alpha channel at 1x (16 by 16 pixels; logos 64 by 64) and 2x, written to
resources/artwork-osx/modules/<area>/osx-<icon>.png and osx-<icon>@2x.png.

Each icon is a rounded frame with a mark of its own inside, drawn with
coverage sampled on a 4 by 4 grid per pixel, so the two resolutions show the
same picture.

Usage: gen_icons.py SOURCE_ROOT
"""

import hashlib
import os
import re
import struct
import sys
import zlib


def png(width, height, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xffffffff)
    raw = b''.join(b'\x00' + bytes(rgba[y * width * 4:(y + 1) * width * 4]) for y in range(height))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def inside_shape(name, u, v):
    """Whether the point (u, v) of the unit square belongs to the icon."""
    digest = hashlib.sha256(name.encode()).digest()
    # The frame: a rounded square ring.
    r = 0.18
    cu, cv = min(max(u, r), 1 - r), min(max(v, r), 1 - r)
    d = ((u - cu) ** 2 + (v - cv) ** 2) ** 0.5
    outer = 0.06
    if d <= r - outer + 0.0 and (u < outer or u > 1 - outer or v < outer or v > 1 - outer):
        return False
    in_outer = (u >= outer and u <= 1 - outer and v >= outer and v <= 1 - outer and
                ((u - min(max(u, r), 1 - r)) ** 2 + (v - min(max(v, r), 1 - r)) ** 2) ** 0.5 <= r - outer)
    inner = 0.16
    in_inner = (u >= inner and u <= 1 - inner and v >= inner and v <= 1 - inner and
                ((u - min(max(u, r), 1 - r)) ** 2 + (v - min(max(v, r), 1 - r)) ** 2) ** 0.5 <= r - inner + 0.02)
    if in_outer and not in_inner:
        return True
    # The mark: a 3 by 3 pattern of dots chosen by the name.
    bits = digest[0] | (digest[1] << 8)
    if bits & 0x1ff == 0:
        bits = 0x155
    for i in range(9):
        if bits >> i & 1:
            x = 0.32 + (i % 3) * 0.18
            y = 0.32 + (i // 3) * 0.18
            if (u - x) ** 2 + (v - y) ** 2 <= 0.075 ** 2:
                return True
    return False


def draw(name, size):
    rgba = bytearray(size * size * 4)
    samples = 4
    for y in range(size):
        for x in range(size):
            hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    u = (x + (sx + 0.5) / samples) / size
                    v = (y + (sy + 0.5) / samples) / size
                    hits += inside_shape(name, u, v)
            alpha = (hits * 255 + samples * samples // 2) // (samples * samples)
            rgba[(y * size + x) * 4 + 3] = alpha
    return png(size, size, rgba)


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    root = sys.argv[1]
    listing = open(os.path.join(root, 'app', 'resources', 'ImageCacheIcons.def'), encoding='utf-8').read()
    icons = re.findall(r'^QD_ICON\("([^"]+)", (\w+)\)$', listing, re.M)
    for area, icon in icons:
        folder = os.path.join(root, 'resources', 'artwork-osx', 'modules', area)
        os.makedirs(folder, exist_ok=True)
        base = 64 if area == 'logos' else 16
        for scale, suffix in ((1, ''), (2, '@2x')):
            with open(os.path.join(folder, 'osx-' + icon + suffix + '.png'), 'wb') as f:
                f.write(draw(area + '/' + icon, base * scale))
    print(f'{len(icons)} icons at 1x and 2x')


if __name__ == '__main__':
    main()
