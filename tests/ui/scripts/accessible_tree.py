#!/usr/bin/env python3
"""Prints, as JSON lines, the role and name of every accessible object of the
application whose process id is given, as AT-SPI reports them."""

import json
import sys
import time

import pyatspi


def walk(node, depth=0):
    if node is None or depth > 30:
        return
    try:
        yield {"role": node.getRoleName(), "name": node.name or "",
               "id": node.get_accessible_id() if hasattr(node, "get_accessible_id") else ""}
        for i in range(node.childCount):
            yield from walk(node.getChildAtIndex(i), depth + 1)
    except Exception as error:  # an object that went away meanwhile
        yield {"role": "error", "name": str(error), "id": ""}


def applications(pid, seconds=20):
    """Yields, until `seconds` have passed, each accessible application of
    the process as AT-SPI lists it (again every 0.2 s while none is taken)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is None or app.get_process_id() != pid:
                    continue
            except Exception:
                continue
            yield app
        time.sleep(0.2)


def main():
    pid = int(sys.argv[1])
    for app in applications(pid):
        for entry in walk(app):
            print(json.dumps(entry))
        return 0
    print("no accessible application with process id %d" % pid, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
