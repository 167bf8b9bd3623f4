#!/usr/bin/env python3
"""Prints, as JSON lines, every menu and menu item of the application whose
process id is given, as AT-SPI reports them: role, name, description and the
key binding of its first action."""

import json
import sys

from atspi_probe import find_application


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    try:
        role = node.getRoleName()
        if role in ("menu", "menu item", "check menu item", "radio menu item", "menu bar"):
            binding = ""
            try:
                action = node.queryAction()
                if action.nActions > 0:
                    binding = action.getKeyBinding(0) or ""
            except Exception:
                pass
            yield {"role": role, "name": node.name or "", "description": node.description or "",
                   "keys": binding}
        for i in range(node.childCount):
            yield from walk(node.getChildAtIndex(i), depth + 1)
    except Exception as error:
        yield {"role": "error", "name": str(error), "description": "", "keys": ""}


def main():
    app = find_application(int(sys.argv[1]))
    if app is None:
        print("no accessible application with process id %s" % sys.argv[1], file=sys.stderr)
        return 1
    for entry in walk(app):
        print(json.dumps(entry))
    return 0


if __name__ == "__main__":
    sys.exit(main())
