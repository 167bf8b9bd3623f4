#!/usr/bin/env python3
"""Workspace > Sync Editor with Current PDF Location with the top of the PDF
view above a page's first line, in marqel on a virtual display: typeset
with the Typeset button (AT-SPI), the viewer given the keyboard (AT-SPI) and
sent to the first page's top with Home, the editor scrolled to its end; then
Ctrl+Shift+D brings the first page's first line to the editor's top (not the
line of the empty head line's box above it), and after Page Down (the view's
top at the second page's top margin) the menu item, pressed through AT-SPI,
brings the second page's first line there.
The editor's top line is read through AT-SPI (the character at the text
view's top left corner).

    marqel_sync_page_top.py <marqel> [screenshot folder]   (under tests/tools/with-display.sh)"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import (one_file_project, window_showing, Checks, Run, cannot_run, close_runs, display_home, do_action, named, pyatspi,  # noqa: E402
                          report, text_of, text_view, top_names, wait_for)
from window_manager import WindowManager, keys  # noqa: E402


class Stop(Exception):
    """A check failed that the rest of the script needs (an AT-SPI error
    is no such stop: it fails the script)."""


WINDOW = "Marqel Project Window"
# Each source line is a paragraph of its own: page 1 holds the first lines,
# page 2 begins with "Second page"; both are longer than the editor, so that
# either page's first line can be brought to its top.
LINES = ["\\documentclass{article}", "\\pagestyle{empty}", "\\begin{document}"]
LINES += ["Alpha line %d.\n" % n for n in range(1, 31)]
LINES += ["\\newpage", "Second page begins here.\n"]
LINES += ["Omega line %d.\n" % n for n in range(1, 31)]
LINES += ["\\end{document}"]
TEXT = "\n".join(LINES) + "\n"
FIRST_PAGE_LINE = TEXT[:TEXT.index("Alpha line 1.")].count("\n")
SECOND_PAGE_LINE = TEXT[:TEXT.index("Second page")].count("\n")


def top_line(view):
    """The editor's line (0-based) shown at its top: the first line met
    going down from the text view's top edge (inside its margin)."""
    view.clearCache()
    extents = view.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    text = view.queryText()
    for dy in range(0, 40, 2):
        offset = text.getOffsetAtPoint(extents.x + 40, extents.y + dy, pyatspi.DESKTOP_COORDS)
        if offset >= 0:
            return text.getText(0, offset).count("\n")
    return None


def shot(path):
    try:
        from PIL import ImageGrab
        ImageGrab.grab(xdisplay=os.environ.get("DISPLAY")).save(path)
    except Exception as error:
        print("screenshot not taken:", error)


def pages(app):
    document = named(app, "Document Viewer Document")
    return document.childCount if document is not None else 0


def main():
    status = cannot_run("xdotool", "openbox")
    if status is not None:
        return status
    program = sys.argv[1]
    pictures = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.getcwd(), "ui-screenshots")
    os.makedirs(pictures, exist_ok=True)
    check = Checks()
    manager = WindowManager()
    if not check(manager.start(), "openbox did not start"):
        return report(check.failures, [], "")
    home, env = display_home()
    path = one_file_project(home, "sync", TEXT)
    project = os.path.dirname(path)
    run = Run(program, env, [path])
    try:
        app, view = window_showing(check, run, "Alpha")
        if view is None:
            raise Stop
        button = named(app, "Typeset", "push button")
        if not check(button is not None, "no Typeset button"):
            raise Stop
        do_action(button, "press")
        if not check(wait_for(lambda: pages(app) > 0, 120), "the viewer shows no pages after the typeset"):
            raise Stop
        check(wait_for(lambda: any(name.endswith(".synctex.gz") for _, _, names in os.walk(project)
                                   for name in names), 30), "the typeset wrote no SyncTeX file")
        time.sleep(2)
        document = named(app, "Document Viewer Document")

        def sync_by_key():
            keys("ctrl+shift+d")

        def sync_by_menu():
            item = named(app, "Sync Editor with Current PDF Location", "menu item")
            if check(item is not None, "no Sync Editor with Current PDF Location item"):
                do_action(item, "click") or do_action(item, "press")

        cases = (("the first page's top", "ctrl+End", ["Home"], sync_by_key, FIRST_PAGE_LINE),
                 ("the second page's top", "ctrl+Home", ["Home", "Next"], sync_by_menu, SECOND_PAGE_LINE))
        for case in cases:
            name, editor_key, viewer_keys, sync, expected = case
            # The editor away from the line, then the viewer to the page.
            view.queryComponent().grabFocus()
            time.sleep(0.3)
            keys(editor_key)
            check(wait_for(lambda: top_line(view) not in (None, expected), 5),
                  "the editor's top line did not leave line %d before %s" % (expected, name))
            before = top_line(view)
            # The keyboard to the viewer (a click on the page would jump the
            # editor to the words clicked).
            document.queryComponent().grabFocus()
            check(wait_for(lambda: document.getState().contains(pyatspi.STATE_FOCUSED), 5),
                  "the viewer did not take the keyboard before %s" % name)
            keys(*viewer_keys)
            time.sleep(1)
            sync()
            check(wait_for(lambda: top_line(view) == expected, 10),
                  "Sync Editor at %s: the editor's top line is %s (was %s), not the page's first line %d"
                  % (name, top_line(view), before, expected))
            shot(os.path.join(pictures, "marqel-sync-page-top-%d.png" % (cases.index(case) + 1)))
    except Stop:
        pass
    outputs = close_runs([run], home)
    manager.stop()
    return report(check.failures, outputs, "Sync Editor at the top of pages 1 and 2 shows each page's first line")


if __name__ == "__main__":
    sys.exit(main())
