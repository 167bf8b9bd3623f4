#!/usr/bin/env python3
"""Runs bench_ui_sidebar_panes against its peers in one go.

Outline: a thesis-sized project (tests/ui/sidebar/sidebar_panes_fixture.py
--thesis) opened in Marqel's window; the time from a typed \\section to the
rebuilt outline and counts, against python3 reading the project's files and
counting the same entries (sections, figures, tables, labels, citations).

Log: a pdflatex log of about 10 MB with 5,000 overfull boxes, listed in the
issue list and loaded into the Log tab (the program compares the latter
with QPlainTextEdit).

    python3 bench/ui/sidebar_panes.py <build folder>
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "..", "..", "tests", "ui", "sidebar", "sidebar_panes_fixture.py")


def python_counts(folder):
    start = time.perf_counter()
    text = ""
    for root, _, files in os.walk(folder):
        for name in files:
            if name.endswith(".tex"):
                with open(os.path.join(root, name), encoding="utf-8") as handle:
                    text += handle.read()
    counts = {
        "toc": len(re.findall(r"\\(?:chapter|section|subsection)\{", text)),
        "figures": len(re.findall(r"\\begin\{figure\}", text)),
        "tables": len(re.findall(r"\\begin\{table\}", text)),
        "labels": len(re.findall(r"\\label\{", text)),
        "citations": len(set(re.findall(r"\\cite\{([^}]*)\}", text))),
    }
    return (time.perf_counter() - start) * 1000, counts


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    program = os.path.join(build, "bench", "ui", "bench_ui_sidebar_panes")
    with tempfile.TemporaryDirectory() as scratch:
        env = dict(os.environ)
        for key in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"):
            env[key] = os.path.join(scratch, key.lower())
        thesis = os.path.join(scratch, "thesis")
        made = json.loads(subprocess.run([sys.executable, FIXTURE, "--thesis", thesis, "40"], check=True,
                                         capture_output=True, text=True).stdout)
        peer = sorted(python_counts(thesis)[0] for _ in range(5))[2]
        ours = subprocess.run([program, "outline", os.path.join(thesis, "main.tex")], env=env,
                              capture_output=True, text=True, timeout=600)
        print(ours.stdout, end="")
        print(ours.stderr, end="", file=sys.stderr)
        found = re.search(r"after an edit: ([0-9.]+) ms", ours.stdout)
        print("thesis: %d files, %s; python3 counts them in %.1f ms" % (made["files"], made["counts"], peer))
        if found:
            print("outline ratio (ours / python3): %.2f" % (float(found.group(1)) / peer))

        logdir = os.path.join(scratch, "log")
        os.makedirs(logdir)
        body = ["\\documentclass{article}", "\\begin{document}"]
        for i in range(5000):
            body.append("\\hbox to 10pt{Overfull box number %d of the benchmark}\\par" % i)
        filler = "x" * 70
        body.append("\\makeatletter\\count255=0 \\loop\\ifnum\\count255<135000 \\typeout{%s}"
                    "\\advance\\count255 by 1 \\repeat" % filler)
        body.append("\\end{document}")
        with open(os.path.join(logdir, "big.tex"), "w") as handle:
            handle.write("\n".join(body) + "\n")
        subprocess.run(["pdflatex", "-interaction=batchmode", "big.tex"], cwd=logdir, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=600, check=False)
        ours = subprocess.run([program, "log", os.path.join(logdir, "big.log")], env=env, capture_output=True,
                              text=True, timeout=600)
        print(ours.stdout, end="")
        print(ours.stderr, end="", file=sys.stderr)


if __name__ == "__main__":
    main()
