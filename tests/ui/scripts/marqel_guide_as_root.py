#!/usr/bin/env python3
"""The quick guide opened by root in marqel on a virtual display (AT-SPI):
Help > Quick Guide shows the guide's window and marqel goes on running (the
web view refuses root's sandbox and would end the process), saying in its log
that the guide runs without the sandbox. Skipped unless run as root.

    marqel_guide_as_root.py <marqel>   (under tests/tools/with-display.sh)"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import cannot_run, Checks, Run, close_runs, display_home, do_action, named, report, top_names, wait_for  # noqa: E402

ARTICLE = "\\documentclass{article}\n\\begin{document}\nGuide.\n\\end{document}\n"


def main():
    status = cannot_run()
    if status is not None:
        return status
    if os.geteuid() != 0:
        print("not run as root")
        return 77
    program = sys.argv[1]
    check = Checks()

    home, env = display_home()
    # As a user starts it: nothing tells the web engine to leave its sandbox.
    env.pop("QTWEBENGINE_DISABLE_SANDBOX", None)
    env.pop("QTWEBENGINE_CHROMIUM_FLAGS", None)
    path = os.path.join(home, "guide", "guide.tex")
    os.makedirs(os.path.dirname(path))
    with open(path, "w") as f:
        f.write(ARTICLE)
    run = Run(program, env, [path])
    try:
        app = run.accessible()
        if not check(app is not None, "AT-SPI does not see marqel"):
            raise RuntimeError
        item = None

        def find_item():
            nonlocal item
            item = named(app, "Quick Guide", "menu item")
            return item is not None

        if not check(wait_for(find_item, 60), "no menu item Quick Guide"):
            raise RuntimeError
        check(do_action(item, "press") or do_action(item, "click"), "Quick Guide could not be pressed")
        check(wait_for(lambda: "Marqel Quick Guide" in top_names(app), 30), "no quick guide window")
        # The web engine starts its processes a moment after the window.
        time.sleep(5)
        check(run.process.poll() is None, "marqel ended when the quick guide opened (status %r)" % run.process.poll())
        check("without its sandbox" in run.text(), "the log does not say the guide runs without its sandbox")
        check(run.stop() == 0, "marqel did not end cleanly")
    except RuntimeError:
        pass
    finally:
        outputs = close_runs([run], home)
    return report(check.failures, outputs, "the quick guide opened by root and marqel went on", tail=4000)


if __name__ == "__main__":
    sys.exit(main())
