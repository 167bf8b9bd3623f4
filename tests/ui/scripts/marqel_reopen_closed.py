#!/usr/bin/env python3
"""A second launch right after the file's window closed, in marqel on a
virtual display: the window is closed through its File > Close Window item
(AT-SPI), and at once (or after a short wait) `marqel FILE` hands the file
over again. Each round must make a new window on the file within 10 s, and
that window must still be there a moment later (not the closed one shown
again while its project was tearing down). A second project's window stays
open throughout, so that closing the first never leaves marqel without a
window (it would then quit).

    marqel_reopen_closed.py <marqel>   (under tests/tools/with-display.sh)"""

import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import Run, display_home, do_action, named, top_names, wait_for  # noqa: E402

ARTICLE = "\\documentclass{article}\n\\begin{document}\nOpened again.\n\\end{document}\n"
WINDOW = "Marqel Project Window"


def window_of(app, path):
    """The project window whose description is the project's root path."""
    try:
        for i in range(app.childCount):
            child = app.getChildAtIndex(i)
            if child is not None and child.name == WINDOW and child.description == path:
                return child
    except Exception:
        pass
    return None


def windows_made(text, path):
    return len(re.findall(r"window made for " + re.escape(path) + r"\s*$", text, re.M))


def main():
    if not os.environ.get("DISPLAY"):
        print("no display")
        return 77
    program = sys.argv[1]
    failures = []

    def check(condition, message):
        if not condition:
            failures.append(message)
        return condition

    home, env = display_home()
    path = os.path.join(home, "paper", "paper.tex")
    os.makedirs(os.path.dirname(path))
    with open(path, "w") as f:
        f.write(ARTICLE)
    other = os.path.join(home, "other", "other.tex")
    os.makedirs(os.path.dirname(other))
    with open(other, "w") as f:
        f.write(ARTICLE)
    first = Run(program, env, [other, path])
    try:
        app = first.accessible()
        if not check(app is not None, "AT-SPI does not see marqel"):
            raise RuntimeError
        check(wait_for(lambda: windows_made(first.text(), path) == 1, 60), "no first window")
        for round_number, pause in enumerate((0.0, 0.0, 0.05, 0.15, 0.0, 0.3)):
            made = windows_made(first.text(), path)
            if not check(wait_for(lambda: window_of(app, path) is not None, 20),
                         "round %d: no window to close" % round_number):
                break
            close_item = named(window_of(app, path), "Close Window", "menu item")
            if not check(close_item is not None and do_action(close_item, "press"),
                         "round %d: Close Window could not be pressed" % round_number):
                break
            time.sleep(pause)
            handed = subprocess.run([program, path], env=env, capture_output=True, timeout=60)
            check(handed.returncode == 0 and b"running already" in handed.stdout,
                  "round %d: the second launch did not hand over: %r" % (round_number, handed.stdout))
            if not check(wait_for(lambda: windows_made(first.text(), path) == made + 1, 10),
                         "round %d: no new window within 10 s of the second launch" % round_number):
                break
            # The window is made before the screen reader hears of it; once
            # it is seen, and the old project's teardown has ended, it stays.
            check(wait_for(lambda: window_of(app, path) is not None, 20),
                  "round %d: the new window is not shown" % round_number)
            time.sleep(1.0)
            check(window_of(app, path) is not None, "round %d: the new window went away" % round_number)
        check(first.stop() == 0, "marqel did not end cleanly")
    except RuntimeError:
        pass
    finally:
        output = first.text()
        first.close()
        shutil.rmtree(home, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        print("--- marqel's output:\n" + output[-5000:])
        return 1
    print("every second launch after a close made a new window")
    return 0


if __name__ == "__main__":
    sys.exit(main())
