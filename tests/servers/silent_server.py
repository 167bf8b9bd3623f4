#!/usr/bin/env python3
"""A TCP server on 127.0.0.1 that accepts connections and never says a word.

Prints its port on the first line and holds every connection open until its
standard input closes.
"""
import socket
import sys
import threading

listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(16)
print(listener.getsockname()[1], flush=True)
held = []


def accept():
    while True:
        try:
            connection, _ = listener.accept()
        except OSError:
            return
        held.append(connection)


threading.Thread(target=accept, daemon=True).start()
sys.stdin.read()
