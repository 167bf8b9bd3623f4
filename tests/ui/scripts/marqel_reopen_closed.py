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
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import cannot_run, Checks, Run, close_runs, display_home, do_action, named, project_window, report, top_names, wait_for  # noqa: E402

ARTICLE = "\\documentclass{article}\n\\begin{document}\nOpened again.\n\\end{document}\n"


def windows_made(text, path):
    return len(re.findall(r"window made for " + re.escape(path) + r"\s*$", text, re.M))


def main():
    status = cannot_run()
    if status is not None:
        return status
    program = sys.argv[1]
    check = Checks()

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
            if not check(wait_for(lambda: project_window(app, path) is not None, 20),
                         "round %d: no window to close" % round_number):
                break
            close_item = named(project_window(app, path), "Close Window", "menu item")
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
            # The window is made before the screen reader hears of it, and on
            # a loaded machine the closed window may still be heard of while
            # the new one is not yet: once the old project's teardown has
            # ended, a window on the file is there and stays (the closed one
            # shown again would go with its project).
            check(wait_for(lambda: project_window(app, path) is not None, 20),
                  "round %d: the new window is not shown" % round_number)
            time.sleep(1.0)
            check(wait_for(lambda: project_window(app, path) is not None, 20),
                  "round %d: the new window went away" % round_number)
            time.sleep(1.0)
            check(project_window(app, path) is not None, "round %d: the new window went away later" % round_number)
        check(first.stop() == 0, "marqel did not end cleanly")
    except RuntimeError:
        pass
    finally:
        outputs = close_runs([first], home)
    return report(check.failures, outputs, "every second launch after a close made a new window", tail=5000)


if __name__ == "__main__":
    sys.exit(main())
