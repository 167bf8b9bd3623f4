#!/usr/bin/env python3
"""A small HTTP server for the client tests, on 127.0.0.1 and a free port.

Prints the port on the first line of standard output, then serves until its
standard input closes (so it ends with the test process that started it).

Paths:
  /echo...            JSON of the request: method, path, query, headers, body
  /status/N           status N with the body "status N"
  /delay/S            waits S seconds, then 200 "done"
  /redirect/N         302 to /redirect/N-1; /redirect/0 answers 200 "redirected"
  /goto/N?to=URL      status N (a redirect) with Location URL
  /large/N            N bytes, byte i being i % 251
  /gzip               a gzip-compressed text body
  /stall              sends part of a body, then nothing for 30 seconds
  /trickle/N          N chunks of 10 bytes, one every 0.4 seconds
  /count/NAME         200; counts the requests for NAME; /counts gives them
"""
import base64
import gzip
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

counts = {}
counts_lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def send_body(self, status, body, content_type="text/plain", extra=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in (extra or []):
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def read_body(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        return self.rfile.read(length) if length > 0 else b""

    def handle_any(self):
        url = urlsplit(self.path)
        body = self.read_body()
        parts = [p for p in url.path.split("/") if p]
        head = parts[0] if parts else ""
        if head == "echo":
            headers = {}
            for name, value in self.headers.items():
                headers.setdefault(name.lower(), []).append(value)
            answer = {
                "method": self.command,
                "path": url.path,
                "query": url.query,
                "raw_path": self.path,
                "headers": headers,
                "body_base64": base64.b64encode(body).decode("ascii"),
                "has_body": "Content-Length" in self.headers or "Transfer-Encoding" in self.headers,
            }
            self.send_body(200, json.dumps(answer).encode("utf-8"), "application/json")
        elif head == "status":
            code = int(parts[1])
            payload = b"" if code in (204, 304) else ("status %d" % code).encode()
            self.send_response(code)
            self.send_header("Content-Type", "text/plain")
            if code not in (204, 304):
                self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            self.wfile.write(payload)
        elif head == "delay":
            time.sleep(float(parts[1]))
            self.send_body(200, b"done")
        elif head == "redirect":
            n = int(parts[1])
            if n <= 0:
                self.send_body(200, b"redirected")
            else:
                self.send_body(302, b"", extra=[("Location", "/redirect/%d" % (n - 1))])
        elif head == "goto":
            target = parse_qs(url.query).get("to", [""])[0]
            self.send_body(int(parts[1]), b"", extra=[("Location", target)])
        elif head == "large":
            n = int(parts[1])
            pattern = bytes(i % 251 for i in range(251 * 64))
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(n))
            self.end_headers()
            sent = 0
            while sent < n:
                offset = sent % 251
                chunk = pattern[offset:offset + min(n - sent, len(pattern) - offset)]
                self.wfile.write(chunk)
                sent += len(chunk)
        elif head == "gzip":
            text = ("compressed text " * 200).encode()
            packed = gzip.compress(text)
            self.send_body(200, packed, extra=[("Content-Encoding", "gzip")])
        elif head == "stall":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"x" * 10)
            self.wfile.flush()
            time.sleep(30)
        elif head == "trickle":
            n = int(parts[1])
            self.send_response(200)
            self.send_header("Content-Length", str(10 * n))
            self.end_headers()
            for _ in range(n):
                self.wfile.write(b"0123456789")
                self.wfile.flush()
                time.sleep(0.4)
        elif head == "count":
            name = parts[1] if len(parts) > 1 else ""
            with counts_lock:
                counts[name] = counts.get(name, 0) + 1
            self.send_body(200, ("counted " + name).encode())
        elif head == "counts":
            with counts_lock:
                payload = json.dumps(counts).encode()
            self.send_body(200, payload, "application/json")
        else:
            self.send_body(404, b"no such page")

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_MOVE = handle_any


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
