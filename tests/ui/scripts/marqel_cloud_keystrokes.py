#!/usr/bin/env python3
"""No keystroke typed into a cloud project is lost when marqel ends, on a
virtual display: a real keyboard (xdotool) types unique tokens into the
editor of the project's root file, opened by its marqel://projects/ link
against the stand-in services (cloud_stage.py); then marqel ends, is
launched again on the same link, and AT-SPI reads the editor:

  quit      Ctrl+Q half a second after the last key: every token on screen
            after the relaunch, and on the collaboration server (its own
            stored text) as soon as the quit has ended
  term      the same with SIGTERM
  close     the same with the window's File > Close Window (the last
            window: marqel ends by itself)
  twice     as close, the project's link handed a second time at once,
            while its project is still loading: one project window opens,
            and the close still ends marqel
  savekill  Ctrl+S, SIGKILL half a second later: every token on screen after
            the relaunch and, once the relaunched session has synced, on the
            server
  kill      SIGKILL half a second after the last key, nothing saved: every
            token comes back (the typing reached the disk within that time)
  shownkill three launches, each typing one character, the first key of its
            run, and killed with SIGKILL the moment AT-SPI shows it: the
            first key after a pause is on disk before the window shows it,
            so each comes back after the relaunch and reaches the server

Each token is present exactly once, and the server ends with the editor's
text.

    marqel_cloud_keystrokes.py <marqel> <zkcloud> [--rounds N] [CASE...]
    (under tests/tools/with-display.sh)"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cloud_stage import CloudStage, missing_tools, start_keyring  # noqa: E402
from marqel_atspi import Checks, Run, cannot_run, do_action, focused, named, pyatspi, report, text_of, top_names, walk, wait_for  # noqa: E402

CASES = ("quit", "term", "close", "savekill", "kill", "twice", "shownkill")
# The characters of the shownkill case, one a launch.
SHOWN_KILL_KEYS = ("\u03b1", "\u03b2", "\u03b3")
# The longest a quit may take: the live sessions' bounded send (3 s) and
# the rest of the end, on a loaded machine.
QUIT_LIMIT = 30


def keys(*names):
    for name in names:
        subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)


def type_text(text, delay_ms=25):
    subprocess.run(["xdotool", "type", "--delay", str(delay_ms), text], check=True)


def open_editor(run, seconds=90):
    """The editor of the project's root file once it shows, with the
    keyboard in it; None when it does not come."""
    app = run.accessible(60)
    if app is None:
        return None
    found = {}

    def editor_there():
        found["view"] = named(app, "Text View", "text")
        return found["view"] is not None

    if not wait_for(editor_there, seconds):
        return None
    view = found["view"]
    view.queryComponent().grabFocus()
    if not wait_for(lambda: focused(app) is not None and focused(app).name == "Text View", 15):
        return None
    return view


def hand_link(program, stage, times=1):
    """The project's link handed to the running marqel, as a second launch
    hands it; handed more times at once by as many launches side by side."""
    launches = [subprocess.Popen([program, stage.link()], env=stage.env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL) for _ in range(times)]
    for handing in launches:
        try:
            handing.wait(timeout=60)
        except subprocess.TimeoutExpired:
            handing.kill()
            handing.wait()


def launch(program, stage, runs, times=1):
    """marqel showing the project: given its link at the start when the
    project cache on disk knows the project; otherwise started bare and
    handed the link (the given number of times at once) once its own
    reading of the service's index has brought the project."""
    known = stage.cache_knows_project()
    run = Run(program, stage.env, [stage.link()] if known else [])
    runs.append(run)
    if not known:
        if run.accessible(60) is None or not wait_for(stage.cache_knows_project, 60):
            return run
        hand_link(program, stage, times)
    return run


def open_project(program, stage, run):
    """The editor of the project's root file, opened by the link handed
    once: an open the application drops (a project left loading) is a
    failure here, never handed again."""
    return open_editor(run, 90)


