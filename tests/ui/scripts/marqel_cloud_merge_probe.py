#!/usr/bin/env python3
"""How long marqel's main thread stays away while a long remote merge comes
into the window of a cloud project, measured by a screen reader's clock: an
AT-SPI call (the editor's character count) every 100 ms, each timed.

The editor of the project's root file gets a text of --length characters
(AT-SPI's insertText, one edit the link sends); the link is cut (the damaging
proxy refuses and cuts it); another user (tools/zkcollab, straight to the
collaboration server) makes --edits seeded edits meanwhile, and the window
gets a few keys of its own; then the link comes back and the window merges.
Printed: the longest gap between two answers and the longest single call,
over the whole time from the link's return until the window's link is at
rest (the server's text is the editor's) or a merge sheet shows, and for a
few seconds after. With --limit-ms the exit status says whether the longest
gap's work on marqel's main thread stayed within it (and the gap less the
main thread's waits for a processor within twice it: the rest is what other
work on a loaded machine adds), the merge came to rest within 120 s, and (when the window's text is the server's) the keys
typed during the cut are there once.

    marqel_cloud_merge_probe.py <marqel> <zkcloud> <zkcollab> [--length N]
        [--edits N] [--limit-ms MS] [--perf FILE] [--stacks FILE] [--syscalls FILE]   (under tests/tools/with-display.sh)"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cloud_stage import CloudStage, missing_tools, start_keyring  # noqa: E402
from marqel_atspi import MainThreadProbe, cannot_run, named, text_of, top_names, wait_for  # noqa: E402
from marqel_cloud_keystrokes import launch, open_project, type_text  # noqa: E402


class Probe(MainThreadProbe):
    """Times an AT-SPI call every 100 ms until stopped: on a loaded machine
    the gaps grow by waits that are not the window's."""

    def __init__(self, view, pid):
        super().__init__(lambda: view.queryText().characterCount, pid, 0.1)

    def figures(self, since, until=None):
        """The longest gap between two answers, the longest call, the longest
        such gap less the main thread's wait for a processor in it, the most
        the main thread ran within one gap, and the number of calls."""
        answers = [a for a in self.answers if a[0] >= since and (until is None or a[1] <= until)]
        if len(answers) < 2:
            return None
        longest_call = max(a[1] - a[0] for a in answers)
        longest_gap = max(b[1] - a[1] for a, b in zip(answers, answers[1:]))
        own_gap = max((b[1] - a[1]) - (b[3] - a[3]) for a, b in zip(answers, answers[1:]))
        busy = max(b[2] - a[2] for a, b in zip(answers, answers[1:]))
        return longest_gap, longest_call, own_gap, busy, len(answers)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("marqel")
    parser.add_argument("zkcloud")
    parser.add_argument("zkcollab")
    parser.add_argument("--length", type=int, default=60000)
    parser.add_argument("--edits", type=int, default=1500)
    parser.add_argument("--limit-ms", type=float, default=0)
    parser.add_argument("--perf", help="record the main thread's stacks (perf) from the link's return to rest "
                                       "into this file")
    parser.add_argument("--stacks", help="append the main thread's stack (gdb) every second from the link's "
                                         "return to rest to this file")
    parser.add_argument("--syscalls", help="the main thread's fsync and write calls (strace, with their times) "
                                           "from the link's return to rest, into this file")
    options = parser.parse_args()
    status = cannot_run(*missing_tools())
    if status is not None:
        return status
    keyring = tempfile.mkdtemp(prefix="zk-cloudwin-keyring-")
    problem = start_keyring(keyring)
    if problem:
        print("FAIL:", problem)
        return 1
    stage = CloudStage(options.zkcloud)
    runs = []
    other = None
    try:
        problem = stage.sign_in()
        if problem:
            print("FAIL:", problem)
            return 1
        run = launch(options.marqel, stage, runs)
        view = open_project(options.marqel, stage, run)
        if view is None:
            print("FAIL: the project's editor did not open")
            return 1
        # A long text of plain lines, one edit.
        line = "The quick brown fox jumps over the lazy dog again and again. \n"
        text = (line * (options.length // len(line) + 1))[:options.length]
        view.queryEditableText().insertText(0, text, len(text))
        if not wait_for(lambda: stage.server_text() == text_of(view), 120):
            print("FAIL: the long text did not reach the server (%d of %d characters)" %
                  (len(stage.server_text()), options.length))
            return 1
        # The window's link goes down; the other user edits on the server.
        stage.proxy.ask("refuse")
        stage.proxy.ask("cut")
        other_root = os.path.join(stage.folder, "other")
        other = subprocess.Popen([options.zkcollab, "--port", str(stage.collab.port), "--pin", stage.cert,
                                  "--root", other_root, "--document", str(stage.document), "--client", "91",
                                  "--seed", "5", "--edits", str(options.edits)],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        started = time.monotonic()
        for out in other.stdout:
            if out.startswith("zkcollab edited"):
                break
        before = stage.server_text()
        wait_for(lambda: stage.server_text() != before or False, 5)
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            other.stdin.write("report\n")
            other.stdin.flush()
            answer = other.stdout.readline()
            while answer and not answer.startswith("zkcollab report"):
                answer = other.stdout.readline()
            if answer.startswith("zkcollab report 1 "):
                break
            time.sleep(0.3)
        print("the other user's %d edits on the server in %.1f s" % (options.edits, time.monotonic() - started))
        view.queryText().setCaretOffset(0)
        type_text("mine ")
        probe = Probe(view, run.process.pid)
        probe.start()
        quiet = time.monotonic()
        time.sleep(3.0)
        recorder = None
        if options.perf:
            recorder = subprocess.Popen(["perf", "record", "-q", "-F", "499", "--call-graph", "dwarf", "-t", str(run.process.pid),
                                         "-o", options.perf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(1.0)
        sampling = threading.Event()

        def sample_stacks():
            with open(options.stacks, "a") as out:
                while not sampling.is_set():
                    taken = subprocess.run(["gdb", "-p", str(run.process.pid), "-batch", "-ex", "thread 1",
                                            "-ex", "bt 40"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                           text=True, timeout=120).stdout
                    out.write("=== %.1f s\n%s\n" % (time.monotonic() - back, taken))
                    out.flush()
                    sampling.wait(1.0)

        tracer = None
        if options.syscalls:
            tracer = subprocess.Popen(["strace", "-T", "-e", "trace=fsync,fdatasync,rename,openat", "-o",
                                       options.syscalls, "-p", str(run.process.pid)],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(1.0)
        back = time.monotonic()
        sampler = threading.Thread(target=sample_stacks, daemon=True) if options.stacks else None
        if sampler:
            sampler.start()
        stage.proxy.ask("normal")
        stage.proxy.ask("accept")
        app = run.app
        settled = wait_for(lambda: stage.server_text() == text_of(view) or
                           any("Merge" in name for name in top_names(app)) or named(app, "Merge") is not None, 120)
        settled_after = time.monotonic() - back
        time.sleep(3.0)
        sampling.set()
        if tracer is not None:
            tracer.send_signal(signal.SIGINT)
            tracer.wait(timeout=60)
        if sampler:
            sampler.join()
        if recorder is not None:
            recorder.send_signal(signal.SIGINT)
            recorder.wait(timeout=120)
        probe.stopping.set()
        probe.join()
        figures = probe.figures(back)
        # The same window before the link came back, with nothing to merge.
        idle = probe.figures(quiet, back)
        if figures is None or idle is None:
            print("FAIL: the probe got no answers")
            return 1
        gap, call, own, busy, count = figures
        print("merge of %d remote edits on %d characters: %s after %.1f s; longest gap between AT-SPI answers "
              "%.0f ms (%.0f ms without the main thread's waits for a processor; the main thread ran at most "
              "%.0f ms within one gap), longest call %.0f ms (%d calls); with nothing to merge the longest gap "
              "was %.0f ms" % (options.edits, options.length, "settled" if settled else "NOT settled",
                               settled_after, gap * 1000, own * 1000, busy * 1000, call * 1000, count,
                               idle[0] * 1000))
        # What the window itself holds up: the work its main thread did
        # within one gap. A gap less the main thread's waits for a processor
        # also counts the screen reader's own delays on a loaded machine (the
        # bus, the probe): only twice the limit fails there.
        if options.limit_ms and busy * 1000 > options.limit_ms:
            print("FAIL: the main thread ran more than %.0f ms within one gap" % options.limit_ms)
            return 1
        if options.limit_ms and own * 1000 > 2 * options.limit_ms:
            print("FAIL: the longest gap less the main thread's waits for a processor is above %.0f ms"
                  % (2 * options.limit_ms))
            return 1
        if options.limit_ms and not settled:
            print("FAIL: the merge did not come to rest within 120 s")
            return 1
        shown = text_of(view)
        if options.limit_ms and shown == stage.server_text() and shown.count("mine ") != 1:
            print("FAIL: the keys typed during the cut are there %d times, not once" % shown.count("mine "))
            return 1
        return 0
    finally:
        if other is not None and other.poll() is None:
            try:
                other.stdin.write("quit\n")
                other.stdin.flush()
                other.wait(timeout=10)
            except Exception:
                other.kill()
                other.wait()
        for run in runs:
            run.close()
        stage.close()
        shutil.rmtree(keyring, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
