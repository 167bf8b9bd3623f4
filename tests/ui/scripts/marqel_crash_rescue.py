#!/usr/bin/env python3
"""A fault in marqel does not take the user's unsaved text with it, on a
virtual display, driven as a screen reader would (AT-SPI):

- Two projects open; text typed into each editor and not saved; the process
  gets SIGSEGV (as a fault in its code would raise): it ends with that
  signal, and an "Emergency-Backup_..." folder of the support folder holds
  both documents' texts with what was typed (python3 reads them); the
  output names the folder.
- The next launch says so once, in an alert naming the folder; the launch
  after it says nothing.

    marqel_crash_rescue.py <marqel>   (under tests/tools/with-display.sh)"""

import glob
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_probe import walk  # noqa: E402
from marqel_atspi import cannot_run, Checks, Run, close_runs, display_home, named, report, text_of, wait_for  # noqa: E402

ARTICLE = "\\documentclass{article}\n\\begin{document}\n%s\n\\end{document}\n"
TYPED = "%% typed in %s, never saved: caf\u00e9 \u03b1\u03b2\n"


def editor_with(app, marker):
    for node in walk(app):
        try:
            if node.getRoleName() == "text" and node.name == "Text View" and marker in text_of(node):
                return node
        except Exception:
            continue
    return None


def rescued_texts(home):
    texts = []
    for folder in glob.glob(os.path.join(home, "data", "*", "Emergency-Backup_*")):
        for path in glob.glob(os.path.join(folder, "*")):
            with open(path, encoding="utf-8", errors="replace") as f:
                texts.append(f.read())
    return texts


def state_of(run):
    status = run.process.poll()
    return "still running" if status is None else "it had ended with status %r" % status


def main():
    status = cannot_run()
    if status is not None:
        return status
    program = sys.argv[1]
    check = Checks()

    home, env = display_home()
    paths = []
    for name in ("first", "second"):
        path = os.path.join(home, name, "main.tex")
        os.makedirs(os.path.dirname(path))
        with open(path, "w") as f:
            f.write(ARTICLE % ("Body of " + name + "."))
        paths.append(path)
    runs = []
    outputs = []
    try:
        run = Run(program, env, paths)
        runs.append(run)
        app = run.accessible()
        if not check(app is not None, "AT-SPI does not see marqel"):
            raise RuntimeError
        # Both editors are found first, then both texts typed and the fault
        # sent at once: the editors save on their own two seconds after the
        # last edit, which a slow walk of the tree between them would let in.
        editors = {}
        for name in ("first", "second"):
            def find():
                editors[name] = editor_with(app, "Body of " + name + ".")
                return editors[name] is not None

            check(wait_for(find, 60), "no editor showing the %s project" % name)
        for name, editor in editors.items():
            if editor is not None:
                typed = TYPED % name
                check(editor.queryEditableText().insertText(0, typed, len(typed)),
                      "the text could not be typed into the %s project" % name)
        run.expects_fault = True
        run.process.send_signal(signal.SIGSEGV)
        try:
            run.process.wait(timeout=60)
        except Exception:
            pass
        check(run.process.returncode == -signal.SIGSEGV,
              "marqel did not end with the fault's signal: %r" % run.process.returncode)
        texts = rescued_texts(home)
        for name, path in zip(("first", "second"), paths):
            check(any(t.startswith(TYPED % name) and ("Body of " + name + ".") in t for t in texts),
                  "the %s project's typed text is not in the emergency backup: %r" % (name, texts))
            with open(path, encoding="utf-8") as f:
                check(TYPED % name not in f.read(), "the %s project's file was saved before the fault; "
                      "the test shows nothing" % name)
        check("the open documents' texts are in" in run.text(), "the output does not name the backup folder")

        second = Run(program, env)
        runs.append(second)
        app = second.accessible()
        check(wait_for(lambda: named(app, "Marqel Stopped Unexpectedly") is not None, 60),
              "the next launch shows no alert saying the last one stopped on a fault (%s; found by AT-SPI: %s; "
              "its output ends %r)" % (state_of(second), app is not None, second.text()[-400:]))
        check("stopped on a fault; its open documents' texts are in" in second.text(),
              "the next launch's log does not name the backup folder")
        status = second.stop()
        check(status == 0, "the next launch did not end cleanly when asked to: status %r, its output ends %r"
              % (status, second.text()[-400:]))
        third = Run(program, env)
        runs.append(third)
        third.accessible()
        wait_for(lambda: False, 3)
        check("stopped on a fault" not in third.text(), "the launch after that says it again: %r" % third.text()[-400:])
    except RuntimeError:
        pass
    finally:
        outputs = close_runs(runs, home)
    return report(check.failures, outputs, "both typed texts rescued at the fault and named at the next launch, once", tail=3000)


if __name__ == "__main__":
    sys.exit(main())
