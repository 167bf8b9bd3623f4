#!/usr/bin/env python3
"""An HTTPS server for the client's redirect tests, on 127.0.0.1 and a free port.

Usage: tls_redirect_server.py CERT.pem KEY.pem

Prints the port on the first line of standard output, then serves until its
standard input closes.

Paths:
  /move/N?to=URL   answers status N (a redirect) with Location URL
  /landed          200 "landed METHOD BODY" (the request's method and body)
"""
import os
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def send_body(self, status, body, extra=None):
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        for name, value in (extra or []):
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        url = urlsplit(self.path)
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length > 0 else b""
        parts = [p for p in url.path.split("/") if p]
        head = parts[0] if parts else ""
        if head == "move":
            target = parse_qs(url.query).get("to", [""])[0]
            self.send_body(int(parts[1]), b"", extra=[("Location", target)])
        elif head == "landed":
            self.send_body(200, b"landed " + self.command.encode() + b" " + body)
        else:
            self.send_body(404, b"no such page")

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = handle_any


def main():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
