#!/usr/bin/env python3
"""A bibliography style whose function never ends (`#1 { #1 } { } while$`),
on the virtual display of tests/tools/with-display.sh: the project's window
typesets on Ctrl+T (xdotool) and its built-in BibTeX spins; Abort
Typesetting (Ctrl+.) ends the run: the job's thread leaves it (the log says
so) and the process stops using a core; Ctrl+Q then ends marqel with status
0 and no step of the end left behind. BibTeX's runs never looked at the
stop: the thread spun on, and the quit could not end the process.

    marqel_stuck_bibtex.py <marqel>"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from process_memory import spinning_threads  # noqa: E402
from window_manager import keys  # noqa: E402
from marqel_atspi import editor_with_keyboard, Checks, Run, cannot_run, display_home, report, wait_for  # noqa: E402

MAIN = r"""\documentclass{article}
\begin{document}
A citation \cite{k}.
\bibliographystyle{spin}
\bibliography{refs}
\end{document}
"""
STYLE = "ENTRY { title } {} {}\nFUNCTION { spin } { #1 { #1 } { } while$ }\nREAD\nEXECUTE { spin }\n"
BIB = "@article{k, author = {A. Author}, title = {Title}, journal = {J}, year = 2000}\n"
LEFT = "LocalTypesetJob: the cancelled job's thread has left its run"
LEFT_BEHIND = ("did not finish within", "ending without waiting for", "did not finish in time")


def main():
    status = cannot_run("xdotool")
    if status is not None:
        return status
    program = sys.argv[1]
    check = Checks()
    home, env = display_home()
    folder = os.path.join(home, "spin")
    os.makedirs(folder)
    for name, text in (("main.tex", MAIN), ("spin.bst", STYLE), ("refs.bib", BIB)):
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)
    run = Run(program, env, [os.path.join(folder, "main.tex")])
    outputs = []
    try:
        app = run.accessible()
        if not check(app is not None, "AT-SPI does not see marqel"):
            raise RuntimeError
        view = editor_with_keyboard(check, app, MAIN, 90)
        if view is None:
            raise RuntimeError
        # The live run on opening reaches BibTeX too; the typeset cancels it.
        keys("ctrl+t")
        if not check(wait_for(lambda: "typeset started" in run.text(), 60), "Ctrl+T started no typeset"):
            raise RuntimeError
        pid = run.process.pid
        spinning = wait_for(lambda: spinning_threads(pid), 90)
        if not check(spinning, "no BibTeX run kept a core busy after the typeset started"):
            raise RuntimeError
        left = run.text().count(LEFT)
        asked = time.monotonic()
        keys("ctrl+period")
        stopped = wait_for(lambda: run.text().count(LEFT) > left, 60)
        took = time.monotonic() - asked
        check(stopped, "Abort Typesetting did not end the run: the job's thread did not leave it")
        if stopped:
            print("Abort Typesetting: the job's thread left its run %.2f s after Ctrl+." % took)
            idle = wait_for(lambda: not spinning_threads(pid), 60)
            check(idle, "marqel still keeps a core busy after the abort")
        asked = time.monotonic()
        keys("ctrl+q")
        ended = run.ended(60)
        took = time.monotonic() - asked
        output = run.text()
        outputs.append(output)
        check(ended, "Ctrl+Q did not end marqel")
        if ended:
            print("Ctrl+Q ended marqel in %.2f s with status %d" % (took, run.process.returncode))
            check(run.process.returncode == 0, "marqel ended with status %d" % run.process.returncode)
        for words in LEFT_BEHIND:
            check(words not in output, "the end left a step behind: %r" % words)
    except RuntimeError:
        outputs.append(run.text())
    finally:
        run.close()
    return report(check.failures, outputs, "Abort Typesetting stopped the spinning BibTeX and Ctrl+Q ended marqel")


if __name__ == "__main__":
    sys.exit(main())
