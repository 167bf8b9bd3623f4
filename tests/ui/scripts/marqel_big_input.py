#!/usr/bin/env python3
"""An \\input of a 4 GB file (sparse: it takes no disk) costs what a peer
needs, not the file's size: `marqel --typeset` of a project that inputs it
peaks at most 300 MB above the same project without it, and zktex on it
peaks at most twice what pdflatex does (pdflatex is the oracle; both stop
at the file's endless first line). The peaks are the kernel's high-water
marks of each child (wait4). Each run has a data limit of 16 GB, which a
run that reads the file whole (13 GB once) would still show as its peak.

    marqel_big_input.py <marqel> <zktex> <build>"""

import os
import resource
import shutil
import sys
import tempfile

from marqel_home import missing, peak_kb, typeset_peak_kb

LIMIT = 300 * 1024  # KB
BIG = 4 << 30



def limited():
    resource.setrlimit(resource.RLIMIT_DATA, (16 << 30, 16 << 30))


def project(folder, with_big):
    os.makedirs(folder)
    body = "Big.\n\\input{big}\n" if with_big else "Big.\n"
    with open(os.path.join(folder, "main.tex"), "w") as f:
        f.write("\\documentclass{article}\n\\begin{document}\n" + body + "\\end{document}\n")
    if with_big:
        with open(os.path.join(folder, "big.tex"), "wb") as f:
            f.truncate(BIG)
    return os.path.join(folder, "main.tex")


def main():
    program, zktex, build = sys.argv[1:4]
    if not os.path.exists(os.path.join(build, "formats", "latex.dgst")):
        return missing("skipped: the engine's LaTeX format is not built (zktex_formats)")
    pdflatex = shutil.which("pdflatex", path="/usr/bin:" + os.environ.get("PATH", ""))
    if not pdflatex:
        return missing("skipped: pdflatex is missing")
    work = tempfile.mkdtemp(prefix="zk-big-input-")
    failures = []
    try:
        plain = project(os.path.join(work, "plain"), False)
        big = project(os.path.join(work, "big"), True)
        folder = os.path.dirname(big)
        _, tex_peak = peak_kb([pdflatex, "-interaction=nonstopmode", "main.tex"], cwd=folder, preexec_fn=limited)
        _, zk_peak = peak_kb([zktex, "--format", "latex", "--pdf", "zk.pdf", "main.tex"], cwd=folder, preexec_fn=limited)
        print("\\input of 4 GB: pdflatex %d MB, zktex %d MB" % (tex_peak // 1024, zk_peak // 1024))
        if not tex_peak or not zk_peak:
            failures.append("a peak is missing")
        elif zk_peak > 2 * tex_peak:
            failures.append("zktex peaked at %d KB, over twice pdflatex's %d KB" % (zk_peak, tex_peak))
        status_plain, app_plain = typeset_peak_kb(program, plain, preexec_fn=limited)
        status_big, app_big = typeset_peak_kb(program, big, preexec_fn=limited)
        print("marqel --typeset: %d MB without the input, %d MB with it (statuses %d, %d)"
              % (app_plain // 1024, app_big // 1024, status_plain, status_big))
        if status_plain != 0:
            failures.append("the project without the input did not typeset (status %d)" % status_plain)
        if status_big < 0:
            failures.append("marqel ended on signal %d with the input" % -status_big)
        if app_big > app_plain + LIMIT:
            failures.append("marqel peaked at %d KB with the input, %d KB without" % (app_big, app_plain))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
