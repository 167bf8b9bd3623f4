#!/usr/bin/env python3
"""Spelling while typing follows the rule of Check Document Now, in marqel on
a virtual display: a misspelt word of the prose is underlined in red on the
screen, while the keys of \\ref{} and \\label{}, an address in \\url{} and a
word between TeX quote marks are not (the red of the underline is looked for
in a screenshot under each word's place, which AT-SPI gives); and Check
Document Now (Ctrl+;) stops at the same prose word first.

    marqel_spelling_rule.py <marqel>   (under tests/tools/with-display.sh)"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import (one_file_project, window_showing, Checks, Run, cannot_run, close_runs, display_home, do_action, named, pyatspi,  # noqa: E402
                          report, text_of, text_view, top_names, wait_for)
from window_manager import keys  # noqa: E402

WINDOW = "Marqel Project Window"
TEXT = ("\\documentclass{article}\n\\begin{document}\n"
        "See \\ref{fig:zqxwv} and \\label{sec:vwxqz} here.\n"
        "At \\url{http://exampel.org/pathqz} now.\n"
        "A ``quoted'' word.\n"
        "A wordd to catch.\n"
        "\\end{document}\n")


def red_under(image, extents):
    """How many strongly red pixels lie in the band just under the text."""
    x, y, width, height = extents
    count = 0
    for py in range(y + height // 2, y + height + 4):
        for px in range(x, x + width):
            if 0 <= px < image.width and 0 <= py < image.height:
                r, g, b = image.getpixel((px, py))[:3]
                # The wavy line is drawn smoothed: red, not pure red.
                if r > 150 and r - max(g, b) > 60:
                    count += 1
    return count


def main():
    status = cannot_run("xdotool")
    if status is not None:
        return status
    try:
        from PIL import ImageGrab
    except ImportError:
        print("python3-pil is missing")
        return 1 if os.environ.get("CI") or os.environ.get("ZK_REQUIRE_ORACLES") else 77
    program = sys.argv[1]
    check = Checks()
    home, env = display_home()
    path = one_file_project(home, "spelling", TEXT)
    run = Run(program, env, [path])
    try:
        app, view = window_showing(check, run, "wordd", "the file")
        if view is None:
            raise RuntimeError
        # Spelling while typing is off by default: its menu item turns it on.
        item = named(app, "Check Spelling While Typing", "menu item")
        if not check(item is not None, "no Check Spelling While Typing item"):
            raise RuntimeError
        do_action(item, "press")
        time.sleep(3)
        text = text_of(view)
        picture = ImageGrab.grab(xdisplay=os.environ.get("DISPLAY")).convert("RGB")
        shots = os.environ.get("ZK_UI_SCREENSHOTS")
        if shots:
            os.makedirs(shots, exist_ok=True)
            picture.save(os.path.join(shots, "marqel-spelling-rule.png"))
        interface = view.queryText()

        def place(word):
            start = text.index(word)
            box = interface.getRangeExtents(start, start + len(word), pyatspi.DESKTOP_COORDS)
            return box[0], box[1], box[2], box[3]

        check(red_under(picture, place("wordd")) > 3, "the misspelt prose word is not underlined (no red under it): "
              "spelling while typing is off or drew elsewhere")
        for word in ("zqxwv", "vwxqz", "exampel", "pathqz", "quoted"):
            check(red_under(picture, place(word)) == 0, "%r is underlined, which Check Document Now skips" % word)
        # Check Document Now from the top stops at the prose word.
        view.queryComponent().grabFocus()
        view.queryText().setCaretOffset(0)
        time.sleep(0.3)
        keys("ctrl+semicolon")
        time.sleep(1)
        selection = view.queryText().getSelection(0) if view.queryText().getNSelections() > 0 else (0, 0)
        check(text[selection[0]:selection[1]] == "wordd", "Check Document Now stopped at %r"
              % text[selection[0]:selection[1]])
    except RuntimeError:
        pass
    outputs = close_runs([run], home)
    return report(check.failures, outputs, "spelling while typing and Check Document Now skip the same words")


if __name__ == "__main__":
    sys.exit(main())
