#!/usr/bin/env python3
"""A stand-in for the cloud web service, over https on 127.0.0.1.

Usage: cloud_service.py CERTIFICATE KEY
       cloud_service.py --tree STATE_FILE [CERTIFICATE KEY]  (see cloud_tree.py)
Prints its port on the first line and serves until its standard input
closes. Commands on standard input, one per line:
  answer STATUS BODY   the next answers: HTTP status and body (Python escapes)
  normal               answers {"status": "ok", ... "data": {"objects": {}}}
  drop                 closes the next connections after the headers
  huge MEGABYTES       the next answers announce and send a body of that size
  endless              the next answers send a body without a length that
                       never ends (until the other side goes)
  requests             prints every request seen as one JSON line each
                       (method, path, query, content_type, body), then "end"
"""
import json
import os
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

lock = threading.Lock()
seen = []
state = {"status": 200, "body": None, "drop": False, "huge": 0, "endless": False}
OK = json.dumps({"status": "ok", "type": "", "description": "done", "message": "",
                 "data": {"session_id": 5, "session_key": "k", "objects": {}}}).encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length > 0 else b""
        url = urlsplit(self.path)
        with lock:
            seen.append({"method": self.command, "path": url.path, "query": parse_qs(url.query),
                         "content_type": self.headers.get("Content-Type", ""),
                         "body": body.decode("utf-8", "replace")})
            status, answer, drop = state["status"], state["body"], state["drop"]
            huge, endless = state["huge"], state["endless"]
        if huge or endless:
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            if huge:
                self.send_header("Content-Length", str(huge))
            else:
                self.send_header("Connection", "close")
            self.end_headers()
            block = b" " * (1 << 20)
            sent = 0
            try:
                while endless or sent < huge:
                    piece = block if endless else block[:min(len(block), huge - sent)]
                    self.wfile.write(piece)
                    sent += len(piece)
            except OSError:
                pass
            self.close_connection = True
            return
        if drop:
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.flush()
            self.connection.shutdown(2)
            return
        payload = OK if answer is None else answer
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    do_GET = do_POST = do_PUT = do_DELETE = do_MOVE = handle_any


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--tree":
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import cloud_tree
        cloud_tree.main(sys.argv[2:])
        return
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    for line in sys.stdin:
        name, _, argument = line.rstrip("\n").partition(" ")
        with lock:
            if name == "answer":
                status, _, body = argument.partition(" ")
                state["status"] = int(status)
                state["body"] = body.encode("utf-8").decode("unicode_escape").encode("latin-1")
                state["drop"] = False
            elif name == "normal":
                state.update(status=200, body=None, drop=False, huge=0, endless=False)
            elif name == "huge":
                state.update(huge=int(argument) << 20, endless=False)
            elif name == "endless":
                state.update(huge=0, endless=True)
            elif name == "drop":
                state["drop"] = True
            elif name == "requests":
                for entry in seen:
                    print(json.dumps(entry))
                print("end", flush=True)
    server.shutdown()


if __name__ == "__main__":
    main()
