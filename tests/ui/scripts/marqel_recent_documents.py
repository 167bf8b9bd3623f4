#!/usr/bin/env python3
"""File > Recent Documents tells apart two files of one name by their
folders, in marqel on a virtual display through AT-SPI: after a/thesis.tex
and b/thesis.tex are opened (the second by a second launch), the submenu,
shown by its item's ShowMenu action, lists "thesis.tex — ~/a" and
"thesis.tex — ~/b", and a file of a name of its own just by that name.

    marqel_recent_documents.py <marqel>   (under tests/tools/with-display.sh)"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import (Checks, Run, cannot_run, close_runs, display_home, do_action, named, report,  # noqa: E402
                          top_names, wait_for, walk)

WINDOW = "Marqel Project Window"
TEXT = "\\documentclass{article}\n\\begin{document}\nWords.\n\\end{document}\n"


def recent_names(app):
    """The submenu's items, with the File menu and then the submenu shown
    by their items' ShowMenu actions (which fill it, as a click does)."""
    window = None
    for i in range(app.childCount):
        child = app.getChildAtIndex(i)
        if child is not None and child.name == WINDOW:
            window = child
    file_menu = named(window, "File", "menu item") if window is not None else None
    if file_menu is None:
        return None
    do_action(file_menu, "showmenu")
    time.sleep(0.5)
    item = named(file_menu, "Recent Documents", "menu item")
    if item is None:
        return None
    do_action(item, "showmenu")
    time.sleep(1)
    names = []
    item.clearCache()
    for node in walk(item):
        try:
            node.clearCache()
            if node is not item and node.getRoleName() == "menu item":
                names.append(node.name)
        except Exception:
            continue
    subprocess.run(["xdotool", "key", "Escape", "Escape"], timeout=30)
    return names


def main():
    status = cannot_run("xdotool")
    if status is not None:
        return status
    program = sys.argv[1]
    check = Checks()
    home, env = display_home()
    paths = []
    for folder, name in (("a", "thesis.tex"), ("b", "thesis.tex"), ("c", "notes.tex")):
        os.makedirs(os.path.join(home, folder))
        paths.append(os.path.join(home, folder, name))
        with open(paths[-1], "w") as f:
            f.write(TEXT)
    run = Run(program, env, [paths[0]])
    try:
        app = run.accessible()
        if not check(app is not None and wait_for(lambda: WINDOW in top_names(app), 60), "no project window"):
            raise RuntimeError
        for path in paths[1:]:
            subprocess.run([program, path], env=env, timeout=60, capture_output=True)
        check(wait_for(lambda: top_names(app).count(WINDOW) == 3, 60), "three windows did not open: %r"
              % top_names(app))
        names = None
        wait_for(lambda: len(recent_names(app) or []) >= 3, 20)
        names = recent_names(app) or []
        for wanted in ("thesis.tex \u2014 ~/a", "thesis.tex \u2014 ~/b", "notes.tex"):
            check(wanted in names, "Recent Documents has no %r: %r" % (wanted, names))
    except RuntimeError:
        pass
    outputs = close_runs([run], home)
    return report(check.failures, outputs, "the recent files of one name are told apart by their folders")


if __name__ == "__main__":
    sys.exit(main())
