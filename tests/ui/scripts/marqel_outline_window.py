#!/usr/bin/env python3
"""A project window's outline, jumps and title, worked as a user works them
(xdotool's keyboard and pointer on the virtual display) and read as a screen
reader reads them (AT-SPI), in marqel:

- one "$" typed after a section opens math that does not close: every entry
  of the outline stays (the typesetting requirements with it), and a
  section typed below meanwhile is not listed; the "$" that closes the math
  brings that section in;
- a click on "End Document" in the outline puts the editor's caret on the
  line of \\end{document}, a click on a section on its \\section line;
- File > Rename of the root file: the window's title (as the X server holds
  it, read by xdotool) names the new file.

    marqel_outline_window.py <marqel> <screenshot folder>   (under tests/tools/with-display.sh)"""

import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import (screenshot, cannot_run, Checks, display_home, named, pyatspi, report, Run, text_view, top_names,  # noqa: E402
                          wait_for, walk)

from window_manager import keys, type_text  # noqa: E402
WINDOW = "Marqel Project Window"
TEXT = ("\\documentclass{article}\n"
        "\\begin{document}\n"
        "\\section{Alpha}\n"
        "Words of the first part.\n"
        "\\section{Beta}\n"
        "Words of the second part.\n"
        "\\section{Gamma}\n"
        "Words of the third part.\n"
        "\\end{document}\n")


def outline_entries(app):
    """The names of the outline's entry cells, in the order AT-SPI lists them."""
    names = []
    for node in walk(app):
        try:
            role = node.getRoleName()
            if role in ("table cell", "tree item", "list item") and node.name:
                names.append(node.name)
        except Exception:
            continue
    return names


def entry(app, name):
    for node in walk(app):
        try:
            if node.name == name and node.getRoleName() in ("table cell", "tree item", "list item"):
                return node
        except Exception:
            continue
    return None


def click(node):
    """A real pointer click in the middle of the node's extents on screen."""
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x, y = box.x + box.width // 2, box.y + box.height // 2
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], check=True)


def _quietly(call, *arguments):
    try:
        call(*arguments)
    except Exception:
        pass


def line_of(text, offset):
    return text[:offset].count("\n")


def window_titles():
    found = subprocess.run(["xdotool", "search", "--name", "Marqel"], capture_output=True, text=True)
    titles = []
    for window in found.stdout.split():
        name = subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True)
        titles.append(name.stdout.strip())
    return titles


def main():
    status = cannot_run("xdotool")
    if status is not None:
        return status
    program, pictures = sys.argv[1], sys.argv[2]
    check = Checks()
    home, env = display_home()
    outputs = []
    folder = os.path.join(home, "paper")
    os.makedirs(folder)
    path = os.path.join(folder, "paper.tex")
    with open(path, "w") as f:
        f.write(TEXT)
    run = Run(program, env, [path])
    try:
        app = run.accessible(60)
        if not check(app is not None, "AT-SPI does not see marqel"):
            return report(check.failures, outputs, "")
        if not check(wait_for(lambda: WINDOW in top_names(app), 60), "no project window"):
            return report(check.failures, outputs, "")
        sections = ["Section: Alpha", "Section: Beta", "Section: Gamma", "End Document"]
        if not check(wait_for(lambda: all(s in outline_entries(app) for s in sections), 60),
                     "the outline does not list %r: %r" % (sections, outline_entries(app))):
            return report(check.failures, outputs, "")
        view = text_view(app)
        text = view.queryText()
        view.queryComponent().grabFocus()
        check(wait_for(lambda: view.getState().contains(pyatspi.STATE_FOCUSED), 10), "the editor has no keyboard")

        # An unclosed "$" after the first section: the outline stays whole.
        # The edits are a screen reader's (AT-SPI's editable text), which
        # the editor's pairing of braces and dollars leaves as they are.
        editable = view.queryEditableText()

        def insert(at, typed):
            before = text.characterCount
            editable.insertText(at, typed, len(typed))
            return wait_for(lambda: text.characterCount == before + len(typed), 5)

        after_alpha = TEXT.index("\\section{Alpha}") + len("\\section{Alpha}")
        check(insert(after_alpha, " $"), "the $ was not inserted")
        time.sleep(3)
        shown = outline_entries(app)
        check(all(s in shown for s in sections), "with an unclosed $ the outline lists %r" % shown)
        # A section typed meanwhile is not listed until the math closes.
        check(insert(text.getText(0, -1).index("\\section{Gamma}"), "\\section{Delta}\n"),
              "the section was not inserted")
        time.sleep(3)
        shown = outline_entries(app)
        check("Section: Delta" not in shown and all(s in shown for s in sections),
              "a section typed after an unclosed $ shows as %r" % shown)
        screenshot(pictures, "outline-unclosed-math")
        check(insert(text.getText(0, -1).index(" $") + 2, "x$"), "the closing $ was not inserted")
        check(wait_for(lambda: "Section: Delta" in outline_entries(app), 20),
              "closing the math does not bring the typed section in: %r" % outline_entries(app))
        check(all(s in outline_entries(app) for s in sections), "after closing the math: %r" % outline_entries(app))
        screenshot(pictures, "outline-closed-math")

        # Clicks on outline entries: the caret lands on their commands.
        current = text.getText(0, -1)
        for name, command in [("End Document", "\\end{document}"), ("Section: Beta", "\\section{Beta}")]:
            node = entry(app, name)
            if not check(node is not None, "no outline entry %s" % name):
                continue
            click(node)
            want = line_of(current, current.index(command))
            check(wait_for(lambda: line_of(current, text.caretOffset) == want, 10),
                  "a click on %s put the caret on line %d, not %d (%s)" %
                  (name, line_of(current, text.caretOffset) + 1, want + 1, command))

        # File > Rename: the window's title follows the root file's name.
        check(any(t.startswith("paper.tex") for t in window_titles()), "the title is %r" % window_titles())
        view.queryComponent().grabFocus()
        keys("ctrl+s")
        # The menu bar's item as a screen reader reaches it (Alt+F in the
        # editor is a snippet's key).
        menu_item = None
        for node in walk(app):
            try:
                if node.getRoleName() == "menu item" and node.name.startswith("Rename"):
                    menu_item = node
                    break
            except Exception:
                continue
        if check(menu_item is not None, "File has no Rename item"):
            action = menu_item.queryAction()
            # The item opens a modal dialog: its answer comes once the dialog
            # closes, so it is asked from a thread of its own.
            for i in range(action.nActions):
                if action.getName(i).lower() in ("click", "press", "activate"):
                    threading.Thread(target=lambda: _quietly(action.doAction, i), daemon=True).start()
                    break
            check(wait_for(lambda: named(app, "Rename") is not None, 10), "no Rename dialog")
            time.sleep(0.5)
            keys("ctrl+a")
            type_text("thesis.tex")
            keys("Return")
            renamed = os.path.join(folder, "thesis.tex")
            check(wait_for(lambda: os.path.exists(renamed), 10), "the file was not renamed")
            check(wait_for(lambda: any(t.startswith("thesis.tex") for t in window_titles()), 10),
                  "after the rename the title is %r" % window_titles())
            screenshot(pictures, "outline-renamed")
    finally:
        outputs.append(("marqel", run.text()))
        run.close()
    return report(check.failures, outputs, "the outline, its jumps and the title follow the text and the file")


if __name__ == "__main__":
    sys.exit(main())
