#!/usr/bin/env python3
"""A stand-in notification server for the cloud client's tests: a line
server on 127.0.0.1 and a free port. Prints the port on the first line.

Commands on standard input, one per line (the server ends when it closes):
  send TEXT        writes TEXT (Python escapes such as \\n and \\r allowed)
                   to every connected client in one write
  close            closes every connection
  refuse N         refuses (closes at once) the next N connections
  lines            prints every line received so far, then "end"
  connections      prints the number of connections accepted so far
  refused          prints the number of connections refused so far
  down             closes every connection and stops listening: connecting
                   fails until "up"
  up               listens again on the same port
"""
import socket
import sys
import threading

clients = []
received = []
state = {"refuse": 0, "accepted": 0, "refused": 0}
lock = threading.Lock()


def serve_client(connection):
    buffer = b""
    while True:
        try:
            chunk = connection.recv(4096)
        except OSError:
            return
        if not chunk:
            return
        buffer += chunk
        while b"\n" in buffer:
            line, buffer = buffer.split(b"\n", 1)
            with lock:
                received.append(line.decode("utf-8", "replace"))


def accept(listener):
    while True:
        try:
            connection, _ = listener.accept()
        except OSError:
            return
        with lock:
            if state["refuse"] > 0:
                state["refuse"] -= 1
                state["refused"] += 1
                connection.close()
                continue
            state["accepted"] += 1
            clients.append(connection)
        threading.Thread(target=serve_client, args=(connection,), daemon=True).start()


def listen(port):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(8)
    threading.Thread(target=accept, args=(listener,), daemon=True).start()
    return listener


def close_clients():
    with lock:
        for connection in clients:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            connection.close()
        clients.clear()


def main():
    listener = listen(0)
    port = listener.getsockname()[1]
    print(port, flush=True)
    for command in sys.stdin:
        command = command.rstrip("\n")
        name, _, argument = command.partition(" ")
        if name == "send":
            data = argument.encode("utf-8").decode("unicode_escape").encode("latin-1")
            with lock:
                for connection in clients:
                    try:
                        connection.sendall(data)
                    except OSError:
                        pass
        elif name == "close":
            close_clients()
        elif name == "down":
            if listener is not None:
                # Shut down first: the accepting thread's accept returns.
                try:
                    listener.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                listener.close()
                listener = None
            close_clients()
            print("ok", flush=True)
        elif name == "up":
            if listener is None:
                listener = listen(port)
            print("ok", flush=True)
        elif name == "refused":
            with lock:
                print(state["refused"], flush=True)
        elif name == "refuse":
            with lock:
                state["refuse"] = int(argument)
        elif name == "lines":
            with lock:
                for line in received:
                    print(line)
            print("end", flush=True)
        elif name == "connections":
            with lock:
                print(state["accepted"], flush=True)
    if listener is not None:
        listener.close()


if __name__ == "__main__":
    main()
