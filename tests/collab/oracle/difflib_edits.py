#!/usr/bin/env python3
"""For each pair of UTF-8 files given, print how many code points python's
difflib deletes and inserts to turn the first into the second (autojunk off,
so every character takes part in the matching)."""
import difflib
import sys

args = sys.argv[1:]
for left_path, right_path in zip(args[0::2], args[1::2]):
    with open(left_path, encoding="utf-8") as f:
        left = f.read()
    with open(right_path, encoding="utf-8") as f:
        right = f.read()
    deleted = inserted = 0
    matcher = difflib.SequenceMatcher(None, left, right, autojunk=False)
    for tag, i1, i2, j1, j2 in matcher.get_opcodes():
        if tag in ("delete", "replace"):
            deleted += i2 - i1
        if tag in ("insert", "replace"):
            inserted += j2 - j1
    print(deleted, inserted, flush=True)