def take_stacks(run):
    """Where a running marqel's threads are (gdb); None when it has ended or
    gdb is missing."""
    if run.process.poll() is not None or shutil.which("gdb") is None:
        return None
    try:
        return subprocess.run(["gdb", "-p", str(run.process.pid), "-batch", "-ex", "thread apply all bt 30"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=300).stdout
    except subprocess.TimeoutExpired:
        return None


# The log's words of what opens, closes and ends the projects and the
# application.
ENDING_WORDS = ("opening the cloud project", "window made", "windowDidClose", "applicationShouldTerminate",
                "finishLiveSessions", "prepareToTerminate", "finaliseCloseWorkspace", "holds the application",
                "Error:")


def ending_lines(text):
    """The log's lines that tell how the projects opened and closed and how
    the end went, repeats told once."""
    return collapse_repeats("\n".join(line for line in text.splitlines()
                                      if any(word in line for word in ENDING_WORDS)))


def collapse_repeats(text):
    """The text with each run of a repeated line told once, with its count:
    a line logged at every live typeset would fill the output's tail."""
    lines = []
    for line in text.splitlines():
        if lines and lines[-1][0] == line:
            lines[-1][1] += 1
        else:
            lines.append([line, 1])
    return "\n".join(line if n == 1 else "%s  [%d times]" % (line, n) for line, n in lines)


def compact_stacks(stacks):
    """gdb's stacks a frame a line, each frame its function and place
    without the arguments' values, which make up most of the text."""
    lines = []
    for line in stacks.splitlines():
        if not line.startswith("#"):
            if line.startswith("Thread "):
                lines.append(line)
            continue
        number, _, rest = line.partition(" ")
        rest = rest.strip()
        if " in " in rest.split(" (")[0]:
            rest = rest.split(" in ", 1)[1]
        function = rest.split(" (")[0]
        place = rest.rsplit(" at ", 1)[1] if " at " in rest else (rest.rsplit(" from ", 1)[1] if " from " in rest else "")
        lines.append("%s %s%s" % (number, function, " at " + place if place else ""))
    return "\n".join(lines)


def keep_stacks(run, label, taken=None):
    """Where a run's threads are, into the file named by ZK_CLOUD_STACKS,
    when a step waited in vain."""
    path = os.environ.get("ZK_CLOUD_STACKS")
    if not path:
        return
    if taken is None:
        taken = take_stacks(run)
    if taken is None:
        return
    with open(path, "a") as out:
        out.write("=== %s\n%s\n" % (label, taken))


def tokens_for(case, count=12):
    return ["%s%02dz" % (case, i) for i in range(count)]


def counts(text, tokens):
    return {token: text.count(token) for token in tokens}


def not_once(text, tokens):
    return {token: n for token, n in counts(text, tokens).items() if n != 1}


def kill_when_shown(run, view, wanted, seconds=20):
    """SIGKILL as soon as the editor shows `wanted`, asking without a pause;
    false when it did not show within the time."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            shown = wanted in text_of(view)
        except Exception:
            shown = False
        if shown:
            run.process.send_signal(signal.SIGKILL)
            return True
    return False


def map_keys(characters):
    """Gives each character a key of its own on the display's keymap. For a
    character the keymap lacks, xdotool maps a spare key for the one press
    and maps it back at once: on a loaded machine the window can read the
    press after the map came back, and sees another key or none."""
    listing = subprocess.run(["xmodmap", "-pke"], capture_output=True, text=True, check=True).stdout
    spare = [line.split()[1] for line in listing.splitlines() if line.split()[2:] == ["="]]
    spare.reverse()
    changes = []
    for character in characters:
        changes += ["-e", "keycode %s = U%04X" % (spare.pop(0), ord(character))]
    subprocess.run(["xmodmap"] + changes, check=True)


def run_shown_kills(program, stage, runs, check):
    """The shownkill case: each key on screen was on disk already."""
    map_keys(SHOWN_KILL_KEYS)
    for key in SHOWN_KILL_KEYS:
        run = launch(program, stage, runs)
        view = open_project(program, stage, run)
        if not check(view is not None, "shownkill: the project's editor did not open for %r" % key):
            keep_stacks(run, "shownkill, launch")
            return
        view.queryText().setCaretOffset(view.queryText().characterCount)
        type_text(key)
        if not check(kill_when_shown(run, view, key), "shownkill: the editor did not show %r" % key):
            return
        if not check(run.ended(QUIT_LIMIT), "shownkill: marqel did not end after SIGKILL"):
            return
    relaunch = launch(program, stage, runs)
    view = open_project(program, stage, relaunch)
    if not check(view is not None, "shownkill: after the relaunch the project's editor did not open"):
        return
    wait_for(lambda: not not_once(text_of(view), SHOWN_KILL_KEYS), 30)
    shown = text_of(view)
    check(not not_once(shown, SHOWN_KILL_KEYS), "shownkill: keys killed the moment they showed were lost or doubled "
          "(count of each): %r (text %r)" % (counts(shown, SHOWN_KILL_KEYS), shown))
    check(wait_for(lambda: stage.server_text() == text_of(view), 60),
          "shownkill: the server's text is not the editor's: server %r, editor %r" %
          (stage.server_text(), text_of(view)))


def run_case(program, zkcloud, case, check, outputs):
    stage = CloudStage(zkcloud)
    runs = []
    try:
        problem = stage.sign_in()
        if not check(problem is None, "%s: %s" % (case, problem)):
            return
        if case == "shownkill":
            run_shown_kills(program, stage, runs, check)
            return
        run = launch(program, stage, runs, 2 if case == "twice" else 1)
        view = open_project(program, stage, run)
        if not check(view is not None, "%s: the project's editor did not open with the keyboard" % case):
            keep_stacks(run, case + ", first launch")
            return
        if case == "twice":
            # The second hand joined the first open: no second window of
            # the project comes later.
            time.sleep(2)
            windows = [name for name in top_names(run.app) if name]
            check(len(windows) == 1, "twice: the project's link handed twice made these windows: %r" % windows)
            print("twice: the second hand %s" % ("joined the open under way" if "the open joins it" in run.text()
                                                 else "came once the project had opened"), flush=True)
        tokens = tokens_for(case)
        # At the end of the text, each token a word of its own.
        view.queryText().setCaretOffset(view.queryText().characterCount)
        type_text(" " + " ".join(tokens) + " ")
        typed_at = time.monotonic()
        if not check(wait_for(lambda: not not_once(text_of(view), tokens), 20),
                     "%s: the editor does not show the typed tokens: %r" % (case, text_of(view))):
            return
        if case == "savekill":
            keys("ctrl+s")
            typed_at = time.monotonic()
        time.sleep(max(0.0, 0.5 - (time.monotonic() - typed_at)))
        # What marqel logs from its end on tells why an end did not come.
        ending_from = len(run.text())
        if case == "quit":
            keys("ctrl+q")
        elif case == "term":
            run.process.send_signal(signal.SIGTERM)
        elif case in ("close", "twice"):
            item = named(run.app, "Close Window", "menu item")
            if not check(item is not None and (do_action(item, "press") or do_action(item, "click")),
                         "%s: the window's Close Window could not be pressed" % case):
                return
        else:
            run.process.send_signal(signal.SIGKILL)
        if not check(run.ended(QUIT_LIMIT), "%s: marqel did not end within %d s (windows: %r)" %
                     (case, QUIT_LIMIT, top_names(run.app) if run.app else None)):
            # The evidence goes into the failure's output: where each thread
            # waits, and everything logged since the end was asked for.
            stacks = take_stacks(run)
            keep_stacks(run, case + ", end", stacks)
            outputs.append(("%s, its log since the end was asked for" % case,
                            collapse_repeats(run.text()[ending_from:]), 12000))
            outputs.append(("%s, its opens, closes and end" % case, ending_lines(run.text()), 12000))
            outputs.append(("%s, its threads %d s after the end was asked for" % (case, QUIT_LIMIT),
                            compact_stacks(stacks) if stacks is not None else
                            "(no stacks: gdb is missing or marqel has ended)", 60000))
            return
        if case in ("quit", "term", "close", "twice"):
            # The quit (or the close) sent what was typed before it ended.
            missing = not_once(stage.server_text(), tokens)
            check(not missing, "%s: the server lacks typed tokens after the quit (count of each): %r" %
                  (case, missing))
        relaunch = launch(program, stage, runs)
        view = open_project(program, stage, relaunch)
        if not check(view is not None, "%s: after the relaunch the project's editor did not open (windows: %r)" %
                     (case, top_names(relaunch.app) if relaunch.app else None)):
            keep_stacks(relaunch, case + ", relaunch")
            return
        # The editor fills as the project's text arrives.
        wait_for(lambda: not not_once(text_of(view), tokens), 30)
        shown = text_of(view)
        check(not not_once(shown, tokens), "%s: after the relaunch the editor does not show each token once: %r "
              "(text %r)" % (case, not_once(shown, tokens), shown))
        settled = wait_for(lambda: stage.server_text() == text_of(view), 60)
        check(settled, "%s: the server's text is not the editor's: server %r, editor %r" %
              (case, stage.server_text(), text_of(view)))
        check(not not_once(stage.server_text(), tokens), "%s: the server does not hold each token once: %r" %
              (case, not_once(stage.server_text(), tokens)))
    finally:
        for run in runs:
            outputs.append(("%s, run %d" % (case, runs.index(run) + 1), collapse_repeats(run.text())))
            run.close()
        stage.close()


def main():
    status = cannot_run(*missing_tools(), "xmodmap")
    if status is not None:
        return status
    program, zkcloud = sys.argv[1], sys.argv[2]
    rounds = 1
    arguments = sys.argv[3:]
    if arguments[:1] == ["--rounds"]:
        rounds, arguments = int(arguments[1]), arguments[2:]
    cases = (arguments or list(CASES)) * rounds
    check = Checks()
    outputs = []
    keyring = tempfile.mkdtemp(prefix="zk-cloudwin-keyring-")
    problem = start_keyring(keyring)
    if problem:
        print("FAIL:", problem)
        return 1
    for case in cases:
        before = len(check.failures)
        try:
            run_case(program, zkcloud, case, check, outputs)
        except Exception as error:  # a helper that died counts against its case only
            check(False, "%s: %s: %s" % (case, type(error).__name__, error))
        print("%s: %s" % (case, "ok" if len(check.failures) == before else "FAILED"), flush=True)
    shutil.rmtree(keyring, ignore_errors=True)
    return report(check.failures, outputs, "every typed token came back once, on screen and on the server, "
                  "after each of: " + ", ".join(cases))


if __name__ == "__main__":
    sys.exit(main())
