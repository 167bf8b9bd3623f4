#!/usr/bin/env python3
"""A fault on a typesetting thread of marqel does not take the text typed
into another window with it, on a virtual display, driven as a screen
reader would (AT-SPI):

- One project's text edited and not saved; another project typesets without
  end (a TeX loop), and its engine thread gets SIGSEGV (as a fault in the
  engine's code would raise on it): the process ends with that signal, an
  "Emergency-Backup_..." folder holds the edited text, and the next launch
  says so.

A stack overflow on any thread is covered by the crash rescue's own test:
no document overflows a typesetting thread now that BibTeX, the virtual
fonts and TeX's expansion each stop at a depth of their own.

    marqel_engine_thread_fault.py <marqel>   (under tests/tools/with-display.sh)"""

import ctypes
import glob
import os
import shutil
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import cannot_run, Checks, Run, close_runs, display_home, named, report, text_of, wait_for  # noqa: E402

ARTICLE = "\\documentclass{article}\n\\begin{document}\n%s\n\\end{document}\n"
LOOPING = "\\documentclass{article}\n\\begin{document}\nA loop.\n\\loop\\iftrue\\repeat\n\\end{document}\n"
TYPED = "%% typed beside a failing typeset: caf\u00e9\n"
ENGINE_THREAD = "PThreadQueueBac"
SYS_TGKILL = 234


def engine_threads(pid):
    found = []
    for task in glob.glob("/proc/%d/task/*" % pid):
        try:
            with open(os.path.join(task, "comm")) as f:
                if f.read().strip().startswith(ENGINE_THREAD):
                    found.append(int(os.path.basename(task)))
        except OSError:
            continue
    return found


def rescued_texts(home):
    texts = []
    for folder in glob.glob(os.path.join(home, "data", "*", "Emergency-Backup_*")):
        for path in glob.glob(os.path.join(folder, "*")):
            with open(path, encoding="utf-8", errors="replace") as f:
                texts.append(f.read())
    return texts


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def one_case(check, program, env, home, runs, label, busy_files, fault):
    for found in glob.glob(os.path.join(home, "data", "*", "Emergency-Backup_*")):
        shutil.rmtree(found)
    edited = os.path.join(home, label, "edited", "main.tex")
    write(edited, ARTICLE % ("Body of " + label + "."))
    busy = os.path.join(home, label, "busy", "main.tex")
    for name, text in busy_files.items():
        write(os.path.join(os.path.dirname(busy), name), text)
    run = Run(program, env, [edited])
    runs.append(run)
    app = run.accessible()
    if not check(app is not None, "%s: AT-SPI does not see marqel" % label):
        return
    view = []
    if not check(wait_for(lambda: view.append(named(app, "Text View", "text")) or (
            view[-1] is not None and ("Body of " + label + ".") in text_of(view[-1])), 60),
            "%s: no editor shows the edited project" % label):
        return
    check(view[-1].queryEditableText().insertText(0, TYPED, len(TYPED)), "%s: the text could not be typed" % label)
    # The other project opens in the same instance (a second launch hands
    # it over); its live typeset starts on its own.
    opener = Run(program, env, [busy])
    runs.append(opener)
    check(opener.ended(60) and "the request went to it" in opener.text(),
          "%s: the second launch did not hand the project to the running one: %r" % (label, opener.text()[-400:]))
    run.expects_fault = True
    fault(run)
    check(run.ended(90), "%s: marqel did not end" % label)
    check(run.process.returncode == -signal.SIGSEGV,
          "%s: marqel did not end with the fault's signal: %r" % (label, run.process.returncode))
    check(any(t.startswith(TYPED) and ("Body of " + label + ".") in t for t in rescued_texts(home)),
          "%s: the typed text is not in the emergency backup: %r" % (label, rescued_texts(home)))
    with open(edited, encoding="utf-8") as f:
        check(TYPED not in f.read(), "%s: the file was saved before the fault; the test shows nothing" % label)
    again = Run(program, env)
    runs.append(again)
    app = again.accessible()
    check(wait_for(lambda: named(app, "Marqel Stopped Unexpectedly") is not None, 60),
          "%s: the next launch shows no alert naming the backup (its output ends %r)" % (label, again.text()[-400:]))
    again.stop()


def signal_engine_thread(check, label):
    libc = ctypes.CDLL(None, use_errno=True)

    def fault(run):
        threads = []
        if check(wait_for(lambda: threads.extend(engine_threads(run.process.pid)) or threads, 60),
                 "%s: no typesetting thread runs" % label):
            check(libc.syscall(SYS_TGKILL, run.process.pid, threads[0], signal.SIGSEGV) == 0,
                  "%s: SIGSEGV could not be sent to the typesetting thread" % label)
    return fault


def main():
    status = cannot_run()
    if status is not None:
        return status
    program = sys.argv[1]
    check = Checks()
    home, env = display_home()
    runs = []
    try:
        one_case(check, program, env, home, runs, "signalled", {"main.tex": LOOPING},
                 signal_engine_thread(check, "signalled"))
    finally:
        outputs = close_runs(runs, home)
    return report(check.failures, outputs, "a fault on a typesetting thread left the other "
                  "window's text in the emergency backup")


if __name__ == "__main__":
    sys.exit(main())
