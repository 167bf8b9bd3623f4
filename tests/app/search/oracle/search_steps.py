#!/usr/bin/env python3
"""A second opinion on the project search's step loop.

    search_steps.py regex|literal PATTERN case|nocase FILE...

Each FILE holds one document's UTF-8 bytes. Every step searches from the
search start to the end of the document; a hit ends the step there, an
empty hit (or none) moves the start on by one code point; a document's
search ends at the first step without a hit. Regular expressions run with
Python's re module over the bytes sliced at the search start (ASCII-only
case folding), and a match or group boundary inside a character counts as
no hit. Literal hits compare code point by code point after folding: lower
case (unless case counts), the first code point of the canonical
decomposition, then compatibility composition.

Prints "document location length" per hit, in code points.
"""

import re
import sys
import unicodedata


def regex_hits(pattern, case_sensitive, data):
    flags = 0 if case_sensitive else re.IGNORECASE
    rx = re.compile(pattern.encode("utf-8"), flags)
    view = memoryview(data)
    text_length = len(data.decode("utf-8"))
    start_b, start = 0, 0
    hits = []

    def inside(offset):
        return offset < len(data) and (data[offset] & 0xC0) == 0x80

    # A pattern that cannot look before where it starts (no anchor, no word
    # boundary, no look-behind) finds the same from a position as in a copy
    # sliced there; the position saves the copy.
    slices = any(t in pattern for t in ("^", "\\b", "\\B", "(?<", "\\A", "\\G"))
    while start <= text_length:
        if slices:
            m = rx.search(view[start_b:])
        else:
            m = rx.search(data, start_b)
        if not m:
            break
        base = 0 if slices else start_b
        spans = [(a - base, b - base) for a, b in
                 [m.span(0)] + [m.span(k) for k in range(1, rx.groups + 1) if m.span(k) != (-1, -1)]]
        if any(inside(start_b + a) or inside(start_b + b) for a, b in spans):
            break
        a, b = spans[0]
        location = start + len(data[start_b:start_b + a].decode("utf-8"))
        length = len(data[start_b + a:start_b + b].decode("utf-8"))
        hits.append((location, length))
        if location + length > start:
            start, start_b = location + length, start_b + b
        else:
            start += 1
            if start_b < len(data):
                start_b += 1
                while start_b < len(data) and (data[start_b] & 0xC0) == 0x80:
                    start_b += 1
    return hits


def fold(c, case_sensitive):
    if not case_sensitive:
        c = c.lower()
    return unicodedata.normalize("NFKC", unicodedata.normalize("NFD", c)[0])


def literal_hits(needle, case_sensitive, data):
    text = data.decode("utf-8")
    folded = [fold(c, case_sensitive) for c in text]
    wanted = [fold(c, case_sensitive) for c in needle]
    m = len(wanted)
    hits = []
    start = 0
    while start <= len(text):
        found = -1
        for i in range(start, len(text) - m + 1):
            if folded[i:i + m] == wanted:
                found = i
                break
        if found < 0:
            break
        hits.append((found, m))
        start = found + m
    return hits


def main():
    kind, pattern, case = sys.argv[1], sys.argv[2], sys.argv[3] == "case"
    for index, path in enumerate(sys.argv[4:]):
        with open(path, "rb") as f:
            data = f.read()
        hits = regex_hits(pattern, case, data) if kind == "regex" else literal_hits(pattern, case, data)
        for location, length in hits:
            print(index, location, length)


if __name__ == "__main__":
    main()
