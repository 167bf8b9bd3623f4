#!/usr/bin/env python3
"""What was typed survives the end of the editing process: quitting sends it,
and a kill leaves it in the storage for the next run.

Usage: check_quit_keeps_typing.py ZKCOLLAB [--rounds N]

One zkcollab types into a document of the stand-in collaboration server
(tests/servers/collab_server.py) through the fault proxy
(tests/servers/fault_proxy.py) and never sends on its own (--send-every 0:
as in an editor whose idle timer has not fired yet). Every character is a
code point of its own. Then, in each case, the text it showed must end on
the server, checked by the server's own answer:
  quit        quit at once after the last edit: sent before the end ("sent")
  offline     quit while the proxy refuses links: kept ("kept") and sent by
              the next run on the same storage
  halfopen    quit while the link takes nothing: kept within the bounded
              wait, and sent by the next run
  kill        SIGKILL half a second after the last edit: the next run on the
              same storage sends it
Exit 77 when openssl is missing (a skip; a failure where CI=true or
ZK_REQUIRE_ORACLES is set).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from check_convergence import Process, SERVERS, python, text_hash  # noqa: E402

DOCUMENT = 42
FIRST_MARK = 0xF0000
# The longest a quit may take: the send's bounded wait (3 s) and the start.
QUIT_LIMIT = 8.0


class Setup:
    def __init__(self, zkcollab, folder):
        self.zkcollab = zkcollab
        self.folder = folder
        self.cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-nodes", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                        "-subj", "/CN=127.0.0.1", "-days", "1", "-keyout", key, "-out", self.cert],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.server = Process([python(), os.path.join(SERVERS, "collab_server.py"), self.cert, key,
                               os.path.join(folder, "history")])
        port = int(self.server.line())
        self.proxy = Process([python(), os.path.join(SERVERS, "fault_proxy.py"), str(port)])
        self.proxy_port = int(self.proxy.line())
        self.runs = 0

    def client(self, edits, seed):
        mark = FIRST_MARK + self.runs * 0x1000
        self.runs += 1
        return Process([self.zkcollab, "--port", str(self.proxy_port), "--pin", self.cert,
                        "--root", os.path.join(self.folder, "client"), "--document", str(DOCUMENT),
                        "--client", "101", "--seed", str(seed), "--edits", str(edits), "--mark", str(mark),
                        "--send-every", "0"], prefix="zkcollab ")

    def server_text(self):
        answer = self.server.ask("text %d" % DOCUMENT)
        return "" if answer == "-" else bytes.fromhex(answer).decode("utf-8")

    def close(self):
        self.proxy.stop()
        self.server.stop()


def wait_for(client, wanted, timeout=60):
    deadline = time.time() + timeout
    while time.time() < deadline:
        line = client.line(timeout=max(0.1, deadline - time.time()))
        if line is None:
            return False
        if line == wanted or line.startswith(wanted + " "):
            return line
    return False


def shown_text(client):
    client.send("text")
    line = wait_for(client, "text")
    if not line:
        return None
    return bytes.fromhex(line[5:]).decode("utf-8") if len(line) > 5 else ""


def quit_within(client, limit):
    started = time.time()
    client.send("quit")
    outcome = None
    while True:
        line = client.line(timeout=limit)
        if line is None:
            break
        if line in ("sent", "kept"):
            outcome = line
    client.child.wait(timeout=limit)
    return outcome, time.time() - started


def next_run_sends(setup, expected, seed):
    """A run on the same storage that types nothing must bring the server to
    the text."""
    client = setup.client(0, seed)
    try:
        deadline = time.time() + 60
        while time.time() < deadline:
            if setup.server_text() == expected:
                return None
            time.sleep(0.2)
        return "the next run did not send what was kept: the server has %d of %d code points" % (
            len(setup.server_text()), len(expected))
    finally:
        client.send("quit")
        client.stop()


def lost(expected, actual):
    missing = set(expected) - set(actual)
    return "%d typed code points missing on the server" % len(missing) if missing else "the texts differ"


def run_case(zkcollab, case, seed):
    folder = tempfile.mkdtemp(prefix="qdc-quit-")
    setup = Setup(zkcollab, folder)
    try:
        client = setup.client(60, seed)
        if not wait_for(client, "edited"):
            return "the client did not finish typing"
        typed = shown_text(client)
        if not typed:
            return "the client shows no text"
        if case == "quit":
            outcome, took = quit_within(client, QUIT_LIMIT)
            if outcome != "sent":
                return "quit said %r, not \"sent\"" % outcome
            actual = setup.server_text()
            return None if actual == typed else lost(typed, actual)
        if case in ("offline", "halfopen"):
            setup.proxy.ask("refuse" if case == "offline" else "halfopen")
            if case == "offline":
                setup.proxy.ask("cut")
                time.sleep(0.3)
            outcome, took = quit_within(client, QUIT_LIMIT)
            if outcome != "kept":
                return "quit said %r, not \"kept\"" % outcome
            if took > QUIT_LIMIT:
                return "quit took %.1f s" % took
            setup.proxy.ask("normal")
            setup.proxy.ask("accept")
            return next_run_sends(setup, typed, seed + 1)
        if case == "kill":
            # The storage takes the typing within a fraction of a second.
            time.sleep(0.5)
            client.kill()
            if setup.server_text() == typed:
                return "the server had the text before the kill: the case proves nothing"
            return next_run_sends(setup, typed, seed + 1)
        return "unknown case"
    finally:
        setup.close()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zkcollab")
    parser.add_argument("--rounds", type=int, default=1)
    options = parser.parse_args()
    if shutil.which("openssl") is None:
        print("openssl is not installed")
        required = os.environ.get("ZK_REQUIRE_ORACLES", "") not in ("", "0") or os.environ.get("CI") == "true"
        return 1 if required else 77
    failures = 0
    for round_ in range(options.rounds):
        for case in ("quit", "offline", "halfopen", "kill"):
            seed = 7 + round_ * 10
            try:
                problem = run_case(options.zkcollab, case, seed)
            except Exception as error:  # a helper that died counts against its case only
                problem = "%s: %s" % (type(error).__name__, error)
            print("%s (round %d): %s" % (case, round_ + 1, problem or "ok"))
            failures += bool(problem)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
