#!/usr/bin/env python3
"""Exports and snapshots in folder-access mode, as a user makes them in
marqel on a virtual display: with APP_SANDBOX_CONTAINER_ID set and only the
project's folder granted, the Share popover's "Export PDF...", "Export
project as Zip..." and "Export project as folder..." write where the user
typed in their panels, a folder no grant holds (pdftotext and python3's zipfile read what is there), and
nothing else lands there or beside the project. "Create a Snapshot" from the
file browser's context menu (a real click on the root file's row, Shift+F10,
Down and Return) copies the root file into the
project's "MarqelSnapshots"; when that folder is a link leading out of the
grant the snapshot is refused with an alert that says so, nothing is
written where the link leads, and the file is as it was.

    marqel_folder_access_exports.py <marqel> [pictures]   (under tests/tools/with-display.sh)"""

import base64
import hashlib
import json
import os
import shutil
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import (screenshot, cannot_run, Checks, pyatspi, Run, close_runs, display_home, do_action, named,  # noqa: E402
                          report, top_names, wait_for, walk)
from window_manager import keys  # noqa: E402
from marqel_home import support_names  # noqa: E402

WINDOW = "Marqel Project Window"
ENTRIES = ["Show PDF in File Manager...", "Export PDF...", "Email PDF...", "Email project as Zip...",
           "Export project as Zip...", "Export project as folder..."]
ROOT = "\\documentclass{article}\n\\begin{document}\nNumbat \\input{part}.\n\\end{document}\n"


def grant(home, folders):
    """The registry of granted locations as the seeking panel leaves it."""
    records = [{"data": base64.b64encode(("path:" + folder).encode()).decode(), "link_date": int(time.time()),
                "physical_path": folder, "provenance": "", "virtual_path": folder} for folder in folders]
    for name in support_names():
        path = os.path.join(home, "data", name, "CloudFileSystemDatabases", "LocalSharedFileSystemCache.json")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            json.dump({"urls": records}, f)


def pdf_text(pdf):
    run = subprocess.run(["pdftotext", "-q", pdf, "-"], capture_output=True, timeout=60)
    return run.stdout.decode(errors="replace")


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def listing(folder):
    found = []
    for base, folders, files in os.walk(folder):
        found += [os.path.relpath(os.path.join(base, name), folder) for name in files + folders]
    return sorted(found)


def window_of(app):
    for i in range(app.childCount):
        child = app.getChildAtIndex(i)
        if child is not None and child.name == WINDOW:
            return child
    return None


def top_level(app, name):
    for i in range(app.childCount):
        child = app.getChildAtIndex(i)
        if child is not None and child.name == name:
            return child
    return None


def share_button(app):
    window = window_of(app)
    for node in walk(window) if window is not None else []:
        try:
            if node.name == "Share" and ("button" in node.getRoleName() or node.getRoleName() == "check box"):
                return node
        except Exception:
            continue
    return None


def press(button):
    """Its press action, or focused and Space, as a keyboard user does."""
    if do_action(button, "press") is not False:
        return True
    try:
        if not button.queryComponent().grabFocus():
            return False
    except Exception:
        return False
    time.sleep(0.3)
    keys("space")
    return True


def export_through_share(check, app, index, panel, path):
    """The Share popover's entry by Down and Return, then the path typed
    into its panel."""
    button = share_button(app)
    if not check(button is not None and press(button), "the Share button could not be pressed"):
        return False
    if not check(wait_for(lambda: top_level(app, "Share") is not None, 10), "the Share popover did not open"):
        return False
    time.sleep(0.4)
    keys(*(["Down"] * index))
    keys("Return")
    if not check(wait_for(lambda: panel in top_names(app), 15), "no %s panel: %r" % (panel, top_names(app))):
        return False
    time.sleep(0.6)
    keys("ctrl+a")
    subprocess.run(["xdotool", "type", "--delay", "20", path], check=True)
    time.sleep(0.3)
    keys("Return")
    return True


