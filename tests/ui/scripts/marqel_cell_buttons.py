#!/usr/bin/env python3
"""What a screen reader presses inside table rows, in marqel on a virtual
display, each pressed through AT-SPI and checked by its effect:

- the typeset results: the issue row of an undefined command (its cell's
  press) puts the editor's caret on the command's line; the row's button,
  found by its name "Jumpto Button", shows the raw log with the issue's
  lines selected;
- the file browser: a folder row's add button, found by its name "Create a
  new file in this folder...", opens the create menu; its "Create a new
  file" (taken by keys: AT-SPI lists no popup) and a name typed into the
  sheet make the file in that folder, on disk;
- a real pointer over the folder row shows the add button (a screenshot:
  its pixels differ from the row without the pointer), and a click on it
  opens the same menu, which makes a second file there.

    marqel_cell_buttons.py <marqel> [screenshot folder]   (under tests/tools/with-display.sh)"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import (one_file_project, window_showing, Checks, Run, cannot_run, close_runs, display_home, do_action, named, pyatspi,  # noqa: E402
                          report, text_of, text_view, top_names, walk, wait_for)
from window_manager import WindowManager, click_at, keys  # noqa: E402


class Stop(Exception):
    """A check failed that the rest of the script needs (an AT-SPI error
    is no such stop: it fails the script)."""


WINDOW = "Marqel Project Window"
TEXT = "\\documentclass{article}\n\\begin{document}\nFirst line.\n\\undefinedmacro\nLast line.\n\\end{document}\n"
ERROR_LINE = 3  # 0-based: the line of \undefinedmacro
ADD = "Create a new file in this folder..."


def cell_named(table, start):
    for node in walk(table):
        try:
            if node.getRoleName() == "table cell" and (node.name or "").startswith(start):
                return node
        except Exception:
            continue
    return None


def button_in(cell, name):
    try:
        for i in range(cell.childCount):
            child = cell.getChildAtIndex(i)
            if child is not None and child.name == name and child.getRoleName() == "push button":
                return child
    except Exception:
        pass
    return None


def caret_line(view):
    """The line of the editor's caret, or of the start of its selection
    (a jump selects the line it lands on)."""
    view.clearCache()
    text = view.queryText()
    at = text.caretOffset
    if text.getNSelections() > 0:
        at = min(at, text.getSelection(0)[0])
    return text.getText(0, at).count("\n")


def selection_of(view):
    text = view.queryText()
    if text.getNSelections() == 0:
        return ""
    start, end = text.getSelection(0)
    return text.getText(start, end)


def showing(node):
    try:
        node.clearCache()
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def create_by_menu(project, name):
    """In the create menu just opened: "Create a new file", then the name
    typed into the sheet."""
    time.sleep(1)
    keys("Down", "Down", "Return")
    time.sleep(1.5)
    keys("ctrl+a")
    subprocess_type(name)
    keys("Return")


def grab(box=None):
    from PIL import ImageGrab
    picture = ImageGrab.grab(xdisplay=os.environ.get("DISPLAY")).convert("RGB")
    return picture.crop(box) if box else picture


def main():
    status = cannot_run("xdotool", "openbox")
    if status is not None:
        return status
    try:
        import PIL  # noqa: F401
    except ImportError:
        print("python3-pil is missing")
        return 1 if os.environ.get("CI") or os.environ.get("ZK_REQUIRE_ORACLES") else 77
    program = sys.argv[1]
    pictures = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.getcwd(), "ui-screenshots")
    os.makedirs(pictures, exist_ok=True)
    check = Checks()
    manager = WindowManager()
    if not check(manager.start(), "openbox did not start"):
        return report(check.failures, [], "")
    home, env = display_home()
    path = one_file_project(home, "cells", TEXT)
    project = os.path.dirname(path)
    os.makedirs(os.path.join(project, "chapters"))
    with open(os.path.join(project, "chapters", "one.tex"), "w") as f:
        f.write("One.\n")
    run = Run(program, env, [path])
    try:
        app, view = window_showing(check, run, "First")
        if view is None:
            raise Stop
        do_action(named(app, "Typeset", "push button"), "press")
        issues = None

        def issue_row():
            nonlocal issues
            issues = named(app, "Typeset Issue Table", "tree")
            return issues is not None and cell_named(issues, "Error:") is not None

        if not check(wait_for(issue_row, 120), "no error row in the Typeset Issue Table"):
            raise Stop
        row = cell_named(issues, "Error:")
        view.queryComponent().grabFocus()
        time.sleep(0.3)
        keys("ctrl+Home")
        check(wait_for(lambda: caret_line(view) == 0, 5), "the caret did not go to the first line")
        # The row itself: the editor goes to the issue's line. (The row is
        # read again where it is used: a typeset log that came meanwhile
        # makes new rows.)
        row = cell_named(issues, "Error:")
        if not check(row is not None, "the error row left the Typeset Issue Table"):
            raise Stop
        check(do_action(row, "press") is not False, "the issue row has no press action")
        check(wait_for(lambda: caret_line(view) == ERROR_LINE, 10),
              "pressing the issue row left the editor on line %d, not %d" % (caret_line(view), ERROR_LINE))
        # The row's button: the raw log, the issue's lines selected.
        row = cell_named(issues, "Error:") or row
        jump = button_in(row, "Jumpto Button")
        if check(jump is not None, "the issue row has no Jumpto Button: %s"
                 % [(row.getChildAtIndex(i).name, row.getChildAtIndex(i).getRoleName())
                    for i in range(row.childCount)]):
            check(jump.description == "See full LaTeX error log", "the button's description: %r" % jump.description)
            do_action(jump, "press")
            log = named(app, "Typeset Raw Log")
            check(wait_for(lambda: log is not None and showing(log) and
                           "Undefined control sequence" in selection_of(log), 10),
                  "Jumpto Button did not show the raw log with the issue selected: %r"
                  % (selection_of(log) if log is not None else None))

        # The file browser's folder row.
        pane = named(app, "File Browser", "menu item")
        if not check(pane is not None, "no File Browser menu item"):
            raise Stop
        do_action(pane, "click") or do_action(pane, "press")
        browser = None

        def folder_row():
            nonlocal browser
            browser = named(app, "File Browser Table", "tree")
            return browser is not None and cell_named(browser, "chapters") is not None

        if not check(wait_for(folder_row, 30), "no chapters row in the File Browser Table"):
            raise Stop
        chapters = cell_named(browser, "chapters")
        add = button_in(chapters, ADD)
        if not check(add is not None, "the folder row has no %r button" % ADD):
            raise Stop
        do_action(add, "press")
        # The menu is a popup, which AT-SPI lists under no window: its second
        # item, "Create a new file", by keys, as a reader's user takes it.
        create_by_menu(project, "added.tex")
        check(wait_for(lambda: os.path.exists(os.path.join(project, "chapters", "added.tex")), 10),
              "no chapters/added.tex after the add button's menu")

        # A real pointer: the button shows while it is over the row, and a
        # click on it opens the menu.
        chapters = cell_named(browser, "chapters")
        add = button_in(chapters, ADD)
        if check(add is not None, "the folder row lost its add button"):
            e = add.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            box = (e.x - 2, e.y - 2, e.x + e.width + 2, e.y + e.height + 2)
            click_at(e.x - 200, e.y + 300)
            time.sleep(0.5)
            away = grab(box)
            subprocess_move(e.x - 40, e.y + e.height // 2)
            time.sleep(0.8)
            over = grab(box)
            grab().save(os.path.join(pictures, "marqel-folder-add-button.png"))
            changed = sum(1 for a, b in zip(away.getdata(), over.getdata()) if sum(abs(x - y) for x, y in zip(a, b)) > 60)
            check(changed > 10, "the add button did not show with the pointer over the row (%d pixels changed)" % changed)
            click_at(e.x + e.width // 2, e.y + e.height // 2)
            create_by_menu(project, "clicked.tex")
            check(wait_for(lambda: os.path.exists(os.path.join(project, "chapters", "clicked.tex")), 10),
                  "a click on the add button made no chapters/clicked.tex through its menu")
    except Stop:
        pass
    outputs = close_runs([run], home)
    manager.stop()
    return report(check.failures, outputs, "the rows' buttons are named and pressable, each with its effect")


def subprocess_type(text):
    import subprocess
    subprocess.run(["xdotool", "type", "--delay", "50", text], check=True, timeout=30)
    time.sleep(0.3)


def subprocess_move(x, y):
    import subprocess
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y)], check=True, timeout=30)


if __name__ == "__main__":
    sys.exit(main())
