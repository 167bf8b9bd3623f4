#!/usr/bin/env python3
"""An end of marqel with an edit it cannot save where it belongs keeps the
edit, and the next launch says where, on a virtual display, driven as a
screen reader would (AT-SPI) and by a real keyboard (xdotool):

- A read-only file edited, then SIGTERM (what a logout sends): the process
  ends cleanly, the file keeps its bytes, an "Emergency-Backup_..." folder of
  the support folder holds the edited text, and the next launch shows an
  alert naming the document and the folder (its log says the same), once.
- A file whose folder is removed after opening, then edited: the failed
  save's message offers Keep Editing, which Escape answers (the window stays
  and takes more typing); its Force Quit Marqel then ends the process, and
  the next launch names the backup, which holds all that was typed.

    marqel_ending_backup.py <marqel>   (under tests/tools/with-display.sh)"""

import glob
import os
import shutil
import signal
import stat
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import (cannot_run, Checks, Run, close_runs, display_home, focused, named, press, pyatspi,  # noqa: E402
                          report, text_of, top_names, wait_for)

from window_manager import keys  # noqa: E402
ARTICLE = "\\documentclass{article}\n\\begin{document}\nBody of %s.\n\\end{document}\n"
ALERT = "Unsaved Changes Were Kept in an Emergency Backup"
WINDOW = "Marqel Project Window"


def backups(home):
    found = {}
    for folder in glob.glob(os.path.join(home, "data", "*", "Emergency-Backup_*")):
        for path in glob.glob(os.path.join(folder, "*")):
            with open(path, encoding="utf-8", errors="replace") as f:
                found[path] = f.read()
    return found


def editor(app, marker):
    view = named(app, "Text View", "text")
    return view if view is not None and marker in text_of(view) else None


def next_launch_names(check, program, env, runs, document, text):
    """The next launch's alert and log name the document and a backup that
    holds `text`; the one after says nothing."""
    second = Run(program, env)
    runs.append(second)
    app = second.accessible()
    check(wait_for(lambda: named(app, ALERT) is not None, 60),
          "the next launch shows no alert about the emergency backup (its output ends %r)" % second.text()[-600:])
    log = second.text()
    check("kept unsaved changes in an emergency backup" in log and "\u201c%s\u201d" % document in log,
          "the next launch's log does not name the document: %r" % log[-600:])
    folders = [line.split('copied to "', 1)[1].split('"', 1)[0] for line in log.splitlines() if 'copied to "' in line]
    check(folders and os.path.isdir(folders[0]) and any(
        text in open(path, encoding="utf-8", errors="replace").read() for path in glob.glob(os.path.join(folders[0], "*"))),
        "the folder the next launch names (%r) does not hold the edited text" % folders)
    check(second.stop() == 0, "the next launch did not end cleanly when asked to")
    third = Run(program, env)
    runs.append(third)
    third.accessible()
    wait_for(lambda: False, 3)
    check(ALERT not in third.text() and "emergency backup" not in third.text(),
          "the launch after that says it again: %r" % third.text()[-400:])
    third.stop()


FIRST = "%% typed after its folder went\n"


def open_then_remove_folder(check, program, env, runs, home, name):
    """A run showing a file whose folder is then removed, and an edit of it."""
    for found in glob.glob(os.path.join(home, "data", "*", "Emergency-Backup_*")):
        shutil.rmtree(found)
    path = os.path.join(home, name, "chapter.tex")
    os.makedirs(os.path.dirname(path))
    with open(path, "w") as f:
        f.write(ARTICLE % "gone")
    run = Run(program, env, [path])
    runs.append(run)
    app = run.accessible()
    if not check(app is not None, "AT-SPI does not see marqel"):
        raise RuntimeError
    found = []
    if not check(wait_for(lambda: found.append(editor(app, "Body of gone.")) or found[-1] is not None, 60),
                 "no editor shows the file"):
        raise RuntimeError
    shutil.rmtree(os.path.dirname(path))
    check(found[-1].queryEditableText().insertText(0, FIRST, len(FIRST)), "the text could not be typed")
    return run, app, found[-1]


