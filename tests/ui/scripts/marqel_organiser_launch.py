#!/usr/bin/env python3
"""marqel started with no argument on a virtual X display: AT-SPI finds the
window "Marqel Organiser Window" with its recent list and its tabs; a second
launch that opens a project gives a project window and the organiser goes.
With "osx_show_organiser_on_launch" off in the settings file, a launch
without argument shows nothing.

    marqel_organiser_launch.py <marqel>   (under tests/tools/with-display.sh)"""

import glob
import json
import os
import signal
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_probe import find_application, walk  # noqa: E402
from marqel_home import mark_guide_shown, throwaway_home  # noqa: E402

ARTICLE = "\\documentclass{article}\n\\begin{document}\nHello.\n\\end{document}\n"
ORGANISER = "Marqel Organiser Window"


def frames(app):
    names = []
    if app is None:
        return names
    try:
        for i in range(app.childCount):
            child = app.getChildAtIndex(i)
            if child is not None:
                names.append(child.name or "")
    except Exception:
        pass
    return names


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.2)
    return predicate()


def named(app, name, role=None):
    for node in walk(app):
        try:
            if node.name == name and (role is None or node.getRoleName() == role):
                return node
        except Exception:
            continue
    return None


def start(program, env, args=()):
    return subprocess.Popen([program] + list(args), env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            process.kill()


def display_env(home_env):
    env = dict(home_env)
    env.pop("QT_QPA_PLATFORM", None)
    env["DISPLAY"] = os.environ.get("DISPLAY", "")
    env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    return env


def main():
    if not os.environ.get("DISPLAY"):
        print("no display")
        return 77
    program = sys.argv[1]
    failures = []

    def check(condition, message):
        if not condition:
            failures.append(message)

    home, env = throwaway_home()
    mark_guide_shown(home)
    env = display_env(env)
    paper = os.path.join(home, "paper", "main.tex")
    os.makedirs(os.path.dirname(paper))
    with open(paper, "w") as f:
        f.write(ARTICLE)
    first = start(program, env)
    try:
        app = find_application(first.pid, 30)
        check(app is not None, "AT-SPI does not see marqel")
        check(wait_for(lambda: ORGANISER in frames(app), 30), "no organiser at launch: %s" % frames(app))
        organiser = None
        for i in range(app.childCount if app else 0):
            child = app.getChildAtIndex(i)
            if child is not None and child.name == ORGANISER:
                organiser = child
        if organiser is not None:
            for name in ("Recent Documents Section", "Documents Section", "Recent Documents Table"):
                check(named(organiser, name) is not None, "the organiser has no %r" % name)
            check(named(organiser, "Create a local file...", "push button") is not None,
                  "no button 'Create a local file...'")
        # A second launch opens a project: its window comes, the organiser goes.
        second = start(program, env, [paper])
        second.wait(timeout=60)
        check(wait_for(lambda: ORGANISER not in frames(app) and len(frames(app)) >= 1, 60),
              "the organiser stayed after a project opened: %s" % frames(app))
    finally:
        stop(first)

    # The setting off (in the support folder the first run made): nothing
    # shows at launch.
    folders = [f for f in glob.glob(os.path.join(env["XDG_DATA_HOME"], "*")) if os.path.isdir(f)]
    check(len(folders) == 1, "support folders: %s" % folders)
    settings_path = os.path.join(folders[0] if folders else home, ".marqel.settings.json")
    settings = {}
    if os.path.exists(settings_path):
        with open(settings_path) as f:
            settings = json.load(f)
    settings["osx_show_organiser_on_launch"] = False
    with open(settings_path, "w") as f:
        json.dump(settings, f)
    quiet = start(program, env)
    try:
        app = find_application(quiet.pid, 30)
        time.sleep(3)
        check(ORGANISER not in frames(app), "the organiser showed with the setting off: %s" % frames(app))
    finally:
        stop(quiet)

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
