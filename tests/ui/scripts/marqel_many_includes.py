#!/usr/bin/env python3
"""Projects of many included one-line files, offscreen.

Each document is resolved to its real path once, not at every lookup:
strace counts the links resolved (readlink) while `marqel --typeset` opens
and typesets a project of 300 included files, at most 50 for each file.
Looking every document up against all the others resolved each of them
again, about 2,400 times a file at 400 files, so a project of 10,000 never
reached its typeset.

A project of COUNT (1,000 unless given) included files opens (every
included file becomes a document of the project), typesets through the
window with the built-in engine, says where the PDF is and exits 0;
pdftotext finds the words of the first and the last included file in the
PDF (its oracle). Without the engine's format and pack in the build (BUILD)
the test is skipped, and fails in CI.

    marqel_many_includes.py <marqel> <build> [COUNT]"""

import os
import re
import shutil
import subprocess
import sys

from marqel_home import missing, throwaway_home



def write_project(folder, count):
    """main.tex inputs parts/p00000.tex ... each holding one line with its
    own word."""
    parts = os.path.join(folder, "parts")
    os.makedirs(parts)
    lines = ["\\documentclass{article}", "\\begin{document}"]
    for i in range(count):
        name = "p%05d" % i
        with open(os.path.join(parts, name + ".tex"), "w") as f:
            f.write("Part%s.\n" % name)
        lines.append("\\input{parts/%s}" % name)
    lines.append("\\end{document}")
    root = os.path.join(folder, "main.tex")
    with open(root, "w") as f:
        f.write("\n".join(lines) + "\n")
    return root


def resolutions(program, env, root, strace):
    """How many readlink calls a --typeset run of the project makes, with its
    status."""
    counts = os.path.join(os.path.dirname(root), "strace.txt")
    run = subprocess.run([strace, "-f", "-c", "-o", counts, "-e", "trace=readlink,readlinkat", program,
                          "--typeset", root], env=env, capture_output=True, timeout=900)
    calls = 0
    with open(counts) as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 5 and fields[-1] in ("readlink", "readlinkat"):
                calls += int(fields[3])
    return run.returncode, calls


def main():
    program, build = sys.argv[1:3]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    if not os.path.exists(os.path.join(build, "formats", "latex.dgst")):
        return missing("skipped: the engine's LaTeX format is not built (zktex_formats)")
    if not os.path.exists(os.path.join(build, "share", "marqel", "packinindex.db")):
        return missing("skipped: the pack of TeX inputs is not built (zktex_pack)")
    pdftotext = shutil.which("pdftotext", path="/usr/bin:" + os.environ.get("PATH", ""))
    if not pdftotext:
        return missing("skipped: pdftotext (poppler-utils) is missing")
    strace = shutil.which("strace", path="/usr/bin:" + os.environ.get("PATH", ""))
    if not strace:
        return missing("skipped: strace is missing")
    home, env = throwaway_home("zk-marqel-many-")
    try:
        files = 300
        status, calls = resolutions(program, env, write_project(os.path.join(home, "counted"), files), strace)
        print("%d included files: %d links resolved (%.1f a file)" % (files, calls, calls / files))
        if status != 0 or calls > 50 * files:
            print("marqel --typeset ended with %d after resolving %d links for %d files" % (status, calls, files))
            return 1
        root = write_project(os.path.join(home, "many"), count)
        try:
            run = subprocess.run([program, "--typeset", root], env=env, capture_output=True, timeout=900)
        except subprocess.TimeoutExpired as expired:
            tail = (expired.stdout or b"")[-3000:].decode(errors="replace")
            print("marqel --typeset of %d included files did not end:\n%s" % (count, tail))
            return 1
        output = run.stdout.decode(errors="replace") + run.stderr.decode(errors="replace")
        expected = os.path.join(home, "many", "main.pdf")
        told = re.findall(r"^The PDF is at (.+)$", output, re.M)
        if run.returncode != 0 or told != [expected]:
            print("marqel --typeset ended with %d, told %r:\n%s" % (run.returncode, told, output[-3000:]))
            return 1
        text = subprocess.run([pdftotext, "-q", expected, "-"], capture_output=True, timeout=120)
        words = set(w.strip(".") for w in text.stdout.decode(errors="replace").split())
        wanted = ["Partp%05d" % 0, "Partp%05d" % (count - 1)]
        lacking = [w for w in wanted if w not in words]
        if lacking:
            print("the PDF lacks %r" % lacking)
            return 1
        print("%d included files opened and typeset: the PDF holds the first and the last" % count)
        return 0
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