def alert_texts(app):
    """The texts of the alerts shown now: every label of a top-level window
    that is neither the project window nor the popover."""
    texts = []
    for i in range(app.childCount):
        child = app.getChildAtIndex(i)
        if child is None or child.name in (WINDOW, "Share"):
            continue
        for node in walk(child):
            try:
                if node.getRoleName() in ("label", "text", "static") and node.name:
                    texts.append(node.name)
            except Exception:
                continue
        texts.append(child.name or "")
    return texts


def snapshot_by_keys(check, app):
    """The root file's row of the file browser, Shift+F10 and the context
    menu's "Create a Snapshot"."""
    window = window_of(app)
    tab = None
    for node in walk(window):
        try:
            if node.name == "File Browser" and "button" in node.getRoleName():
                tab = node
                break
        except Exception:
            continue
    if not check(tab is not None and press(tab), "the sidebar's File Browser tab could not be pressed"):
        return False
    if not check(wait_for(lambda: named(window_of(app), "File Browser Table") is not None, 15),
                 "no file browser table"):
        return False
    # A real click on the root file's row gives the table the keyboard; the
    # arrows then go to the row if the click left another selected.
    def cells():
        found = []
        for node in walk(named(window_of(app), "File Browser Table")):
            try:
                if node.getRoleName() == "table cell":
                    found.append(node)
            except Exception:
                continue
        return found

    def selected_row():
        for node in cells():
            try:
                if node.getState().contains(pyatspi.STATE_SELECTED):
                    return node.name.split(",")[0]
            except Exception:
                continue
        return None

    row = next((node.queryComponent().getExtents(0) for node in cells() if node.name.split(",")[0] == "main.tex"),
               None)
    if not check(row is not None, "no row of main.tex in the file browser"):
        return False
    subprocess.run(["xdotool", "mousemove", str(row.x + row.width // 3), str(row.y + row.height // 2),
                    "click", "1"], check=True)
    time.sleep(0.5)
    if selected_row() != "main.tex":
        keys("Home")
        for _ in range(10):
            if selected_row() == "main.tex":
                break
            keys("Down")
    if not check(selected_row() == "main.tex", "the root file's row is not selected: %r" % selected_row()):
        return False
    # The root file's menu: its open entry, then "Create a Snapshot" (the
    # menu, a popup, is not in the application's AT-SPI tree).
    keys("shift+F10")
    time.sleep(0.8)
    keys("Down", "Return")
    return True


def main():
    status = cannot_run("xdotool", "pdftotext")
    if status is not None:
        return status
    program = sys.argv[1]
    pictures = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.getcwd(), "ui-screenshots")
    check = Checks()
    home, env = display_home()
    env["APP_SANDBOX_CONTAINER_ID"] = "zk-test"
    project = os.path.join(home, "project")
    chosen = os.path.join(home, "chosen")
    elsewhere = os.path.join(home, "elsewhere")
    for folder in (project, chosen, elsewhere):
        os.makedirs(folder)
    root = os.path.join(project, "main.tex")
    with open(root, "w") as f:
        f.write(ROOT)
    with open(os.path.join(project, "part.tex"), "w") as f:
        f.write("words of a part\n")
    grant(home, [project])
    # Beside the project: nothing new but the application's own folders.
    own = {"data", "state", "cache", "config", "run"}
    before = set(os.listdir(home)) | own
    run = Run(program, env, [root])
    try:
        app = run.accessible(60)
        if not check(app is not None and wait_for(lambda: WINDOW in top_names(app), 60), "no project window"):
            raise RuntimeError
        if not check(wait_for(lambda: share_button(app) is not None, 20), "no Share button"):
            raise RuntimeError

        # The PDF, where the user chose: a folder no grant holds.
        pdf = os.path.join(chosen, "exported.pdf")
        if export_through_share(check, app, ENTRIES.index("Export PDF..."), "Export PDF", pdf):
            if check(wait_for(lambda: os.path.isfile(pdf) and "Numbat" in pdf_text(pdf), 120),
                     "no PDF reading Numbat at " + pdf):
                print("Export PDF... wrote the PDF where the panel chose: %r" % " ".join(pdf_text(pdf).split()))

        # The project as a zip, there too.
        archive = os.path.join(chosen, "project.zip")
        if export_through_share(check, app, ENTRIES.index("Export project as Zip..."), "Export Project as Zip",
                                archive):
            if check(wait_for(lambda: zipfile.is_zipfile(archive), 60), "no zip written at " + archive):
                names = sorted(os.path.basename(n) for n in zipfile.ZipFile(archive).namelist()
                               if not n.endswith("/"))
                check("main.tex" in names and "part.tex" in names, "the zip holds %r" % names)
                print("Export project as Zip... wrote %r" % names)
        # The project's files copied into a folder chosen there.
        copied = os.path.join(chosen, "main")
        if export_through_share(check, app, ENTRIES.index("Export project as folder..."), "Export Files", chosen):
            if check(wait_for(lambda: os.path.isfile(os.path.join(copied, "part.tex")), 60),
                     "no copy of the project in " + copied):
                check(digest(os.path.join(copied, "main.tex")) == digest(root), "the copied root is not the root")
                print("Export project as folder... copied %r" % sorted(os.listdir(copied)))
        time.sleep(1)
        check(sorted(os.listdir(chosen)) == ["exported.pdf", "main", "project.zip"],
              "the chosen folder holds %r" % sorted(os.listdir(chosen)))
        check(listing(elsewhere) == [], "written outside the project and the chosen folder: %r" % listing(elsewhere))
        check(set(os.listdir(home)) <= before, "written beside the project: %r" % (set(os.listdir(home)) - before))

        # A snapshot inside the granted folder.
        root_digest = digest(root)
        snapshots = os.path.join(project, "MarqelSnapshots")
        if snapshot_by_keys(check, app):
            # The copy is written under a hidden name and then renamed.
            def made():
                names = [name for name in os.listdir(snapshots) if not name.startswith(".")]
                return names if len(names) == 1 and os.listdir(snapshots) == names else None

            if check(wait_for(lambda: os.path.isdir(snapshots) and made(), 20),
                     "no snapshot in %s: %r" % (snapshots, listing(project))):
                copy = os.path.join(snapshots, made()[0])
                check(digest(copy) == root_digest, "the snapshot is not the root file's text")
                print("Create a Snapshot made %s" % os.path.relpath(copy, project))

        # The snapshots folder a link leading out of the grant: refused, said.
        shutil.rmtree(snapshots, ignore_errors=True)
        os.symlink(elsewhere, snapshots)
        time.sleep(1)
        if snapshot_by_keys(check, app):
            said = wait_for(lambda: any("outside" in text or "granted" in text for text in alert_texts(app)), 20)
            check(said, "no alert said the snapshot was refused: %r" % alert_texts(app))
            screenshot(pictures, "marqel-folder-access-refused-snapshot")
            print("a snapshot through a link out of the grant: %r" %
                  [text for text in alert_texts(app) if "outside" in text or "granted" in text][:2])
            keys("Return")
        time.sleep(1)
        check(listing(elsewhere) == [], "the refused snapshot wrote where the link leads: %r" % listing(elsewhere))
        check(digest(root) == root_digest, "the root file changed")
        check(run.stop() == 0, "marqel did not end cleanly")
    except RuntimeError:
        pass
    finally:
        outputs = close_runs([run], home)
    return report(check.failures, outputs,
                  "folder-access mode: exports went where the panels chose, snapshots only inside the grant",
                  tail=5000)


if __name__ == "__main__":
    sys.exit(main())
