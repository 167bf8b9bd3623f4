#!/usr/bin/env python3
"""Commit forms written and read by python's struct and json modules.

  commit_fixtures.py write DIR   writes DIR/python.bin and DIR/python.json
  commit_fixtures.py read FILE   prints the fields of a binary commit as JSON
"""
import json
import struct
import sys

NUMBERS = ("firm_revision", "firm_parent_revision", "provisional_revision", "provisional_parent_revision")
FIXTURE = {
    "firm_revision": (9, 0xDEADBEEF, 77, 0),
    "firm_parent_revision": (8, 12, 76, 0),
    "provisional_revision": (7, 5, 3, 1),
    "provisional_parent_revision": (6, 4, 3, 1),
    "replacement_index": -2,
    "replaced_string": "a\U0001F600",
    "replacement_string": "\u00e9xy",
}


def number_text(number):
    revision, doc_hash, commit_hash, provisional = number
    return "%d-%d-%d%s" % (revision, commit_hash, doc_hash, "p" if provisional else "")


def prefixed(text):
    return struct.pack("<Q", len(text)) + b"".join(struct.pack("<I", ord(c)) for c in text)


def write(folder):
    data = b"".join(struct.pack("<QIIB", *FIXTURE[name]) for name in NUMBERS)
    data += struct.pack("<q", FIXTURE["replacement_index"])
    data += prefixed(FIXTURE["replaced_string"]) + prefixed(FIXTURE["replacement_string"])
    with open(folder + "/python.bin", "wb") as f:
        f.write(data)
    commit = {name: number_text(FIXTURE[name]) for name in NUMBERS}
    commit["replacement_index"] = FIXTURE["replacement_index"]
    commit["replaced_string"] = FIXTURE["replaced_string"]
    commit["replacement_string"] = FIXTURE["replacement_string"]
    commit["date"] = 1700000000
    with open(folder + "/python.json", "w", encoding="utf-8") as f:
        f.write(json.dumps(commit, indent=2, sort_keys=True, ensure_ascii=False))


def read_string(data, offset):
    (count,) = struct.unpack_from("<Q", data, offset)
    offset += 8
    codes = struct.unpack_from("<%dI" % count, data, offset)
    return "".join(chr(c) for c in codes), offset + 4 * count


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = {}
    offset = 0
    for name in NUMBERS:
        revision, doc_hash, commit_hash, provisional = struct.unpack_from("<QIIB", data, offset)
        fields[name] = number_text((revision, doc_hash, commit_hash, provisional))
        offset += 17
    (fields["replacement_index"],) = struct.unpack_from("<q", data, offset)
    offset += 8
    fields["replaced_string"], offset = read_string(data, offset)
    fields["replacement_string"], offset = read_string(data, offset)
    if offset != len(data):
        sys.exit("trailing bytes")
    print(json.dumps(fields, sort_keys=True, ensure_ascii=False))


if sys.argv[1] == "write":
    write(sys.argv[2])
else:
    read(sys.argv[2])
