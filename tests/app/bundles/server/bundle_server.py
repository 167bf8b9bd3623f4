#!/usr/bin/env python3
"""A bundle server for tests, on 127.0.0.1 and a free port (printed first).

GET /blob/<hash><hash>... answers with a bundle stream of the named blobs
found in FOLDER (files named by their hashes): per record nine ASCII digits
of length, a line feed, the bytes, a line feed. The file FOLDER/MODE, read at
every request, makes the answers to requests of two or more hashes faulty:
  ok       the stream as it should be
  500      status 500
  cut      the last record cut in the middle of its body
  huge     a record whose length field is 999999999
  wrong    every blob with one byte added (no longer matching its hash)
  stall    half of the body, a pause of two seconds, then the connection
           closed short of the promised length
  slow     (every request, also of one hash) the right answer after a pause
           of two seconds
Each request's path is appended to FOLDER/requests.txt. The server ends when
its standard input closes."""
import http.server
import os
import sys
import threading
import time

folder = sys.argv[1]


def record(data):
    return b"%09d\n" % len(data) + data + b"\n"


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(os.path.join(folder, "requests.txt"), "a") as log:
            log.write(self.path + "\n")
        try:
            with open(os.path.join(folder, "MODE")) as f:
                mode = f.read().strip()
        except OSError:
            mode = "ok"
        parts = self.path.strip("/").split("/")
        if len(parts) != 2 or parts[0] != "blob" or len(parts[1]) % 40:
            self.send_error(404)
            return
        if mode == "slow":
            time.sleep(2)
            mode = "ok"
        if len(parts[1]) < 80:
            mode = "ok"
        if mode == "500":
            self.send_error(500)
            return
        names = [parts[1][i:i + 40] for i in range(0, len(parts[1]), 40)]
        blobs = []
        for name in names:
            path = os.path.join(folder, name)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    blobs.append(f.read())
        if mode == "wrong":
            body = b"".join(record(b + b"!") for b in blobs)
        elif mode == "huge":
            body = b"999999999\n" + b"x" * 100
        elif mode == "cut" and blobs:
            last = record(blobs[-1])
            body = b"".join(record(b) for b in blobs[:-1]) + last[:10 + len(blobs[-1]) // 2]
        else:
            body = b"".join(record(b) for b in blobs)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if mode == "stall":
            self.wfile.write(body[:len(body) // 2])
            self.wfile.flush()
            time.sleep(2)
            self.close_connection = True
            return
        self.wfile.write(body)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdin.read()
server.shutdown()
