#!/usr/bin/env python3
"""A run stuck inside the built-in engine, on the virtual display of
tests/tools/with-display.sh: the document ships out a page of leaders whose
box is 1sp wide over \\maxdimen, over and over, so the engine puts out boxes
without reading a token. Ctrl+T (xdotool) starts the typeset; the toolbar's
Typeset button (an AT-SPI press) stops it: the job's thread leaves its run
(the log says so) and marqel no longer keeps a core busy. Words are typed (the live
run of the edited text is as stuck), then Ctrl+Q ends marqel with status 0,
with no step of the end left behind and the words in the file. Before, the
stop never reached such a run: the engine spun on, and the quit left it
after the cancel step's 5 s.

    marqel_stop_stuck_engine.py <marqel>"""

import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import (Checks, Run, cannot_run, display_home, do_action, editor_with_keyboard,  # noqa: E402
                          named, one_file_project, report, wait_for)
from process_memory import spinning_threads  # noqa: E402
from window_manager import keys, type_text  # noqa: E402

MAIN = ("\\documentclass{article}\n\\begin{document}\nA page.\n"
        "\\loop\\shipout\\hbox to\\maxdimen{\\leaders\\hbox to 1sp{\\kern1sp}\\hfil}\\iftrue\\repeat\n"
        "\\end{document}\n")
TYPED = "Wombats typed while the engine spun "
LEFT_BEHIND = ("did not finish within", "without waiting for")
STARTED = "typeset started"
LEFT = "LocalTypesetJob: the cancelled job's thread has left its run"


def main():
    status = cannot_run("xdotool")
    if status is not None:
        return status
    program = sys.argv[1]
    check = Checks()
    home, env = display_home()
    main_path = one_file_project(home, "stuck", MAIN)
    run = Run(program, env, [main_path])
    output = ""
    try:
        app = run.accessible()
        if not check(app is not None, "AT-SPI does not see marqel"):
            raise RuntimeError
        if editor_with_keyboard(check, app, MAIN, 90) is None:
            raise RuntimeError
        keys("ctrl+t")
        if not check(wait_for(lambda: STARTED in run.text(), 60), "Ctrl+T did not start a typeset"):
            raise RuntimeError
        # A thread that never waits is seen wanting a core at every look,
        # however little of one a loaded machine gives it.
        pid = run.process.pid
        if not check(wait_for(lambda: spinning_threads(pid), 60), "the engine never kept a thread spinning"):
            raise RuntimeError
        # The toolbar's typeset button stops the typeset it shows running.
        button = named(app, "Typeset", "push button")
        if not check(button is not None, "no Typeset button in the toolbar"):
            raise RuntimeError
        left = run.text().count(LEFT)
        do_action(button)
        check(wait_for(lambda: run.text().count(LEFT) > left, 30),
              "the stopped typeset's thread did not leave its run")
        check(wait_for(lambda: not spinning_threads(pid), 30),
              "the stopped run still spins: a thread of marqel never waits")

        editor_with_keyboard(check, app, MAIN, 30)
        type_text(TYPED, 20)
        time.sleep(1)
        asked = time.monotonic()
        keys("ctrl+q")
        ended = run.ended(60)
        took = time.monotonic() - asked
        check(ended, "Ctrl+Q did not end marqel within 60 s")
        if ended:
            print("Ctrl+Q ended marqel in %.2f s with status %d" % (took, run.process.returncode))
            check(run.process.returncode == 0, "marqel ended with status %d" % run.process.returncode)
        output = run.text()
        left = [line for line in output.splitlines() if any(word in line for word in LEFT_BEHIND)]
        check(not left, "the end left a step behind: %s" % left)
        with open(main_path) as f:
            saved = f.read()
        check(TYPED.strip() in saved, "the typed words are not in the file: %r" % saved)
    except RuntimeError:
        pass
    finally:
        output = output or run.text()
        run.close()
        shutil.rmtree(home, ignore_errors=True)
    return report(check.failures, [output], "The Typeset button and Ctrl+Q ended the stuck engine's runs")


if __name__ == "__main__":
    sys.exit(main())
