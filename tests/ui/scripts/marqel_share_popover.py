#!/usr/bin/env python3
"""The share popover of a project window, as a screen reader reaches it, in
marqel on a virtual display: the tool bar's Share button pressed through
AT-SPI opens a window that stands in the application's own window tree,
named "Share", whose list "Export files" reads the seven entries of a live
project in order with
the first selected. Escape closes it (it leaves the tree); opened again,
Down four times and Return choose "Export project as Zip...", whose save
panel takes a path typed by keys, and python3's zipfile reads the project's
files from the zip written there.

    marqel_share_popover.py <marqel>   (under tests/tools/with-display.sh)"""

import os
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import (cannot_run, Checks, Run, child_names, close_runs, display_home, do_action, named,  # noqa: E402
                          report, selected_names, top_names, wait_for, walk)

from window_manager import keys  # noqa: E402
WINDOW = "Marqel Project Window"
ENTRIES = ["Show PDF in File Manager...", "Export PDF...", "Email PDF...", "Email project as Zip...",
           "Export project as Zip...", "Export project as folder...",
           # A project typesets live by the default settings: the zip with
           # the intermediate files is offered too.
           "Export .zip including intermediate files..."]
ROOT = "\\documentclass{article}\n\\begin{document}\nShared \\input{part}.\n\\end{document}\n"


def popover_of(app):
    """The popover as a top-level window of the application, or None."""
    for i in range(app.childCount):
        child = app.getChildAtIndex(i)
        if child is not None and child.name == "Share":
            return child
    return None


def share_button(app):
    window = None
    for i in range(app.childCount):
        child = app.getChildAtIndex(i)
        if child is not None and child.name == WINDOW:
            window = child
    if window is None:
        return None
    for node in walk(window):
        try:
            # The share button is an on/off button (on while its popover
            # shows), which Qt reads as a check box.
            if node.name == "Share" and ("button" in node.getRoleName() or node.getRoleName() == "check box"):
                return node
        except Exception:
            continue
    return None


def press_button(button):
    """Its press action; an on/off button (which offers only a toggle of
    its state) is pressed as a keyboard user does: focused, then Space."""
    if do_action(button, "press") is not False:
        return True
    try:
        if not button.queryComponent().grabFocus():
            return False
    except Exception:
        return False
    time.sleep(0.3)
    keys("space")
    return True


def main():
    status = cannot_run("xdotool")
    if status is not None:
        return status
    program = sys.argv[1]
    check = Checks()

    home, env = display_home()
    project = os.path.join(home, "shared")
    os.makedirs(project)
    with open(os.path.join(project, "main.tex"), "w") as f:
        f.write(ROOT)
    with open(os.path.join(project, "part.tex"), "w") as f:
        f.write("words of a part\n")
    zip_path = os.path.join(home, "out", "shared.zip")
    os.makedirs(os.path.dirname(zip_path))
    run = Run(program, env, [os.path.join(project, "main.tex")])
    output = ""
    try:
        app = run.accessible()
        if not check(app is not None, "AT-SPI does not see marqel"):
            raise RuntimeError
        if not check(wait_for(lambda: WINDOW in top_names(app), 60), "no project window"):
            raise RuntimeError
        button = None
        wait_for(lambda: share_button(app) is not None, 20)
        button = share_button(app)
        if not check(button is not None, "no Share button in the window's tool bar"):
            raise RuntimeError

        # Pressed: a window of the application's tree, read as a list.
        check(press_button(button), "the Share button could not be pressed")
        if not check(wait_for(lambda: popover_of(app) is not None, 10),
                     "the popover is not in the application's window tree: %r" % top_names(app)):
            raise RuntimeError
        popover = popover_of(app)
        entries = named(popover, "Export files", "list")
        if check(entries is not None, "the popover has no list named 'Export files': %r"
                 % [(n.name, n.getRoleName()) for n in walk(popover)]):
            check(child_names(entries) == ENTRIES, "entries read %r" % child_names(entries))
            check(wait_for(lambda: selected_names(entries) == [ENTRIES[0]], 5),
                  "first entry not selected: %r" % selected_names(entries))
        check(wait_for(lambda: popover.getState().contains(__import__("pyatspi").STATE_ACTIVE), 5),
              "the popover did not take the keyboard")

        # Escape: gone from the tree.
        keys("Escape")
        check(wait_for(lambda: popover_of(app) is None, 10), "Escape left the popover open")

        # Again, by keys: the fifth entry, its save panel, a typed path.
        check(press_button(button), "the Share button could not be pressed again")
        if not check(wait_for(lambda: popover_of(app) is not None, 10), "the popover did not open again"):
            raise RuntimeError
        time.sleep(0.3)
        keys("Down", "Down", "Down", "Down")
        popover = popover_of(app)
        entries = named(popover, "Export files", "list") if popover is not None else None
        check(entries is not None and wait_for(lambda: selected_names(entries) == [ENTRIES[4]], 5),
              "Down did not move to the fifth entry")
        keys("Return")
        panel_open = wait_for(lambda: "Export Project as Zip" in top_names(app), 15)
        check(popover_of(app) is None, "the popover stayed after Return")
        if check(panel_open, "no save panel after Return: %r" % top_names(app)):
            time.sleep(0.5)
            keys("ctrl+a")
            subprocess.run(["xdotool", "type", "--delay", "20", zip_path], check=True)
            time.sleep(0.3)
            keys("Return")
            if check(wait_for(lambda: zipfile.is_zipfile(zip_path), 30), "no zip written at " + zip_path):
                names = sorted(os.path.basename(n) for n in zipfile.ZipFile(zip_path).namelist()
                               if not n.endswith("/"))
                check("main.tex" in names and "part.tex" in names, "the zip holds %r" % names)
        check(run.stop() == 0, "marqel did not end cleanly")
    except RuntimeError:
        pass
    finally:
        outputs = close_runs([run], home)
    return report(check.failures, outputs, "the share popover is read, worked by keys and exports through AT-SPI", tail=5000)


if __name__ == "__main__":
    sys.exit(main())
