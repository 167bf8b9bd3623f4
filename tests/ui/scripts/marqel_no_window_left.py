#!/usr/bin/env python3
"""No marqel process is left running without a window, on a virtual display.
The windows are closed as a window manager closes them (WM_DELETE_WINDOW
through Xlib) and seen as a screen reader sees them (AT-SPI):

- A first launch with a fresh home shows the organiser and the quick guide.
  The organiser closed first: marqel runs on behind the guide. The guide
  closed too: marqel ends by itself with status 0, saying why.
- A launch whose only request is a malformed newdocument link opens no
  document but shows the organiser; closing it ends marqel.
- A project's window closed (File > Close Window) while the preferences
  window (Edit > Preferences) is open: marqel runs on; the preferences
  closed too, it ends.
- The same with the organiser of a launch without a file, under openbox
  and by keys: Ctrl+, opens the preferences, Ctrl+W closes the organiser;
  the preferences stay and marqel runs on; they closed too, it ends.

    marqel_no_window_left.py <marqel>   (under tests/tools/with-display.sh)"""

import ctypes
import ctypes.util
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import (Checks, Run, cannot_run, display_home, do_action, named, project_window, report,  # noqa: E402
                          top_names, wait_for)
from window_manager import WindowManager, activate, keys  # noqa: E402

GUIDE = "Marqel Quick Guide"
ORGANISER = "Marqel Organiser Window"
QUITTING = "no window is left: quitting"


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def _xlib():
    name = ctypes.util.find_library("X11")
    if not name:
        return None
    x = ctypes.cdll.LoadLibrary(name)
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x


def shown_windows(pid, title):
    """The X windows of the process that are mapped and carry the title (all
    three conditions: xdotool takes any one of them by default)."""
    found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "--name", "^%s$" % title],
                           capture_output=True, text=True, timeout=30)
    return [int(line) for line in found.stdout.split() if line.strip().isdigit()]


def ask_to_close(window):
    """What a window manager's close button sends: WM_DELETE_WINDOW."""
    x = _xlib()
    display = x.XOpenDisplay(None)
    if not display:
        return False
    try:
        event = _Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        sent = x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
        x.XFlush(display)
        return sent != 0
    finally:
        x.XCloseDisplay(display)


def window_names(pid):
    """The mapped X windows of the process, with their titles."""
    found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "--name", "."],
                           capture_output=True, text=True, timeout=30)
    windows = []
    for line in found.stdout.split():
        if line.strip().isdigit():
            name = subprocess.run(["xdotool", "getwindowname", line], capture_output=True, text=True, timeout=30)
            windows.append((int(line), name.stdout.strip()))
    return windows


def press_menu_item(window, name):
    item = named(window, name, "menu item")
    return item is not None and (do_action(item, "press") or do_action(item, "click"))


def close_titled(run, title):
    windows = []

    def found():
        windows[:] = shown_windows(run.process.pid, title)
        return bool(windows)

    if not wait_for(found, 30):
        return False
    return all(ask_to_close(window) for window in windows)


