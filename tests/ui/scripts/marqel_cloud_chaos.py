#!/usr/bin/env python3
"""Three editors of one cloud document at once: the real marqel window and
two command-line users (tools/zkcollab), all through the damaging proxy of
the project's stand-in servers. For --seconds the script, seeded, has the
window insert text (AT-SPI's insertText), cuts every link, refuses new ones
for a while, kills the window with SIGKILL and launches it again on the
project, kills a user and starts it again on its storage, and presses Merge
on every merge sheet the window shows (both texts joined); the users answer
their merges with both texts too, late, typing on meanwhile.

Every inserted character is a code point of its own (the users' from
their blocks in plane 15, the window's from the basic plane's private use
area, or with --astral from plane 16), so each one's fate can be
followed. At rest the server's text, the window's and each user's must be
one, and every character a side was acknowledged (a user's ledger of the
edits its session took; for the window every character shown at least
half a second before a kill, and all at the end) must be there once, unless
an acknowledged edit removed it or a merge answer left it out; none is
there twice, and none that was deleted comes back. An insertion whose
accessibility call failed (its answer came too late) may still have been
made by the window: its characters are never typed again, and may be there
once or not at all.

    marqel_cloud_chaos.py <marqel> <zkcloud> <zkcollab> [--seconds N] [--seed N]
        (under tests/tools/with-display.sh)"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "collab"))
from check_convergence import FIRST_MARK, MARKS_PER_RUN, Process  # noqa: E402
from cloud_stage import CloudStage, missing_tools, start_keyring  # noqa: E402
from chaos_marks import WindowTypist  # noqa: E402
from marqel_atspi import cannot_run, do_action, named, text_of, text_view, top_names  # noqa: E402
from marqel_cloud_keystrokes import keep_stacks, launch, open_project  # noqa: E402

# The window's characters: the private use area of the basic plane, or with
# --astral the top of plane 16's (each a surrogate pair in the window's
# UTF-16 text), above the users' runs: each run types from a block of its
# own counting up from plane 15, and the seventeenth begins at plane 16.
WINDOW_MARK = 0xE000
ASTRAL_WINDOW_MARK = 0x10E000
WINDOW_MARKS = 0x1800
# A kill loses nothing shown this long before it.
SHOWN_BEFORE_KILL = 0.6


class User:
    """One zkcollab user and its runs (a run ends with a kill)."""

    def __init__(self, stage, zkcollab, folder, index, seed, edits, ledgers):
        self.stage, self.zkcollab, self.folder, self.index = stage, zkcollab, folder, index
        self.seed, self.edits, self.ledgers = seed, edits, ledgers
        self.killed_runs = []
        self.run = None
        self.process = None
        self.start()

    def start(self):
        self.run = len(self.ledgers)
        if WINDOW_MARK >= FIRST_MARK and FIRST_MARK + (self.run + 1) * MARKS_PER_RUN > WINDOW_MARK:
            raise RuntimeError("user run %d would type the window's characters" % self.run)
        self.ledgers.append(os.path.join(self.folder, "ledger%d" % self.run))
        self.process = Process([self.zkcollab, "--port", str(self.stage.proxy.port), "--pin", self.stage.cert,
                                "--root", os.path.join(self.folder, "user%d" % self.index),
                                "--document", str(self.stage.document), "--client", str(91 + self.index),
                                "--seed", str(self.seed * 100 + self.run), "--edits", str(self.edits),
                                "--mark", str(FIRST_MARK + self.run * MARKS_PER_RUN),
                                "--ledger", self.ledgers[self.run], "--merge", "both", "--merge-delay", "1.5"],
                               prefix="zkcollab ")

    def kill_and_restart(self):
        self.process.kill()
        self.killed_runs.append(self.run)
        self.start()

    def report(self):
        self.process.send("report")
        while True:
            line = self.process.line(timeout=60)
            if line is None or line.startswith("report "):
                return line.split() if line else None

    def text(self):
        self.process.send("text")
        while True:
            line = self.process.line(timeout=60)
            if line is None:
                return None
            if line.startswith("text"):
                return bytes.fromhex(line[5:]).decode("utf-8") if len(line) > 5 else ""


def window_marks_in(text):
    return set(ord(c) for c in text if WINDOW_MARK <= ord(c) < WINDOW_MARK + WINDOW_MARKS)


def press_merges(app, view=None, trace=None):
    """Presses Merge on a merge sheet the window shows; true when it did.
    With a trace (a list), notes the window's own characters that the
    editor held before the press and the editor after it lacks."""
    if app is None:
        return False
    try:
        for i in range(app.childCount):
            sheet = app.getChildAtIndex(i)
            if sheet is None or sheet.name != "Merge Conflict":
                continue
            # A sheet answered a moment ago stays among the application's
            # windows for a while, hidden: only one on screen is pressed (and
            # counted), never a stale one in place of a new one.
            if not sheet.getState().contains(pyatspi.STATE_SHOWING):
                continue
            button = named(sheet, "Merge", "push button")
            if button is None:
                continue
            # While the sheet compares the versions its text is the server's
            # alone and Merge does nothing: it is pressed once the merged
            # text is there.
            if not button.getState().contains(pyatspi.STATE_ENABLED):
                continue
            before = None
            if trace is not None and view is not None:
                try:
                    before = window_marks_in(text_of(view))
                    sheet_text = named(sheet, "Merged Text")
                    offered = window_marks_in(text_of(sheet_text)) if sheet_text is not None else None
                except Exception:
                    before = None
            if do_action(button):
                if before is not None:
                    time.sleep(0.3)
                    try:
                        after = window_marks_in(text_of(view))
                        trace.append((len(before), sorted(before - after)[:8],
                                      sorted(before - offered)[:8] if offered is not None else None))
                        held, gone, not_offered = trace[-1]
                        if gone or not_offered:
                            print("a Merge pressed on %d own characters took away %s (the sheet's text lacked %s)"
                                  % (held, gone, not_offered), flush=True)
                    except Exception:
                        pass
                return True
    except Exception:
        pass
    return False


def keep_storages(home, into):
    """Copies the window's document storages (each folder holding commit
    files or an "unsynced" folder, with its subfolders) as a kill left
    them."""
    for top, folders, files in os.walk(home):
        if "unsynced" in folders or any(f.startswith(("batch-", "commit-")) for f in files):
            shutil.copytree(top, os.path.join(into, os.path.relpath(top, home)), dirs_exist_ok=True)
            folders[:] = []


def read_ledgers(ledgers, left_out_runs):
    inserted, deleted, left_out, kept = set(), {}, set(), {}
    for run, path in enumerate(ledgers):
        if not os.path.exists(path):
            continue
        with open(path, encoding="ascii") as ledger:
            for line in ledger:
                sign, *points = line.split()
                points = set(int(p) for p in points)
                if sign == "+" and run not in left_out_runs:
                    inserted |= points
                elif sign == "-":
                    for p in points:
                        deleted.setdefault(p, set()).add(run)
                elif sign == "x":
                    left_out |= points
                elif sign == "k":
                    for p in points:
                        kept.setdefault(p, set()).add(run)
    return inserted, deleted, left_out, kept


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("marqel")
    parser.add_argument("zkcloud")
    parser.add_argument("zkcollab")
    parser.add_argument("--seconds", type=float, default=180)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--edits", type=int, default=600, help="edits of each user run")
    parser.add_argument("--astral", action="store_true", help="the window types plane 16's characters")
    parser.add_argument("--trace-merges", action="store_true",
                        help="print, for each Merge pressed, the window's own characters it took away")
    options = parser.parse_args()
    status = cannot_run(*missing_tools())
    if status is not None:
        return status
    rng = random.Random(options.seed)
    keyring = tempfile.mkdtemp(prefix="zk-cloudwin-keyring-")
    problem = start_keyring(keyring)
    if problem:
        print("FAIL:", problem)
        return 1
    stage = CloudStage(options.zkcloud)
    folder = tempfile.mkdtemp(prefix="zk-cloudchaos-")
    runs, users, ledgers = [], [], []
    # What happened when (kept with the run's folder): the window's
    # insertions (where and into how long a text), cuts and kills.
    typed = []
    typist = None
    figures = dict(window_typed=0, window_kills=0, user_kills=0, cuts=0, refusals=0, merges_pressed=0)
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
        global WINDOW_MARK
        if options.astral:
            WINDOW_MARK = ASTRAL_WINDOW_MARK
        users = [User(stage, options.zkcollab, folder, k, options.seed, options.edits, ledgers) for k in range(2)]
        refused_until = None
        merge_trace = []
        started = time.monotonic()
        typist = WindowTypist(WINDOW_MARK, started)
        while time.monotonic() - started < options.seconds:
            time.sleep(rng.uniform(0.2, 0.8))
            if press_merges(run.app, view if options.trace_merges else None, merge_trace):
                figures["merges_pressed"] += 1
            if refused_until is not None and time.monotonic() >= refused_until:
                stage.proxy.ask("accept")
                refused_until = None
            roll = rng.random()
            if roll < 0.55:
                typist.insert(view, rng)
                typed.append(typist.typed[-1])
            elif roll < 0.65:
                typed.append("%.2f cut" % (time.monotonic() - started))
                stage.proxy.ask("cut")
                figures["cuts"] += 1
            elif roll < 0.70 and refused_until is None:
                stage.proxy.ask("refuse")
                stage.proxy.ask("cut")
                refused_until = time.monotonic() + rng.uniform(1.0, 4.0)
                figures["refusals"] += 1
            elif roll < 0.75:
                time.sleep(max(0.0, typist.last_shown() + SHOWN_BEFORE_KILL - time.monotonic()))
                run.kill()
                typed.append("%.2f window killed" % (time.monotonic() - started))
                if os.environ.get("ZK_CHAOS_KEEP"):
                    keep_storages(stage.home, os.path.join(folder, "kill%d" % figures["window_kills"]))
                figures["window_kills"] += 1
                run = launch(options.marqel, stage, runs)
                view = open_project(options.marqel, stage, run)
                if view is None:
                    print("FAIL: after a kill the project's editor did not open again")
                    return 1
            elif roll < 0.78:
                victim = users[rng.randrange(len(users))]
                victim.kill_and_restart()
                figures["user_kills"] += 1
        # Calm: every link back, merges answered, until all ends are one.
        stage.proxy.ask("normal")
        stage.proxy.ask("accept")
        at_rest = False
        calm = time.monotonic()
        deadline = calm + 240
        texts = {}
        stalls = 0
        last = {}
        while time.monotonic() < deadline:
            if press_merges(run.app):
                figures["merges_pressed"] += 1
            time.sleep(0.5)
            server = stage.server_text()
            try:
                shown = text_of(view)
            except Exception as error:
                # The window did not answer (or its editor was made anew).
                stalls += 1
                print("the window did not answer: %s" % error, flush=True)
                keep_stacks(run, "no answer %d" % stalls)
                view = text_view(run.app) or view
                continue
            last = {"server": len(server), "window": len(shown), "windows": top_names(run.app)}
            if shown != server:
                continue
            reports = [user.report() for user in users]
            last["reports"] = reports
            if not all(r and r[1] == "1" for r in reports):
                continue
            texts = {"server": server, "window": shown}
            for k, user in enumerate(users):
                texts["user%d" % k] = user.text()
            if len(set(texts.values())) == 1:
                at_rest = True
                figures["rest"] = time.monotonic() - calm
                break
        if not at_rest:
            keep_stacks(run, "not at rest")
            print("FAIL: the ends did not come to one text within 240 s (lengths %s; last look %s)" %
                  ({k: len(v) if v is not None else None for k, v in texts.items()}, last))
            lines = [line for line in run.text().splitlines()
                     if any(word in line for word in ("erge", "ession", "onflict", "ommit"))]
            print("\n".join(lines[-40:]))
            return 1
        final = texts["server"]
        present = [ord(c) for c in final if ord(c) >= FIRST_MARK or WINDOW_MARK <= ord(c) < WINDOW_MARK + WINDOW_MARKS]
        twice = len(present) - len(set(present))
        killed = set(r for user in users for r in user.killed_runs)
        inserted, deleted, left_out, kept = read_ledgers(ledgers, killed)
        window = typist.confirmed()
        figures["window_typed"] = len(window)
        acknowledged = inserted | window
        lost = acknowledged - set(deleted) - left_out - set(present)
        back = {p for p in set(deleted) & set(present) if not kept.get(p, set()) - deleted[p]}
        # The conflicts each side met: settled without asking (changes made
        # apart) or shown (both changed one place); the users' counts are
        # those of their last runs.
        logs = "".join(r.text() for r in runs)
        window_joined = logs.count("conflict of changes made apart was joined without asking")
        window_shown = logs.count("changed one place of the text they shared: the merge is shown")
        window_refused = logs.count("the text that could not be committed is kept in")
        last_reports = last.get("reports") or []
        users_shown = sum(int(r[4]) for r in last_reports if r and len(r) > 4)
        users_joined = sum(int(r[6]) for r in last_reports if r and len(r) > 6)
        print("conflicts: the window joined %d without asking and showed %d; it refused %d edits of its own "
              "(each shown in a sheet too; sheets pressed %d); the users' last runs joined %d and were shown %d "
              "merges" % (window_joined, window_shown, window_refused, figures["merges_pressed"], users_joined,
                          users_shown))
        if os.environ.get("ZK_CHAOS_REFUSALS"):
            lines = logs.splitlines()
            for i, line in enumerate(lines):
                if "could not be committed is kept in" in line:
                    print("\n".join(lines[max(0, i - 6):i + 1]))
                    print("----")
        uncertain_present = len(typist.uncertain & set(present))
        print("%.0f s, seed %d: the window inserted %d characters (and %d of calls that failed, %d of them there), "
              "the users' runs accepted %d (%d runs, %d killed); "
              "window kills %d, cuts %d, refusals %d, merges pressed in the window %d; one text %.1f s after the calm "
              "began; final text %d characters: lost %d, twice %d, deleted and back %d" % (
                  options.seconds, options.seed, figures["window_typed"], len(typist.uncertain), uncertain_present,
                  len(inserted), len(ledgers), len(killed),
                  figures["window_kills"], figures["cuts"], figures["refusals"], figures["merges_pressed"],
                  figures["rest"], len(final), len(lost), twice, len(back)))
        if lost or twice or back:
            with open(os.path.join(tempfile.gettempdir(), "zk-cloudchaos-final-%d.txt" % options.seed), "w",
                      encoding="utf-8") as out:
                out.write(final)
            print("FAIL: lost %s, back %s" % (sorted(lost)[:10], sorted(back)[:10]))
            return 1
        return 0
    finally:
        for user in users:
            user.process.send("quit")
        for user in users:
            user.process.stop()
        if os.environ.get("ZK_CHAOS_KEEP"):
            with open(os.path.join(folder, "typed.txt"), "w") as out:
                out.write("\n".join(typed) + "\n")
        for k, run in enumerate(runs):
            if os.environ.get("ZK_CHAOS_KEEP"):
                run.stop()
                shutil.copyfile(run.output_path, os.path.join(folder, "window%d.log" % k))
            run.close()
        if os.environ.get("ZK_CHAOS_KEEP"):
            # The server's history: every commit, whose client, in order.
            shutil.copytree(os.path.join(stage.folder, "history"), os.path.join(folder, "history"),
                            dirs_exist_ok=True)
        stage.close()
        if os.environ.get("ZK_CHAOS_KEEP"):
            # The users' storages and ledgers and the window's logs, to
            # follow a character's way after a failed run.
            print("kept:", folder)
        else:
            shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(keyring, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
