#!/usr/bin/env python3
"""Source texts that used to freeze marqel or be overwritten by it, opened in
marqel on a virtual display, each made here:

- a root file whose body is one line of 10 MB;
- (run alone, with the argument "50mb") one of 50 MB;
- a root file with 200,000 nested braces on one line;
- a root file of mode 0444 in a writable folder.

Each time the project window comes, a screen reader's calls (AT-SPI) are
answered within a second while the text is shown and the project parsed, a
character typed into the long texts reaches the file when it is saved, and
the read-only file is not replaced: the window asks first, and the file
keeps its text and its mode.

    marqel_hostile_texts.py <marqel> [50mb]   (under tests/tools/with-display.sh)

The line of 50 MB takes a minute or more to open on a busy two-core machine,
so it runs as a test of its own."""

import os
import re
import shutil
import stat
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import cannot_run, Checks, Run, display_home, named, peak_kb, report, press, text_view, wait_for, walk  # noqa: E402

HEAD = "\\documentclass{article}\n\\begin{document}\n"
TAIL = "\n\\end{document}\n"
GIGABYTE_KB = 1024 * 1024


def main():
    status = cannot_run()
    if status is not None:
        return status
    program = sys.argv[1]
    fifty = sys.argv[2:] == ["50mb"]
    check = Checks()
    failures = check.failures

    home, env = display_home()
    outputs = []

    def project(name, body, mode=None):
        folder = os.path.join(home, name)
        os.makedirs(folder)
        path = os.path.join(folder, "main.tex")
        with open(path, "w") as f:
            f.write(body)
        if mode is not None:
            os.chmod(path, mode)
        return path

    def answering(app, label, seconds):
        """The slowest of a screen reader's calls over some seconds."""
        slowest = 0.0
        unanswered = 0
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            for call in (lambda: app.childCount, lambda: app.getChildAtIndex(0).name):
                started = time.monotonic()
                try:
                    call()
                except Exception:
                    # (No window: the application did not answer in time.)
                    unanswered += 1
                slowest = max(slowest, time.monotonic() - started)
            time.sleep(0.3)
        if slowest >= 1.0:
            slow.append("%s: an AT-SPI call took %.2f s" % (label, slowest))
        if unanswered:
            slow.append("%s: %d AT-SPI calls found no window" % (label, unanswered))
        return slowest

    # Answers slower than a second (or none) while the machine is loaded by
    # other tests: a case whose only faults are these is run once more, and
    # fails when they come again.
    slow = []

    def opened(path, label, peak_bound_kb, after, patience=60):
        for attempt in (1, 2):
            del slow[:]
            before = len(failures)
            opened_once(path, label, peak_bound_kb, after, patience)
            if not slow or len(failures) > before or attempt == 2:
                failures.extend(slow)
                return
            print("%s: slow under load, run again: %s" % (label, "; ".join(slow)))

    def opened_once(path, label, peak_bound_kb, after, patience=60):
        """Opens the project, waiting up to `patience` seconds for each of its
        window's steps, and checks that its window answers and how much
        memory it took at most."""
        run = Run(program, env, [path])
        try:
            app = run.accessible(patience)
            if not check(app is not None, "%s: AT-SPI does not see marqel:\n%s" % (label, run.text()[-3000:])):
                return
            pattern = r"window made for .*" + re.escape(os.path.basename(os.path.dirname(path)))
            if not check(wait_for(lambda: re.search(pattern, run.text()), patience),
                         "%s: no project window:\n%s" % (label, run.text()[-3000:])):
                return
            view = [None]

            def found():
                view[0] = text_view(app)
                return view[0] is not None

            if not check(wait_for(found, patience), "%s: no editor:\n%s" % (label, run.text()[-3000:])):
                return
            # The text is shown, parsed and coloured meanwhile; the live
            # typeset of the text runs too.
            slowest = answering(app, label, 8)
            if patience > 60:
                # A long text is parsed and shown for a while after the
                # editor comes: the window is asked until the peak has stood
                # still for 20 s.
                last, still = peak_kb(run.process.pid), time.monotonic()
                give_up = time.monotonic() + patience
                while time.monotonic() - still < 20 and time.monotonic() < give_up:
                    slowest = max(slowest, answering(app, label, 5))
                    now = peak_kb(run.process.pid)
                    if now != last:
                        last, still = now, time.monotonic()
            if after:
                after(app, view[0], run)
                slowest = max(slowest, answering(app, label, 3))
            peak = peak_kb(run.process.pid)
            check(0 < peak < peak_bound_kb, "%s: peak resident memory %d KB" % (label, peak))
            check(run.process.poll() is None, "%s: marqel ended:\n%s" % (label, run.text()[-3000:]))
            print("%s: the window answered (slowest AT-SPI call %.2f s), peak %d MB" % (label, slowest, peak // 1024))
        finally:
            outputs.append((label, run.text()))
            run.close()

    def typed_and_saved(path, marker, at):
        """Types the marker into the text view at a character index and saves
        with the menu's Save; the file holds it afterwards."""
        def after(app, view, run):
            started = time.monotonic()
            try:
                typed = view.queryEditableText().insertText(at, marker, len(marker))
            except Exception as error:
                typed = False
                print("typing into %s: %s" % (path, error))
            check(typed, "%s: the text could not be typed" % path)
            took = time.monotonic() - started
            if took >= 1.0:
                slow.append("%s: typing took %.2f s" % (path, took))
            save = named(app, "Save", "menu item")
            if check(save is not None, "no menu item Save"):
                press(save)

            def saved():
                with open(path, "rb") as f:
                    f.seek(max(0, at - 16))
                    return marker.encode() in f.read(len(marker) + 64)

            check(wait_for(saved, 60), "%s: the typed text did not reach the file:\n%s" % (path, run.text()[-3000:]))
        return after

    try:
        if fifty:
            # One line of 50 MB: read, parsed, coloured and shown under 1 GB
            # of resident memory, the window answering all the while.
            started = time.monotonic()
            line = project("longline50", HEAD + "word " * 10_000_000 + TAIL)
            opened(line, "a 50 MB line", GIGABYTE_KB, None, patience=240)
            print("the 50 MB line took %.0f s in all" % (time.monotonic() - started))
            return report(failures, outputs, "the 50 MB line was shown under 1 GB")
        # One line of 10 MB: shown in pieces, not laid out as one paragraph.
        # (Typing into a line this long waits on passes over the whole text:
        # only its opening is checked; the 50 MB line runs on its own.)
        long_line = project("longline", HEAD + "word " * 2_000_000 + TAIL)
        opened(long_line, "a 10 MB line", GIGABYTE_KB, None)

        braces = project("braces", HEAD + "{" * 200_000 + "x" + "}" * 200_000 + TAIL)
        opened(braces, "200,000 nested braces", GIGABYTE_KB, typed_and_saved(braces, "Typed.", len(HEAD)))

        before = HEAD + "Read-only." + TAIL
        read_only = project("readonly", before, 0o444)

        def asked(app, view, run):
            marker = "Typed. "
            check(view.queryEditableText().insertText(len(HEAD), marker, len(marker)),
                  "the read-only file's text could not be typed")
            save = named(app, "Save", "menu item")
            if check(save is not None, "no menu item Save"):
                press(save)
            title = "\u201cmain.tex\u201d is read-only"
            question = [None]

            def shown():
                # The alert window whose label is the title.
                for i in range(app.childCount):
                    top = app.getChildAtIndex(i)
                    if top is not None and top.getRoleName() == "alert" and named(top, title, "label"):
                        question[0] = top
                        return True
                return False

            if check(wait_for(shown, 30), "no question about the read-only file:\n" + run.text()[-3000:]):
                cancel = None
                for node in walk(question[0]):
                    try:
                        if node.name == "Cancel" and node.getRoleName() == "push button":
                            cancel = node
                            break
                    except Exception:
                        continue
                if check(cancel is not None, "the question has no Cancel button"):
                    press(cancel)
            # Neither the menu's save nor the editor's own saves after the
            # edit replaced the file.
            check(not wait_for(lambda: open(read_only).read() != before, 5),
                  "the read-only file was replaced")
            mode = stat.S_IMODE(os.stat(read_only).st_mode)
            check(mode == 0o444, "the read-only file's mode is now %o" % mode)
            check("is read-only; asking before replacing it" in run.text(), "the refused save was not logged")
        opened(read_only, "a read-only root file", GIGABYTE_KB, asked)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    return report(failures, outputs, "every hostile text was shown, edited and kept")


if __name__ == "__main__":
    sys.exit(main())
