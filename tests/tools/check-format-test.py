#!/usr/bin/env python3
"""tools/check-format passes on the tree and fails on a planted misformat."""
import os
import shutil
import subprocess
import sys
import tempfile

source = sys.argv[1]
check = os.path.join(source, "tools", "check-format")
failures = 0

tree = subprocess.run(["bash", check, "--all"], cwd=source, capture_output=True, text=True)
if tree.returncode != 0:
    print(f"the tree is not laid out as .clang-format says (exit {tree.returncode}):\n"
          + tree.stdout[-4000:] + tree.stderr[-4000:])
    failures += 1

laid_out = "int twice(int x)\n{\n    return 2 * x;\n}\n"
cases = [
    ("laid out", laid_out, 0),
    ("brace on the signature's line", "int twice(int x) {\n    return 2 * x;\n}\n", 1),
    ("two-space indent", "int twice(int x)\n{\n  return 2 * x;\n}\n", 1),
    ("pointer beside its type", "int *first(int* xs)\n{\n    return xs;\n}\n", 1),
]
with tempfile.TemporaryDirectory() as root:
    shutil.copy(os.path.join(source, ".clang-format"), root)
    for name, text, expected in cases:
        path = os.path.join(root, name.replace(" ", "-").replace("'", "") + ".cpp")
        with open(path, "w") as out:
            out.write(text)
        run = subprocess.run(["bash", check, path], cwd=source, capture_output=True, text=True)
        if run.returncode != expected:
            print(f"{name}: exit {run.returncode}, expected {expected}\n{run.stdout}{run.stderr}")
            failures += 1

# The pre-commit hook, installed as the README says, refuses a commit whose
# lines are not laid out and takes one whose lines are.
with tempfile.TemporaryDirectory() as repo:
    def git(*args):
        return subprocess.run(["git", "-C", repo, "-c", "user.name=t", "-c", "user.email=t@t", *args],
                              capture_output=True, text=True)
    git("init", "-q")
    for part in (".clang-format", ".clang-format-ignore", "tools/check-format", "tools/check-layers",
                 "tools/hooks/pre-commit"):
        os.makedirs(os.path.join(repo, os.path.dirname(part)), exist_ok=True)
        shutil.copy2(os.path.join(source, part), os.path.join(repo, part))
    git("add", "-A")
    git("commit", "-q", "--no-verify", "-m", "tools")
    git("config", "core.hooksPath", "tools/hooks")
    os.makedirs(os.path.join(repo, "core"))
    for name, text, refused in (("misformatted", cases[1][1], True), ("laid out", laid_out, False)):
        with open(os.path.join(repo, "core", "Twice.cpp"), "w") as out:
            out.write(text)
        git("add", "core/Twice.cpp")
        run = git("commit", "-q", "-m", name)
        if (run.returncode != 0) != refused:
            print(f"the hook {'took' if refused else 'refused'} a {name} commit (exit {run.returncode})\n"
                  + run.stdout + run.stderr)
            failures += 1
print(f"{failures} failed" if failures else "check-format: tree, planted layouts and the hook as expected")
sys.exit(1 if failures else 0)
