#!/usr/bin/env python3
"""A document that writes about 190 MB through \\write and reads it back in
the same run, through zktex beside pdflatex (the oracle): the written files
are byte for byte the same, both runs read back the same number of lines,
and zktex's peak memory (the kernel's high-water mark, wait4) is at most
twice pdflatex's. The engine's writable layer held every written file in
memory: zktex peaked above 250 MB.

    write-streaming.py ZKTEX FORMATS-FOLDER"""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

DOCUMENT = r"""\documentclass{article}
\newwrite\out
\newread\in
\newcount\n
\newcount\m
\def\chunk{abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ}
\edef\row{\chunk\chunk\chunk}
\immediate\openout\out=big.txt
\loop
\immediate\write\out{\the\n\space\row}
\advance\n by 1
\ifnum\n<1000000 \repeat
\immediate\closeout\out
\openin\in=big.txt
\def\readall{\ifeof\in\else\read\in to\x\advance\m by 1 \expandafter\readall\fi}
\readall
\closein\in
\begin{document}
Lines written \the\n, lines read back \the\m.
\end{document}
"""


def missing(reason):
    print(reason)
    return 1 if os.environ.get("CI") == "true" or os.environ.get("ZK_REQUIRE_ORACLES") == "1" else 77


def peak_kb(args, cwd):
    """Runs the command to its end; its status and peak resident set in KB."""
    process = subprocess.Popen(args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    return os.waitstatus_to_exitcode(status), usage.ru_maxrss


def digest(path):
    if not os.path.exists(path):
        return None
    sha = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            sha.update(block)
    return sha.hexdigest(), os.path.getsize(path)


def pdf_text(pdftotext, pdf):
    run = subprocess.run([pdftotext, "-q", pdf, "-"], capture_output=True, timeout=60)
    return " ".join(run.stdout.decode(errors="replace").split())


def main():
    zktex, formats = sys.argv[1:3]
    pdflatex = shutil.which("pdflatex")
    pdftotext = shutil.which("pdftotext")
    if not pdflatex or not pdftotext:
        return missing("pdflatex or pdftotext is not installed")
    if not os.path.exists(os.path.join(formats, "latex.dgst")):
        return missing("no LaTeX format in %s" % formats)
    work = tempfile.mkdtemp(prefix="zk-write-streaming-")
    failures = []
    try:
        theirs, mine = os.path.join(work, "pdflatex"), os.path.join(work, "zktex")
        for folder in (theirs, mine):
            os.makedirs(folder)
            with open(os.path.join(folder, "main.tex"), "w") as f:
                f.write(DOCUMENT)
        tex_status, tex_peak = peak_kb([pdflatex, "-interaction=nonstopmode", "main.tex"], theirs)
        zk_status, zk_peak = peak_kb([zktex, "--fmt", os.path.join(formats, "latex.dgst"), "--pdf", "main.pdf",
                                      "main.tex"], mine)
        print("\\write of 190 MB: pdflatex %d MB (status %d), zktex %d MB (status %d)"
              % (tex_peak // 1024, tex_status, zk_peak // 1024, zk_status))
        if tex_status != 0 or zk_status != 0:
            failures.append("status: pdflatex %d, zktex %d" % (tex_status, zk_status))
        written = digest(os.path.join(theirs, "big.txt")), digest(os.path.join(mine, "big.txt"))
        if written[0] is None or written[0][1] < 150 << 20:
            failures.append("pdflatex did not write the file: %r" % (written[0],))
        elif written[0] != written[1]:
            failures.append("the written files differ: pdflatex %r, zktex %r" % written)
        read = [pdf_text(pdftotext, os.path.join(folder, "main.pdf")) for folder in (theirs, mine)]
        if "lines read back 1000001" not in read[0] or read[0] != read[1]:
            failures.append("what was read back: pdflatex %r, zktex %r" % tuple(read))
        if zk_peak > 2 * tex_peak:
            failures.append("zktex peaked at %d KB, over twice pdflatex's %d KB" % (zk_peak, tex_peak))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
