#!/usr/bin/env python3
"""tools/check-layers passes on the tree and fails on planted upward includes;
tools/include-graph finds no circle among the interface's folders and names a
planted one."""
import os
import subprocess
import sys
import tempfile

source = sys.argv[1]
check = os.path.join(source, "tools", "check-layers")
graph = os.path.join(source, "tools", "include-graph")
failures = 0

tree = subprocess.run([sys.executable, check, "--root", source], capture_output=True, text=True)
if tree.returncode != 0:
    print("the tree has upward includes:\n" + tree.stdout + tree.stderr)
    failures += 1

# Each planted include is one the layers forbid; each must be named.
planted = [
    ("core/base/Planted.cpp", '#include "engine/tex/ZKTexCore.h"'),
    ("app/core/Planted.h", '#include "ui/projectwindow/QDOSXDocument.h"'),
    ("collab/Planted.cpp", '#include "cloud/CloudProject.h"'),
    ("engine/files/Planted.cpp", '#include "engine/tex/ZKTexCore.h"'),
    ("engine/bibliography/Planted.cpp", '#include "engine/output/OutputContext.h"'),
    ("engine/pgf/Planted.cpp", '#include "engine/pdf/PdfFilePass.h"'),
    # The interface's folders: a pane reaching into the shell, a folder into
    # one beside it that it does not link, the kit into what builds on it.
    ("ui/sidebar/Planted.cpp", '#include "ui/shell/QDOSXDocumentController.h"'),
    ("ui/projectwindow/Planted.h", '#include "ui/shell/QDOSXAppDelegate.h"'),
    ("ui/editor/Planted.cpp", '#include "ui/sidebar/QDOSXProjectSidebar.h"'),
    ("ui/cloud/Planted.cpp", '#include "ui/organiser/QDOSXOrganiserWindow.h"'),
    ("ui/organiser/Planted.cpp", '#include "ui/organiser/guide/QDOSXQuickGuideWindow.h"'),
    ("ui/widgets/Planted.cpp", '#include "ui/foundation/QDOSXShellServices.h"'),
    ("ui/platform/Planted.cpp", '#include "ui/widgets/QDOSXView.h"'),
]
allowed = [
    ("ui/shell/Allowed.cpp", '#include "core/base/BuildInfo.h"'),
    ("cloud/Allowed.cpp", '#include "collab/Commit.h"'),
    ("engine/tex/Allowed.cpp", '#include "engine/files/FileSystemProxy.h"'),
    ("tests/Allowed.cpp", '#include "ui/projectwindow/QDOSXDocument.h"'),
    ("ui/sidebar/Allowed.cpp", '#include "ui/foundation/QDOSXShellServices.h"'),
    ("ui/projectwindow/Allowed.cpp", '#include "ui/widgets/QDOSXView.h"'),
    ("ui/typeset/Allowed.cpp", '#include "ui/sidebar/QDOSXSSBUtils.h"'),
    ("ui/organiser/guide/Allowed.cpp", '#include "ui/shell/QDOSXAppDelegate.h"'),
    ("ui/shell/Allowed.h", '#include "ui/organiser/QDOSXOrganiserWindow.h"'),
]
with tempfile.TemporaryDirectory() as root:
    for path, line in planted + allowed:
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), "w") as out:
            out.write("// a file of the planted tree\n" + line + "\n")
    run = subprocess.run([sys.executable, check, "--root", root], capture_output=True, text=True)
    if run.returncode != 1:
        print(f"the planted tree passed (exit {run.returncode})")
        failures += 1
    for path, _ in planted:
        if f"{path}:2:" not in run.stdout:
            print(f"not named: {path}\n{run.stdout}")
            failures += 1
    for path, _ in allowed:
        if path in run.stdout:
            print(f"refused though allowed: {path}\n{run.stdout}")
            failures += 1
# The folders of the interface include one another round no circle; two
# planted folders that include each other are named as one.
tree = subprocess.run([sys.executable, graph, "--root", source, "ui"], capture_output=True, text=True)
if tree.returncode != 0 or "circle" in tree.stdout or "ui/shell -> ui/projectwindow" not in tree.stdout:
    print(f"the interface's folders (exit {tree.returncode}):\n" + tree.stdout + tree.stderr)
    failures += 1
with tempfile.TemporaryDirectory() as root:
    for path, line in [("ui/sidebar/Round.cpp", '#include "ui/typeset/Round.h"'),
                       ("ui/typeset/Round.h", '#include "ui/sidebar/Other.h"'),
                       ("ui/typeset/Down.cpp", '#include "ui/widgets/QDOSXView.h"')]:
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), "w") as out:
            out.write(line + "\n")
    run = subprocess.run([sys.executable, graph, "--root", root, "ui"], capture_output=True, text=True)
    if run.returncode != 1 or "circle: ui/sidebar ui/typeset\n" not in run.stdout or "ui/widgets" in run.stdout.split("circle")[1]:
        print(f"the planted circle (exit {run.returncode}):\n" + run.stdout + run.stderr)
        failures += 1
print(f"{failures} failed" if failures else "check-layers: tree and planted includes as expected")
sys.exit(1 if failures else 0)
