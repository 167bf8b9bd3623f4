#!/usr/bin/env python3
"""A stand-in asset server for the cloud client's tests, on 127.0.0.1 and a
free port. Prints the port on the first line, then serves until its standard
input closes.

  POST /api/v1/file        stores the body under its SHA-512 (hashlib) and
                           answers {"status": "ok", "hash": ...}
  GET  /api/v1/file/HASH   the stored bytes, or 404 {"status": "notfound", ...}
  POST /control/MODE       how the next answers misbehave (see MODES)
  GET  /counts             requests seen, as JSON {"GET": n, "POST": n}
"""
import hashlib
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MODES = {"normal", "empty", "altered", "html502", "error-status-ok-body", "other-hash",
         "no-hash", "slow", "drop", "notfound"}
store = {}
state = {"mode": "normal", "counts": {"GET": 0, "POST": 0}}
lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def answer(self, status, body, content_type="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def body(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        return self.rfile.read(length) if length > 0 else b""

    def do_GET(self):
        if self.path == "/counts":
            with lock:
                self.answer(200, json.dumps(state["counts"]).encode())
            return
        with lock:
            state["counts"]["GET"] += 1
            mode = state["mode"]
        prefix = "/api/v1/file/"
        if not self.path.startswith(prefix):
            self.answer(404, b'{"status": "error", "error": "no such path"}')
            return
        digest = self.path[len(prefix):]
        data = store.get(digest)
        if mode == "slow":
            time.sleep(3)
        if mode == "empty":
            self.answer(200, b"", "application/octet-stream")
        elif mode == "html502":
            self.answer(502, b"<html><body>Bad gateway</body></html>", "text/html")
        elif mode == "drop":
            self.send_response(200)
            self.send_header("Content-Length", str(1 << 20))
            self.end_headers()
            self.wfile.write(b"x" * 1000)
            self.wfile.flush()
            self.connection.shutdown(2)
        elif data is None or mode == "notfound":
            self.answer(404, json.dumps({"status": "notfound", "error": "no asset " + digest}).encode())
        elif mode == "altered":
            self.answer(200, data[:-1] + bytes([data[-1] ^ 1]), "application/octet-stream")
        else:
            self.answer(200, data, "application/octet-stream")

    def do_POST(self):
        if self.path.startswith("/control/"):
            mode = self.path[len("/control/"):]
            self.body()
            with lock:
                if mode in MODES:
                    state["mode"] = mode
            self.answer(200 if mode in MODES else 400, b"{}")
            return
        data = self.body()
        with lock:
            state["counts"]["POST"] += 1
            mode = state["mode"]
        if self.path != "/api/v1/file" or not data:
            self.answer(400, b'{"status": "error", "error": "bad upload"}')
            return
        digest = hashlib.sha512(data).hexdigest()
        store[digest] = data
        if mode == "error-status-ok-body":
            self.answer(500, json.dumps({"status": "ok", "hash": digest}).encode())
        elif mode == "other-hash":
            self.answer(200, json.dumps({"status": "ok", "hash": hashlib.sha512(data + b"!").hexdigest()}).encode())
        elif mode == "no-hash":
            self.answer(200, b'{"status": "ok"}')
        elif mode == "html502":
            self.answer(502, b"<html>Bad gateway</html>", "text/html")
        else:
            self.answer(200, json.dumps({"status": "ok", "hash": digest}).encode())


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
