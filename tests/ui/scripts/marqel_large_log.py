#!/usr/bin/env python3
"""A typeset whose log is large, on the virtual display of
tests/tools/with-display.sh: a project whose document writes --megabytes MB of
lines to its log (a TeX loop of \\immediate\\write-1, made here) is typeset
by `marqel --typeset` with the built-in engine, and the same project writing
no such lines beside it, in the same run. Checked:

  - once the window has said where the PDF is and its resident set has
    settled, and again after a word typed into the document (through AT-SPI)
    has had the live preview's run write the log anew, marqel holds less
    than the small project's window (given the same edit) plus RATIO times
    the log's size;
  - the Log tab of the Typeset Results pane opens on the log and scrolls
    through it (its scroll bar set to the middle, the end and the start, and
    Page Down keys) while a screen reader's call (AT-SPI) every 100 ms is
    answered: the main thread's own processor time between two answers stays
    within --limit-ms (100 ms), read from the kernel's schedstat for the
    thread, so a loaded machine's waits for a processor do not count;
  - the scroll bar spans the log's lines (the view shows every line), and
    showing and scrolling the log adds less than TAB_RATIO times its size
    (the view holds no copy of the text).

    marqel_large_log.py <marqel> [--megabytes N] [--limit-ms MS]"""

import argparse
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from process_memory import quiet, settle, status_kb  # noqa: E402
from marqel_atspi import (Checks, MainThreadProbe, Run, cannot_run, display_home, named, press, report,  # noqa: E402
                          text_of, text_view, wait_for, walk)

# What a log may cost the application after its typeset, and after an
# edit's live run of the same document, in times its size. The typeset's
# text is held once: the engine's layer lets its bytes go, a run stopped
# early closes the files it had open (its log's buffer among them), and
# saved states share a run's files, keeping of the log no more than the
# state furthest into it needs. The live preview's run has a log of its own:
# only the log the window shows is held whole (the typeset's keeps the ends
# of its text once the live run's is shown; the live run's goes once the
# typeset's is). Once the log, and 0.6 times it for the allocator: holding
# it twice fails.
RATIO = 1.6
# What showing the log in the Log tab may add, in times the log's size: the
# view shares the log's text and keeps where its lines start.
TAB_RATIO = 0.3

LINE = "Log line %d of the long log: the quick brown fox jumps over the lazy dog"

DOCUMENT = r"""\documentclass{article}
\newcount\zkline
\begin{document}
A short document with a long log.
\zkline=0
\loop\ifnum\zkline<%d
  \immediate\write-1{Log line \the\zkline\space of the long log: the quick brown fox jumps over the lazy dog}%%
  \advance\zkline by 1
\repeat
\end{document}
"""


class Probe(MainThreadProbe):
    """Times an AT-SPI call every 100 ms until stopped."""

    def __init__(self, node, pid):
        super().__init__(lambda: (node.childCount, node.getState()), pid, 0.1)

    def worst(self, since, count=3):
        """The gaps in which the main thread ran longest: (seconds after
        since, seconds it ran)."""
        pairs = [(b.answered - since, b.ran - a.ran) for a, b in zip(self.answers, self.answers[1:])]
        return sorted(pairs, key=lambda pair: -pair[1])[:count]

    def busiest(self):
        """The most the main thread ran between two answers, the longest gap
        between answers (seconds) and the number of answers."""
        pairs = list(zip(self.answers, self.answers[1:]))
        if not pairs:
            return None
        return (max(b.ran - a.ran for a, b in pairs), max(b.answered - a.answered for a, b in pairs),
                len(self.answers))


def make_project(folder, lines):
    os.makedirs(folder)
    source = os.path.join(folder, "main.tex")
    with open(source, "w") as f:
        f.write(DOCUMENT % lines)
    return source


def typeset(program, env, source, runs):
    """marqel --typeset on the display; the run once its window has said
    where the PDF is, or None."""
    run = Run(program, env, ["--typeset", source])
    runs.append(run)
    said = wait_for(lambda: "The PDF is at " in run.text() or run.process.poll() is not None, 600)
    if not said or "The PDF is at " not in run.text():
        return None
    return run


def edit_text(app):
    """Types a word into the document's text through AT-SPI; whether it
    could."""
    view = text_view(app) if app else None
    at = text_of(view).find("A short document") if view is not None else -1
    edit = "Edited. "
    return at >= 0 and bool(view.queryEditableText().insertText(at, edit, len(edit)))


