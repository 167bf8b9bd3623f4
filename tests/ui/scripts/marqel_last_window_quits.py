#!/usr/bin/env python3
"""Closing the last window ends marqel, on a virtual display, driven as a
screen reader would (AT-SPI):

- Two projects open; text typed into the first one's editor; its window
  closed (File > Close Window): marqel goes on, the other window is there.
- The last window closed: marqel ends by itself with status 0 within 30 s,
  and the text typed a moment before closing is in the file (python reads
  it): the process waited for its documents to be saved.

    marqel_last_window_quits.py <marqel>   (under tests/tools/with-display.sh)"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_probe import walk  # noqa: E402
from marqel_atspi import cannot_run, Checks, Run, close_runs, display_home, do_action, named, project_window, report, text_of, wait_for  # noqa: E402

ARTICLE = "\\documentclass{article}\n\\begin{document}\nClosing.\n\\end{document}\n"
TYPED = "% typed just before the window closed\n"


def editor_of(window):
    for node in walk(window):
        try:
            if node.getRoleName() == "text" and node.name == "Text View" and "Closing." in text_of(node):
                return node
        except Exception:
            continue
    return None


def close_window(window):
    item = named(window, "Close Window", "menu item")
    return item is not None and (do_action(item, "press") or do_action(item, "click"))


def main():
    status = cannot_run()
    if status is not None:
        return status
    program = sys.argv[1]
    check = Checks()

    home, env = display_home()
    paths = []
    for name in ("first", "second"):
        path = os.path.join(home, name, name + ".tex")
        os.makedirs(os.path.dirname(path))
        with open(path, "w") as f:
            f.write(ARTICLE)
        paths.append(path)
    runs = []
    try:
        run = Run(program, env, paths)
        runs.append(run)
        app = run.accessible()
        if not check(app is not None, "AT-SPI does not see marqel"):
            raise RuntimeError
        if not check(wait_for(lambda: all(project_window(app, p) is not None for p in paths), 60), "no two windows"):
            raise RuntimeError
        check(close_window(project_window(app, paths[1])), "the second window's Close Window could not be pressed")
        check(wait_for(lambda: project_window(app, paths[1]) is None, 20), "the second window did not close")
        check(not run.ended(3), "marqel ended while a window was still open")
        check(project_window(app, paths[0]) is not None, "the first window went away")

        editor = None

        def find_editor():
            nonlocal editor
            editor = editor_of(project_window(app, paths[0]))
            return editor is not None

        if check(wait_for(find_editor, 30), "no editor in the first window"):
            check(editor.queryEditableText().insertText(0, TYPED, len(TYPED)), "the text could not be typed")
        check(close_window(project_window(app, paths[0])), "the last window's Close Window could not be pressed")
        if check(run.ended(30), "marqel still runs 30 s after its last window closed"):
            check(run.process.returncode == 0, "marqel ended with status %r" % run.process.returncode)
        with open(paths[0]) as f:
            saved = f.read()
        check(saved.startswith(TYPED), "the text typed before closing was not saved: %r" % saved[:80])

    except RuntimeError:
        pass
    finally:
        outputs = close_runs(runs, home)
    return report(check.failures, outputs, "marqel ended after its last window closed, its text saved", tail=4000)


if __name__ == "__main__":
    sys.exit(main())
