#!/usr/bin/env python3
"""Checks JSON records written by the cloud client against the values the
test put into them.

Usage: check_records.py FOLDER

FOLDER holds record-N.json (the client's JSON text) and expected.tsv, whose
lines are: record number, a path of keys and array indices joined by "/",
then either "keys" and the comma-separated keys of the dictionary there, or a
kind (int, str, bool) and the value (strings as hexadecimal UTF-8).
Prints "checked R records, V values" and exits 0 when everything agrees.
"""
import json
import os
import sys


def walk(node, path):
    for part in path.split("/") if path else []:
        node = node[int(part)] if isinstance(node, list) else node[part]
    return node


def main():
    folder = sys.argv[1]
    records = {}
    problems = []
    values = 0
    with open(os.path.join(folder, "expected.tsv"), encoding="utf-8") as lines:
        for line in lines:
            number, path, kind, value = line.rstrip("\n").split("\t")
            if number not in records:
                with open(os.path.join(folder, "record-%s.json" % number), encoding="utf-8") as f:
                    records[number] = json.load(f)
            try:
                node = walk(records[number], path)
            except (KeyError, IndexError, TypeError) as error:
                problems.append("%s %s: missing (%r)" % (number, path, error))
                continue
            if kind == "keys":
                wanted = set(value.split(",")) if value else set()
                if not isinstance(node, dict) or set(node.keys()) != wanted:
                    problems.append("%s %s: keys %r, wanted %r" % (number, path, sorted(node), sorted(wanted)))
            elif kind == "int":
                if type(node) is not int or node != int(value):
                    problems.append("%s %s: %r is not the integer %s" % (number, path, node, value))
            elif kind == "bool":
                if type(node) is not bool or node != (value == "true"):
                    problems.append("%s %s: %r is not %s" % (number, path, node, value))
            elif kind == "str":
                text = bytes.fromhex(value).decode("utf-8")
                if type(node) is not str or node != text:
                    problems.append("%s %s: %r is not %r" % (number, path, node, text))
            else:
                problems.append("unknown kind %s" % kind)
            values += 1
    for problem in problems[:20]:
        print(problem)
    print("checked %d records, %d values" % (len(records), values))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
