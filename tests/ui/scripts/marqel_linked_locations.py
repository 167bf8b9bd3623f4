#!/usr/bin/env python3
"""Linked locations of folder-access mode that go away while marqel runs: a
granted folder removed by another program leaves the list of granted
locations (the state file marqel keeps of them, which File Accessibility
shows) once marqel becomes the active application again; the keyboard
focus goes to another program's window (xmessage) and back by xdotool, as
a user's click on another window and back would take it.

    marqel_linked_locations.py <marqel>   (under tests/tools/with-display.sh)"""

import base64
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import cannot_run, Checks, display_home, report, Run, top_names, wait_for  # noqa: E402
from marqel_home import support_names  # noqa: E402

WINDOW = "Marqel Project Window"


def state_files(home):
    return [os.path.join(home, "data", name, "CloudFileSystemDatabases", "LocalSharedFileSystemCache.json")
            for name in support_names()]


def grant(home, folders):
    """The folders listed as granted, as marqel's state file holds them."""
    records = [{"data": base64.b64encode(("path:" + folder).encode()).decode(), "link_date": int(time.time()),
                "physical_path": folder, "provenance": "", "virtual_path": folder} for folder in folders]
    for path in state_files(home):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            json.dump({"urls": records}, f)


def granted(home):
    paths = []
    for path in state_files(home):
        try:
            with open(path, encoding="utf-8") as f:
                paths += [record.get("physical_path") for record in json.load(f).get("urls", [])]
        except (OSError, ValueError):
            pass
    return paths


def windows_named(name):
    found = subprocess.run(["xdotool", "search", "--name", name], capture_output=True, text=True)
    return found.stdout.split()


def main():
    status = cannot_run("xdotool", "xmessage")
    if status is not None:
        return status
    program = sys.argv[1]
    check = Checks()
    home, env = display_home()
    env["APP_SANDBOX_CONTAINER_ID"] = "zk-test"
    project = os.path.join(home, "project")
    linked = os.path.join(home, "linked")
    os.makedirs(project)
    os.makedirs(linked)
    root = os.path.join(project, "main.tex")
    with open(root, "w") as f:
        f.write("\\documentclass{article}\n\\begin{document}\nWords.\n\\end{document}\n")
    grant(home, [project, linked])
    outputs = []
    run = Run(program, env, [root])
    other = None
    try:
        app = run.accessible(60)
        if not check(app is not None and wait_for(lambda: WINDOW in top_names(app), 60), "no project window"):
            return report(check.failures, outputs, "")
        check(linked in granted(home), "the linked folder is not listed at the start: %r" % granted(home))
        mine = windows_named("Marqel")
        shutil.rmtree(linked)
        other = subprocess.Popen(["xmessage", "-name", "zk-other", "another program"])
        check(wait_for(lambda: windows_named("zk-other") or windows_named("xmessage"), 10), "no xmessage window")
        for window in windows_named("zk-other") or windows_named("xmessage"):
            subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True)
        time.sleep(1)
        check(linked in granted(home), "the folder left the list before marqel was active again")
        for window in mine:
            subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True)
        check(wait_for(lambda: linked not in granted(home), 10),
              "the removed folder is still listed once marqel is active again: %r" % granted(home))
        check(project in granted(home), "the project's folder left the list: %r" % granted(home))
    finally:
        if other:
            other.kill()
            other.wait()
        outputs.append(("marqel", run.text()))
        run.close()
    return report(check.failures, outputs, "a linked folder removed while marqel ran left the list")


if __name__ == "__main__":
    sys.exit(main())
