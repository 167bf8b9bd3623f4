#!/usr/bin/env python3
"""The editor's text read and edited as a screen reader does (AT-SPI) in
marqel on a virtual display, over two root files made here:

- one line of about 20,000 characters (the view shows it in pieces);
- a file of short lines, some ending CR LF, a lone CR among them.

Every offset a reader hears or gives is the file's own: the character
count, ranges of text across the pieces' edges, the caret after keys move
it, a selection that a typed key replaces, text inserted by the reader in
the third piece, and the text-changed event that tells of it. What the file
holds after Ctrl+S is the text with each of these edits made at its offset.

    marqel_text_offsets.py <marqel>   (under tests/tools/with-display.sh)"""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import (cannot_run, Checks, display_home, pyatspi, report, Run, text_view, top_names,  # noqa: E402
                          wait_for)
from window_manager import type_text  # noqa: E402
from gi.repository import GLib  # noqa: E402

WINDOW = "Marqel Project Window"


def numbered(units):
    """Words that say where they stand: no two runs of 16 characters alike."""
    words = []
    size = 0
    i = 0
    while size < units:
        word = "w%06d " % i
        words.append(word)
        size += len(word)
        i += 1
    return "".join(words)[:units]


def keys(*names):
    for name in names:
        subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)


def text_changes(view, act, seconds=2.0):
    """The text-changed events of the view while `act` runs: (kind, offset,
    length, text) each."""
    seen = []

    def heard(event):
        try:
            if event.source == view:
                kind = "insert" if event.type.endswith("insert") else "delete"
                seen.append((kind, event.detail1, event.detail2, event.any_data))
        except Exception:
            pass

    pyatspi.Registry.registerEventListener(heard, "object:text-changed")

    def drive():
        act()
        GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop())
        return False

    GLib.timeout_add(200, drive)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(heard, "object:text-changed")
    return seen


def main():
    status = cannot_run("xdotool")
    if status is not None:
        return status
    program = sys.argv[1]
    check = Checks()
    home, env = display_home()
    outputs = []

    one_line = ("\\documentclass{article}\\begin{document}" + numbered(20000) + "\\end{document}")
    lines = ("\\documentclass{article}\r\n\\begin{document}\r\n" +
             "".join("Line %d of the text, ending CR LF.\r\n" % i for i in range(40)) +
             "A line ending in a lone CR.\r" +
             "".join("Line %d ending LF.\n" % i for i in range(40)) + "\\end{document}\n")

    def edited(name, content):
        folder = os.path.join(home, name)
        os.makedirs(folder)
        path = os.path.join(folder, "main.tex")
        with open(path, "w", newline="") as f:
            f.write(content)
        run = Run(program, env, [path])
        label = name
        try:
            app = run.accessible(60)
            if not check(app is not None, "%s: AT-SPI does not see marqel" % label):
                return
            if not check(wait_for(lambda: WINDOW in top_names(app), 60), "%s: no project window" % label):
                return
            found = [None]

            def shows_text():
                found[0] = text_view(app)
                return found[0] is not None and found[0].queryText().characterCount == len(content)

            if not check(wait_for(shows_text, 60), "%s: the editor does not show the file's %d characters" %
                         (label, len(content))):
                return
            view = found[0]
            text = view.queryText()
            n = len(content)
            expected = content

            # Ranges across where the view may cut a long line (every 4,096
            # characters or so) and across the line ends.
            starts = sorted(set([0, 1, n - 1] + [k * 4096 + d for k in range(1, n // 4096 + 1) for d in (-3, 0, 2)]
                                + list(range(0, n, 997))))
            bad = [(a, min(n, a + 300)) for a in starts if 0 <= a < n and
                   text.getText(a, min(n, a + 300)) != content[a:min(n, a + 300)]]
            check(not bad, "%s: getText differs from the file at %s" % (label, bad[:5]))
            check(text.getText(0, -1) == content, "%s: the whole text differs from the file" % label)

            view.queryComponent().grabFocus()
            check(wait_for(lambda: view.getState().contains(pyatspi.STATE_FOCUSED), 10),
                  "%s: the editor did not take the keyboard" % label)

            # The caret set by the reader, moved by keys, and a key typed there.
            at = n * 2 // 3
            while any(c in "\r\n" for c in content[at:at + 4]):
                at += 1
            text.setCaretOffset(at)
            check(wait_for(lambda: text.caretOffset == at, 5),
                  "%s: the caret is at %d, not %d" % (label, text.caretOffset, at))
            keys("Right", "Right", "Right")
            moved = at + 3
            check(wait_for(lambda: text.caretOffset == moved, 5),
                  "%s: after three Right keys the caret is at %d, not %d" % (label, text.caretOffset, moved))
            type_text("Q")
            expected = expected[:moved] + "Q" + expected[moved:]
            check(wait_for(lambda: text.getText(moved, moved + 1) == "Q", 5),
                  "%s: the typed Q is not at %d: %r" % (label, moved, text.getText(moved - 5, moved + 5)))
            check(text.caretOffset == moved + 1, "%s: after typing the caret is at %d, not %d" %
                  (label, text.caretOffset, moved + 1))

            # A selection set by the reader across a cut, replaced by a key.
            a = n // 3 - 50
            b = a + 4250 if n > 3 * 4096 else a + n // 4
            text.setSelection(0, a, b)
            check(wait_for(lambda: tuple(text.getSelection(0)) == (a, b), 5),
                  "%s: the selection is %r, not %r" % (label, tuple(text.getSelection(0)), (a, b)))
            type_text("Z")
            expected = expected[:a] + "Z" + expected[b:]
            check(wait_for(lambda: text.characterCount == len(expected), 5),
                  "%s: after typing over the selection %d characters, not %d" %
                  (label, text.characterCount, len(expected)))

            # Text inserted by the reader in the third piece, and its event.
            third = 2 * 4096 + 777 if n > 3 * 4096 else len(expected) // 2
            marker = "<reader>"

            def insert():
                view.queryEditableText().insertText(third, marker, len(marker))

            heard = text_changes(view, insert)
            expected = expected[:third] + marker + expected[third:]
            check(("insert", third, len(marker), marker) in heard,
                  "%s: the insertion at %d was told as %r" % (label, third, heard))
            check(text.getText(third, third + len(marker)) == marker,
                  "%s: the reader's text is not at %d" % (label, third))
            check(text.characterCount == len(expected), "%s: %d characters, not %d" %
                  (label, text.characterCount, len(expected)))

            keys("ctrl+s")

            def saved():
                with open(path, newline="") as f:
                    return f.read() == expected

            if not check(wait_for(saved, 30), "%s: the saved file is not the edited text" % label):
                with open(path, newline="") as f:
                    got = f.read()
                first = next((i for i in range(min(len(got), len(expected))) if got[i] != expected[i]),
                             min(len(got), len(expected)))
                print("%s: first difference at %d: file %r, expected %r" %
                      (label, first, got[first - 10:first + 20], expected[first - 10:first + 20]))
            check(text.getText(0, -1) == expected, "%s: the editor's text is not the edited text" % label)
            print("%s: %d characters read, edited and saved at the file's offsets" % (label, len(expected)))
        finally:
            outputs.append((label, run.text()))
            run.close()

    try:
        edited("oneline", one_line)
        edited("lines", lines)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    return report(check.failures, outputs, "every offset a reader used was the file's own")


if __name__ == "__main__":
    sys.exit(main())
