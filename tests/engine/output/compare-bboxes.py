#!/usr/bin/env python3
"""Compares the word boxes of two `pdftotext -bbox` files.

    compare-bboxes.py A.html B.html [TOLERANCE] [--any-order]

By default the same words must come in the same order on the same pages.
With --any-order, each word of one file is paired with a word of the same
text on the same page of the other, the nearest; a word may also pair with
a run of neighbouring words of the other file whose texts join to its text
and whose boxes join to its box (pdftotext joins touching words of one line
in some layouts and not in others). Every coordinate must lie within the
tolerance (default 0.05 bp).

Prints the largest difference found and every word left without a partner;
exit status 1 when the words differ or a box is further off than the
tolerance."""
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


def distance(a, b):
    return max(abs(p - q) for p, q in zip(a, b))


def union(boxes):
    return [min(b[0] for b in boxes), min(b[1] for b in boxes), max(b[2] for b in boxes), max(b[3] for b in boxes)]


def ordered(a, b):
    worst, where = 0.0, ''
    for n, (pa, pb) in enumerate(zip(a, b), 1):
        if [w for w, _ in pa] != [w for w, _ in pb]:
            for i, (x, y) in enumerate(zip(pa, pb)):
                if x[0] != y[0]:
                    print('page %d word %d differs: %r and %r' % (n, i + 1, x[0], y[0]))
                    break
            else:
                print('page %d: %d and %d words' % (n, len(pa), len(pb)))
            return None, ''
        for (word, ba), (_, bb) in zip(pa, pb):
            d = distance(ba, bb)
            if d > worst:
                worst, where = d, 'page %d %r' % (n, word)
    return worst, where


def runs(page, used, text, box, tolerance):
    """Runs of unused neighbouring words of `page` (in reading order) whose
    texts join to `text` and whose boxes join to within `tolerance` of `box`."""
    found = []
    for start in range(len(page)):
        joined, members = '', []
        for k in range(start, len(page)):
            if k in used or not text.startswith(joined + page[k][0]):
                break
            joined += page[k][0]
            members.append(k)
            if joined == text and len(members) > 1:
                d = distance(union([page[m][1] for m in members]), box)
                if d <= tolerance:
                    found.append((d, members))
                break
    return found


def any_order(a, b, tolerance):
    worst, where, unmatched = 0.0, '', []
    for n, (pa, pb) in enumerate(zip(a, b), 1):
        used_a, used_b = set(), set()
        # Words of the same text, nearest first.
        pairs = sorted((distance(ba, bb), i, j) for i, (wa, ba) in enumerate(pa)
                       for j, (wb, bb) in enumerate(pb) if wa == wb)
        for d, i, j in pairs:
            if i in used_a or j in used_b or d > tolerance:
                continue
            used_a.add(i)
            used_b.add(j)
            if d > worst:
                worst, where = d, 'page %d %r' % (n, pa[i][0])
        # A word joined on one side, split on the other.
        for one, other, used_one, used_other in ((pa, pb, used_a, used_b), (pb, pa, used_b, used_a)):
            for i, (w, box) in enumerate(one):
                if i in used_one:
                    continue
                found = runs(other, used_other, w, box, tolerance)
                if found:
                    d, members = min(found)
                    used_one.add(i)
                    used_other.update(members)
                    if d > worst:
                        worst, where = d, 'page %d %r' % (n, w)
        unmatched += ['page %d: only in the first: %r %s' % (n, pa[i][0], pa[i][1])
                      for i in range(len(pa)) if i not in used_a]
        unmatched += ['page %d: only in the second: %r %s' % (n, pb[j][0], pb[j][1])
                      for j in range(len(pb)) if j not in used_b]
    for line in unmatched:
        print(line)
    return (None if unmatched else worst), where


def main():
    args = [a for a in sys.argv[1:] if not a.startswith('--')]
    a, b = words(args[0]), words(args[1])
    tolerance = float(args[2]) if len(args) > 2 else 0.05
    if len(a) != len(b):
        print('pages differ: %d and %d' % (len(a), len(b)))
        return 1
    if '--any-order' in sys.argv:
        worst, where = any_order(a, b, tolerance)
    else:
        worst, where = ordered(a, b)
    if worst is None:
        return 1
    print('largest box difference %.4f bp (%s)' % (worst, where))
    return 1 if worst > tolerance else 0


if __name__ == '__main__':
    sys.exit(main())
