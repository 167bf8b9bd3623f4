#!/usr/bin/env python3
"""Edit > Transformations > Convert to Native Line Endings on a project of two
files whose lines end in CR LF and in lone CRs, in marqel on a virtual
display: pressed through AT-SPI, it leaves only LF in the editor's text; one
Ctrl+Z brings the shown file's old line ends back and Ctrl+Shift+Z converts
again; once the window is closed (which saves), python reads only LF line
ends in both files, the included file's lines as they were otherwise.

    marqel_line_endings.py <marqel>   (under tests/tools/with-display.sh)"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import (Checks, Run, cannot_run, close_runs, display_home, do_action, named, report,  # noqa: E402
                          text_of, text_view, top_names, wait_for)
from window_manager import keys  # noqa: E402

WINDOW = "Marqel Project Window"
ROOT = "\\documentclass{article}\r\n\\begin{document}\r\nFirst\rSecond\r\n\\input{part}\r\n\\end{document}\r\n"
PART = "one\rtwo\r\nthree\r\rfour\n"


def main():
    status = cannot_run("xdotool")
    if status is not None:
        return status
    program = sys.argv[1]
    check = Checks()
    home, env = display_home()
    project = os.path.join(home, "endings")
    os.makedirs(project)
    root_path = os.path.join(project, "main.tex")
    part_path = os.path.join(project, "part.tex")
    with open(root_path, "w", newline="") as f:
        f.write(ROOT)
    with open(part_path, "w", newline="") as f:
        f.write(PART)
    run = Run(program, env, [root_path])
    try:
        app = run.accessible()
        if not check(app is not None and wait_for(lambda: WINDOW in top_names(app), 60), "no project window"):
            raise RuntimeError
        view = None
        if not check(wait_for(lambda: text_view(app) is not None and "First" in text_of(text_view(app)), 30),
                     "the editor does not show main.tex"):
            raise RuntimeError
        view = text_view(app)
        shown = text_of(view)
        check("\r" in shown, "the editor's text has no CR before the conversion: %r" % shown)
        # The project has read its included file.
        time.sleep(3)
        item = named(app, "Convert to Native Line Endings", "menu item")
        if not check(item is not None, "no Convert to Native Line Endings item"):
            raise RuntimeError
        do_action(item, "press")
        check(wait_for(lambda: "\r" not in text_of(view), 10),
              "the editor's text keeps a CR after the conversion: %r" % text_of(view))
        check(text_of(view) == ROOT.replace("\r\n", "\n").replace("\r", "\n"),
              "the converted text is not the file's with LF: %r" % text_of(view))
        view.queryComponent().grabFocus()
        time.sleep(0.3)
        keys("ctrl+z")
        check(wait_for(lambda: text_of(view) == ROOT, 10), "one undo did not bring the file's line ends back: %r"
              % text_of(view))
        keys("ctrl+shift+z")
        check(wait_for(lambda: "\r" not in text_of(view), 10), "redo did not convert again: %r" % text_of(view))
        keys("ctrl+s")
        time.sleep(1)
        keys("ctrl+shift+w")
        check(run.ended(60), "closing the window did not end marqel")
        with open(root_path, newline="") as f:
            root_now = f.read()
        with open(part_path, newline="") as f:
            part_now = f.read()
        check(root_now == ROOT.replace("\r\n", "\n").replace("\r", "\n"), "main.tex on disk: %r" % root_now)
        check(part_now == "one\ntwo\nthree\n\nfour\n", "part.tex on disk: %r" % part_now)
    except RuntimeError:
        pass
    outputs = close_runs([run], home)
    return report(check.failures, outputs, "both files have LF line ends, the shown one's change undone in one step")


if __name__ == "__main__":
    sys.exit(main())
