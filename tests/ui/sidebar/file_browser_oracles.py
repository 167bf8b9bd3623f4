#!/usr/bin/env python3
"""Trees for the file browser's tests and what python makes of them.

  tree DIR          makes the listing project in DIR
  expect DIR        the rows of DIR fully opened, as JSON: [depth, name, badge, greyed]
  hash DIR          every entry below DIR (links not followed): path -> digest, "dir" or "link:<target>"
  trash             the original paths of the items in the Trash (its .trashinfo files)
  dropsource DIR    makes DIR/data for a drop; prints the relative paths a copy must give
  big DIR N         N files in DIR; prints the time python takes to list, stat and sort them
  readjson FILE     the JSON file as python reads it (nothing when it is missing)
"""

import hashlib
import json
import os
import sys
import time
import urllib.parse

ROOT = "main.tex"
DOCUMENTS = ["main.tex", "figures/chapter.tex"]
TEMP = ".marqeltmp"


def write(path, text=""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(text)


def make_tree(folder):
    write(os.path.join(folder, ROOT),
          "\\documentclass{article}\n\\begin{document}\nHello.\n\\input{figures/chapter}\n\\end{document}\n")
    write(os.path.join(folder, "main.pdf"), "%PDF-1.4\n")
    write(os.path.join(folder, "~main.tex"), "backup\n")
    write(os.path.join(folder, ".git", "config"), "[core]\n")
    write(os.path.join(folder, TEMP, "main.aux"), "\\relax\n")
    write(os.path.join(folder, TEMP, "old", "x.log"), "log\n")
    write(os.path.join(folder, "figures", "chapter.tex"), "A chapter.\n")
    write(os.path.join(folder, "fig", "plot.txt"), "not a subfile\n")
    write(os.path.join(folder, "appendix.tex"), "An appendix.\n")
    write(os.path.join(folder, "Notes.tex"), "Notes.\n")
    write(os.path.join(folder, "\u00c4rger.tex"), "Non-ASCII name.\n")
    write(os.path.join(folder, "zeta.bib"), "@misc{a}\n")
    os.symlink("loop", os.path.join(folder, "loop"))
    with open(os.path.join(os.fsencode(folder), b"bad\xff.tex"), "w") as handle:
        handle.write("not UTF-8\n")


def holds(item, document):
    return document == item or document.startswith(item + "/")


def expect(folder):
    rows = []

    def walk(relative, depth, parent_name):
        full = os.path.join(folder, relative) if relative else folder
        names = []
        for raw in os.listdir(os.fsencode(full)):
            try:
                names.append(raw.decode("utf-8"))
            except UnicodeDecodeError:
                continue
        names.sort(key=lambda name: name.lower().encode("utf-8"))
        for name in names:
            if name.startswith("~") or (name.startswith(".") and name != TEMP):
                continue
            path = os.path.join(relative, name) if relative else name
            is_root = path == ROOT
            is_project = any(holds(path, document) for document in DOCUMENTS)
            is_output = not is_root and path == "main.pdf"
            badge = ("ROOT" if is_root else "SUB" if is_project else "OUTPUT" if is_output
                     else "TEMP" if name == TEMP else "")
            greyed = name == TEMP or parent_name == TEMP
            rows.append([depth, name, badge, greyed])
            if os.path.isdir(os.path.join(full, name)):
                walk(path, depth + 1, name)

    walk("", 0, "")
    return rows


def digest(folder):
    entries = {}
    for top, folders, files in os.walk(folder):
        for name in folders + files:
            full = os.path.join(top, name)
            relative = os.path.relpath(full, folder)
            if os.path.islink(full):
                entries[relative] = "link:" + os.readlink(full)
            elif os.path.isdir(full):
                entries[relative] = "dir"
            else:
                with open(full, "rb") as handle:
                    entries[relative] = hashlib.sha256(handle.read()).hexdigest()
    return entries


def trash():
    base = os.environ.get("XDG_DATA_HOME") or os.path.expanduser("~/.local/share")
    info = os.path.join(base, "Trash", "info")
    paths = []
    if os.path.isdir(info):
        for name in sorted(os.listdir(info)):
            if not name.endswith(".trashinfo"):
                continue
            with open(os.path.join(info, name), encoding="utf-8") as handle:
                for line in handle:
                    if line.startswith("Path="):
                        paths.append(urllib.parse.unquote(line[5:].strip()))
    return sorted(paths)


def drop_source(folder):
    data = os.path.join(folder, "data")
    write(os.path.join(data, "a.csv"), "1,2\n")
    write(os.path.join(data, "sub", "b.csv"), "3,4\n")
    write(os.path.join(data, ".hidden"), "secret\n")
    write(os.path.join(folder, "outside.txt"), "outside the dropped folder\n")
    os.symlink(os.path.join(folder, "outside.txt"), os.path.join(data, "link_out"))
    os.symlink("loop", os.path.join(data, "loop"))
    return ["data", "data/a.csv", "data/sub", "data/sub/b.csv"]


def big(folder, count):
    os.makedirs(folder, exist_ok=True)
    for index in range(count):
        with open(os.path.join(folder, "file-%05d.tex" % index), "w") as handle:
            handle.write("x")
    start = time.perf_counter()
    entries = []
    with os.scandir(folder) as scan:
        for entry in scan:
            entries.append((entry.name.lower(), entry.stat().st_mtime))
    entries.sort()
    return time.perf_counter() - start


def main():
    command = sys.argv[1]
    if command == "tree":
        make_tree(sys.argv[2])
    elif command == "expect":
        print(json.dumps(expect(sys.argv[2])))
    elif command == "hash":
        print(json.dumps(digest(sys.argv[2]), sort_keys=True))
    elif command == "trash":
        print(json.dumps(trash()))
    elif command == "dropsource":
        print(json.dumps(drop_source(sys.argv[2])))
    elif command == "big":
        print(json.dumps(big(sys.argv[2], int(sys.argv[3]))))
    elif command == "readjson":
        if os.path.exists(sys.argv[2]):
            with open(sys.argv[2], encoding="utf-8") as handle:
                print(json.dumps(json.load(handle)))
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