def scroll_bar_of(view):
    """The vertical scroll bar inside the log's view."""
    for node in walk(view):
        try:
            if node.getRoleName() == "scroll bar":
                width, height = node.queryComponent().getSize()
                if height > width:
                    return node
        except Exception:
            continue
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("marqel")
    parser.add_argument("--megabytes", type=float, default=100)
    parser.add_argument("--limit-ms", type=float, default=100)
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
    outputs = []
    try:
        work = os.path.join(home, "projects")
        lines = int(options.megabytes * 1e6 / (len(LINE % 1000000) + 1))
        small = typeset(options.marqel, env, make_project(os.path.join(work, "small"), 0), runs)
        if not check(small is not None, "the small project's window wrote no PDF"):
            raise RuntimeError
        # The same edit as in the large project's window below, so that
        # both windows have had the live preview's run after the typeset
        # (whose saved states they keep); the larger of two readings a few
        # seconds apart, as a loaded machine may run it late.
        edit_text(small.accessible(60))
        time.sleep(3)
        idle = settle(small.process.pid)
        time.sleep(5)
        idle = max(idle, settle(small.process.pid))
        small.stop()
        started = time.monotonic()
        source = make_project(os.path.join(work, "large"), lines)
        large = typeset(options.marqel, env, source, runs)
        if not check(large is not None, "the large log's project wrote no PDF"):
            raise RuntimeError
        # The lines the loop wrote (the built-in engine's log need not
        # reach the disk).
        log_mb = sum(len(LINE % i) + 1 for i in range(lines)) / 1e6
        pid = large.process.pid
        quiet(pid)
        after_run = settle(pid)
        bound = idle + RATIO * log_mb
        print("a %.1f MB log: typeset in %.1f s; resident %.1f MB after the run (the small project's window %.1f MB, "
              "bound %.1f MB)" % (log_mb, time.monotonic() - started, after_run, idle, bound))
        check(after_run < bound, "after the run marqel holds %.1f MB, over %.1f MB (idle %.1f MB + %.1f x the %.1f MB "
              "log)" % (after_run, bound, idle, RATIO, log_mb))

        # An edit: the live preview's run writes the whole log again, and
        # its log is shown in place of the typeset's. Once it has run (the
        # process's peak, set back to its resident set before the edit, has
        # grown by most of a log), the two logs are not both held.
        app = large.accessible(60)
        with open("/proc/%d/clear_refs" % pid, "w") as f:
            f.write("5")
        if not check(edit_text(app), "the editor's text could not be edited through AT-SPI"):
            raise RuntimeError
        grown = wait_for(lambda: status_kb(pid, "VmHWM") / 1024.0 > after_run + 0.7 * log_mb, 300)
        check(grown, "no live run of the edited text wrote its log (peak %.1f MB)" % (status_kb(pid, "VmHWM") / 1024.0))
        # The runs after the edit (the live run, then the catch-up that brings
        # the whole document up to date) have all ended: the engine writes a
        # long log to disk, so the resident set stays still while one works.
        check(quiet(pid), "marqel kept working for 120 s after the edit")
        after_edit = settle(pid)
        print("  resident %.1f MB after the edit's live run (bound %.1f MB)" % (after_edit, bound))
        check(after_edit < bound, "after the edit's live run marqel holds %.1f MB, over %.1f MB (idle %.1f MB + %.1f x "
              "the %.1f MB log)" % (after_edit, bound, idle, RATIO, log_mb))
        after_run = after_edit

        results = named(app, "Typeset Results", "push button") if app else None
        if not check(results is not None, "no Typeset Results button"):
            raise RuntimeError
        press(results)
        tab = None
        wait_for(lambda: named(app, "Log", "push button") is not None, 30)
        tab = named(app, "Log", "push button")
        if not check(tab is not None, "no Log tab in the Typeset Results pane"):
            raise RuntimeError
        # The view is found before the tab shows it, so that no walk through
        # the window's tree falls in the probe's time (only the view's few
        # children are walked for its bar).
        view = named(app, "Typeset Raw Log")
        window = named(app, "Typeset Log")
        probe = Probe(window or app, pid)
        probe.start()
        time.sleep(1.0)
        opened = time.monotonic()
        press(tab)
        bar = None
        if view is not None:
            wait_for(lambda: scroll_bar_of(view) is not None, 60)
            bar = scroll_bar_of(view)
        if check(bar is not None, "the Log tab shows no scroll bar over the log"):
            value = bar.queryValue()
            # Every line of the log is in the view (the bar spans them all,
            # less a page).
            wait_for(lambda: value.maximumValue >= 0.99 * lines, 120)
            check(value.maximumValue >= 0.99 * lines, "the log's view spans %d lines of the log's %d or more" %
                  (value.maximumValue, lines))
            print("  the log's lines were all in the view %.1f s after the tab was pressed" %
                  (time.monotonic() - opened))
            for where in (0.5, 1.0, 0.0, 0.25):
                value.currentValue = value.maximumValue * where
                time.sleep(0.5)
            print("  scrolled by the bar until %.1f s" % (time.monotonic() - opened))
            subprocess.run(["xdotool", "key", "--delay", "100"] + ["Page_Down"] * 5, env=env, timeout=60)
            time.sleep(1.0)
        probe.stopping.set()
        probe.join()
        figures = probe.busiest()
        if check(figures is not None, "AT-SPI gave no answers while the Log tab opened"):
            busy, gap, count = figures
            print("the Log tab opened and scrolled over %.1f s: the main thread ran at most %.0f ms between two "
                  "AT-SPI answers (limit %.0f ms), longest gap %.0f ms, %d answers" %
                  (time.monotonic() - opened, busy * 1000, options.limit_ms, gap * 1000, count))
            print("  the busiest gaps (seconds after the tab was pressed, ms the main thread ran): " +
                  ", ".join("%.1f s %.0f ms" % (at, ran * 1000) for at, ran in probe.worst(opened)))
            check(busy * 1000 <= options.limit_ms, "the main thread ran %.0f ms between two AT-SPI answers while "
                  "the Log tab opened and scrolled" % (busy * 1000))
        shown = settle(pid)
        print("resident %.1f MB with the Log tab shown: %.1f MB more than after the run" % (shown, shown - after_run))
        check(shown - after_run < TAB_RATIO * log_mb, "the Log tab added %.1f MB for a %.1f MB log (bound %.1f MB)" %
              (shown - after_run, log_mb, TAB_RATIO * log_mb))
    except RuntimeError:
        pass
    finally:
        outputs = [run.text() for run in runs]
        for run in runs:
            run.close()
        shutil.rmtree(home, ignore_errors=True)
    return report(check.failures, outputs[-1:], "the Log tab shows every line of a large log, adding no copy "
                  "of it, with the window answering")


if __name__ == "__main__":
    sys.exit(main())
