#!/usr/bin/env python3
"""Quitting marqel keeps where the user was in the open file, as closing its
window does, on a virtual display, driven as a screen reader would (AT-SPI)
and by a real keyboard (xdotool):

- A selection made in the editor, then Ctrl+Q: the next launch of the same
  file shows that selection (the caret at its end) again.
- The same after SIGTERM (what a logout sends).

    marqel_quit_keeps_caret.py <marqel>   (under tests/tools/with-display.sh)"""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import cannot_run, Checks, Run, close_runs, display_home, focused, named, report, text_of, wait_for  # noqa: E402

TEXT = "\\documentclass{article}\n\\begin{document}\n" + "".join("Line %02d of the body.\n" % n for n in range(40)) + \
    "\\end{document}\n"


def selection(view):
    text = view.queryText()
    if text.getNSelections() == 0:
        caret = text.caretOffset
        return (caret, caret)
    return tuple(text.getSelection(0))


def shown_editor(check, app):
    found = []
    if not check(wait_for(lambda: found.append(named(app, "Text View", "text")) or (
            found[-1] is not None and text_of(found[-1]) == TEXT), 60), "the editor does not show the file"):
        raise RuntimeError
    return found[-1]


def main():
    status = cannot_run("xdotool")
    if status is not None:
        return status
    program = sys.argv[1]
    check = Checks()
    home, env = display_home()
    root = os.path.join(home, "caret", "main.tex")
    os.makedirs(os.path.dirname(root))
    with open(root, "w") as f:
        f.write(TEXT)
    runs = []
    try:
        for end, (start, stop) in (("SIGTERM", (TEXT.index("Line 31"), TEXT.index("Line 32") + 4)),
                                   ("Ctrl+Q", (TEXT.index("Line 17"), TEXT.index("Line 19")))):
            run = Run(program, env, [root])
            runs.append(run)
            app = run.accessible()
            if not check(app is not None, "AT-SPI does not see marqel"):
                raise RuntimeError
            view = shown_editor(check, app)
            view.queryComponent().grabFocus()
            wait_for(lambda: focused(app) is not None and focused(app).name == "Text View", 10)
            view.queryText().setSelection(0, start, stop)
            check(wait_for(lambda: selection(view) == (start, stop), 5), "the selection could not be made")
            time.sleep(0.5)
            if end == "Ctrl+Q":
                subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+q"], check=True)
            else:
                run.process.send_signal(signal.SIGTERM)
            check(run.ended(30) and run.process.returncode == 0, "%s did not end marqel cleanly" % end)
            again = Run(program, env, [root])
            runs.append(again)
            app = again.accessible()
            if not check(app is not None, "AT-SPI does not see the next launch"):
                raise RuntimeError
            view = shown_editor(check, app)
            check(wait_for(lambda: selection(view) == (start, stop), 10),
                  "after %s the next launch shows the selection %r, not %r" % (end, selection(view), (start, stop)))
            again.stop()
    except RuntimeError:
        pass
    finally:
        outputs = close_runs(runs, home)
    return report(check.failures, outputs, "the selection came back after Ctrl+Q and after SIGTERM")


if __name__ == "__main__":
    sys.exit(main())
