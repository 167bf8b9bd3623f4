#!/usr/bin/env python3
"""Installs the build into a throwaway prefix (cmake --install) and checks that
the application, the command-line tools, the desktop entry and the
application's icon land there, that desktop-file-validate accepts the entry,
which names the icon "marqel", that each fixed size is a PNG of that size,
and that gtk-update-icon-cache indexes the icon, its images included, in
the prefix's hicolor theme and validates the index it made (the oracles; a
missing one is a skip, and a failure in CI)."""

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
        sizes = (16, 22, 24, 32, 48, 64, 128, 256, 512)
        icons = ["share/icons/hicolor/scalable/apps/marqel.svg"] + \
            ["share/icons/hicolor/%dx%d/apps/marqel.png" % (side, side) for side in sizes]
        wanted = ["bin/marqel", "share/applications/marqel.desktop"] + icons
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
        with open(os.path.join(prefix, "share", "applications", "marqel.desktop")) as f:
            entry = f.read().splitlines()
        if "Icon=marqel" not in entry:
            print("the desktop entry does not name the icon marqel:", [line for line in entry if "Icon" in line])
            return 1
        from PIL import Image
        for side in sizes:
            with Image.open(os.path.join(prefix, "share/icons/hicolor/%dx%d/apps/marqel.png" % (side, side))) as png:
                if png.format != "PNG" or png.size != (side, side) or png.getpixel((side // 2, side // 4))[3] == 0:
                    print("the %d-pixel icon is not a drawn PNG of its size:" % side, png.format, png.size)
                    return 1
        cache = shutil.which("gtk-update-icon-cache", path="/usr/bin:" + os.environ.get("PATH", ""))
        theme = "/usr/share/icons/hicolor/index.theme"
        if not cache or not os.path.exists(theme):
            print("skipped: gtk-update-icon-cache or the hicolor theme is missing")
            return 1 if os.environ.get("CI") == "true" or os.environ.get("ZK_REQUIRE_ORACLES") == "1" else 77
        # The theme's index comes with the desktop's hicolor theme, as it
        # would beside a package's icons.
        hicolor = os.path.join(prefix, "share", "icons", "hicolor")
        shutil.copy(theme, hicolor)
        indexed = subprocess.run([cache, "--force", "--include-image-data", hicolor], capture_output=True, timeout=60)
        if indexed.returncode == 0:
            indexed = subprocess.run([cache, "--validate", hicolor], capture_output=True, timeout=60)
        index = os.path.join(hicolor, "icon-theme.cache")
        found = False
        if indexed.returncode == 0 and os.path.exists(index):
            with open(index, "rb") as f:
                found = b"marqel" in f.read()
        if not found:
            print("gtk-update-icon-cache did not index the icon:", indexed.stdout.decode(), indexed.stderr.decode())
            return 1
        print("installed:", ", ".join(wanted))
        return 0
    finally:
        shutil.rmtree(prefix, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
