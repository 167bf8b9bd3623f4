#!/usr/bin/env python3
"""Reads the PDF viewer of the application whose process id is given through
AT-SPI (within the top-level window whose accessible description is the
optional third argument, when given) and prints one JSON object: the role
and description of the "Document Viewer Document" element, and for each of
its children (the pages on screen) the name, description, role, interfaces,
height and the text of its Text interface. Then it presses the button named by the second argument
(its first action) and records the descriptions the document announces
through accessible-description changes ("told"), and the final one."""

import json
import sys
import time

import pyatspi
from gi.repository import GLib


def find(node, name, depth=0):
    if node is None or depth > 40:
        return None
    try:
        if node.name == name:
            return node
        for i in range(node.childCount):
            found = find(node.getChildAtIndex(i), name, depth + 1)
            if found is not None:
                return found
    except Exception:
        return None
    return None


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def main():
    pid = int(sys.argv[1])
    button_name = sys.argv[2]
    window = sys.argv[3] if len(sys.argv) > 3 else None
    deadline = time.monotonic() + 20
    document = button = None
    while (document is None or button is None) and time.monotonic() < deadline:
        app = application(pid)
        scope = app
        if app is not None and window is not None:
            scope = None
            for i in range(app.childCount):
                child = app.getChildAtIndex(i)
                if child is not None and child.description == window:
                    scope = child
        if scope is not None:
            document = find(scope, "Document Viewer Document")
            button = find(scope, button_name)
        if document is None or button is None:
            time.sleep(0.2)
    if document is None or button is None:
        print("no viewer document or button in process %d" % pid, file=sys.stderr)
        return 1
    result = {"role": document.getRoleName(), "pages": []}
    for i in range(document.childCount):
        page = document.getChildAtIndex(i)
        entry = {
            "name": page.name,
            "description": page.description,
            "role": page.getRoleName(),
            "interfaces": sorted(pyatspi.listInterfaces(page)),
        }
        extents = page.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        entry["height"] = extents.height
        if "Text" in entry["interfaces"]:
            text = page.queryText()
            entry["text"] = text.getText(0, -1)
        result["pages"].append(entry)

    told = []

    def on_event(event):
        try:
            if event.source == document:
                told.append(document.description)
        except Exception:
            pass

    pyatspi.Registry.registerEventListener(on_event, "object:property-change:accessible-description")

    def press():
        action = button.queryAction()
        action.doAction(0)
        GLib.timeout_add(2000, lambda: pyatspi.Registry.stop())
        return False

    GLib.timeout_add(300, press)
    pyatspi.Registry.start()
    result["told"] = told
    result["description"] = document.description
    print(json.dumps(result))
    return 0


if __name__ == "__main__":
    sys.exit(main())
