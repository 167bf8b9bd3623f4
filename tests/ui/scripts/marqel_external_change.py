#!/usr/bin/env python3
"""A question about the file decides what the file holds in marqel, never
autosave, on a virtual display, driven as a screen reader would (AT-SPI):

- Text typed, then another program writes the file: the "File changed
  outside of Marqel" alert comes up, and the other program's text stays in
  the file while it is up (longer than autosave's wait); "Version on disc"
  puts that text in the editor.
- The same with "Version in editor": the file then holds the editor's text.
- Text typed and autosaved (the file holds it), then File > Revert to: the
  question is up for longer than autosave's wait, and Discard brings back the
  text the file held before the edit, in the editor and in the file.

    marqel_external_change.py <marqel>   (under tests/tools/with-display.sh)"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import cannot_run, Checks, Run, close_runs, display_home, named, press, report, text_of, wait_for  # noqa: E402

ALERT = "File changed outside of Marqel"
PRESS_REVERT = """
import sys, time
sys.path.insert(0, %r)
from atspi_probe import find_application, press, walk
app = find_application(int(sys.argv[1]))
def item(name):
    for node in walk(app):
        try:
            if node.getRoleName() == "menu item" and node.name == name:
                return node
        except Exception:
            continue
press(item("File"))
time.sleep(1)
press(item("Revert to"))
""" % os.path.dirname(os.path.abspath(__file__))


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def write_outside(path, text):
    """As another program saves: a new file renamed over the old one."""
    with open(path + ".other", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".other", path)


def button(app, name):
    return named(app, name, "push button")


def main():
    status = cannot_run()
    if status is not None:
        return status
    program = sys.argv[1]
    check = Checks()
    home, env = display_home()
    root = os.path.join(home, "outside", "main.tex")
    os.makedirs(os.path.dirname(root))
    first = "Changed on disk one\n"
    with open(root, "w") as f:
        f.write(first)
    runs = []
    try:
        run = Run(program, env, [root])
        runs.append(run)
        app = run.accessible()
        if not check(app is not None, "AT-SPI does not see marqel"):
            raise RuntimeError
        found = []
        if not check(wait_for(lambda: found.append(named(app, "Text View", "text")) or (
                found[-1] is not None and text_of(found[-1]) == first), 60), "the editor does not show the file"):
            raise RuntimeError
        view = found[-1]
        for answer, other, expected_editor in (
                ("Version on disc", "Changed on disk two\n", lambda typed, other: other),
                ("Version in editor", "Changed on disk three\n", lambda typed, other: typed)):
            # The file's stamp then differs from the one the editor last saw.
            time.sleep(1.1)
            before = text_of(view)
            local = " LOCAL"
            at = len(before) - 1
            check(view.queryEditableText().insertText(at, local, len(local)), "the text could not be typed")
            typed = before[:at] + local + before[at:]
            write_outside(root, other)
            check(wait_for(lambda: button(app, answer) is not None, 10),
                  "no \"%s\" alert with %s after another program wrote the file" % (ALERT, answer))
            # Longer than autosave's wait: the file keeps the other program's
            # text while the question is up.
            time.sleep(4.5)
            check(read(root) == other, "with the alert up the file holds %r, not the other program's %r"
                  % (read(root), other))
            shown_button = button(app, answer)
            if shown_button is not None:
                press(shown_button)
            wanted = expected_editor(typed, other)
            check(wait_for(lambda: text_of(view) == wanted, 10),
                  "after %s the editor shows %r, not %r" % (answer, text_of(view), wanted))
            check(wait_for(lambda: read(root) == wanted, 10),
                  "after %s the file holds %r, not %r" % (answer, read(root), wanted))

        # ----- Revert to Saved after an autosaved edit
        saved = read(root)
        edit = "EDIT "
        check(view.queryEditableText().insertText(0, edit, len(edit)), "the edit could not be typed")
        check(wait_for(lambda: read(root) == edit + saved, 10), "autosave did not write the edit")
        # One more edit just before the question: autosave would write it
        # while the question is up, were it not to wait.
        more = "MORE "
        check(view.queryEditableText().insertText(0, more, len(more)), "the second edit could not be typed")
        # The menu is opened first (which brings its items' states up to
        # date), then its item pressed; the press waits for the question
        # to be answered: from another process, so that this one can
        # answer it.
        presser = subprocess.Popen([sys.executable, "-c", PRESS_REVERT, str(run.process.pid)],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            if check(wait_for(lambda: button(app, "Discard") is not None, 15), "Revert to asks nothing"):
                asked = read(root)
                time.sleep(4.5)
                check(read(root) == asked, "with the question up the file changed from %r to %r" % (asked, read(root)))
                press(button(app, "Discard"))
                check(wait_for(lambda: text_of(view) == saved, 10),
                      "after Revert the editor shows %r, not the text before the edit %r" % (text_of(view), saved))
                check(wait_for(lambda: read(root) == saved, 10),
                      "after Revert the file holds %r, not the text before the edit %r" % (read(root), saved))
        finally:
            presser.wait(timeout=60)
    except RuntimeError:
        pass
    finally:
        outputs = close_runs(runs, home)
    return report(check.failures, outputs, "each question's answer gave the version it names; autosave waited for it")


if __name__ == "__main__":
    sys.exit(main())
