#!/usr/bin/env python3
"""Quitting while a typeset is held by a program that will not stop, on the
virtual display of tests/tools/with-display.sh: the project's own build
script (allowed to run) ignores SIGINT, SIGTERM and SIGHUP and loops, as a
script with a trap can. Ctrl+T (xdotool) starts it; words are typed into
the editor; then each way a user ends marqel (Ctrl+Q, SIGTERM as a logout
sends it, the window manager's close of the window, under openbox) ends
it: the process ends, the script and what it started are gone, and the
typed words are in the file. Before, the cancel's signals left the script
running and the end waited for its queue for ever (only SIGKILL ended
marqel, and the script went on).

    marqel_quit_stuck_script.py <marqel>"""

import json
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import (Checks, Run, cannot_run, display_home, editor_with_keyboard, named, report,  # noqa: E402
                          wait_for)
from marqel_home import support_names  # noqa: E402
from marqel_no_window_left import ask_to_close, window_names  # noqa: E402
from window_manager import WindowManager  # noqa: E402

MAIN = "\\documentclass{article}\n\\begin{document}\nA page.\n\\end{document}\n"
# Every process of the script ignores the stop signals (an ignored signal
# stays ignored across exec, so `sleep` does too).
SCRIPT = "trap '' INT TERM HUP\necho $$ >> script.pids\nwhile :; do sleep 0.2; done\n"
TYPED = "Wombats typed while the script ran "
LIVE_OFF = "Your current document is not compatible with live typeset.  It has been turned off."


def alive(pid):
    """Whether the process runs (a zombie has ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def script_pids(folder):
    try:
        with open(os.path.join(folder, "script.pids")) as f:
            return [int(line) for line in f.read().split()]
    except (OSError, ValueError):
        return []


def allow_build_scripts(env):
    for support in support_names():
        path = os.path.join(env["XDG_DATA_HOME"], support, ".marqel.settings.json")
        os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
        with open(path, "w") as f:
            json.dump({"local_build_script_auto_sense_security_policy": 1}, f)
        os.chmod(path, 0o600)


def key(name):
    subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True, timeout=30)


def close_project_window(run):
    """What a window manager's close button sends to the project window."""
    windows = [window for window, title in window_names(run.process.pid) if "main.tex" in title]
    return bool(windows) and all(ask_to_close(window) for window in windows)


# How a user ends marqel: its Quit key, the desktop's logout (SIGTERM), and
# the window manager's close of the last window.
ENDS = [
    ("Ctrl+Q", lambda run: key("ctrl+q") or True),
    ("SIGTERM", lambda run: run.process.send_signal(signal.SIGTERM) or True),
    ("the window manager's close", close_project_window),
]


def one_end(check, program, how, end):
    home, env = display_home()
    allow_build_scripts(env)
    folder = os.path.join(home, "stuck")
    os.makedirs(folder)
    main_path = os.path.join(folder, "main.tex")
    with open(main_path, "w") as f:
        f.write(MAIN)
    with open(os.path.join(folder, "main.qdbuild"), "w") as f:
        f.write(SCRIPT)
    run = Run(program, env, [main_path])
    try:
        app = run.accessible()
        if not check(app is not None, "%s: AT-SPI does not see marqel" % how):
            return run.text()
        # A project typeset by its own script says that live typesetting is
        # off for it, in a message that Escape puts away.
        if not check(wait_for(lambda: named(app, LIVE_OFF) is not None, 90),
                     "%s: no word that live typesetting is off" % how):
            return run.text()
        key("Escape")
        if editor_with_keyboard(check, app, MAIN, 90) is None:
            return run.text()
        key("ctrl+t")
        if not check(wait_for(lambda: script_pids(folder), 60), "%s: Ctrl+T did not start the build script" % how):
            return run.text()
        # The script has taken its trap and loops.
        time.sleep(1)
        subprocess.run(["xdotool", "type", "--delay", "20", TYPED], check=True, timeout=60)
        asked = time.monotonic()
        if not check(end(run), "%s could not be sent" % how):
            return run.text()
        ended = run.ended(60)
        took = time.monotonic() - asked
        check(ended, "%s did not end marqel within 60 s while the build script ran" % how)
        if ended:
            print("%s ended marqel in %.2f s with status %d" % (how, took, run.process.returncode))
            check(run.process.returncode == 0, "%s: marqel ended with status %d" % (how, run.process.returncode))
        left = [pid for pid in script_pids(folder) if alive(pid)]
        check(not left, "%s: the build script is still running after marqel ended (%s)" % (how, left))
        with open(main_path) as f:
            saved = f.read()
        check(TYPED.strip() in saved, "%s: the typed words are not in the file: %r" % (how, saved))
        return run.text()
    finally:
        run.close()
        for pid in script_pids(folder):
            if alive(pid):
                os.kill(pid, signal.SIGKILL)
        shutil.rmtree(home, ignore_errors=True)


def main():
    status = cannot_run("xdotool", "openbox")
    if status is not None:
        return status
    program = sys.argv[1]
    check = Checks()
    manager = WindowManager()
    if not check(manager.start(), "openbox did not start"):
        return report(check.failures, [], "")
    outputs = []
    try:
        for how, end in ENDS:
            failed = len(check.failures)
            output = one_end(check, program, how, end)
            if len(check.failures) > failed:
                outputs.append((how, output))
    finally:
        manager.stop()
    return report(check.failures, outputs, "each end stopped the build script that ignores signals, saved and ended")


if __name__ == "__main__":
    sys.exit(main())
