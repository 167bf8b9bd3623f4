#!/usr/bin/env python3
"""A server on 127.0.0.1 and a free port that holds every request: prints the
port on the first line, then "held PATH" for each request as it arrives, and
answers 200 only when its standard input gives "release" (or after 60 s).
Ends when its standard input closes.
"""
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

released = threading.Event()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        print("held " + self.path, flush=True)
        released.wait(60)
        body = b"released"
        try:
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        except OSError:
            pass  # the client gave up waiting


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    for line in sys.stdin:
        if line.strip() == "release":
            released.set()
    released.set()
    server.shutdown()


if __name__ == "__main__":
    main()
