#!/usr/bin/env python3
"""Writes to standard output a LaTeX document of letter pages of numbered
words: line l of page p holds the words p<p>l<l>w1 to p<p>l<l>w6, so that
every word is unique. The page count is the first argument (200 if none)."""

import sys


def main():
    pages = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    lines = [r"\documentclass{article}", r"\usepackage[letterpaper,margin=1in]{geometry}",
             r"\pagestyle{plain}", r"\begin{document}"]
    for page in range(1, pages + 1):
        for line in range(1, 31):
            lines.append(" ".join("p%dl%dw%d" % (page, line, w) for w in range(1, 7)) + r"\\")
        lines.append(r"\newpage")
    lines.append(r"\end{document}")
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
