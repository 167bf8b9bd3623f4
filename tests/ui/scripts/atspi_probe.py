#!/usr/bin/env python3
"""Asks AT-SPI about the application whose process id is given, as a screen
reader would, and prints one JSON object: for each accessible object named on
the command line, its role, states, text (through the Text interface) and
action names; then presses (doAction "press") the object named by --press
and reports the value-changed events heard within a few seconds.

    atspi_probe.py <pid> [--press NAME] NAME..."""

import json
import signal
import sys
import time

import pyatspi
from gi.repository import GLib


def find_application(pid, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                continue
        time.sleep(0.2)
    return None


def walk(node, depth=0):
    if node is None or depth > 30:
        return
    yield node
    for i in range(node.childCount):
        yield from walk(node.getChildAtIndex(i), depth + 1)


def describe(node):
    entry = {"role": node.getRoleName(), "name": node.name or ""}
    states = node.getState()
    entry["focusable"] = states.contains(pyatspi.STATE_FOCUSABLE)
    try:
        text = node.queryText()
        entry["text"] = text.getText(0, -1)
    except NotImplementedError:
        entry["text"] = None
    try:
        action = node.queryAction()
        entry["actions"] = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        entry["actions"] = []
    return entry


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() == "press":
            return action.doAction(i)
    return False


STAGE = ["starting"]


def give_up(*_):
    print("no answer from AT-SPI within 40 s while %s" % STAGE[0], file=sys.stderr)
    sys.exit(3)


def main():
    pid = int(sys.argv[1])
    args = sys.argv[2:]
    pressed = None
    if args[:1] == ["--press"]:
        pressed, args = args[1], args[2:]
    signal.signal(signal.SIGALRM, give_up)
    signal.alarm(40)
    events = []

    def heard(event):
        try:
            name = event.source.name if event.source else ""
        except Exception:
            name = ""
        events.append({"type": event.type, "source": name})

    if pressed is not None:
        # Listening from the start: the application learns of the listener
        # through the registry while the tree is read.
        STAGE[0] = "registering the listener"
        pyatspi.Registry.registerEventListener(heard, "object:property-change:accessible-value")
    listening_since = time.monotonic()
    STAGE[0] = "looking for the application"
    app = find_application(pid)
    if app is None:
        print("no accessible application with process id %d" % pid, file=sys.stderr)
        return 1
    STAGE[0] = "reading the tree"
    found = {}
    for node in walk(app):
        try:
            if node.name in args and node.name not in found:
                found[node.name] = node
        except Exception:
            continue
    STAGE[0] = "describing the objects"
    result = {"objects": {name: describe(node) for name, node in found.items()}, "events": events}
    if pressed is not None and pressed in found:
        # Listen anew now that the application answers: a bridge that came up
        # while the first listener registered may have missed it.
        STAGE[0] = "listening anew"
        pyatspi.Registry.deregisterEventListener(heard, "object:property-change:accessible-value")
        pyatspi.Registry.registerEventListener(heard, "object:property-change:accessible-value")
        listening_since = time.monotonic()
        loop_ends = time.monotonic() + 10

        def act():
            STAGE[0] = "pressing"
            result["pressed"] = bool(press(found[pressed]))
            STAGE[0] = "waiting for the value change"
            return False

        def check():
            if ("pressed" in result and events) or time.monotonic() > loop_ends:
                pyatspi.Registry.stop()
                return False
            return True

        # The application sends only the events someone listens to, and hears
        # of a new listener through the registry: press once it has had two
        # seconds for that.
        wait = max(0.0, listening_since + 2.0 - time.monotonic())
        GLib.timeout_add(int(wait * 1000), act)
        GLib.timeout_add(100, check)
        pyatspi.Registry.start()
    signal.alarm(0)
    print(json.dumps(result))
    return 0


if __name__ == "__main__":
    sys.exit(main())