def main():
    status = cannot_run("xdotool")
    if status is not None:
        return status
    program = sys.argv[1]
    check = Checks()
    home, env = display_home()
    runs = []
    try:
        # ----- a read-only file, then SIGTERM
        locked = os.path.join(home, "locked", "main.tex")
        os.makedirs(os.path.dirname(locked))
        with open(locked, "w") as f:
            f.write(ARTICLE % "locked")
        os.chmod(locked, stat.S_IRUSR | stat.S_IRGRP)
        run = Run(program, env, [locked])
        runs.append(run)
        app = run.accessible()
        if not check(app is not None, "AT-SPI does not see marqel"):
            raise RuntimeError
        view = None

        def shown():
            nonlocal view
            view = editor(app, "Body of locked.")
            return view is not None

        if not check(wait_for(shown, 60), "no editor shows the read-only file"):
            raise RuntimeError
        typed = "%% typed into a read-only file\n"
        check(view.queryEditableText().insertText(0, typed, len(typed)), "the text could not be typed")
        # Autosave has met the read-only file (its question is up).
        wait_for(lambda: False, 3)
        run.process.send_signal(signal.SIGTERM)
        check(run.ended(30), "SIGTERM did not end marqel")
        check(run.process.returncode == 0, "marqel ended with status %r on SIGTERM" % run.process.returncode)
        with open(locked, encoding="utf-8") as f:
            check(f.read() == ARTICLE % "locked", "the read-only file was changed")
        check(any(typed in text for text in backups(home).values()),
              "no emergency backup holds the edit: %r" % backups(home))
        next_launch_names(check, program, env, runs, "main.tex", typed)

        # ----- a folder gone: Keep Editing, more typing, Ctrl+Q
        run, app, view = open_then_remove_folder(check, program, env, runs, home, "gone")
        if check(wait_for(lambda: named(app, "Keep Editing", "push button") is not None, 30),
                 "the failed save's message offers no Keep Editing"):
            check(named(app, "Force Quit Marqel", "push button") is not None,
                  "the message offers no Force Quit Marqel")
            keys("Escape")
            check(wait_for(lambda: named(app, "Keep Editing", "push button") is None, 10),
                  "Escape did not take the message away")
        check(run.process.poll() is None and WINDOW in top_names(app), "the window did not stay")
        more = "typed after Keep Editing"
        view = editor(app, "Body of gone.")
        if check(view is not None, "the editor is gone after Keep Editing"):
            # Back to the text with the pointer, as the user goes on.
            box = view.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2),
                            "click", "1"], check=True)
            wait_for(lambda: focused(app) is not None and focused(app).name == "Text View", 10)
            view.queryText().setCaretOffset(0)
            subprocess.run(["xdotool", "type", "--delay", "30", more], check=True)
            check(wait_for(lambda: more in text_of(view), 10), "typing after Keep Editing did not reach the editor")
        keys("ctrl+q")
        check(run.ended(30), "Ctrl+Q did not end marqel")
        next_launch_names(check, program, env, runs, "chapter.tex", more)

        # ----- a folder gone: Force Quit
        run, app, view = open_then_remove_folder(check, program, env, runs, home, "forced")
        quit_button = None

        def force_quit_offered():
            nonlocal quit_button
            quit_button = named(app, "Force Quit Marqel", "push button")
            return quit_button is not None

        if check(wait_for(force_quit_offered, 30), "the failed save's message offers no Force Quit Marqel"):
            try:
                press(quit_button)
            except Exception:
                pass
            check(run.ended(30), "Force Quit Marqel did not end marqel")
        next_launch_names(check, program, env, runs, "chapter.tex", FIRST)
    except RuntimeError:
        pass
    finally:
        outputs = close_runs(runs, home)
    return report(check.failures, outputs, "each end kept the edit it could not save and the next launch named it")


if __name__ == "__main__":
    sys.exit(main())
