#!/usr/bin/env python3
"""Prints, as JSON lines, the role, name, description, the key binding of
the first action, whether it holds the focus and whether it is showing of
every accessible object of the application whose process id is given, as
AT-SPI reports them."""

import json
import sys

import pyatspi

from atspi_probe import find_application


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    try:
        keys = ""
        try:
            action = node.queryAction()
            if action.nActions > 0:
                keys = action.getKeyBinding(0) or ""
        except Exception:
            pass
        focused = showing = False
        try:
            state = node.getState()
            focused = state.contains(pyatspi.STATE_FOCUSED)
            showing = state.contains(pyatspi.STATE_SHOWING)
        except Exception:
            pass
        yield {"role": node.getRoleName(), "name": node.name or "",
               "id": node.get_accessible_id() if hasattr(node, "get_accessible_id") else "",
               "description": node.description or "", "keys": keys, "focused": focused, "showing": showing}
        for i in range(node.childCount):
            yield from walk(node.getChildAtIndex(i), depth + 1)
    except Exception as error:  # an object that went away meanwhile
        yield {"role": "error", "name": str(error), "id": "", "description": "", "keys": ""}


def main():
    pid = int(sys.argv[1])
    app = find_application(pid)
    if app is None:
        print("no accessible application with process id %d" % pid, file=sys.stderr)
        return 1
    for entry in walk(app):
        print(json.dumps(entry))
    return 0


if __name__ == "__main__":
    sys.exit(main())
