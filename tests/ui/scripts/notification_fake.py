#!/usr/bin/env python3
"""A stand-in for the desktop's notification service on the session bus:
owns org.freedesktop.Notifications, writes each Notify call as one JSON line
(app, summary, body, the replaces_id asked for and the id answered) to the
file given, and prints "ready" once it owns the
name. Ends on SIGTERM or after the seconds given second (default 120)."""

import json
import sys

import dbus
import dbus.service

from dbus_stand_in import serve

NAME = "org.freedesktop.Notifications"


class Notifications(dbus.service.Object):
    def __init__(self, bus, out):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.out = out
        self.next_id = 1
        self.shown = set()

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        # As the desktop notification protocol has it: a notice shown now is replaced in
        # place and keeps its id; any other replaces_id makes a new one.
        if replaces and replaces in self.shown:
            answered = int(replaces)
        else:
            answered = self.next_id
            self.next_id += 1
        self.shown.add(answered)
        with open(self.out, "a", encoding="utf-8") as f:
            f.write(json.dumps({"app": str(app), "summary": str(summary), "body": str(body),
                                "replaces": int(replaces), "id": answered}) + "\n")
        return dbus.UInt32(answered)

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("notification_fake", "marqel-tests", "1.0", "1.2")


def main():
    return serve(NAME, Notifications)


if __name__ == "__main__":
    sys.exit(main())
