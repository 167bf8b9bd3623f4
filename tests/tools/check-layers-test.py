#!/usr/bin/env python3
"""tools/check-layers passes on the tree and fails on planted upward includes."""
import os
import subprocess
import sys
import tempfile

source = sys.argv[1]
check = os.path.join(source, "tools", "check-layers")
failures = 0

tree = subprocess.run([sys.executable, check, "--root", source], capture_output=True, text=True)
if tree.returncode != 0:
    print("the tree has upward includes:\n" + tree.stdout + tree.stderr)
    failures += 1

# Each planted include is one the layers forbid; each must be named.
planted = [
    ("core/base/Planted.cpp", '#include "engine/tex/ZKTexCore.h"'),
    ("app/core/Planted.h", '#include "ui/shell/QDOSXDocument.h"'),
    ("collab/Planted.cpp", '#include "cloud/CloudProject.h"'),
    ("engine/files/Planted.cpp", '#include "engine/tex/ZKTexCore.h"'),
    ("engine/bibliography/Planted.cpp", '#include "engine/output/OutputContext.h"'),
    ("engine/pgf/Planted.cpp", '#include "engine/pdf/PdfFilePass.h"'),
]
allowed = [
    ("ui/shell/Allowed.cpp", '#include "core/base/BuildInfo.h"'),
    ("cloud/Allowed.cpp", '#include "collab/Commit.h"'),
    ("engine/tex/Allowed.cpp", '#include "engine/files/FileSystemProxy.h"'),
    ("tests/Allowed.cpp", '#include "ui/shell/QDOSXDocument.h"'),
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
print(f"{failures} failed" if failures else "check-layers: tree and planted includes as expected")
sys.exit(1 if failures else 0)
