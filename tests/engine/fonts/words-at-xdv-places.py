#!/usr/bin/env python3
"""Checks that the words of a PDF lie where xetex put their glyphs.

    words-at-xdv-places.py DOCUMENT.xdv WORDS.html [LIMIT [END_LIMIT]]

DOCUMENT.xdv is xetex's own output (-no-pdf): the place of every glyph of
its system fonts in scaled points, before any PDF writer rounds it.
WORDS.html is pdftotext -bbox's list of the PDF's words. Every word must
start within LIMIT bp (0.01 unless given) of a glyph of its line and end
within END_LIMIT (LIMIT unless given) of the end of a word xetex set on its
line. Prints the largest differences; exit status 1 when one is over its
limit or nothing was read.
"""
import re
import sys

SCALED_PER_BP = 65781.76
ORIGIN = 72  # bp from the page's left and top edges to TeX's origin


def xdv_places(path):
    """Per page: (glyph origins, word ends), each (x, y) in bp from the top left."""
    data = open(path, 'rb').read()
    at = 0

    def number(n, signed=True):
        nonlocal at
        value = int.from_bytes(data[at:at + n], 'big', signed=signed)
        at += n
        return value

    pages = []
    h = v = w = x = y = z = 0
    stack = []
    while at < len(data):
        op = data[at]
        at += 1
        if op < 128 or op in (138, 140) or 171 <= op <= 234 or op in (250, 251):
            pass  # characters of TFM fonts, nop, eop, fonts, reflection
        elif op <= 131:
            at += op - 127  # set1..set4
        elif op in (132, 137):
            number(4)
            width = number(4)
            if op == 132:
                h += width
        elif op <= 136:
            at += op - 132  # put1..put4
        elif op == 139:
            at += 44
            h = v = w = x = y = z = 0
            stack = []
            pages.append(([], []))
        elif op == 141:
            stack.append((h, v, w, x, y, z))
        elif op == 142:
            h, v, w, x, y, z = stack.pop()
        elif op <= 146:
            h += number(op - 142)
        elif op == 147:
            h += w
        elif op <= 151:
            w = number(op - 147)
            h += w
        elif op == 152:
            h += x
        elif op <= 156:
            x = number(op - 152)
            h += x
        elif op <= 160:
            v += number(op - 156)
        elif op == 161:
            v += y
        elif op <= 165:
            y = number(op - 161)
            v += y
        elif op == 166:
            v += z
        elif op <= 170:
            z = number(op - 166)
            v += z
        elif op <= 238:
            at += op - 234  # fnt1..fnt4
        elif op <= 242:
            at += number(op - 238, False)  # specials
        elif op <= 246:
            at += op - 242 + 12  # fnt_def: number, checksum, size, design size
            at += 2 + data[at] + data[at + 1]
        elif op == 247:
            at += 13
            at += 1 + data[at]
        elif op == 248:
            break
        elif op == 252:  # a system font: number, size, flags, name, face
            at += 8
            flags = number(2, False)
            at += 1 + data[at] + 4
            at += 4 * sum(1 for bit in (0x200, 0x1000, 0x2000, 0x4000) if flags & bit)
            if flags & 0x800:
                at += 4 * number(2, False)
        elif op in (253, 254):  # glyphs (with their text): width, places, glyphs
            if op == 254:
                at += 2 * number(2, False)
            width = number(4)
            count = number(2, False)
            places = [(number(4), number(4)) for _ in range(count)]
            at += 2 * count
            if not pages:
                continue
            for gx, gy in places:
                pages[-1][0].append((ORIGIN + (h + gx) / SCALED_PER_BP, ORIGIN + (v - gy) / SCALED_PER_BP))
            pages[-1][1].append((ORIGIN + (h + width) / SCALED_PER_BP, ORIGIN + v / SCALED_PER_BP))
            h += width
        else:
            sys.exit('%s: unknown command %d' % (path, op))
    return pages


WORD = re.compile(r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">(.*?)</word>')


def pdf_words(path):
    pages = []
    for line in open(path, encoding='utf-8'):
        if '<page ' in line:
            pages.append([])
        m = WORD.search(line)
        if m:
            pages[-1].append((m.group(5), [float(m.group(k)) for k in range(1, 5)]))
    return pages


def distance(points, at, top, bottom):
    """How far `at` lies from the nearest of `points` whose y is in [top, bottom]."""
    near = [abs(px - at) for px, py in points if top <= py <= bottom]
    return min(near) if near else float('inf')


def main():
    limit = float(sys.argv[3]) if len(sys.argv) > 3 else 0.01
    end_limit = float(sys.argv[4]) if len(sys.argv) > 4 else limit
    places, words = xdv_places(sys.argv[1]), pdf_words(sys.argv[2])
    if not places or len(places) != len(words):
        print('xetex set %d pages, the PDF has %d' % (len(places), len(words)))
        return 1
    starts, ends, count = (0.0, ''), (0.0, ''), 0
    for n, ((glyphs, word_ends), page) in enumerate(zip(places, words), 1):
        for text, (x0, y0, x1, y1) in page:
            count += 1
            start, end = distance(glyphs, x0, y0, y1), distance(word_ends, x1, y0, y1)
            if start > starts[0]:
                starts = (start, 'page %d %r' % (n, text))
            if end > ends[0]:
                ends = (end, 'page %d %r' % (n, text))
    print('%d words against xetex\'s glyph places: starts within %.4f bp (%s), ends within %.4f bp (%s)'
          % ((count,) + starts + ends))
    return 1 if count == 0 or starts[0] > limit or ends[0] > end_limit else 0


if __name__ == '__main__':
    sys.exit(main())
