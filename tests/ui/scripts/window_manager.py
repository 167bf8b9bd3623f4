"""A window manager (openbox) on the virtual display of
tests/tools/with-display.sh, for display tests whose windows must be
activated, maximised and put full screen as on a desktop, and the X side of
those windows read with xdotool."""

import os
import shutil
import subprocess
import time


class WindowManager:
    """openbox on $DISPLAY until stopped."""

    def __init__(self):
        self.process = None

    def start(self):
        if shutil.which("openbox") is None:
            return False
        self.process = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        # openbox takes the display within a moment of starting.
        time.sleep(1.5)
        return self.process.poll() is None

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def windows_of(pid, name):
    """The mapped X windows of the process whose title is `name`."""
    found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "--name",
                            "^%s$" % name], capture_output=True, text=True, timeout=30)
    return [line for line in found.stdout.split() if line.strip()]


def geometry(window):
    """(x, y, width, height) of an X window as xdotool reads it."""
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True,
                         timeout=30).stdout
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return tuple(int(values.get(key, "0")) for key in ("X", "Y", "WIDTH", "HEIGHT"))


def screen_size():
    out = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True, timeout=30).stdout.split()
    return (int(out[0]), int(out[1])) if len(out) == 2 else (0, 0)


def activate(window):
    subprocess.run(["xdotool", "windowactivate", "--sync", window], capture_output=True, timeout=30)
    time.sleep(0.3)


def keys(*names, pause=0.2):
    """Real key presses (xdotool names), one after another."""
    for name in names:
        subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True, timeout=30)
        time.sleep(pause)


def type_text(text, delay_ms=60):
    """The text typed on the keyboard, a key every delay_ms."""
    subprocess.run(["xdotool", "type", "--delay", str(delay_ms), text], check=True, timeout=300)


def click_at(x, y):
    """A real pointer's click: moved there, then pressed and released."""
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y)], check=True, timeout=30)
    time.sleep(0.15)
    subprocess.run(["xdotool", "click", "1"], check=True, timeout=30)
    time.sleep(0.3)


def centre_of(node):
    """The centre of an accessible object on the screen."""
    import pyatspi
    extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return extents.x + extents.width // 2, extents.y + extents.height // 2
