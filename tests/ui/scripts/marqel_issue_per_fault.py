#!/usr/bin/env python3
"""A document with four faults that needs more than one pass of the
built-in engine (a table of contents, a reference forward), typeset in
marqel on a virtual display with Ctrl+T as a user types it: the typeset bar
counts as many errors as pdflatex's log of its last run of the same
document holds ("!" lines, the oracle), one for each fault and not one for
each pass, and the issue table lists each fault once (the engine's own
issue, of no file, read as "Error, " and its message). The faults: an
undefined command, another twice on one line (they stay two), and a
picture that is no picture, which the engine meets on every pass.

    marqel_issue_per_fault.py <marqel> <screenshot folder>   (under tests/tools/with-display.sh)"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import (screenshot, cannot_run, Checks, display_home, named, project_window, report, Run,  # noqa: E402
                          text_of, text_view, wait_for, walk, pyatspi)

TEXT = ("\\documentclass{article}\n"
        "\\usepackage{graphicx}\n"
        "\\begin{document}\n"
        "\\tableofcontents\n"
        "\\section{One}\\label{one}\n"
        "See page~\\pageref{two}.\n"
        "\\undefinedone\n"
        "\\section{Two}\\label{two}\n"
        "\\undefinedtwo{} and \\undefinedtwo\n"
        "\\includegraphics{broken.png}\n"
        "\\end{document}\n")


def write_project(folder):
    with open(os.path.join(folder, "main.tex"), "w") as f:
        f.write(TEXT)
    # A picture that is no picture: the engine cannot read it.
    with open(os.path.join(folder, "broken.png"), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + b"not the rest of a PNG" * 8)


def pdflatex_errors():
    """The error lines ("!") of pdflatex's log after three runs; None without pdflatex."""
    if shutil.which("pdflatex") is None:
        return None
    folder = tempfile.mkdtemp(prefix="zk-faults-")
    try:
        write_project(folder)
        for _ in range(3):
            subprocess.run(["pdflatex", "-interaction=nonstopmode", "main.tex"], cwd=folder,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        with open(os.path.join(folder, "main.log"), errors="replace") as f:
            return [line for line in f.read().split("\n") if line.startswith("!")]
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def error_count(app):
    button = named(app, "Typeset Errors Count", "push button")
    try:
        return int(text_of(button)) if button is not None else 0
    except (ValueError, Exception):
        return 0


def issue_cells(app):
    table = named(app, "Typeset Issue Table", "tree")
    cells = []
    for node in walk(table) if table is not None else []:
        try:
            if node.getRoleName() == "table cell":
                cells.append(node.name or "")
        except Exception:
            continue
    return cells


def main():
    status = cannot_run("xdotool", "pdflatex")
    if status is not None:
        return status
    program, pictures = sys.argv[1], sys.argv[2]
    check = Checks()
    expected = pdflatex_errors()
    if not check(expected is not None and len(expected) == 4,
                 "pdflatex's log holds %r, not four errors" % expected):
        return report(check.failures, [], "")
    home, env = display_home()
    outputs = []
    folder = os.path.join(home, "faults")
    os.makedirs(folder)
    root = os.path.join(folder, "main.tex")
    write_project(folder)
    pdf = os.path.join(folder, "main.pdf")
    run = Run(program, env, [root])
    try:
        app = run.accessible(60)
        if not check(app is not None, "AT-SPI does not see marqel"):
            return report(check.failures, outputs, "")
        if not check(wait_for(lambda: project_window(app, root) is not None, 60), "no project window"):
            return report(check.failures, outputs, "")
        if not check(wait_for(lambda: text_view(app) is not None, 30), "no editor"):
            return report(check.failures, outputs, "")
        view = text_view(app)
        view.queryComponent().grabFocus()
        wait_for(lambda: view.getState().contains(pyatspi.STATE_FOCUSED), 10)
        # The live preview's own runs settle first.
        time.sleep(3)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+t"], check=True)
        if not check(wait_for(lambda: os.path.exists(pdf), 180), "Ctrl+T wrote no PDF beside the root"):
            return report(check.failures, outputs, "")
        # The bar follows the typeset's log.
        wait_for(lambda: error_count(app) == len(expected), 20)
        time.sleep(2)
        count = error_count(app)
        check(count == len(expected), "the typeset bar counts %d errors where pdflatex's log has %d: %r"
              % (count, len(expected), expected))
        button = named(app, "Typeset Errors Count", "push button")
        if check(button is not None, "the typeset bar has no error count"):
            action = button.queryAction()
            for i in range(action.nActions):
                if action.getName(i).lower() in ("press", "click", "activate"):
                    action.doAction(i)
                    break
            wait_for(lambda: any("Undefined control sequence" in cell for cell in issue_cells(app)), 20)
            time.sleep(1)
            cells = issue_cells(app)
            listed = [cell for cell in cells if cell.startswith("Error")]
            check(len(listed) == len(expected), "the issue table lists %d faults, not %d: %r"
                  % (len(listed), len(expected), cells))
            # The engine's own issue has neither file nor line: its row reads
            # as its type's word, then the message, the word said once.
            picture = [cell for cell in cells if "broken.png" in cell]
            check(len(picture) == 1 and picture[0].startswith("Error, MarqelTeX: the image \"broken.png\""),
                  "the picture's row reads %r" % picture)
            screenshot(pictures, "marqel-issue-per-fault")
            print("the bar counts %d errors; the table lists %r" % (count, listed))
    finally:
        outputs.append(("marqel", run.text()))
        run.close()
        shutil.rmtree(home, ignore_errors=True)
    return report(check.failures, outputs, "each fault of a typeset of several passes is listed once")


if __name__ == "__main__":
    sys.exit(main())
