#!/usr/bin/env python3
"""Quitting marqel (SIGTERM, as the desktop's logout sends it) while a
typeset runs on a virtual display: the process ends only after the job was
cancelled and its thread left its run, in that order in the log, with no
line saying a step of the end was left behind; the typeset the command
asked for did not finish, so the status is 1 and standard error says so.

    marqel_quit_typesetting.py <marqel>   (under tests/tools/with-display.sh)"""

import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import Run, display_home, wait_for  # noqa: E402

# Long enough for the built-in engine to be busy for a good while: a page
# of text shipped out thousands of times.
LONG = r"""\documentclass{article}
\newcount\n
\begin{document}
\loop
Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor
incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis
nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat.
\par\advance\n by 1
\ifnum\n<200000 \repeat
\end{document}
"""

CANCELLED = "LocalTypesetJob: the cancelled job's thread has left its run"
FINISHED = "[QDOSXAppDelegate applicationShouldTerminate:] work finished"
LEFT_BEHIND = ("did not finish within", "ending without waiting for", "did not finish in time")


def main():
    in_ci = os.environ.get("CI") or os.environ.get("ZK_REQUIRE_ORACLES")
    if not os.environ.get("DISPLAY"):
        print("no display")
        return 1 if in_ci else 77
    program = sys.argv[1]
    failures = []

    def check(condition, message):
        if not condition:
            failures.append(message)
        return condition

    home, env = display_home()
    folder = os.path.join(home, "long")
    os.makedirs(folder)
    with open(os.path.join(folder, "long.tex"), "w") as f:
        f.write(LONG)
    run = Run(program, env, ["--typeset", os.path.join(folder, "long.tex")])
    output = ""
    try:
        if check(wait_for(lambda: "typeset started" in run.text(), 90), "the typeset did not start"):
            # The engine is well into its run.
            time.sleep(2)
            check(run.process.poll() is None, "marqel ended before it was asked to")
            ended = "The PDF is at" in run.text() or "the typeset failed" in run.text()
            if not check(not ended, "the typeset ended before the quit (make LONG longer?)"):
                raise RuntimeError
            asked = time.monotonic()
            run.process.send_signal(signal.SIGTERM)
            try:
                status = run.process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                status = None
            took = time.monotonic() - asked
            output = run.text()
            check(status == 1, "marqel did not end with status 1 (%r) after %.1f s" % (status, took))
            stopped = "marqel: the typeset of %s was stopped before it finished: Marqel was ended by SIGTERM" % (
                os.path.join(folder, "long.tex"))
            check(stopped in output, "marqel does not say the typeset was stopped")
            check(CANCELLED in output, "the log does not say the job's thread left its run")
            check(FINISHED in output, "the log does not say the work of the end finished")
            if CANCELLED in output and FINISHED in output:
                check(output.index(CANCELLED) < output.index(FINISHED),
                      "the end finished before the job's thread left its run")
            for words in LEFT_BEHIND:
                check(words not in output, "a step of the end was left behind: " + words)
    except RuntimeError:
        pass
    finally:
        output = output or run.text()
        run.close()
        shutil.rmtree(home, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        print("--- marqel's output:\n" + output[-4000:])
        return 1
    print("quit during a typeset: the job's thread stopped, then the process ended")
    return 0


if __name__ == "__main__":
    sys.exit(main())
