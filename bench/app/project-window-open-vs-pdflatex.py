#!/usr/bin/env python3
"""The window's open of a project of many included one-line files, to its
first typeset, beside pdflatex typesetting the same project, in the same
run: a root file that \\inputs COUNT files (1,000 and 10,000 by default),
each of one line with a word of its own.

  marqel   `marqel --typeset ROOT` offscreen: from the moment the project's
           window is made (its log line) to the line that says where the
           PDF is (the first typeset's end), read as the lines come;
  pdflatex one `pdflatex -interaction=batchmode` run of the same root.

Prints each side's best time of ROUNDS rounds (1 by default) and the ratio,
whose target is 2; a side that produces nothing (no PDF), or a window that
does not get there within LIMIT seconds (600), fails the run. With
ZK_BENCH_SMOKE=1: one project of 50 files, each side checked to write its
PDF, no figures.

    project-window-open-vs-pdflatex.py <marqel> [COUNT...] [--rounds N] [--limit S]"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

TARGET = 2.0
WINDOW = "initWithWorkspaceController:] window made for"
PDF = "The PDF is at "


# The project and the throwaway home are the many-includes test's.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "ui", "scripts"))
from marqel_home import throwaway_home  # noqa: E402
from marqel_many_includes import write_project  # noqa: E402


def window_time(marqel, root, limit):
    """Seconds from the window's making to the first typeset's PDF, or None."""
    home, env = throwaway_home(prefix="zk-open-window-")
    try:
        process = subprocess.Popen([marqel, "--typeset", root], env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        timer = threading.Timer(limit, process.kill)
        timer.start()
        made = done = None
        for raw in process.stdout:
            line = raw.decode(errors="replace")
            if made is None and WINDOW in line:
                made = time.monotonic()
            if line.startswith(PDF):
                done = time.monotonic()
        process.wait()
        timer.cancel()
        if process.returncode != 0 or made is None or done is None:
            return None
        return done - made
    finally:
        shutil.rmtree(home, ignore_errors=True)


def pdflatex_time(pdflatex, root):
    folder = os.path.dirname(root)
    started = time.monotonic()
    subprocess.run([pdflatex, "-interaction=batchmode", "main.tex"], cwd=folder, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=600)
    took = time.monotonic() - started
    pdf = os.path.join(folder, "main.pdf")
    ok = os.path.exists(pdf) and os.path.getsize(pdf) > 0
    if ok:
        os.remove(pdf)
    return took if ok else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("marqel")
    parser.add_argument("counts", nargs="*", type=int, default=[1000, 10000])
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--limit", type=float, default=600)
    options = parser.parse_args()
    smoke = os.environ.get("ZK_BENCH_SMOKE") == "1"
    counts = [50] if smoke else options.counts
    pdflatex = shutil.which("pdflatex", path="/usr/bin:" + os.environ.get("PATH", ""))
    if not pdflatex:
        print("pdflatex is missing")
        return 1
    work = tempfile.mkdtemp(prefix="zk-open-window-bench-")
    failed = False
    try:
        for count in counts:
            root = write_project(os.path.join(work, "p%d" % count), count)
            tex = window = None
            for _ in range(1 if smoke else options.rounds):
                t = pdflatex_time(pdflatex, root)
                w = window_time(options.marqel, root, options.limit)
                tex = t if tex is None or (t is not None and t < tex) else tex
                window = w if window is None or (w is not None and w < window) else window
            if tex is None:
                print("%d files: pdflatex produced nothing" % count)
                failed = True
                continue
            if window is None:
                print("%d files: the window did not reach its first typeset's PDF within %.0f s (pdflatex %.2f s)"
                      % (count, options.limit, tex))
                failed = True
                continue
            if smoke:
                print("smoke: %d files: pdflatex and the window each wrote the PDF" % count)
                continue
            ratio = window / tex
            print("%d files: pdflatex %.2f s, window open to first typeset %.2f s, ratio %.2f (target %.1f)"
                  % (count, tex, window, ratio, TARGET))
            failed = failed or ratio > TARGET
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
