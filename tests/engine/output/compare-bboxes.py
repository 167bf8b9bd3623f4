#!/usr/bin/env python3
"""Compares the word boxes of two `pdftotext -bbox` files: the same words in
the same order on the same pages, every coordinate within a tolerance.

    compare-bboxes.py A.html B.html [TOLERANCE]

Prints the largest difference found; exit status 1 when the words differ or
a box is further off than the tolerance (default 0.05 bp)."""
import re
import sys

WORD = re.compile(r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">(.*?)</word>')


def words(path):
    pages, current = [], None
    with open(path, encoding='utf-8', errors='replace') as f:
        for line in f:
            if '<page ' in line:
                current = []
                pages.append(current)
            m = WORD.search(line)
            if m and current is not None:
                current.append((m.group(5), [float(m.group(i)) for i in range(1, 5)]))
    return pages


def main():
    a, b = words(sys.argv[1]), words(sys.argv[2])
    tolerance = float(sys.argv[3]) if len(sys.argv) > 3 else 0.05
    if len(a) != len(b):
        print('pages differ: %d and %d' % (len(a), len(b)))
        return 1
    worst, where = 0.0, ''
    for n, (pa, pb) in enumerate(zip(a, b), 1):
        if [w for w, _ in pa] != [w for w, _ in pb]:
            for i, (x, y) in enumerate(zip(pa, pb)):
                if x[0] != y[0]:
                    print('page %d word %d differs: %r and %r' % (n, i + 1, x[0], y[0]))
                    break
            else:
                print('page %d: %d and %d words' % (n, len(pa), len(pb)))
            return 1
        for (word, ba), (_, bb) in zip(pa, pb):
            d = max(abs(p - q) for p, q in zip(ba, bb))
            if d > worst:
                worst, where = d, 'page %d %r' % (n, word)
    print('largest box difference %.4f bp (%s)' % (worst, where))
    return 1 if worst > tolerance else 0


if __name__ == '__main__':
    sys.exit(main())
