#!/usr/bin/env python3
"""A file opened while marqel cannot write its data folder, on a virtual
display, seen as a screen reader sees it (AT-SPI): the window shows an alert
that names the folder which cannot be written (never "Local file system
nil."), and no project window is made for the file. Two homes: one whose
projects' folder is blocked by a plain file, one whose whole data folder is.
The blocking files are what stops root too (permissions do not).

    marqel_unwritable_data.py <marqel>   (under tests/tools/with-display.sh)"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import cannot_run, Checks, Run, close_runs, display_home, report, top_names, wait_for, walk  # noqa: E402
from marqel_home import support_names  # noqa: E402

ARTICLE = "\\documentclass{article}\n\\begin{document}\nNowhere to keep it.\n\\end{document}\n"
SAYS = "Marqel cannot write its data folder"


def shown_texts(app):
    """The names and texts of every object of the application."""
    texts = []
    for node in walk(app):
        try:
            if node.name:
                texts.append(node.name)
            text = node.queryText()
            texts.append(text.getText(0, -1))
        except Exception:
            continue
    return texts


def one_home(program, check, blocked):
    """A run whose data folder has a plain file at `blocked` (a path below
    the data folder, "" for the data folder itself); answers its output."""
    home, env = display_home()
    data = os.path.join(home, "data", support_names()[0])
    in_the_way = os.path.join(data, blocked) if blocked else data
    if blocked:
        os.makedirs(data, exist_ok=True)
    elif os.path.isdir(data):
        # The defaults file written to mark the guide as shown goes too: a
        # home that cannot hold the folder holds none of it.
        for name in os.listdir(data):
            os.unlink(os.path.join(data, name))
        os.rmdir(data)
    with open(in_the_way, "w") as f:
        f.write("in the way\n")
    path = os.path.join(home, "paper", "paper.tex")
    os.makedirs(os.path.dirname(path))
    with open(path, "w") as f:
        f.write(ARTICLE)
    run = Run(program, env, [path])
    label = "blocked %s" % (blocked or "data folder")
    try:
        app = run.accessible()
        if not check(app is not None, "%s: AT-SPI does not see marqel" % label):
            return label, run.text()
        said = []

        def alert_shown():
            said[:] = [t for t in shown_texts(app) if SAYS in t]
            return bool(said)

        if check(wait_for(alert_shown, 30), "%s: no alert says \"%s\"; windows %s" % (label, SAYS, top_names(app))):
            # The alert names the projects' folder below the data folder.
            folder = os.path.join(data, "Projects")
            check(any(folder in t for t in said), "%s: the alert does not name %s: %s" % (label, folder, said))
            check(not any("nil" in t for t in said), "%s: the alert says nil: %s" % (label, said))
        check(not any(name == "Marqel Project Window" for name in top_names(app)),
              "%s: a project window was made: %s" % (label, top_names(app)))
        check(run.process.poll() is None, "%s: marqel ended" % label)
    finally:
        output = close_runs([run], home)[0]
    return label, output


def main():
    status = cannot_run()
    if status is not None:
        return status
    program = sys.argv[1]
    check = Checks()
    outputs = [one_home(program, check, "Projects"), one_home(program, check, "")]
    return report(check.failures, outputs, "an unwritable data folder is named in the window's alert")


if __name__ == "__main__":
    sys.exit(main())
