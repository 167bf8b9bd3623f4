#!/usr/bin/env python3
"""Untitled documents in marqel on a virtual display, driven as a screen
reader would (AT-SPI):

- File > New Document in a project window opens an untitled document in a
  window of its own; text typed into its editor is autosaved into
  Untitled/Untitled/Untitled.tex of the support folder (python3 reads it).
- marqel is killed (SIGKILL, no clean-up); started again without arguments
  it opens the untitled document again, and its editor shows the text that
  was typed.
- Its window closed by the user (File > Close Window), the next launch does
  not bring it back, and its file is still there.

    marqel_untitled_autosave.py <marqel>   (under tests/tools/with-display.sh)"""

import glob
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import cannot_run, Checks, Run, close_runs, display_home, do_action, named, report, text_of, text_view, wait_for, walk  # noqa: E402

ARTICLE = "\\documentclass{article}\n\\begin{document}\nA project.\n\\end{document}\n"
TYPED = "Typed before the crash: caf\u00e9 \u2014 \u03b1\u03b2\u03b3\n"


def untitled_file(home):
    found = glob.glob(os.path.join(home, "data", "*", "Untitled", "Untitled", "Untitled.tex"))
    return found[0] if found else None


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def untitled_windows(text):
    return len(re.findall(r"window made for .*/Untitled/Untitled/Untitled\.tex\s*$", text, re.M))


def main():
    status = cannot_run()
    if status is not None:
        return status
    program = sys.argv[1]
    check = Checks()

    home, env = display_home()
    project = os.path.join(home, "project", "main.tex")
    os.makedirs(os.path.dirname(project))
    with open(project, "w") as f:
        f.write(ARTICLE)
    runs = []
    try:
        first = Run(program, env, [project])
        runs.append(first)
        app = first.accessible()
        if not check(app is not None, "AT-SPI does not see marqel"):
            raise RuntimeError
        check(wait_for(lambda: "window made for " + project in first.text(), 60), "no project window")
        new_item = None

        def find_new():
            nonlocal new_item
            new_item = named(app, "New Document", "menu item")
            return new_item is not None

        if not check(wait_for(find_new, 30), "no menu item New Document"):
            raise RuntimeError
        check(do_action(new_item, "press") or do_action(new_item, "click"), "New Document could not be pressed")
        if not check(wait_for(lambda: untitled_windows(first.text()) == 1, 30),
                     "no untitled window:\n" + first.text()):
            raise RuntimeError
        path = untitled_file(home)
        check(path is not None, "no untitled file in the support folder")
        # The untitled window's editor is the one whose text is empty.
        view = None

        def empty_editor():
            nonlocal view
            for node in walk(app):
                try:
                    if node.getRoleName() == "text" and node.name == "Text View" and text_of(node) == "":
                        view = node
                        return True
                except Exception:
                    continue
            return False

        if not check(wait_for(empty_editor, 30), "no empty editor in the untitled window"):
            raise RuntimeError
        check(view.queryEditableText().insertText(0, TYPED, len(TYPED)), "the text could not be typed")
        check(wait_for(lambda: path and read(path) == TYPED, 20),
              "the autosave did not write the typed text: %r" % (read(path) if path else None))
        first.kill()

        # Started again after the crash: the untitled document is back.
        second = Run(program, env)
        runs.append(second)
        app = second.accessible()
        check(wait_for(lambda: untitled_windows(second.text()) == 1, 60),
              "the untitled document did not come back:\n" + second.text())

        def restored():
            view = text_view(app)
            return view is not None and text_of(view) == TYPED

        check(wait_for(restored, 30), "the restored editor does not show the typed text")
        # The user closes it: it does not come back, its file stays.
        close_item = None

        def find_close():
            nonlocal close_item
            close_item = named(app, "Close Window", "menu item")
            return close_item is not None

        if check(wait_for(find_close, 20), "no menu item Close Window"):
            check(do_action(close_item, "press") or do_action(close_item, "click"),
                  "Close Window could not be pressed")
        check(wait_for(lambda: not os.path.exists(os.path.join(os.path.dirname(path), ".open")), 20),
              "the closed untitled document is still marked open")
        check(second.stop() == 0, "marqel did not end cleanly")
        third = Run(program, env)
        runs.append(third)
        third.accessible()
        wait_for(lambda: False, 5)
        check(untitled_windows(third.text()) == 0, "the closed untitled document came back")
        check(path and os.path.exists(path) and read(path) == TYPED, "the closed untitled document's file is gone")
    except RuntimeError:
        pass
    finally:
        outputs = close_runs(runs, home)
    return report(check.failures, outputs, "typed text autosaved, restored after a kill, and gone from the launch once closed", tail=4000)


if __name__ == "__main__":
    sys.exit(main())
