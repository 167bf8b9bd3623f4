#!/usr/bin/env python3
"""Live typesetting of a long document stays within its memory budget, on
the virtual display of tests/tools/with-display.sh. The generated report
(tests/tex/documents/generate-document.py) of about 2,700 pages (5 MB of
text) and the same report of 10 pages are each opened in a window of their
own, typeset live with the built-in engine (the default). Checked, for
each window, once the viewer shows the title page and the resident set
(/proc) has settled, and again after 50 characters typed into the title
(a real keyboard, xdotool) are shown on the viewer's page in view:

  - the viewer shows the page in view (its text through AT-SPI holds the
    title, then the typed word);
  - the long document's window holds no more than the short one's plus
    what its text costs the editor (TEXT_RATIO times the text: its copies,
    parse, colours and lines) plus the live preview's budget (BUDGET_MB):
    the preview's pages and the engine states it keeps do not grow with
    the document's length.

    marqel_live_memory.py <marqel> [--pages N]"""

import argparse
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from process_memory import settle, status_kb  # noqa: E402
from marqel_atspi import Checks, Run, cannot_run, display_home, named, report, text_view, wait_for  # noqa: E402

GENERATOR = os.path.join(HERE, "..", "..", "tex", "documents", "generate-document.py")
# What a text costs a window beside the preview, in times its size: the
# document's text, the editor's lines and colours, the parse's tokens and
# outline, the spelling and the viewer's page list.
TEXT_RATIO = 40
# What the live preview may hold beyond a short document's: the pages it
# typesets ahead of the view, the engine states it keeps and the engine's
# tables at a long document's depth.
BUDGET_MB = 150
TITLE = "A generated document of"
TYPED = "Zanzibarquokka typed into the title of the report "


def viewer_texts(app):
    """The texts of the viewer's pages on screen."""
    document = named(app, "Document Viewer Document")
    texts = []
    if document is None:
        return texts
    for i in range(document.childCount):
        page = document.getChildAtIndex(i)
        try:
            text = page.queryText()
            texts.append(text.getText(0, -1))
        except Exception:
            continue
    return texts


def viewer_shows(app, word):
    return any(word in " ".join(text.split()) for text in viewer_texts(app))


def window(check, program, env, source, label):
    """Opens the document, waits for its title page in the viewer, types
    into its title and waits for the typed word there; answers the resident
    MB after opening and after typing, or None."""
    run = Run(program, env, [source])
    try:
        app = run.accessible(120)
        if not check(app is not None, "%s: AT-SPI does not see marqel" % label):
            return None, run
        if not check(wait_for(lambda: viewer_shows(app, TITLE), 600),
                     "%s: the viewer never showed the title page" % label):
            return None, run
        opened = settle(run.process.pid, 120)
        view = text_view(app)
        if not check(view is not None, "%s: no editor" % label):
            return None, run
        text = view.queryText()
        head = text.getText(0, 2000)
        at = head.find(TITLE)
        if not check(at >= 0, "%s: the editor does not begin with the title" % label):
            return None, run
        view.queryComponent().grabFocus()
        text.setCaretOffset(at)
        time.sleep(0.5)
        subprocess.run(["xdotool", "type", "--delay", "40", TYPED], env=env, check=True, timeout=60)
        word = TYPED.split()[0]
        if not check(wait_for(lambda: viewer_shows(app, word), 600),
                     "%s: the viewer's page in view never showed the typed word" % label):
            return None, run
        typed = settle(run.process.pid, 120)
        print("%s: resident %.1f MB after opening, %.1f MB after typing (peak %.1f MB)" %
              (label, opened, typed, status_kb(run.process.pid, "VmHWM") / 1024.0))
        return (opened, typed), run
    except subprocess.SubprocessError as error:
        check(False, "%s: %s" % (label, error))
        return None, run


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("marqel")
    parser.add_argument("--pages", type=int, default=2560)
    options = parser.parse_args()
    status = cannot_run("xdotool")
    if status is not None:
        return status
    share = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(options.marqel))), "share", "marqel")
    if not os.path.exists(os.path.join(share, "formats", "latex.dgst")):
        print("the built-in engine's format is not built")
        return 1 if os.environ.get("CI") or os.environ.get("ZK_REQUIRE_ORACLES") else 77
    check = Checks()
    home, env = display_home()
    runs = []
    try:
        figures = {}
        for label, pages in (("short", 10), ("long", options.pages)):
            folder = os.path.join(home, label)
            os.makedirs(folder)
            source = os.path.join(folder, "main.tex")
            with open(source, "w") as f:
                subprocess.run([sys.executable, GENERATOR, str(pages)], stdout=f, check=True, timeout=120)
            figures[label], run = window(check, options.marqel, env, source, label)
            figures[label + "-text"] = os.path.getsize(source) / 1e6
            runs.append(run)
            run.stop()
            if figures[label] is None:
                raise RuntimeError
        text_mb = figures["long-text"]
        for moment, index in (("after opening", 0), ("after typing", 1)):
            bound = figures["short"][index] + TEXT_RATIO * text_mb + BUDGET_MB
            held = figures["long"][index]
            print("%s: the %.1f MB document holds %.1f MB (bound %.1f MB: the short one's %.1f + %d x its text + "
                  "%d)" % (moment, text_mb, held, bound, figures["short"][index], TEXT_RATIO, BUDGET_MB))
            check(held < bound, "%s the long document's window holds %.1f MB, over its bound of %.1f MB" %
                  (moment, held, bound))
    except RuntimeError:
        pass
    finally:
        outputs = [run.text() for run in runs]
        for run in runs:
            run.close()
        shutil.rmtree(home, ignore_errors=True)
    return report(check.failures, outputs[-1:], "live typesetting of the long document stayed within its budget")


if __name__ == "__main__":
    sys.exit(main())
