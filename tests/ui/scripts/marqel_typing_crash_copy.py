#!/usr/bin/env python3
"""What is typed without a pause reaches the disk in marqel all the same, on
a virtual display, typed by a real keyboard (xdotool):

- A word typed every half second for 20 s (never the two-second pause that
  autosave waits for), then the process is killed as a power cut would end
  it (SIGKILL): every word typed more than 5 s before the kill is in the
  file (python3 reads it).

    marqel_typing_crash_copy.py <marqel>   (under tests/tools/with-display.sh)"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import editor_with_keyboard, cannot_run, Checks, Run, close_runs, display_home, focused, named, report, text_of, wait_for  # noqa: E402

TEXT = "\\documentclass{article}\n\\begin{document}\nBody.\n\\end{document}\n"
TYPING_SECONDS = 20.0
WORD_PERIOD = 0.5
LONGEST_LOSS = 5.0


def main():
    status = cannot_run("xdotool")
    if status is not None:
        return status
    program = sys.argv[1]
    check = Checks()
    home, env = display_home()
    project = os.path.join(home, "typing")
    os.makedirs(project)
    root = os.path.join(project, "main.tex")
    with open(root, "w") as f:
        f.write(TEXT)
    runs = []
    try:
        run = Run(program, env, [root])
        runs.append(run)
        app = run.accessible()
        if not check(app is not None, "AT-SPI does not see marqel"):
            raise RuntimeError
        view = editor_with_keyboard(check, app, TEXT, 60)
        if view is None:
            raise RuntimeError
        view.queryText().setCaretOffset(0)
        typed = []
        started = time.monotonic()
        n = 0
        while time.monotonic() - started < TYPING_SECONDS:
            word = "w%02d " % n
            subprocess.run(["xdotool", "type", "--delay", "20", word], check=True)
            typed.append((time.monotonic(), word))
            n += 1
            time.sleep(max(0.0, started + n * WORD_PERIOD - time.monotonic()))
        killed = time.monotonic()
        run.kill()
        with open(root, encoding="utf-8") as f:
            on_disk = f.read()
        due = [word for at, word in typed if killed - at > LONGEST_LOSS]
        missing = [word for word in due if word not in on_disk]
        check(len(due) >= 20, "only %d words were typed more than %.0f s before the kill" % (len(due), LONGEST_LOSS))
        check(not missing, "%d of the %d words typed more than %.0f s before the kill are not in the file: %r "
              "(the file begins %r)" % (len(missing), len(due), LONGEST_LOSS, missing, on_disk[:200]))
    except RuntimeError:
        pass
    finally:
        outputs = close_runs(runs, home)
    return report(check.failures, outputs, "every word typed more than %.0f s before the kill was on disk" % LONGEST_LOSS)


if __name__ == "__main__":
    sys.exit(main())
