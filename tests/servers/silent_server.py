#!/usr/bin/env python3
"""A TCP server on 127.0.0.1 that accepts connections and never says a word.

Prints its port on the first line and holds every connection open until its
standard input closes. Commands on standard input, one per line:
  open   answers the number of connections the other side has not closed
  close  ends the server's side of every connection (the other side reads
         the end of the stream, still without a byte), answers "ok"
A test that has given up on its peers can so end their waits at once and
know, when "open" answers 0, that each has seen the end and closed.
"""
import socket
import sys
import threading

listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(16)
print(listener.getsockname()[1], flush=True)
lock = threading.Lock()
held = []
still_open = set()


def drain(connection):
    # Whatever comes in is read and dropped, until the other side closes.
    try:
        while connection.recv(65536):
            pass
    except OSError:
        pass
    with lock:
        still_open.discard(connection)


def accept():
    while True:
        try:
            connection, _ = listener.accept()
        except OSError:
            return
        with lock:
            held.append(connection)
            still_open.add(connection)
        threading.Thread(target=drain, args=(connection,), daemon=True).start()


threading.Thread(target=accept, daemon=True).start()
for line in sys.stdin:
    command = line.strip()
    if command == "open":
        with lock:
            answer = str(len(still_open))
    elif command == "close":
        with lock:
            for connection in held:
                try:
                    connection.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
        answer = "ok"
    else:
        answer = "unknown command"
    print(answer, flush=True)
