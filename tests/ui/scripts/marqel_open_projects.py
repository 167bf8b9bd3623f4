#!/usr/bin/env python3
"""Opens projects in marqel on Qt's offscreen platform under a throwaway home:
`marqel FILE` opens one window on the file; a second launch with a FOLDER
hands its request to the first over the local socket (and ends at once), which
opens one window on the folder's root file; the same file again gives no
second window; a missing path and a link of another scheme are told, not
opened. The recent items (appstate.json, read with python's json) hold the
two roots and no included file; the socket's folder lets nobody else in. The
saved project state holds the window's frame and pane layout; a frame saved
on a screen that no longer exists comes back centred on the primary screen."""

import glob
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

from marqel_home import throwaway_home

ARTICLE = r"""\documentclass{article}
\begin{document}
Hello \input{part}
\end{document}
"""


def wait_for(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    print("timed out waiting for", what)
    return False


class Run:
    def __init__(self, program, env, args):
        self.output_path = tempfile.mktemp(prefix="zk-marqel-out-")
        self.output = open(self.output_path, "w+b")
        self.process = subprocess.Popen([program] + args, env=env, stdout=self.output, stderr=subprocess.STDOUT)

    def text(self):
        with open(self.output_path, "rb") as f:
            return f.read().decode(errors="replace")

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                return self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                return None
        return self.process.returncode


def windows_for(text, path):
    return len(re.findall(r"window made for " + re.escape(path) + r"\s*$", text, re.M))


def main():
    program = sys.argv[1]
    home, env = throwaway_home()
    first = None
    failures = []

    def check(condition, message):
        if not condition:
            failures.append(message)

    try:
        project = os.path.join(home, "thesis")
        os.makedirs(project)
        with open(os.path.join(project, "main.tex"), "w") as f:
            f.write(ARTICLE)
        with open(os.path.join(project, "part.tex"), "w") as f:
            f.write("an included part\n")
        single = os.path.join(home, "letter.tex")
        with open(single, "w") as f:
            f.write(ARTICLE.replace(r"\input{part}", ""))

        first = Run(program, env, [single])
        if not wait_for(lambda: windows_for(first.text(), single) == 1, 30, "the first window"):
            print(first.text())
            return 1

        # The socket's folder is private to the user.
        mode = stat.S_IMODE(os.stat(os.path.join(env["XDG_RUNTIME_DIR"], "marqel")).st_mode)
        check(mode == 0o700, "the socket's folder has mode %o" % mode)

        # A second launch reaches the first and ends.
        second = subprocess.run([program, project], env=env, capture_output=True, timeout=30)
        check(second.returncode == 0, "the second launch ended with %d" % second.returncode)
        check(b"running already" in second.stdout, "the second launch did not hand over: %r" % second.stdout)
        root = os.path.join(project, "main.tex")
        check(wait_for(lambda: windows_for(first.text(), root) == 1, 30, "the folder's window"),
              "no window on the folder's root file")

        # The same file again: no second window; bad input is told.
        for args in ([single], [os.path.join(home, "missing.tex")], ["marqel:evil/x"]):
            again = subprocess.run([program] + args, env=env, capture_output=True, timeout=30)
            check(again.returncode == 0, "a launch with %s ended with %d" % (args, again.returncode))
        check(wait_for(lambda: "There is no file or folder" in first.text(), 15, "the missing-file message"),
              "a missing path was not told")
        time.sleep(1)
        text = first.text()
        check(windows_for(text, single) == 1, "the same file made %d windows" % windows_for(text, single))
        check(windows_for(text, root) == 1, "the folder made %d windows" % windows_for(text, root))
        check(len(re.findall(r"window made for ", text)) == 2, "more than two windows were made")

        status = first.stop()
        check(status == 0, "marqel ended with status %s" % status)

        # Recent items: the roots, not the included file.
        states = glob.glob(os.path.join(home, "data", "*", "appstate.json"))
        check(len(states) == 1, "appstate.json: %s" % states)
        if states:
            with open(states[0]) as f:
                recent = json.dumps(json.load(f))
            check(single.lstrip("/") in recent and root.lstrip("/") in recent, "the recent items lack a root: " + recent)
            check("part.tex" not in recent, "an included file is a recent item: " + recent)

        # The saved frame and layout, then a frame on a vanished screen.
        saved = [path for path in glob.glob(os.path.join(home, "data", "*", "Workspaces", "marqel.workspace.g3.*.json"))
                 if "thesis/main.tex" in open(path).read()]
        check(len(saved) == 1, "the folder's workspace file: %s" % saved)
        if saved:
            with open(saved[0]) as f:
                workspace = json.load(f)
            rect = workspace.get("osx_window_rect")
            check(workspace.get("pane_layout") == 1, "pane_layout %r" % workspace.get("pane_layout"))
            check(workspace.get("osx_outline_width") == 200, "osx_outline_width %r" % workspace.get("osx_outline_width"))
            check(rect is not None, "no osx_window_rect")
            # Far off every screen, PDF only, no sidebar.
            workspace["osx_window_rect"] = shift_rect(rect, 40000)
            workspace["pane_layout"] = 2
            workspace["osx_outline_width"] = 0
            with open(saved[0], "w") as f:
                json.dump(workspace, f)
            third = Run(program, env, [project])
            ok = wait_for(lambda: "restored frame" in third.text(), 30, "the restored window")
            text = third.text()
            third.stop()
            match = re.search(r"restored frame (-?\d+),(-?\d+) (\d+)x(\d+) layout (\d+) sidebar (\d+)", text)
            check(ok and match is not None, "no restored frame in:\n" + text)
            if match:
                x, y, w, h, layout, sidebar = map(int, match.groups())
                check(layout == 2 and sidebar == 0, "restored layout %d sidebar %d" % (layout, sidebar))
                check(0 <= x < 2000 and 0 <= y < 2000, "the frame stayed off screen at %d,%d" % (x, y))
        if failures:
            print("\n".join(failures))
            print("--- first run's output:\n" + first.text())
            return 1
        print("two windows on the right roots, one hand-over, recent roots and restored state checked")
        return 0
    finally:
        if first:
            first.stop()
        shutil.rmtree(home, ignore_errors=True)


def shift_rect(rect, by):
    """The saved rectangle moved far right, whatever JSON shape it has."""
    if isinstance(rect, dict):
        moved = dict(rect)
        for key in ("x", "origin_x"):
            if key in moved:
                moved[key] = moved[key] + by
        if "origin" in moved and isinstance(moved["origin"], dict):
            moved["origin"] = dict(moved["origin"], x=moved["origin"].get("x", 0) + by)
        return moved
    if isinstance(rect, list) and rect:
        moved = list(rect)
        if isinstance(moved[0], list):
            moved[0] = [moved[0][0] + by] + moved[0][1:]
        else:
            moved[0] = moved[0] + by
        return moved
    if isinstance(rect, str):
        numbers = re.findall(r"-?\d+(?:\.\d+)?", rect)
        if numbers:
            return rect.replace(numbers[0], str(float(numbers[0]) + by), 1)
    return rect


if __name__ == "__main__":
    sys.exit(main())
