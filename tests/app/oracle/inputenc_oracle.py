#!/usr/bin/env python3
"""The inputenc option of every TeX Live .tex file that loads inputenc, as
the editor's byte scan is meant to find it: at the first "]{inputenc}" whose
43-byte window (ending with it, at least 24 bytes long) holds a
"\\usepackage[" before the bracket, the bytes between the nearest such opening
and the bracket. Prints one line per file: the path, a tab and the option in
hexadecimal ("-" when the scan finds none)."""
import os
import re
import sys

CLOSING = re.compile(rb"\]\{inputenc\}")
OPENING = b"\\usepackage["


def option(data):
    for match in CLOSING.finditer(data):
        end = match.end()
        if end < 24:
            continue
        start = max(0, end - 43)
        window = data[start:end]
        bracket = match.start() - start
        at = window.rfind(OPENING, 0, bracket)
        if at >= 0:
            return window[at + len(OPENING):bracket]
    return None


def main():
    roots = sys.argv[1:] or ["/usr/share/texlive/texmf-dist", "/usr/share/texmf", "/usr/share/doc"]
    for root in roots:
        for folder, _, files in sorted(os.walk(root)):
            for name in sorted(files):
                if not name.endswith(".tex"):
                    continue
                path = os.path.join(folder, name)
                if not os.path.isfile(path):
                    continue
                data = open(path, "rb").read()
                if b"inputenc" not in data:
                    continue
                found = option(data)
                print(path + "\t" + (found.hex() if found else "-"))


if __name__ == "__main__":
    main()
