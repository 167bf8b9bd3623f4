#!/usr/bin/env python3
"""The PDF on a second screen, in marqel on a virtual display of two X
screens (ZK_DISPLAY_SCREENS): the viewer bar's External Monitors button
(AT-SPI) and the screen's item of its menu (keys: AT-SPI lists no popup)
open the PDF full size on the other screen; with the window then editor-only (the layout segment's Toggle), a
typeset (the Typeset button) leaves the window editor-only, for the reader
has the PDF on the other screen; and Editor <-> Preview (Ctrl+Shift+E)
hands the keyboard to that PDF, not to the hidden pane.

    marqel_external_pdf.py <marqel> [screenshot folder]   (under tests/tools/with-display.sh)"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import (one_file_project, window_showing, Checks, Run, cannot_run, close_runs, display_home, do_action, focused, named,  # noqa: E402
                          pyatspi, report, text_of, text_view, top_names, walk, wait_for)
from window_manager import centre_of, click_at, keys  # noqa: E402


class Stop(Exception):
    """A check failed that the rest of the script needs (an AT-SPI error
    is no such stop: it fails the script)."""


WINDOW = "Marqel Project Window"
TEXT = "\\documentclass{article}\n\\begin{document}\nFirst page.\n\\newpage\nSecond page.\n\\end{document}\n"


def viewers(app):
    """The PDF viewers of the application, each as its document element."""
    found = []
    for node in walk(app):
        try:
            if node.name == "Document Viewer Document":
                found.append(node)
        except Exception:
            continue
    return found


def showing(node):
    try:
        node.clearCache()
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def on_screen(node):
    """Whether the object takes room in the window (a pane put away is
    folded to nothing or moved above the window's top)."""
    if not showing(node):
        return False
    extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return extents.width > 20 and extents.height > 20 and extents.y >= 0


def shot(path, screen=0):
    try:
        from PIL import ImageGrab
        display = os.environ.get("DISPLAY", "").split(".")[0]
        ImageGrab.grab(xdisplay="%s.%d" % (display, screen)).save(path)
    except Exception as error:
        print("no screenshot of screen %d: %s" % (screen, error))


def main():
    status = cannot_run("xdotool")
    if status is not None:
        return status
    program = sys.argv[1]
    pictures = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.getcwd(), "ui-screenshots")
    os.makedirs(pictures, exist_ok=True)
    check = Checks()
    home, env = display_home()
    path = one_file_project(home, "external", TEXT)
    project = os.path.dirname(path)
    run = Run(program, env, [path])
    try:
        app, view = window_showing(check, run, "First")
        if view is None:
            raise Stop
        window = None
        for i in range(app.childCount):
            if app.getChildAtIndex(i).name == WINDOW:
                window = app.getChildAtIndex(i)
        typeset = named(window, "Typeset", "push button")
        if not check(typeset is not None, "no Typeset button"):
            raise Stop
        do_action(typeset, "press")
        if not check(wait_for(lambda: viewers(app) and viewers(app)[0].childCount > 0, 120),
                     "the viewer shows no pages after the typeset"):
            raise Stop
        pdf = os.path.join(project, "main.pdf")
        check(wait_for(lambda: os.path.exists(pdf), 30), "the typeset wrote no main.pdf")
        button = named(window, "External Monitors")
        if not check(button is not None, "no External Monitors button"):
            raise Stop
        do_action(button, "press")
        # The menu is a popup, which AT-SPI lists under no window: its first
        # screen (the only other one) by keys.
        time.sleep(1)
        keys("Down", "Return")
        if not check(wait_for(lambda: len(viewers(app)) >= 2 and any(showing(v) for v in viewers(app)
                                                                      if not within(window, v)), 20),
                     "no PDF viewer opened on the second screen"):
            raise Stop
        pane = named(window, "Document Viewer")
        segment = next((node for node in walk(window) if node.name == "Editor Pane Only" and
                        node.getRoleName() in ("check box", "push button", "toggle button")), None)
        if not check(segment is not None and pane is not None, "no Editor Pane Only segment or viewer pane"):
            raise Stop
        do_action(segment, "toggle")
        if not check(wait_for(lambda: not on_screen(pane), 5), "Editor Pane Only left the PDF pane in the window"):
            raise Stop
        written = os.stat(pdf).st_mtime_ns
        do_action(typeset, "press")
        check(wait_for(lambda: os.stat(pdf).st_mtime_ns != written, 120), "the second typeset wrote no new PDF")
        time.sleep(3)
        check(not on_screen(pane), "the typeset brought the PDF pane back beside the editor, with the PDF shown "
              "on the other screen")
        # A click into the editor: the window comes back in front of the
        # other screen's and the keyboard goes to the editor.
        view = text_view(app)
        click_at(*centre_of(view))
        check(wait_for(lambda: focused(app) is not None and focused(app).name == "Text View", 10),
              "the editor did not take the keyboard")
        keys("ctrl+shift+e")

        def keyboard_in_the_external_pdf():
            now = focused(app)
            return now is not None and not within(window, now) and \
                any(within(v.parent, now) for v in viewers(app) if not within(window, v))

        check(wait_for(keyboard_in_the_external_pdf, 5),
              "Editor <-> Preview did not hand the keyboard to the PDF on the other screen (it is in %r)"
              % (focused(app).name if focused(app) is not None else None))
        check(not on_screen(pane), "Editor <-> Preview brought the PDF pane back")
        shot(os.path.join(pictures, "marqel-external-pdf-window.png"))
        shot(os.path.join(pictures, "marqel-external-pdf-second-screen.png"), 1)
    except Stop:
        pass
    outputs = close_runs([run], home)
    return report(check.failures, outputs, "the PDF on the second screen keeps the window editor-only")


def within(ancestor, node):
    try:
        while node is not None:
            if node == ancestor:
                return True
            node = node.parent
    except Exception:
        pass
    return False


if __name__ == "__main__":
    sys.exit(main())
