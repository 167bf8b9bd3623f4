#!/usr/bin/env python3
"""Drives the text view of the application whose process id is given through
AT-SPI: prints, as one JSON object, its interfaces, its text, the caret
offsets reported by caret-moved events while the caret is set to the given
offsets, and then inserts the given text at offset 0."""

import json
import sys
import time

import pyatspi
from gi.repository import GLib


def find(node, depth=0):
    if node is None or depth > 30:
        return None
    try:
        if node.getRoleName() == "text" and node.name == "Text View":
            return node
        for i in range(node.childCount):
            found = find(node.getChildAtIndex(i), depth + 1)
            if found is not None:
                return found
    except Exception:
        return None
    return None


def main():
    pid = int(sys.argv[1])
    offsets = [int(x) for x in sys.argv[2].split(",")]
    insert = sys.argv[3]
    deadline = time.monotonic() + 20
    view = None
    while view is None and time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    view = find(app)
            except Exception:
                continue
        if view is None:
            time.sleep(0.2)
    if view is None:
        print("no text view in process %d" % pid, file=sys.stderr)
        return 1
    result = {"interfaces": sorted(pyatspi.listInterfaces(view))}
    text = view.queryText()
    result["text"] = text.getText(0, -1)
    moved = []

    def on_event(event):
        if event.source == view:
            moved.append(event.detail1)

    pyatspi.Registry.registerEventListener(on_event, "object:text-caret-moved")

    def drive():
        for offset in offsets:
            text.setCaretOffset(offset)
        GLib.timeout_add(1500, lambda: pyatspi.Registry.stop())
        return False

    GLib.timeout_add(300, drive)
    pyatspi.Registry.start()
    result["moved"] = moved
    result["inserted"] = bool(view.queryEditableText().insertText(0, insert, len(insert)))
    print(json.dumps(result))
    return 0


if __name__ == "__main__":
    sys.exit(main())
