"""What the session-bus stand-ins share: owning their name, serving until
SIGTERM or the seconds given as their second argument (default 120), and
printing "ready" once the name is theirs."""

import signal
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib


def serve(name, make_service):
    """Owns NAME and serves make_service(bus, first argument) until the end."""
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    owned = dbus.service.BusName(name, bus, do_not_queue=True)
    service = make_service(bus, sys.argv[1])
    loop = GLib.MainLoop()
    signal.signal(signal.SIGTERM, lambda *_: loop.quit())
    GLib.timeout_add_seconds(int(sys.argv[2]) if len(sys.argv) > 2 else 120, loop.quit)
    print("ready", flush=True)
    loop.run()
    del owned, service
    return 0
