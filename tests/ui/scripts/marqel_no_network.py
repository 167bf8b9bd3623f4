#!/usr/bin/env python3
"""Starts marqel on a display (run under tests/tools/with-display.sh) with
http_proxy and https_proxy pointing at a logging python http.server, and
expects no request through it in the first 10 seconds: the application looks
for no updates and fetches nothing at start. The proxy is first checked to
log a request of our own, so a silent proxy cannot pass the test.
marqel_no_network.py MARQEL"""

import http.server
import os
import shutil
import signal
import subprocess
import sys
import threading
import time
import urllib.request

from marqel_home import mark_guide_shown, throwaway_home

requests = []


class LoggingProxy(http.server.BaseHTTPRequestHandler):
    def _log(self):
        requests.append("%s %s" % (self.command, self.path))
        self.send_response(502)
        self.send_header("Content-Length", "0")
        self.end_headers()

    do_GET = do_POST = do_PUT = do_HEAD = do_CONNECT = do_OPTIONS = _log

    def log_message(self, *args):
        pass


def main():
    program = sys.argv[1]
    in_ci = os.environ.get("CI") or os.environ.get("ZK_REQUIRE_ORACLES")
    if not os.environ.get("DISPLAY") or os.environ.get("ZK_UI_NO_DISPLAY"):
        print("no display (Xvfb missing)")
        return 1 if in_ci else 77
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), LoggingProxy)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    proxy = "http://127.0.0.1:%d" % server.server_address[1]
    # The proxy logs what goes through it.
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({"http": proxy}))
    try:
        opener.open("http://example.invalid/check", timeout=5)
    except Exception:
        pass
    if requests != ["GET http://example.invalid/check"]:
        print("the logging proxy did not see the check request:", requests)
        return 1
    del requests[:]

    home, env = throwaway_home()
    # Not the first launch, whose quick guide fetches its articles.
    mark_guide_shown(home)
    env.update({"QT_QPA_PLATFORM": "xcb", "DISPLAY": os.environ["DISPLAY"]})
    for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
        env[name] = proxy
    env.pop("no_proxy", None)
    env.pop("NO_PROXY", None)
    try:
        process = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        time.sleep(10)
        if process.poll() is not None:
            print("marqel ended early, status", process.returncode)
            print(process.stdout.read().decode(errors="replace"))
            return 1
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
        if requests:
            print("marqel sent requests at start:", requests)
            return 1
        print("no request reached the proxy in 10 s")
        return 0
    finally:
        server.shutdown()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
