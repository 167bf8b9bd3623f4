#!/usr/bin/env python3
"""Installs the build into a throwaway prefix (cmake --install) and checks that
the application, the command-line tools and the desktop entry land there, and
that desktop-file-validate accepts the entry (its oracle; a missing one is a
skip, and a failure in CI)."""

import os
import shutil
import subprocess
import sys
import tempfile


def main():
    build = sys.argv[1]
    validate = shutil.which("desktop-file-validate", path="/usr/bin:" + os.environ.get("PATH", ""))
    prefix = tempfile.mkdtemp(prefix="zk-install-")
    try:
        run = subprocess.run(["cmake", "--install", build, "--prefix", prefix], capture_output=True, timeout=600)
        if run.returncode != 0:
            print("cmake --install failed:", run.stdout.decode(errors="replace"), run.stderr.decode(errors="replace"))
            return 1
        wanted = ["bin/marqel", "share/applications/marqel.desktop"]
        tools = [tool for tool in ("zktex", "zkbibtex", "zkmakeindex", "zkinfo", "zkcloud", "zkcollab")
                 if os.path.exists(os.path.join(build, "bin", tool))]
        wanted += ["bin/" + tool for tool in tools]
        absent = [path for path in wanted if not os.path.exists(os.path.join(prefix, path))]
        if absent:
            print("not installed:", absent)
            return 1
        # Nothing installed leans on the build folder: every link stays inside
        # the prefix, and the engine's formats and pack are there as files.
        for folder, subfolders, files in os.walk(prefix):
            for name in subfolders + files:
                path = os.path.join(folder, name)
                if os.path.islink(path) and not os.path.realpath(path).startswith(os.path.realpath(prefix) + os.sep):
                    print("installed link leads out of the prefix:", path, "->", os.readlink(path))
                    return 1
        for resource in ("formats/latex.dgst", "packinindex.db", "packinblob.db"):
            if os.path.exists(os.path.join(build, "share", "marqel", resource)) and \
                    not os.path.isfile(os.path.join(prefix, "share", "marqel", resource)):
                print("not installed:", "share/marqel/" + resource)
                return 1
        if not os.access(os.path.join(prefix, "bin", "marqel"), os.X_OK):
            print("bin/marqel is not executable")
            return 1
        # Each installed tool answers --help.
        for tool in tools:
            answer = subprocess.run([os.path.join(prefix, "bin", tool), "--help"], capture_output=True, timeout=60)
            if answer.returncode != 0 or not answer.stdout.startswith(b"usage: " + tool.encode()):
                print("the installed %s does not answer --help:" % tool, answer.stdout[:200], answer.stderr[:200])
                return 1
        if not validate:
            print("skipped: desktop-file-validate is missing")
            return 1 if os.environ.get("CI") == "true" or os.environ.get("ZK_REQUIRE_ORACLES") == "1" else 77
        check = subprocess.run([validate, os.path.join(prefix, "share", "applications", "marqel.desktop")],
                               capture_output=True, timeout=60)
        if check.returncode != 0 or check.stdout.strip():
            print("desktop-file-validate:", check.stdout.decode(), check.stderr.decode())
            return 1
        print("installed:", ", ".join(wanted))
        return 0
    finally:
        shutil.rmtree(prefix, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
