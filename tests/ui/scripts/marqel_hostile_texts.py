#!/usr/bin/env python3
"""Source texts that used to freeze marqel or be overwritten by it, opened in
marqel on a virtual display, each made here:

- a root file whose body is one line of 10 MB;
- (run alone, with the argument "50mb") one of 50 MB;
- (run alone, with the argument "100mb") a text of 100 MB in 1.5 million
  lines;
- a root file with 200,000 nested braces on one line;
- a root file of mode 0444 in a writable folder.

Each time the project window comes, a screen reader's calls (AT-SPI) are
answered within a second while the text is shown and the project parsed, a
character typed into the long texts reaches the file when it is saved, and
the read-only file is not replaced: the window asks first, and the file
keeps its text and its mode.

The 50 MB line and the 100 MB text are also scrolled through (Page Down,
Ctrl+End), typed into in the middle and at the end of the long line (or the
text), and saved with Ctrl+S: the file then holds the old text with the typed
characters alone added, and all the while the window's main thread never
runs more than 100 ms of its own processor time between two answers to a
screen reader asking every 20 ms (the parses the edits start and the save
take the text without copying it on the main thread). With
ZK_PERF_OUT=FILE the main thread is recorded (perf) through those steps.

    marqel_hostile_texts.py <marqel> [50mb|100mb]   (under tests/tools/with-display.sh)

The line of 50 MB and the text of 100 MB take a minute or more to open on a
busy two-core machine, so each runs as a test of its own."""

import os
import re
import shutil
import stat
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import (cannot_run, Checks, MainThreadProbe, Run, display_home, focused, named, peak_kb, report, press,  # noqa: E402
                          text_view, wait_for, walk)

HEAD = "\\documentclass{article}\n\\begin{document}\n"
TAIL = "\n\\end{document}\n"
GIGABYTE_KB = 1024 * 1024
# The most processor time the window's main thread may run between two
# answers to a screen reader, in every step: opening, scrolling, typing and
# saving.
ANSWER_BUDGET = 0.100
# How long a typing step goes on after its text is shown (seconds): the
# parse of a 50 MB line takes a few seconds on a busy machine, and the live
# typeset starts when it lands.
SETTLE = 12


class Probe(MainThreadProbe):
    """Asks the application for its window count every 20 ms."""

    def __init__(self, app, pid):
        super().__init__(lambda: app.childCount, pid, 0.02)

    def worst(self, since, until):
        """The most the main thread ran between two answers within the time
        (with the answer that ends it), and the calls that failed."""
        answers = [a for a in self.answers if since <= a.answered <= until]
        worst = (0.0, since)
        for a, b in zip(answers, answers[1:]):
            worst = max(worst, (b.ran - a.ran, b.answered))
        return worst[0], sum(1 for a in answers if a.failed), len(answers)


def keys(*names):
    for name in names:
        subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)
        time.sleep(0.3)


def typed(text):
    subprocess.run(["xdotool", "type", "--delay", "150", text], check=True)
    time.sleep(0.3)


