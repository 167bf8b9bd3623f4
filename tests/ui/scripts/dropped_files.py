#!/usr/bin/env python3
"""Prints, as JSON, the files that drops of the given paths bring in: one
sorted list for each group of paths (groups are separated by "--") of
[original path, import path] for every file under each path (a plain file
stands for itself), walked with os.walk(followlinks=False), leaving out files
whose own names begin with "." and paths that do not exist."""

import json
import os
import sys


def dropped(paths):
    entries = []
    for raw in paths:
        path = os.path.normpath(raw)
        if not os.path.exists(path):
            continue
        if not os.path.isdir(path):
            entries.append([path, os.path.basename(path)])
            continue
        name = os.path.basename(path)
        for folder, _dirs, files in os.walk(path, followlinks=False):
            for f in files:
                full = os.path.join(folder, f)
                if f.startswith(".") or not os.path.exists(full):
                    continue
                relative = os.path.relpath(full, path)
                entries.append([full, os.path.join(name, relative)])
    return sorted(entries)


def main():
    groups = [[]]
    for argument in sys.argv[1:]:
        if argument == "--":
            groups.append([])
        else:
            groups[-1].append(argument)
    print(json.dumps([dropped(group) for group in groups]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
