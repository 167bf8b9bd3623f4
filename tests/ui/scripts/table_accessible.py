#!/usr/bin/env python3
"""Prints, as JSON lines, what AT-SPI tells of the tables and text fields of
the application whose process id is given: for a table its row and column
counts and the names of the cells of its first rows; for a text field its
name, description and whether it is editable."""

import json
import sys
import time

import pyatspi

from atspi_probe import find_application, walk

ROWS = 12


def describe(node):
    role = node.getRoleName()
    if role in ("table", "tree table", "tree"):
        try:
            table = node.queryTable()
        except NotImplementedError:
            return {"role": role, "name": node.name, "table": False}
        cells = []
        for r in range(min(table.nRows, ROWS)):
            row = []
            for c in range(table.nColumns):
                cell = table.getAccessibleAt(r, c)
                row.append(cell.name if cell is not None else None)
            cells.append(row)
        return {"role": role, "name": node.name, "table": True, "rows": table.nRows,
                "columns": table.nColumns, "cells": cells}
    if role in ("text", "entry", "password text"):
        states = node.getState()
        return {"role": role, "name": node.name, "description": node.description,
                "editable": states.contains(pyatspi.STATE_EDITABLE)}
    return None


def main():
    pid = int(sys.argv[1])
    app = find_application(pid)
    deadline = time.monotonic() + 20
    # The table may reach the bus a little after the application does.
    while app is not None and time.monotonic() < deadline:
        entries = []
        for node in walk(app):
            try:
                entry = describe(node)
            except Exception as error:
                entry = {"role": "error", "name": str(error)}
            if entry is not None:
                entries.append(entry)
        if any(entry.get("table") for entry in entries):
            for entry in entries:
                print(json.dumps(entry))
            return 0
        time.sleep(0.2)
    print("no accessible table in the application with process id %d" % pid, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