def main():
    in_ci = os.environ.get("CI") or os.environ.get("ZK_REQUIRE_ORACLES")
    status = cannot_run("xdotool")
    if status is not None:
        return status
    if _xlib() is None:
        print("libX11 is missing")
        return 1 if in_ci else 77
    program = sys.argv[1]
    check = Checks()

    runs = []
    homes = []
    managers = []
    try:
        # The first launch: organiser and guide; each closed in turn.
        home, env = display_home(first_launch=True)
        homes.append(home)
        first = Run(program, env)
        runs.append(first)
        app = first.accessible()
        if not check(app is not None, "AT-SPI does not see marqel"):
            raise RuntimeError
        if not check(wait_for(lambda: GUIDE in top_names(app) and ORGANISER in top_names(app), 60),
                     "the first launch did not show the organiser and the guide: %r" % top_names(app)):
            raise RuntimeError
        check(close_titled(first, "Marqel Organiser"), "the organiser's window could not be asked to close")
        check(wait_for(lambda: ORGANISER not in top_names(app), 20), "the organiser did not close")
        check(not first.ended(3) and QUITTING not in first.text(),
              "marqel began to quit while the quick guide was still shown")
        check(GUIDE in top_names(app), "the quick guide went away with the organiser")
        check(close_titled(first, GUIDE), "the guide's window could not be asked to close")
        if check(first.ended(30), "marqel still runs 30 s after its last window (the guide) closed"):
            check(first.process.returncode == 0, "marqel ended with status %r" % first.process.returncode)
            check(QUITTING in first.text(), "the log does not say marqel quit as no window was left")

        # A malformed link alone: the organiser greets, nothing else opens.
        home, env = display_home()
        homes.append(home)
        bad = Run(program, env, ["marqel://newdocument/Bad/base64/SGVsbG8="])
        runs.append(bad)
        app = bad.accessible()
        if not check(app is not None, "AT-SPI does not see the second marqel"):
            raise RuntimeError
        check(wait_for(lambda: "Did not understand encoding" in bad.text(), 30),
              "the malformed link was not logged:\n" + bad.text()[-2000:])
        check(wait_for(lambda: ORGANISER in top_names(app), 30),
              "a launch with a malformed link showed nothing: %r" % top_names(app))
        check(len(top_names(app)) == 1, "more than the organiser is shown: %r" % top_names(app))
        check(close_titled(bad, "Marqel Organiser"), "the organiser's window could not be asked to close")
        if check(bad.ended(30), "marqel still runs 30 s after the organiser closed"):
            check(bad.process.returncode == 0, "marqel ended with status %r" % bad.process.returncode)

        # The preferences outlive the project's window.
        home, env = display_home()
        homes.append(home)
        path = os.path.join(home, "kept", "kept.tex")
        os.makedirs(os.path.dirname(path))
        with open(path, "w") as f:
            f.write("\\documentclass{article}\n\\begin{document}\nKept.\n\\end{document}\n")
        third = Run(program, env, [path])
        runs.append(third)
        app = third.accessible()
        if not check(app is not None, "AT-SPI does not see the third marqel"):
            raise RuntimeError
        if not check(wait_for(lambda: project_window(app, path) is not None, 60), "no project window"):
            raise RuntimeError
        project_titles = [name for _, name in window_names(third.process.pid)]
        check(press_menu_item(project_window(app, path), "Preferences"), "Edit > Preferences could not be pressed")
        preferences = []

        def preferences_shown():
            preferences[:] = [w for w, name in window_names(third.process.pid) if name not in project_titles]
            return len(preferences) == 1

        if not check(wait_for(preferences_shown, 30), "no preferences window: %r" % window_names(third.process.pid)):
            raise RuntimeError
        check(press_menu_item(project_window(app, path), "Close Window"), "Close Window could not be pressed")
        check(wait_for(lambda: project_window(app, path) is None, 30), "the project window did not close")
        check(not third.ended(3) and QUITTING not in third.text(),
              "marqel began to quit while the preferences window was still shown")
        check(ask_to_close(preferences[0]), "the preferences window could not be asked to close")
        if check(third.ended(30), "marqel still runs 30 s after the preferences window closed last"):
            check(third.process.returncode == 0, "marqel ended with status %r" % third.process.returncode)

        # The preferences outlive the organiser too, under a window manager
        # and by keys (Ctrl+, then Ctrl+W in the organiser): whichever window
        # closes last ends marqel.
        manager = WindowManager()
        managers.append(manager)
        if not check(manager.start(), "openbox could not start"):
            raise RuntimeError
        home, env = display_home()
        homes.append(home)
        fourth = Run(program, env)
        runs.append(fourth)
        app = fourth.accessible()
        if not check(app is not None, "AT-SPI does not see the fourth marqel"):
            raise RuntimeError
        organiser = []

        def organiser_shown():
            organiser[:] = shown_windows(fourth.process.pid, "Marqel Organiser")
            return len(organiser) == 1

        if not check(wait_for(organiser_shown, 60), "no organiser: %r" % top_names(app)):
            raise RuntimeError
        activate(str(organiser[0]))
        keys("ctrl+comma")
        alone = []

        def alone_shown():
            alone[:] = [w for w, name in window_names(fourth.process.pid) if w not in organiser]
            return len(alone) == 1

        if not check(wait_for(alone_shown, 30), "Ctrl+, showed no preferences window: %r" % window_names(fourth.process.pid)):
            raise RuntimeError
        activate(str(organiser[0]))
        keys("ctrl+w")
        check(wait_for(lambda: ORGANISER not in top_names(app), 20), "Ctrl+W did not close the organiser")
        check(not fourth.ended(3) and QUITTING not in fourth.text(),
              "marqel quit when the organiser closed while the preferences window was still shown")
        check(alone[0] in [w for w, _ in window_names(fourth.process.pid)],
              "the preferences window went away with the organiser: %r" % window_names(fourth.process.pid))
        check(ask_to_close(alone[0]), "the preferences window could not be asked to close")
        if check(fourth.ended(30), "marqel still runs 30 s after the preferences window closed after the organiser"):
            check(fourth.process.returncode == 0, "marqel ended with status %r" % fourth.process.returncode)
    except RuntimeError:
        pass
    finally:
        outputs = [run.text() for run in runs]
        for run in runs:
            run.close()
        for home in homes:
            shutil.rmtree(home, ignore_errors=True)
        for manager in managers:
            manager.stop()
    return report(check.failures, outputs,
                  "marqel ended once no window was left (guide, organiser, preferences after a project or the organiser); a launch that opened nothing showed the organiser")


if __name__ == "__main__":
    sys.exit(main())
