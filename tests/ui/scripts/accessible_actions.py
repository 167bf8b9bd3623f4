#!/usr/bin/env python3
"""Prints, as JSON lines, the role, name, description and action names of
every accessible object of the application whose process id is given, as
AT-SPI reports them. With --press TEXT, afterwards runs the "press" action of
the first object whose description is TEXT."""

import json
import sys
import time

import pyatspi


def walk(node, depth=0):
    if node is None or depth > 30:
        return
    try:
        actions = []
        try:
            action = node.queryAction()
            actions = [action.getName(i) for i in range(action.nActions)]
        except NotImplementedError:
            pass
        yield node, {"role": node.getRoleName(), "name": node.name or "",
                     "description": node.description or "", "actions": actions}
        for i in range(node.childCount):
            yield from walk(node.getChildAtIndex(i), depth + 1)
    except Exception as error:  # an object that went away meanwhile
        yield None, {"role": "error", "name": str(error), "description": "", "actions": []}


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() == "press":
            return action.doAction(i)
    return False


def main():
    pid = int(sys.argv[1])
    to_press = sys.argv[3] if len(sys.argv) > 3 and sys.argv[2] == "--press" else None
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is None or app.get_process_id() != pid:
                    continue
            except Exception:
                continue
            target = None
            for node, entry in walk(app):
                print(json.dumps(entry))
                if to_press is not None and target is None and entry["description"] == to_press:
                    target = node
            if to_press is not None:
                if target is None or not press(target):
                    print("nothing pressed for %r" % to_press, file=sys.stderr)
                    return 2
            return 0
        time.sleep(0.2)
    print("no accessible application with process id %d" % pid, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
