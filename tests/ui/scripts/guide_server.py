#!/usr/bin/env python3
"""A stand-in for the web server of the quick guide, on 127.0.0.1.

Usage: guide_server.py
Prints its port on the first line and serves until its standard input
closes: /docs/api/index/quick-guide is an index of three articles, /a1.html
to /a3.html the articles (the first links to the second, to a web page, to
a file and to a script); /broken/... answers 500, /notjson/... text that is
not JSON, /empty/... an index without articles."""
import json
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

INDEX = {"platform": "macos", "articles": [
    {"slug": "first", "title": "First Steps", "url": "a1.html"},
    {"slug": "second", "title": "Second Steps", "url": "a2.html"},
    {"slug": "third", "title": "Third Steps", "url": "a3.html"},
]}

FIRST = """<html><body><h1>First</h1>
<p><a id="inside" href="/a2.html">the second article</a></p>
<p><a id="outside" href="https://example.org/page">a web page</a></p>
<p><a id="file" href="file:///etc/hostname">a file</a></p>
<p><a id="script" href="javascript:void(document.title='ran')">a script</a></p>
</body></html>"""


class Handler(BaseHTTPRequestHandler):
    def log_message(self, format, *args):
        pass

    def answer(self, status, body, kind):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        path = urlsplit(self.path).path
        if path.startswith("/broken/"):
            self.answer(500, "broken", "text/plain")
        elif path.startswith("/notjson/"):
            self.answer(200, "<html>not an index</html>", "text/html")
        elif path.startswith("/empty/"):
            self.answer(200, json.dumps({"platform": "macos", "articles": []}), "application/json")
        elif path.endswith("/quick-guide"):
            self.answer(200, json.dumps(INDEX), "application/json")
        elif path == "/a1.html":
            self.answer(200, FIRST, "text/html")
        elif path in ("/a2.html", "/a3.html"):
            self.answer(200, "<html><body><h1>%s</h1></body></html>" % path[1:3], "text/html")
        else:
            self.answer(404, "missing", "text/plain")


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdin.read()
server.shutdown()
