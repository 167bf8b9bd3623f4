#!/usr/bin/env python3
"""A document that writes 1 GB through \\immediate\\write costs what a peer
needs, not the file's size: zktex on it peaks at most twice what pdflatex
does (pdflatex is the oracle: both write the same file, byte for byte), and
`marqel --typeset` of the project peaks at most 300 MB above the same
project writing nothing. The peaks are the kernel's high-water marks of
each child (wait4). The engine's writable layer, and the application's
copies of it, held every written file in memory: 1.08 GB for 1 GB.

    marqel_big_write.py <marqel> <zktex> <build>"""

import hashlib
import os
import shutil
import sys
import tempfile

from marqel_home import missing, peak_kb, typeset_peak_kb

LIMIT = 300 * 1024  # KB
# About 195 bytes a line: 5,200,000 lines are a little over 1 GB.
LINES = 5200000

DOCUMENT = r"""\documentclass{article}
\newwrite\out
\newcount\n
\def\chunk{abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ}
\edef\row{\chunk\chunk\chunk}
\immediate\openout\out=big.txt
\loop\ifnum\n<%d
\immediate\write\out{\the\n\space\row}
\advance\n by 1
\repeat
\immediate\closeout\out
\begin{document}
Lines written: \the\n.
\end{document}
"""



def digest(path):
    if not os.path.exists(path):
        return None
    sha = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            sha.update(block)
    return sha.hexdigest(), os.path.getsize(path)


def project(folder, lines):
    os.makedirs(folder)
    with open(os.path.join(folder, "main.tex"), "w") as f:
        f.write(DOCUMENT % lines)
    return os.path.join(folder, "main.tex")


def main():
    program, zktex, build = sys.argv[1:4]
    if not os.path.exists(os.path.join(build, "formats", "latex.dgst")):
        return missing("skipped: the engine's LaTeX format is not built (zktex_formats)")
    pdflatex = shutil.which("pdflatex", path="/usr/bin:" + os.environ.get("PATH", ""))
    if not pdflatex:
        return missing("skipped: pdflatex is missing")
    work = tempfile.mkdtemp(prefix="zk-big-write-")
    failures = []
    try:
        theirs, mine = os.path.join(work, "pdflatex"), os.path.join(work, "zktex")
        project(theirs, LINES)
        project(mine, LINES)
        tex_status, tex_peak = peak_kb([pdflatex, "-interaction=nonstopmode", "main.tex"], cwd=theirs, timeout=900)
        written = digest(os.path.join(theirs, "big.txt"))
        shutil.rmtree(theirs, ignore_errors=True)
        zk_status, zk_peak = peak_kb([zktex, "--format", "latex", "--pdf", "main.pdf", "main.tex"], cwd=mine, timeout=900)
        print("\\write of 1 GB: pdflatex %d MB (status %d), zktex %d MB (status %d)"
              % (tex_peak // 1024, tex_status, zk_peak // 1024, zk_status))
        if written is None or written[1] < 10**9:
            failures.append("pdflatex did not write the file: %r" % (written,))
        elif digest(os.path.join(mine, "big.txt")) != written:
            failures.append("zktex's file is not pdflatex's %r" % (written,))
        shutil.rmtree(mine, ignore_errors=True)
        if tex_status != 0 or zk_status != 0:
            failures.append("status: pdflatex %d, zktex %d" % (tex_status, zk_status))
        elif zk_peak > 2 * tex_peak:
            failures.append("zktex peaked at %d KB, over twice pdflatex's %d KB" % (zk_peak, tex_peak))
        status_plain, app_plain = typeset_peak_kb(program, project(os.path.join(work, "plain"), 0), timeout=900)
        status_big, app_big = typeset_peak_kb(program, project(os.path.join(work, "big"), LINES), timeout=900)
        print("marqel --typeset: %d MB writing nothing, %d MB writing 1 GB (statuses %d, %d)"
              % (app_plain // 1024, app_big // 1024, status_plain, status_big))
        if status_plain != 0 or status_big != 0:
            failures.append("marqel --typeset ended with status %d writing nothing, %d writing 1 GB"
                            % (status_plain, status_big))
        if app_big > app_plain + LIMIT:
            failures.append("marqel peaked at %d KB writing 1 GB, %d KB writing nothing" % (app_big, app_plain))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
