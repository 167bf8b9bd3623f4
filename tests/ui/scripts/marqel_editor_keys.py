#!/usr/bin/env python3
"""The editor of a project window worked by a real keyboard (xdotool on the
virtual display) and read as a screen reader reads it (AT-SPI), in marqel:

- Ctrl+F opens the find bar with the keyboard in its field; typing finds as
  it goes, Return / F3 go on, Shift+F3 and Ctrl+Shift+G go back, Escape
  closes the bar and gives the keyboard back to the text;
- Ctrl+R (or Ctrl+H) shows the replace row; Tab goes from the find field to the
  replacement, where Return replaces the hit and goes on, Ctrl+Return
  replaces every hit; one Ctrl+Z takes each back, Ctrl+Shift+Z does all
  again;
- Ctrl+/ comments the caret's line and uncomments it; over lines selected
  with Ctrl+A it comments each; Ctrl+] and Ctrl+[ indent and unindent;
- Alt+I inserts the Itemize snippet; an Alt letter no item has types nothing;
- a prefix typed, its list sent away with Escape, Ctrl+Space calls the
  completion list back; Down and Return put the row chosen into the text, one
  Ctrl+Z takes it back with the prefix, Ctrl+Shift+Z brings it back;
- "\\subsec" typed a key at a time with the completion list up, then Ctrl+Z:
  the text before it, never a completion's preview; Ctrl+Shift+Z brings back
  what was typed;
- Edit > Spelling and Grammar > Show Spelling and Grammar opens the
  "Spelling" window whose controls a screen reader names; the misspelt word
  is selected (TeX commands, labels and citation keys skipped), Ignore goes
  on to the next, Change puts the chosen guess into the text, Learn takes a
  word as correct: Check Document Now (Ctrl+;) then finds nothing.

The find bar's controls are named as a screen reader reads them; pictures of
the window go to the folder given.

    marqel_editor_keys.py <marqel> <screenshot folder>   (under tests/tools/with-display.sh)"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import (screenshot, editor_with_keyboard, cannot_run, focused, Checks, child_names, Run, close_runs, display_home, do_action, named,  # noqa: E402
                          pyatspi, report, selected_names, text_of, top_names, wait_for, walk)

from window_manager import keys  # noqa: E402
WINDOW = "Marqel Project Window"
TEXT = "one two one two one\nthree\n"
SPELLING = "\\section{Intro} Good wrds and mroe \\cite{knuthx} \\ref{sec:wrdz} wrds flurbix.\n"
FIND_BAR_NAMES = ["Find", "Previous", "Next", "Match Case", "Whole Words", "Regular Expression", "Close Find Bar",
                  "Replace With", "Replace", "Replace All"]
SPELLING_NAMES = ["Misspelt Word", "Guesses", "Change", "Find Next", "Ignore", "Learn"]


def shipped_snippets():
    """(key letter, text) of each snippet the application ships with a key,
    read from the source tree's snippet files (header lines, an empty line,
    then the text)."""
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "resources", "snippets")
    found = []
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            head, _, body = f.read().partition("\n\n")
        fields = dict(line.split(":", 1) for line in head.split("\n") if ":" in line)
        key = fields.get("ctrlkey", "").strip().lower()
        if len(key) == 1 and "<SELECTION>" not in body:
            found.append((key, body))
    return found


def type_slowly(text, delay_ms):
    subprocess.run(["xdotool", "type", "--delay", str(delay_ms), text], check=True)


def focused_is(app, name, role="text"):
    node = focused(app)
    return node is not None and node.name == name and node.getRoleName() == role


def selection(view):
    text = view.queryText()
    if text.getNSelections() == 0:
        caret = text.caretOffset
        return (caret, caret)
    return tuple(text.getSelection(0))


def showing(node):
    try:
        return node is not None and node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def main():
    status = cannot_run("xdotool")
    if status is not None:
        return status
    program = sys.argv[1]
    pictures = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.getcwd(), "ui-screenshots")
    check = Checks()

    home, env = display_home()
    project = os.path.join(home, "keys")
    os.makedirs(project)
    root = os.path.join(project, "main.tex")
    with open(root, "w") as f:
        f.write(TEXT)
    run = Run(program, env, [root])
    try:
        app = run.accessible()
        if not check(app is not None, "AT-SPI does not see marqel"):
            raise RuntimeError
        if not check(wait_for(lambda: WINDOW in top_names(app), 60), "no project window"):
            raise RuntimeError
        view = editor_with_keyboard(check, app, TEXT, 60)
        if view is None:
            raise RuntimeError
        # A file opened for the first time has its caret at its start: typing
        # goes there, and a screen reader reads from there.
        check(selection(view) == (0, 0), "the newly opened file's caret is at %r, not at its start" %
              (selection(view),))

        def text_is(wanted, seconds=5):
            return wait_for(lambda: text_of(view) == wanted, seconds)

        def shown():
            return repr(text_of(view))

        # ----- find
        view.queryText().setCaretOffset(0)
        keys("ctrl+f")
        check(wait_for(lambda: focused_is(app, "Find"), 10), "Ctrl+F: the keyboard is not in the find field")
        type_slowly("two", 80)
        check(wait_for(lambda: selection(view) == (4, 7), 5),
              "typing found %r, not the first two" % (selection(view),))
        keys("Return")
        check(wait_for(lambda: selection(view) == (12, 15), 5), "Return went to %r" % (selection(view),))
        keys("shift+F3")
        check(wait_for(lambda: selection(view) == (4, 7), 5), "Shift+F3 went to %r" % (selection(view),))
        keys("F3")
        check(wait_for(lambda: selection(view) == (12, 15), 5), "F3 went to %r" % (selection(view),))
        keys("ctrl+shift+g")
        check(wait_for(lambda: selection(view) == (4, 7), 5), "Ctrl+Shift+G went to %r" % (selection(view),))
        bar = named(app, "Find Bar")
        check(showing(bar), "no find bar showing")
        screenshot(pictures, "marqel-editor-find-bar")
        keys("Escape")
        check(wait_for(lambda: not showing(named(app, "Find Bar")), 5), "Escape left the find bar open")
        check(wait_for(lambda: focused_is(app, "Text View"), 5), "Escape did not give the keyboard to the text")
        # Ctrl+G with the bar closed finds the word of the bar again.
        keys("ctrl+g")
        check(wait_for(lambda: selection(view) == (12, 15), 5), "Ctrl+G went to %r" % (selection(view),))

        # ----- replace all
        keys("ctrl+r")
        check(wait_for(lambda: focused_is(app, "Find"), 10), "Ctrl+R: the keyboard is not in the find field")
        keys("ctrl+a")
        type_slowly("one", 50)
        keys("Tab")
        check(wait_for(lambda: focused_is(app, "Replace With"), 5),
              "Tab from the find field went to %r" % (focused(app).name if focused(app) else None))
        type_slowly("1", 50)
        bar = named(app, "Find Bar")
        present = [n.name for n in walk(bar) if showing(n)] if bar is not None else []
        for name in FIND_BAR_NAMES:
            check(name in present, "the find bar has no control named %r (it has %r)" % (name, present))
        screenshot(pictures, "marqel-editor-find-bar-replace")
        # Return in the replacement replaces the hit selected (the "one"
        # found from where the caret was) and goes on to the next; one Ctrl+Z
        # in the text takes it back.
        check(wait_for(lambda: selection(view) == (16, 19), 5), "typing one found %r" % (selection(view),))
        keys("Return")
        check(text_is("one two one two 1\nthree\n"), "Return in the replacement left %s" % shown())
        check(wait_for(lambda: selection(view) == (0, 3), 5), "Replace did not go on to %r" % (selection(view),))
        keys("Escape", "ctrl+z")
        check(text_is(TEXT), "Ctrl+Z after Replace left %s" % shown())
        keys("ctrl+r")
        check(wait_for(lambda: focused_is(app, "Find"), 10), "Ctrl+R again: the keyboard is not in the find field")
        keys("Tab")
        check(wait_for(lambda: focused_is(app, "Replace With"), 5), "Tab did not go to the replacement again")
        keys("ctrl+Return")
        replaced = "1 two 1 two 1\nthree\n"
        check(text_is(replaced), "Ctrl+Return in the replace field left %s" % shown())
        keys("Escape")
        check(wait_for(lambda: focused_is(app, "Text View"), 5), "Escape did not give the keyboard to the text")
        keys("ctrl+z")
        check(text_is(TEXT), "one Ctrl+Z after Replace All left %s" % shown())
        keys("ctrl+shift+z")
        check(text_is(replaced), "Ctrl+Shift+Z did not replace again: %s" % shown())
        keys("ctrl+z")
        check(text_is(TEXT), "Ctrl+Z left %s" % shown())

        # Ctrl+H is Find and Replace's other key.
        keys("ctrl+h")
        check(wait_for(lambda: focused_is(app, "Find"), 10), "Ctrl+H: the keyboard is not in the find field")
        check(wait_for(lambda: showing(named(app, "Replace With")), 5), "Ctrl+H did not show the replace row")
        keys("Escape")
        check(wait_for(lambda: focused_is(app, "Text View"), 5), "Escape after Ctrl+H left the keyboard elsewhere")

        # ----- block comment, indent
        view.queryText().setCaretOffset(22)
        keys("ctrl+slash")
        check(text_is("one two one two one\n%three\n"), "Ctrl+/ on one line left %s" % shown())
        keys("ctrl+slash")
        check(text_is(TEXT), "Ctrl+/ again left %s" % shown())
        keys("ctrl+a", "ctrl+slash")
        check(text_is("%one two one two one\n%three\n"), "Ctrl+/ over both lines left %s" % shown())
        keys("ctrl+z")
        check(text_is(TEXT), "Ctrl+Z after the comment left %s" % shown())
        keys("ctrl+a", "ctrl+bracketright")
        lines = text_of(view).split("\n")
        check(len(lines) == 3 and lines[0] != "one two one two one" and lines[0].strip() == "one two one two one"
              and lines[1] != "three" and lines[1].strip() == "three", "Ctrl+] did not indent both: %s" % shown())
        keys("ctrl+a", "ctrl+bracketleft")
        check(text_is(TEXT), "Ctrl+[ left %s" % shown())

        # ----- snippets
        view.queryText().setCaretOffset(len(TEXT))
        keys("alt+i")
        check(wait_for(lambda: "\\begin{itemize}" in text_of(view) and "\\end{itemize}" in text_of(view), 5),
              "Alt+I did not insert the Itemize snippet: %s" % shown())
        check(not text_of(view).startswith(TEXT + "i"), "Alt+I typed its letter")
        keys("ctrl+z")
        check(text_is(TEXT), "Ctrl+Z after the snippet left %s" % shown())
        # Every shipped snippet with a key: its whole text at the caret, the
        # caret after it, one Ctrl+Z takes it back.
        for key, body in shipped_snippets():
            view.queryText().setCaretOffset(len(TEXT))
            keys("alt+" + key)
            check(wait_for(lambda: text_of(view) == TEXT + body, 5),
                  "Alt+%s did not insert its snippet: %s" % (key.upper(), shown()))
            keys("ctrl+z")
            check(text_is(TEXT), "Ctrl+Z after Alt+%s left %s" % (key.upper(), shown()))
        view.queryText().setCaretOffset(len(TEXT))
        keys("alt+q")
        time.sleep(0.5)
        keys("Escape")
        check(text_of(view) == TEXT, "Alt+Q (no item's key) changed the text: %s" % shown())

        # ----- undo after a completion
        view.queryComponent().grabFocus()
        wait_for(lambda: focused_is(app, "Text View"), 5)
        view.queryText().setCaretOffset(len(TEXT))
        type_slowly("\\subsec", 350)
        # The list's first row is previewed in the text after the letters.
        check(wait_for(lambda: text_of(view).startswith(TEXT + "\\subsec") and text_of(view) != TEXT + "\\subsec", 5),
              "typing \\subsec shows %s, no completion previewed" % shown())
        # One Ctrl+Z takes the typing and its completion back at once; the
        # next one the unindent before it: never a completion's preview.
        keys("ctrl+z")
        check(text_is(TEXT), "the first Ctrl+Z after the completion left %s" % shown())

        def unindent_undone():
            now = text_of(view)
            return now != TEXT and [line.strip() for line in now.split("\n")] == TEXT.split("\n")

        keys("ctrl+z")
        check(wait_for(unindent_undone, 5), "the second Ctrl+Z after the completion left %s" % shown())
        keys("Escape", "ctrl+shift+z")
        check(text_is(TEXT), "Ctrl+Shift+Z redid the unindent as %s" % shown())
        keys("ctrl+shift+z")
        check(text_is(TEXT + "\\subsec"), "Ctrl+Shift+Z after it shows %s" % shown())
        keys("ctrl+z")
        check(text_is(TEXT), "Ctrl+Z left %s" % shown())

        # ----- Ctrl+Space: the completion list on demand
        # The prefix typed, the list that came up with it sent away; Ctrl+Space
        # calls it back at the caret, Down and Return take a row, and the text
        # has that row's completion.
        view.queryComponent().grabFocus()
        wait_for(lambda: focused_is(app, "Text View"), 5)
        view.queryText().setCaretOffset(len(TEXT))
        type_slowly("\\sectio", 120)
        time.sleep(0.5)
        keys("Escape")
        typed = TEXT + "\\sectio"

        def table_showing():
            table = named(app, "Autocomplete Table")
            return table if showing(table) and table.childCount > 0 else None

        check(wait_for(lambda: table_showing() is None and text_of(view) == typed, 5),
              "Escape did not leave the prefix alone without the list: %s" % shown())
        keys("ctrl+space")
        check(wait_for(lambda: table_showing() is not None, 5), "Ctrl+Space did not show the completion list")
        table = table_showing()
        rows = child_names(table) if table is not None else []
        check(any(row.startswith("\\section") for row in rows), "the list at \\sectio offers %r" % rows)
        screenshot(pictures, "marqel-editor-completion-list")
        keys("Down")
        picked = []

        def row_picked():
            table = table_showing()
            picked[:] = selected_names(table) if table is not None else []
            return len(picked) == 1 and picked[0].startswith("\\section")

        check(wait_for(row_picked, 5), "Down picked %r in the list" % picked)
        keys("Return")
        chosen = picked[0] if picked else "\\section"
        # The row's command, without what stands for its arguments.
        command = chosen.split("{")[0].split("[")[0]

        def completed():
            now = text_of(view)
            return (table_showing() is None and now.startswith(TEXT + command) and now != typed
                    and now != TEXT + "\\sectio")

        check(wait_for(completed, 5), "Return on %r left %s" % (chosen, shown()))
        completion = text_of(view)
        # The letters typed with the list up and the row chosen are one step,
        # as with a completion taken while typing: one Ctrl+Z takes both
        # back, Ctrl+Shift+Z brings the completion back, never the prefix.
        keys("ctrl+z")
        check(text_is(TEXT), "one Ctrl+Z after the completion left %s" % shown())
        keys("ctrl+shift+z")
        check(text_is(completion), "Ctrl+Shift+Z after it shows %s" % shown())
        keys("ctrl+z")
        check(text_is(TEXT), "Ctrl+Z left %s" % shown())

        # ----- the spelling panel
        editable = view.queryEditableText()
        editable.deleteText(0, len(text_of(view)))
        editable.insertText(0, SPELLING, len(SPELLING))
        check(text_is(SPELLING), "the text for the spelling run was not set")
        view.queryText().setCaretOffset(0)
        panel_item = named(app, "Show Spelling and Grammar", "menu item")
        if check(panel_item is not None, "no menu item Show Spelling and Grammar"):
            check(do_action(panel_item, "press") or do_action(panel_item, "click"),
                  "Show Spelling and Grammar could not be pressed")
        panel = None

        def panel_up():
            nonlocal panel
            panel = None
            for i in range(app.childCount):
                child = app.getChildAtIndex(i)
                if child is not None and child.name == "Spelling":
                    panel = child
            return panel is not None

        if check(wait_for(panel_up, 10), "no Spelling window: %r" % top_names(app)):
            for name in SPELLING_NAMES:
                check(named(panel, name) is not None, "the Spelling window has no control named %r" % name)

            def word_selected(word):
                start, end = selection(view)
                return text_of(view)[start:end] == word

            check(wait_for(lambda: word_selected("wrds"), 5), "the first misspelt word is not selected: %r"
                  % (selection(view),))
            guesses = named(panel, "Guesses")
            names = [guesses.getChildAtIndex(i).name for i in range(guesses.childCount)] if guesses else []
            check("words" in names, "the guesses lack \"words\": %r" % names)
            screenshot(pictures, "marqel-editor-spelling")
            ignore = named(panel, "Ignore")
            check(ignore is not None and do_action(ignore, "press"), "Ignore could not be pressed")
            check(wait_for(lambda: word_selected("mroe"), 5),
                  "Ignore did not go on to mroe (selected %r)" % (selection(view),))
            change = named(panel, "Change")
            check(change is not None and do_action(change, "press"), "Change could not be pressed")
            check(text_is(SPELLING.replace("mroe", "more")), "Change left %s" % shown())
            # The label's and the key's made-up words are never stopped at;
            # the word ignored is not either: the next is the last word.
            check(wait_for(lambda: word_selected("flurbix"), 5),
                  "after Change %r is selected" % text_of(view)[selection(view)[0]:selection(view)[1]])
            # Check Document Now by its key, from the top: the word ignored
            # and the made-up keys are passed over, the last word is not.
            def check_document_from_top():
                view.queryComponent().grabFocus()
                check(wait_for(lambda: focused_is(app, "Text View"), 5), "the editor did not take the keyboard")
                view.queryText().setCaretOffset(0)
                keys("ctrl+semicolon")

            check_document_from_top()
            check(wait_for(lambda: word_selected("flurbix"), 5), "Ctrl+; selected %r, not flurbix"
                  % text_of(view)[selection(view)[0]:selection(view)[1]])
            # Learnt, it is a word: Check Document Now finds nothing.
            learn = named(panel, "Learn")
            check(learn is not None and do_action(learn, "press"), "Learn could not be pressed")
            time.sleep(0.5)
            check_document_from_top()
            time.sleep(0.5)
            check(selection(view) == (0, 0), "Check Document Now selected %r after Learn"
                  % text_of(view)[selection(view)[0]:selection(view)[1]])
        check(run.stop() == 0, "marqel did not end cleanly")
    except RuntimeError:
        pass
    finally:
        outputs = close_runs([run], home)
    return report(check.failures, outputs,
                  "find, replace all, comment, indent, snippets, undo after a completion and the spelling panel "
                  "work by keys in marqel", tail=5000)


if __name__ == "__main__":
    sys.exit(main())
