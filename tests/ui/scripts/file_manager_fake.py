#!/usr/bin/env python3
"""A stand-in for the desktop's file manager on the session bus: owns
org.freedesktop.FileManager1, writes each ShowItems, ShowFolders and
ShowItemProperties call as one JSON line (method, uris, startup id) to the
file given, and prints "ready" once it owns the name. Ends on SIGTERM or
after the seconds given second (default 120)."""

import json
import sys

import dbus
import dbus.service

from dbus_stand_in import serve

NAME = "org.freedesktop.FileManager1"


class FileManager(dbus.service.Object):
    def __init__(self, bus, out):
        super().__init__(bus, "/org/freedesktop/FileManager1")
        self.out = out

    def record(self, method, uris, startup):
        with open(self.out, "a", encoding="utf-8") as f:
            f.write(json.dumps({"method": method, "uris": [str(u) for u in uris],
                                "startup": str(startup)}) + "\n")

    @dbus.service.method(NAME, in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup):
        self.record("ShowItems", uris, startup)

    @dbus.service.method(NAME, in_signature="ass", out_signature="")
    def ShowFolders(self, uris, startup):
        self.record("ShowFolders", uris, startup)

    @dbus.service.method(NAME, in_signature="ass", out_signature="")
    def ShowItemProperties(self, uris, startup):
        self.record("ShowItemProperties", uris, startup)


def main():
    return serve(NAME, FileManager)


if __name__ == "__main__":
    sys.exit(main())
