#!/usr/bin/env python3
"""The application's commands in every window, on a virtual display with a
window manager (openbox), by real keys (xdotool), a real pointer and AT-SPI
actions, each checked by what it does to the windows:

- started without a file, the organiser has the menu bar: Ctrl+, opens the
  preferences and Ctrl+W closes them; F1 opens the quick guide and Ctrl+W
  closes it; Ctrl+N opens an untitled document's window; Ctrl+Shift+O brings
  the organiser back and Ctrl+W closes it; Ctrl+Q ends the application;
- in a project window, F11 goes into full screen and out again, and the
  Window menu's Zoom maximises the window and a second Zoom restores it;
- the Symbols (sigma) and Share buttons' popovers open on a pointer's click
  and close on a second click of the same button;
- AT-SPI's Toggle on Show/Hide Sidebar and on each pane-layout segment, and
  Press on New Tab, change the window as a click does (the sidebar, the
  editor and the PDF viewer shown or hidden, a second tab).

    marqel_window_commands.py <marqel> [screenshot folder]
    (under tests/tools/with-display.sh)"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import (screenshot, Checks, Run, cannot_run, close_runs, display_home, do_action, named, pyatspi,  # noqa: E402
                          report, top_names, wait_for, walk)
from window_manager import (WindowManager, activate, centre_of, click_at, geometry, keys, screen_size,  # noqa: E402
                            windows_of)

ORGANISER = "Marqel Organiser Window"
PREFERENCES = "Marqel Preferences Window"
GUIDE = "Marqel Quick Guide"
PROJECT = "Marqel Project Window"
ROOT = "\\documentclass{article}\n\\begin{document}\nHello.\n\\end{document}\n"


def frame(app, name):
    for i in range(app.childCount):
        child = app.getChildAtIndex(i)
        if child is not None and child.name == name:
            return child
    return None


def shown(app, name):
    """Whether a window of that name is on the screen (a hidden one may
    stay in the application's tree)."""
    return showing(frame(app, name))


def on_screen(node):
    """Whether the object takes room on the screen (the window's panes are
    folded away to nothing rather than hidden)."""
    if not showing(node):
        return False
    extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    # A pane put away is moved out of the window's area (above its top).
    return extents.width > 20 and extents.height > 20 and extents.y >= 0


def showing(node):
    """Whether the object is on the screen now, asked of the application
    (not of the client's cache, which may keep an old state)."""
    try:
        node.clearCache()
        return node is not None and node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def front(pid, title):
    """Activates the process's window of that title; whether there is one."""
    found = windows_of(pid, title)
    if not found:
        return False
    activate(found[-1])
    return True


def frame_size(pid, title):
    found = windows_of(pid, title)
    return geometry(found[-1])[2:] if found else (0, 0)


def organiser_and_friends(program, check, pictures):
    home, env = display_home()
    run = Run(program, env)
    try:
        app = run.accessible()
        if not check(app is not None, "AT-SPI does not see marqel"):
            return
        if not check(wait_for(lambda: ORGANISER in top_names(app), 30), "no organiser at launch: %r" % top_names(app)):
            return
        organiser = frame(app, ORGANISER)
        check(any(node.getRoleName() == "menu bar" for node in walk(organiser)), "the organiser has no menu bar")
        wait_for(lambda: windows_of(run.process.pid, "Marqel Organiser"), 10)
        front(run.process.pid, "Marqel Organiser")
        screenshot(pictures, "marqel-organiser")

        keys("ctrl+comma")
        if check(wait_for(lambda: shown(app, PREFERENCES), 20),
                 "Ctrl+, in the organiser opened no preferences: %r" % top_names(app)):
            prefs = frame(app, PREFERENCES)
            check(any(node.getRoleName() == "menu bar" for node in walk(prefs)), "the preferences have no menu bar")
            time.sleep(0.5)
            keys("ctrl+w")
            check(wait_for(lambda: not shown(app, PREFERENCES), 10),
                  "Ctrl+W left the preferences open: %r" % top_names(app))

        front(run.process.pid, "Marqel Organiser")
        keys("F1")
        if check(wait_for(lambda: shown(app, GUIDE), 30), "F1 in the organiser opened no guide: %r"
                 % top_names(app)):
            wait_for(lambda: windows_of(run.process.pid, GUIDE), 10)
            front(run.process.pid, GUIDE)
            keys("ctrl+w")
            check(wait_for(lambda: not shown(app, GUIDE), 10),
                  "Ctrl+W left the quick guide open: %r" % top_names(app))

        front(run.process.pid, "Marqel Organiser")
        keys("ctrl+n")
        check(wait_for(lambda: shown(app, PROJECT), 30), "Ctrl+N in the organiser opened no document: %r"
              % top_names(app))
        # Ctrl+Shift+O from the document brings the organiser back (the new
        # document's window took its place); Ctrl+W closes it alone.
        wait_for(lambda: not shown(app, ORGANISER), 10)
        time.sleep(1)
        keys("ctrl+shift+o")
        if check(wait_for(lambda: shown(app, ORGANISER), 20), "Ctrl+Shift+O showed no organiser"):
            wait_for(lambda: windows_of(run.process.pid, "Marqel Organiser"), 10)
            front(run.process.pid, "Marqel Organiser")
            keys("ctrl+w")
            check(wait_for(lambda: not shown(app, ORGANISER), 10),
                  "Ctrl+W left the organiser open: %r" % top_names(app))
            check(shown(app, PROJECT), "closing the organiser closed the document too")
        keys("ctrl+q")
        check(run.ended(30), "Ctrl+Q did not end marqel: %r" % top_names(app))
    finally:
        outputs = close_runs([run], home)
    return outputs


def project_window_commands(program, check, pictures):
    home, env = display_home()
    project = os.path.join(home, "paper")
    os.makedirs(project)
    with open(os.path.join(project, "main.tex"), "w") as f:
        f.write(ROOT)
    run = Run(program, env, [os.path.join(project, "main.tex")])
    try:
        app = run.accessible()
        if not check(app is not None and wait_for(lambda: PROJECT in top_names(app), 60), "no project window"):
            return close_runs([run], home)
        pid = run.process.pid
        title = "main.tex \u2014 Marqel"
        wait_for(lambda: windows_of(pid, title), 20)
        front(pid, title)
        time.sleep(1)
        width, height = screen_size()
        before = frame_size(pid, title)
        check(before != (width, height), "the window starts as large as the screen: %r" % (before,))

        # F11: full screen, then back.
        keys("F11")
        check(wait_for(lambda: frame_size(pid, title) == (width, height), 10),
              "F11 did not make the window full screen: %r" % (frame_size(pid, title),))
        keys("F11")
        check(wait_for(lambda: frame_size(pid, title) == before, 10),
              "a second F11 did not leave full screen: %r, was %r" % (frame_size(pid, title), before))

        # Window > Zoom twice, pressed through AT-SPI.
        window = frame(app, PROJECT)
        zoom = named(window, "Zoom", "menu item")
        if check(zoom is not None, "no Window > Zoom item"):
            do_action(zoom, "press")
            check(wait_for(lambda: frame_size(pid, title)[0] == width and frame_size(pid, title) != before, 10),
                  "Zoom did not maximise the window: %r" % (frame_size(pid, title),))
            time.sleep(0.5)
            do_action(zoom, "press")
            check(wait_for(lambda: frame_size(pid, title) == before, 10),
                  "a second Zoom did not restore the window: %r, was %r" % (frame_size(pid, title), before))
        front(pid, title)

        # The popover buttons, by a real pointer: open, then closed by the
        # same button.
        for button_name, popover_name in (("Symbols", "Symbols"), ("Share", "Share")):
            button = None
            for node in walk(window):
                try:
                    if node.name == button_name and node.getRoleName() == "check box":
                        button = node
                        break
                except Exception:
                    continue
            if not check(button is not None, "no %s button" % button_name):
                continue
            x, y = centre_of(button)
            click_at(x, y)
            opened = wait_for(lambda: frame(app, popover_name) is not None and showing(frame(app, popover_name)), 10)
            check(opened, "a click on %s opened no popover: %r" % (button_name, top_names(app)))
            if opened:
                screenshot(pictures, "marqel-popover-" + button_name.lower())
                time.sleep(0.5)
                click_at(x, y)
                time.sleep(1.5)
                check(frame(app, popover_name) is None or not showing(frame(app, popover_name)),
                      "a second click on %s left its popover open" % button_name)
            front(pid, title)

        # The tool bar through AT-SPI: Toggle and Press do what a click does.
        toolbar = named(window, "Project Toolbar", "tool bar")
        sidebar = named(window, "Sidebar Pane")
        editor = named(window, "Text View", "text")
        viewer = named(window, "Document Viewer")

        def toolbar_item(name):
            for node in walk(toolbar):
                try:
                    if node.name == name and node.getRoleName() in ("check box", "push button", "toggle button"):
                        return node
                except Exception:
                    continue
            return None

        if check(toolbar is not None and sidebar is not None and editor is not None and viewer is not None,
                 "the window's tool bar, sidebar, editor or viewer is missing"):
            was = on_screen(sidebar)
            do_action(toolbar_item("Show/Hide Sidebar"), "toggle")
            check(wait_for(lambda: on_screen(sidebar) != was, 5),
                  "Toggle on Show/Hide Sidebar left the sidebar as it was")
            do_action(toolbar_item("Show/Hide Sidebar"), "toggle")
            check(wait_for(lambda: on_screen(sidebar) == was, 5), "a second Toggle did not bring the sidebar back")
            for segment, editor_shown, viewer_shown in (("Editor Pane Only", True, False),
                                                       ("Output Pane Only", False, True),
                                                       ("Editor and Output Panes", True, True)):
                do_action(toolbar_item(segment), "toggle")
                check(wait_for(lambda: on_screen(editor) == editor_shown and on_screen(viewer) == viewer_shown, 5),
                      "Toggle on %r: editor shown %s, viewer shown %s" % (segment, on_screen(editor), on_screen(viewer)))
            tabs = named(window, "Workspace Tabs", "page tab list")
            count = tabs.childCount if tabs is not None else 0
            do_action(toolbar_item("New Tab"), "press")
            check(wait_for(lambda: tabs is not None and tabs.childCount > count, 5), "Press on New Tab made no tab")
        screenshot(pictures, "marqel-window-commands")
    finally:
        outputs = close_runs([run], home)
    return outputs


def main():
    status = cannot_run("xdotool", "openbox")
    if status is not None:
        return status
    program = sys.argv[1]
    pictures = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.getcwd(), "ui-screenshots")
    check = Checks()
    manager = WindowManager()
    if not check(manager.start(), "openbox did not start"):
        return report(check.failures, [], "")
    outputs = []
    try:
        outputs += organiser_and_friends(program, check, pictures) or []
        outputs += project_window_commands(program, check, pictures) or []
    finally:
        manager.stop()
    return report(check.failures, outputs, "every window answers the application's commands")


if __name__ == "__main__":
    sys.exit(main())
