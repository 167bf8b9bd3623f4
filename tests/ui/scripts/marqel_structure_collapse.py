#!/usr/bin/env python3
"""The Structure pane keeps the user's collapse across a full reload, in
marqel on a virtual display, read through AT-SPI: a document with a figure
shows its Figures section closed (the pane never opens it itself); opened
and closed again by a real pointer's clicks on its disclosure arrow
(xdotool), it stays closed when the file,
changed on disk by python, gains a table (a new section, which reloads the
whole table).

    marqel_structure_collapse.py <marqel>   (under tests/tools/with-display.sh)"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import (Checks, Run, cannot_run, close_runs, display_home, named, pyatspi, report,  # noqa: E402
                          top_names, wait_for, walk)
from window_manager import click_at  # noqa: E402

WINDOW = "Marqel Project Window"
FIGURE = ("\\begin{figure}\n\\centering\nA picture.\n\\caption{The first figure}\n\\label{fig:one}\n"
          "\\end{figure}\n")
TABLE = "\\begin{table}\n\\centering\nA table.\n\\caption{The first table}\n\\end{table}\n"


def document(body):
    return "\\documentclass{article}\n\\begin{document}\n\\section{Intro}\nWords.\n" + body + "\\end{document}\n"


def section_row(table, title):
    """The table's row cell of a section ("Figures (1)"), or None."""
    for node in walk(table):
        try:
            if node.getRoleName() == "table cell" and (node.name or "").startswith(title):
                return node
        except Exception:
            continue
    return None


def click_arrow(cell):
    """A click on the row's disclosure arrow, left of its cell."""
    extents = cell.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    click_at(extents.x - 8, extents.y + extents.height // 2)


def expanded(cell):
    try:
        cell.clearCache()
        return cell.getState().contains(pyatspi.STATE_EXPANDED)
    except Exception:
        return None


def main():
    status = cannot_run("xdotool")
    if status is not None:
        return status
    program = sys.argv[1]
    check = Checks()
    home, env = display_home()
    project = os.path.join(home, "figures")
    os.makedirs(project)
    path = os.path.join(project, "main.tex")
    with open(path, "w") as f:
        f.write(document(FIGURE))
    run = Run(program, env, [path])
    try:
        app = run.accessible()
        if not check(app is not None and wait_for(lambda: WINDOW in top_names(app), 60), "no project window"):
            raise RuntimeError
        if not check(wait_for(lambda: named(app, "Document Structure Table", "tree") is not None, 30),
                     "no Document Structure Table"):
            raise RuntimeError
        table = named(app, "Document Structure Table", "tree")
        if not check(wait_for(lambda: section_row(table, "Figures") is not None, 30), "no Figures section"):
            raise RuntimeError
        time.sleep(1)
        figures = section_row(table, "Figures")
        check(expanded(figures) is False, "the pane opened the Figures section itself")
        click_arrow(figures)
        check(wait_for(lambda: expanded(section_row(table, "Figures")), 5), "a click did not open Figures")
        click_arrow(section_row(table, "Figures"))
        check(wait_for(lambda: expanded(section_row(table, "Figures")) is False, 5), "a click did not close Figures")
        # A table appears: a new section, and the whole table reloads.
        time.sleep(1)
        with open(path, "w") as f:
            f.write(document(FIGURE + TABLE))
        if check(wait_for(lambda: section_row(table, "Tables") is not None, 30),
                 "the file's new table did not reach the pane"):
            time.sleep(1.5)
            check(expanded(section_row(table, "Figures")) is False, "the reload opened the Figures section the user "
                  "closed")
    except RuntimeError:
        pass
    outputs = close_runs([run], home)
    return report(check.failures, outputs, "the Figures section stays as the user left it")


if __name__ == "__main__":
    sys.exit(main())