def main():
    status = cannot_run("xdotool") if sys.argv[2:] else cannot_run()
    if status is not None:
        return status
    program = sys.argv[1]
    fifty = sys.argv[2:] == ["50mb"]
    hundred = sys.argv[2:] == ["100mb"]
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

    def opened(path, label, peak_bound_kb, after, patience=60, timed=False):
        # A step may type into the text and save it: the second attempt
        # starts from the text as it was made, not from what the first saved.
        kept = None
        if after and os.path.isfile(path) and not os.path.islink(path):
            # (Kept outside the project's folder, which the window reads.)
            folder = os.path.dirname(path)
            kept = os.path.join(os.path.dirname(folder), os.path.basename(folder) + ".as-made")
            shutil.copy2(path, kept)
        try:
            for attempt in (1, 2):
                del slow[:]
                before = len(failures)
                if attempt == 2 and kept:
                    shutil.copy2(kept, path)
                opened_once(path, label, peak_bound_kb, after, patience, timed)
                if not slow or len(failures) > before or attempt == 2:
                    failures.extend(slow)
                    return
                print("%s: slow under load, run again: %s" % (label, "; ".join(slow)))
        finally:
            if kept:
                os.remove(kept)

    def opened_once(path, label, peak_bound_kb, after, patience=60, timed=False):
        """Opens the project, waiting up to `patience` seconds for each of its
        window's steps, and checks that its window answers and how much
        memory it took at most. With `timed`, the main thread's processor
        time between two answers is bounded from the editor's coming on,
        through the opening and each step of `after`."""
        run = Run(program, env, [path])
        probe = None
        phases = []

        class phase:
            """A step of `after` whose answers are judged on their own."""

            def __init__(self, name):
                self.name = name

            def __enter__(self):
                self.started = time.monotonic()

            def __exit__(self, *exc):
                phases.append((self.name, self.started, time.monotonic()))

        try:
            app = run.accessible(patience)
            if not check(app is not None, "%s: AT-SPI does not see marqel:\n%s" % (label, run.text()[-3000:])):
                return
            if timed:
                probe = Probe(app, run.process.pid)
                probe.start()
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
            shown = time.monotonic()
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
            phases.append(("opening", shown, time.monotonic()))
            recorder = None
            if timed and os.environ.get("ZK_PERF_OUT"):
                recorder = subprocess.Popen(["perf", "record", "-q", "-F", "999", "--call-graph", "dwarf", "-t",
                                             str(run.process.pid), "-o", os.environ["ZK_PERF_OUT"]],
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(1)
            if after:
                after(app, view[0], run, phase) if timed else after(app, view[0], run)
            if recorder is not None:
                recorder.send_signal(2)
                recorder.wait(timeout=300)
                slowest = max(slowest, answering(app, label, 3))
            peak = peak_kb(run.process.pid)
            check(0 < peak < peak_bound_kb, "%s: peak resident memory %d KB" % (label, peak))
            check(run.process.poll() is None, "%s: marqel ended:\n%s" % (label, run.text()[-3000:]))
            print("%s: the window answered (slowest AT-SPI call %.2f s), peak %d MB" % (label, slowest, peak // 1024))
            if probe is not None:
                probe.stopping.set()
                probe.join()
                for name, since, until in phases:
                    ran, unanswered, count = probe.worst(since, until)
                    print("%s, %s (%.0f s): the main thread ran at most %.0f ms between two of %d answers"
                          % (label, name, until - since, ran * 1000, count))
                    check(count >= 2, "%s, %s: the screen reader got no answers" % (label, name))
                    if ran > ANSWER_BUDGET:
                        # Judged as a slow answer is: run once more, a
                        # failure when it comes again.
                        slow.append("%s, %s: the main thread ran %.0f ms between two answers"
                                    % (label, name, ran * 1000))
                    check(not unanswered, "%s, %s: %d AT-SPI calls were not answered" % (label, name, unanswered))
        finally:
            if probe is not None:
                probe.stopping.set()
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

    def exercised(path, original, middle, end):
        """Scrolls through the text, types into it at the index `middle` and
        at `end` and saves it with Ctrl+S: the file then holds the original
        bytes (ASCII) with the typed ones alone added.

        Keys come to the window from the X server and a screen reader's
        calls over D-Bus: a call may be answered before keys sent earlier
        have been taken (the window takes its input in no fixed order
        between the two), so a caret placed by a call while a Page Down or a
        typed letter is still on its way would send the typing elsewhere.
        Each key's effect is therefore waited for in the editor before the
        next call."""
        def caret(view):
            return view.queryText().caretOffset

        def shown(view, at, text):
            return view.queryText().getText(at, at + len(text)) == text

        def moving(view, *names):
            """Presses each key and waits until the editor's caret has moved."""
            for name in names:
                before = caret(view)
                keys(name)
                check(wait_for(lambda: caret(view) != before, 60),
                      "%s: the editor did not take the key %s (the caret stayed at %d)" % (path, name, before))

        def settled():
            """Lets the work an edit starts run within the step: the parse of
            the text and, when it lands, the live typeset, which takes its
            snapshot of the text on the main thread."""
            time.sleep(SETTLE)

        def after(app, view, run, phase):
            view.queryComponent().grabFocus()
            if not check(wait_for(lambda: focused(app) is not None and focused(app).name == "Text View", 15),
                         "%s: the editor has no focus" % path):
                return
            with phase("scrolling"):
                view.queryText().setCaretOffset(0)
                check(wait_for(lambda: caret(view) == 0, 15), "%s: the caret did not go to the start" % path)
                moving(view, *["Page_Down"] * 6)
                moving(view, "ctrl+End", "ctrl+Home", "Page_Down", "Page_Down")
            with phase("typing in the middle"):
                view.queryText().setCaretOffset(middle)
                check(wait_for(lambda: caret(view) == middle, 15), "%s: the caret did not go to %d" % (path, middle))
                typed("Mid")
                check(wait_for(lambda: shown(view, middle, "Mid"), 60),
                      "%s: the editor does not show the typed text at %d" % (path, middle))
                # (At the end of a row of the wrapped line already, End
                # leaves the caret there.)
                before = caret(view)
                keys("End")
                wait_for(lambda: caret(view) != before, 5)
                settled()
            with phase("typing at the end"):
                view.queryText().setCaretOffset(end + 3)
                check(wait_for(lambda: caret(view) == end + 3, 15),
                      "%s: the caret did not go to %d" % (path, end + 3))
                typed("Fin")
                check(wait_for(lambda: shown(view, end + 3, "Fin"), 60),
                      "%s: the editor does not show the typed text at %d" % (path, end + 3))
                settled()
            expected = original[:middle] + b"Mid" + original[middle:end] + b"Fin" + original[end:]
            with phase("saving"):
                keys("ctrl+s")

                def saved():
                    if os.path.getsize(path) != len(expected):
                        return False
                    with open(path, "rb") as f:
                        return f.read() == expected

                if not wait_for(saved, 60):
                    with open(path, "rb") as f:
                        held = f.read()
                    first = next((i for i, (a, b) in enumerate(zip(held, expected)) if a != b),
                                 min(len(held), len(expected)))
                    check(False, "%s: the file saved is not the text with the typed characters added: %d bytes "
                          "for %d, first differing at %d (file %r, text %r); \"Mid\" %s at %d, \"Fin\" %s at %d:\n%s"
                          % (path, len(held), len(expected), first, held[max(0, first - 8):first + 16],
                             expected[max(0, first - 8):first + 16],
                             "stands" if held[middle:middle + 3] == b"Mid" else "is missing", middle,
                             "stands" if held[end + 3:end + 6] == b"Fin" else "is missing", end + 3,
                             run.text()[-3000:]))
        return after

    try:
        if fifty:
            # One line of 50 MB: read, parsed, coloured and shown under 1 GB
            # of resident memory, the window answering all the while.
            started = time.monotonic()
            text = HEAD + "word " * 10_000_000 + TAIL
            line = project("longline50", text)
            end = len(text) - len(TAIL)
            opened(line, "a 50 MB line", GIGABYTE_KB, exercised(line, text.encode(), end // 2 + 2, end),
                   patience=240, timed=True)
            print("the 50 MB line took %.0f s in all" % (time.monotonic() - started))
            return report(failures, outputs, "the 50 MB line was shown, edited and saved under 1 GB")
        if hundred:
            # 1.5 million lines of 70 characters, the same steps.
            started = time.monotonic()
            text = HEAD + "".join("%%07d %sab\n" % ("text " * 12) % n for n in range(1_500_000)) + TAIL
            big = project("text100", text)
            end = len(text) - len(TAIL)
            opened(big, "a 100 MB text", GIGABYTE_KB, exercised(big, text.encode(), len(text) // 2 + 3, end),
                   patience=240, timed=True)
            print("the 100 MB text took %.0f s in all" % (time.monotonic() - started))
            return report(failures, outputs, "the 100 MB text was shown, edited and saved under 1 GB")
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
