#!/usr/bin/env python3
"""A TLS peer on 127.0.0.1 that stops reading, for the connector's tests.

Usage: stalling_peer.py CERTIFICATE KEY
Prints its port on the first line, then serves one connection after another
until its standard input closes. What it does with the next connection is
set by a command; each command is answered "ok" unless it says otherwise.

  stall              the next connection: the handshake, then neither a read
                     nor a write until "release" (which closes it)
  flood COUNT SIZE   the next connection: the handshake, then COUNT UI
                     message frames of SIZE code points each are written
                     before anything is read; then every frame the client
                     sends is read and counted until it closes
  received           answers the number of whole frames read so far on the
                     current connection
  written            answers the number of frames written so far
  release            closes the stalled connection
"""
import socket
import ssl
import struct
import sys
import threading

state = {"mode": ("stall",), "received": 0, "written": 0, "stalled": None}
lock = threading.Lock()
release = threading.Event()


def ui_frame(size):
    payload = struct.pack("<IQ", 8, size) + struct.pack("<I", ord("x")) * size + struct.pack("<B", 1)
    return struct.pack("<Q", len(payload) + 8) + payload


def read_exactly(stream, count):
    data = b""
    while len(data) < count:
        piece = stream.recv(min(count - len(data), 1 << 16))
        if not piece:
            return None
        data += piece
    return data


def serve(connection, mode):
    if mode[0] == "stall":
        with lock:
            state["stalled"] = connection
        release.wait()
        release.clear()
        try:
            connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        connection.close()
        return
    count, size = mode[1], mode[2]
    frame = ui_frame(size)
    try:
        for _ in range(count):
            connection.sendall(frame)
            with lock:
                state["written"] += 1
        while True:
            header = read_exactly(connection, 8)
            if header is None:
                break
            length = struct.unpack("<Q", header)[0]
            if length < 8 or read_exactly(connection, length - 8) is None:
                break
            with lock:
                state["received"] += 1
    except (OSError, ssl.SSLError):
        pass
    connection.close()


def main():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(listener.getsockname()[1], flush=True)

    def accept():
        while True:
            try:
                raw, _ = listener.accept()
            except OSError:
                return
            try:
                connection = context.wrap_socket(raw, server_side=True)
            except (OSError, ssl.SSLError):
                raw.close()
                continue
            with lock:
                mode = state["mode"]
                state["received"] = 0
                state["written"] = 0
            threading.Thread(target=serve, args=(connection, mode), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "stall":
            with lock:
                state["mode"] = ("stall",)
            print("ok", flush=True)
        elif words[0] == "flood":
            with lock:
                state["mode"] = ("flood", int(words[1]), int(words[2]))
            print("ok", flush=True)
        elif words[0] == "received":
            with lock:
                print(state["received"], flush=True)
        elif words[0] == "written":
            with lock:
                print(state["written"], flush=True)
        elif words[0] == "release":
            release.set()
            print("ok", flush=True)
        else:
            print("unknown", flush=True)


if __name__ == "__main__":
    main()
