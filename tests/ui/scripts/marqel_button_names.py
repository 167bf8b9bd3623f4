#!/usr/bin/env python3
"""What a screen reader finds in a project window of marqel on a virtual
display (AT-SPI): every push button shown has a name of its own (none empty,
none shared with another), lines between controls are separators (no
frame inside the window), and no more than one object says it holds the
focus.

    marqel_button_names.py <marqel>   (under tests/tools/with-display.sh)"""

import collections
import os
import shutil
import sys

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import cannot_run, Run, display_home, project_window, wait_for  # noqa: E402

ARTICLE = "\\documentclass{article}\n\\begin{document}\n\\section{Names}\nEvery button.\n\\end{document}\n"


def walk_showing(node, depth=0):
    """The objects shown on screen under the node (a hidden one and what it
    holds are left out)."""
    if node is None or depth > 60:
        return
    try:
        state = node.getState()
        if depth > 0 and not state.contains(pyatspi.STATE_SHOWING):
            return
        yield node
        for i in range(node.childCount):
            yield from walk_showing(node.getChildAtIndex(i), depth + 1)
    except Exception:
        return


def walk_all(node, depth=0):
    """Every object under the node, shown or not."""
    if node is None or depth > 60:
        return
    try:
        yield node
        for i in range(node.childCount):
            yield from walk_all(node.getChildAtIndex(i), depth + 1)
    except Exception:
        return


def focused_objects(app):
    """The objects of the application that say they hold the focus, hidden
    ones included (a hidden list row once said so too)."""
    found = []
    for node in walk_all(app):
        try:
            if node.getState().contains(pyatspi.STATE_FOCUSED):
                found.append("%s %r" % (node.getRoleName(), node.name or ""))
        except Exception:
            continue
    return found


def main():
    status = cannot_run()
    if status is not None:
        return status
    program = sys.argv[1]
    failures = []

    def check(condition, message):
        if not condition:
            failures.append(message)
        return condition

    home, env = display_home()
    path = os.path.join(home, "names", "names.tex")
    os.makedirs(os.path.dirname(path))
    with open(path, "w") as f:
        f.write(ARTICLE)
    run = Run(program, env, [path])
    listing = []
    try:
        app = run.accessible()
        if not check(app is not None, "AT-SPI does not see marqel"):
            raise RuntimeError
        if not check(wait_for(lambda: project_window(app, path) is not None, 60), "no project window"):
            raise RuntimeError
        # The project has loaded: its sidebar lists the section.
        wait_for(lambda: "Names" in [n.name for n in walk_showing(project_window(app, path))], 30)
        window = project_window(app, path)
        names = collections.Counter()
        frames = []
        for node in walk_showing(window):
            try:
                role = node.getRoleName()
                name = node.name or ""
            except Exception:
                continue
            listing.append("%s %r" % (role, name))
            if role == "push button":
                names[name] += 1
            if role == "frame" and node is not window:
                frames.append(name)
        print("push buttons:", ", ".join(sorted("%s x%d" % (n, c) if c > 1 else n for n, c in names.items())))
        check(sum(names.values()) >= 10, "fewer than ten push buttons shown: %r" % dict(names))
        check(names[""] == 0, "%d push buttons have no name" % names[""])
        shared = [n for n, c in names.items() if n and c > 1]
        check(not shared, "push buttons share names: %r" % shared)
        for pane in ("Contents", "TODOs", "Vazovod", "File Browser", "Typeset Results", "Search"):
            check(names[pane] == 1, "the sidebar's %s button is not named so" % pane)
        check(names["Typeset"] == 1, "no one Typeset button")
        check(not frames, "frames inside the window (separators?): %r" % frames)
        # One object holds the focus at a time, in the whole application.
        everywhere = focused_objects(app)
        print("objects that say they hold the focus:", everywhere)
        check(len(everywhere) <= 1, "more than one object says it holds the focus: %r" % everywhere)
    except RuntimeError:
        pass
    finally:
        output = run.text()
        run.close()
        shutil.rmtree(home, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        print("--- what AT-SPI shows:\n" + "\n".join(listing[:400]))
        print("--- marqel's output:\n" + output[-3000:])
        return 1
    print("every push button has a name of its own")
    return 0


if __name__ == "__main__":
    sys.exit(main())
