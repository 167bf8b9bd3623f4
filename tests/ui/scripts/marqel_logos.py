#!/usr/bin/env python3
"""The application's logo where a user sees it, in marqel on a virtual display
with a window manager (openbox): the organiser's X window carries an icon
(_NET_WM_ICON, read with Xlib) drawn in the logo's blue; and the image AT-SPI
names "Marqel Logo" in the organiser and in the About window (Help > About
Marqel, pressed through AT-SPI) shows the mark with its letter cut out: in a
screenshot, the picture's ink holds pixels of the window's own background
inside it (a square tinted whole, without its letter, holds none).

    marqel_logos.py <marqel> [screenshot folder]   (under tests/tools/with-display.sh)"""

import ctypes
import ctypes.util
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import (Checks, Run, cannot_run, close_runs, display_home, do_action, named, pyatspi,  # noqa: E402
                          report, top_names, wait_for)
from window_manager import WindowManager, windows_of  # noqa: E402

ORGANISER = "Marqel Organiser Window"
LOGO_BLUE = (0x3a, 0x6f, 0xb0)


def window_icon(window):
    """The largest icon of the window's _NET_WM_ICON as (width, height,
    ARGB values), or None."""
    name = ctypes.util.find_library("X11")
    if not name:
        return None
    x = ctypes.cdll.LoadLibrary(name)
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                     ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                     ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                     ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    if not display:
        return None
    try:
        atom = x.XInternAtom(display, b"_NET_WM_ICON", 0)
        kind, size, count, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        status = x.XGetWindowProperty(display, int(window), atom, 0, 1 << 24, 0, 0, ctypes.byref(kind),
                                      ctypes.byref(size), ctypes.byref(count), ctypes.byref(after), ctypes.byref(data))
        if status != 0 or not data.value or count.value < 2:
            return None
        # Format 32 comes as C longs.
        values = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[:count.value]
        x.XFree(data)
    finally:
        x.XCloseDisplay(display)
    best, at = None, 0
    while at + 2 <= len(values):
        width, height = values[at], values[at + 1]
        pixels = values[at + 2:at + 2 + width * height]
        if len(pixels) == width * height and (best is None or width > best[0]):
            best = (width, height, pixels)
        at += 2 + width * height
    return best


def logo_cut_out(picture, node):
    """Whether the logo's picture shows its letter cut out of the mark: among
    the pixels inside the ink's bounds, some of the background colour."""
    extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    box = picture.crop((extents.x, extents.y, extents.x + extents.width, extents.y + extents.height))
    background = box.getpixel((1, 1))

    def ink(p):
        return sum(abs(a - b) for a, b in zip(p[:3], background[:3])) > 40

    xs, ys = [], []
    for py in range(box.height):
        for px in range(box.width):
            if ink(box.getpixel((px, py))):
                xs.append(px)
                ys.append(py)
    if len(xs) < 100:
        return False
    left, right, top, bottom = min(xs), max(xs), min(ys), max(ys)
    inside = [box.getpixel((px, py)) for py in range(top + (bottom - top) // 4, bottom - (bottom - top) // 4)
              for px in range(left + (right - left) // 4, right - (right - left) // 4)]
    holes = sum(1 for p in inside if not ink(p))
    return 0.05 * len(inside) < holes < 0.8 * len(inside)


def main():
    status = cannot_run("xdotool", "openbox")
    if status is not None:
        return status
    try:
        from PIL import ImageGrab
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
    run = Run(program, env)
    try:
        app = run.accessible()
        if not check(app is not None and wait_for(lambda: ORGANISER in top_names(app), 30), "no organiser"):
            raise RuntimeError
        wait_for(lambda: windows_of(run.process.pid, "Marqel Organiser"), 10)
        time.sleep(1.5)
        found = windows_of(run.process.pid, "Marqel Organiser")
        icon = window_icon(found[-1]) if found else None
        if check(icon is not None, "the organiser's window has no icon"):
            width, height, pixels = icon
            argb = pixels[(height // 4) * width + width // 2]
            rgb = ((argb >> 16) & 0xff, (argb >> 8) & 0xff, argb & 0xff)
            check(all(abs(a - b) < 24 for a, b in zip(rgb, LOGO_BLUE)),
                  "the window's icon is not the logo: %r at its top middle" % (rgb,))
        picture = ImageGrab.grab(xdisplay=os.environ.get("DISPLAY")).convert("RGB")
        picture.save(os.path.join(pictures, "marqel-organiser-logo.png"))
        logo = named(app, "Marqel Logo")
        if check(logo is not None, "the organiser shows no logo"):
            check(logo_cut_out(picture, logo), "the organiser's logo is not the mark with its letter")
        about = named(app, "About Marqel", "menu item")
        if check(about is not None, "no About Marqel item"):
            do_action(about, "press")
            if check(wait_for(lambda: "About Marqel" in top_names(app), 10), "no About window: %r" % top_names(app)):
                time.sleep(1.5)
                picture = ImageGrab.grab(xdisplay=os.environ.get("DISPLAY")).convert("RGB")
                picture.save(os.path.join(pictures, "marqel-about-logo.png"))
                window = None
                for i in range(app.childCount):
                    child = app.getChildAtIndex(i)
                    if child is not None and child.name == "About Marqel":
                        window = child
                logo = named(window, "Marqel Logo")
                if check(logo is not None, "the About window shows no logo"):
                    check(logo_cut_out(picture, logo), "the About window's logo is a square without its letter")
    except RuntimeError:
        pass
    finally:
        outputs = close_runs([run], home)
        manager.stop()
    return report(check.failures, outputs, "the logo shows in the window's frame, the organiser and the About window")


if __name__ == "__main__":
    sys.exit(main())
