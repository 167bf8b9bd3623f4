#!/usr/bin/env python3
"""The document viewer's bar as it is drawn, in marqel on a virtual display:
in a screenshot, the bar (its place from AT-SPI) holds no coloured pixels
(its icons are all of the text's colour, none full-colour), and each zoom
button shows an icon of clear contrast (dark ink over a good part of it,
not a faint square).

    marqel_viewer_bar.py <marqel> [screenshot folder]   (under tests/tools/with-display.sh)"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import (Checks, Run, cannot_run, close_runs, display_home, named, pyatspi, report,  # noqa: E402
                          top_names, wait_for)

WINDOW = "Marqel Project Window"
TEXT = "\\documentclass{article}\n\\begin{document}\nOne.\n\\newpage\nTwo.\n\\end{document}\n"


def box(node):
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.x + e.width, e.y + e.height


def main():
    status = cannot_run()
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
    home, env = display_home()
    project = os.path.join(home, "bar")
    os.makedirs(project)
    with open(os.path.join(project, "main.tex"), "w") as f:
        f.write(TEXT)
    run = Run(program, env, [os.path.join(project, "main.tex")])
    try:
        app = run.accessible()
        if not check(app is not None and wait_for(lambda: WINDOW in top_names(app), 60), "no project window"):
            raise RuntimeError
        if not check(wait_for(lambda: named(app, "Document Viewer Toolbar") is not None, 30), "no viewer bar"):
            raise RuntimeError
        time.sleep(4)
        picture = ImageGrab.grab(xdisplay=os.environ.get("DISPLAY")).convert("RGB")
        bar = named(app, "Document Viewer Toolbar")
        area = picture.crop(box(bar))
        area.save(os.path.join(pictures, "marqel-viewer-bar.png"))
        coloured = sum(1 for p in area.getdata() if max(p) - min(p) > 70)
        check(coloured < 10, "the viewer bar has %d coloured pixels (full-colour icons)" % coloured)
        for name in ("PDF Zoom Out Button", "PDF Zoom In Button"):
            button = named(bar, name)
            if not check(button is not None, "no %s" % name):
                continue
            icon = picture.crop(box(button))
            dark = sum(1 for p in icon.getdata() if sum(p) < 3 * 110)
            check(dark > 0.08 * icon.width * icon.height, "the %s's icon is faint: %d dark pixels of %d"
                  % (name, dark, icon.width * icon.height))
    except RuntimeError:
        pass
    outputs = close_runs([run], home)
    return report(check.failures, outputs, "the viewer bar's icons are of one colour and clear")


if __name__ == "__main__":
    sys.exit(main())
