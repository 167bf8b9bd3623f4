#!/usr/bin/env python3
"""Two users alone on one document type many edits at once, straight to the
stand-in server (no proxy): each own commit is sent once, so no Commits
message carries a commit the server already holds, and both users are at
rest on the server's text soon after the last edit.

Usage: check_two_users_drain.py ZKCOLLAB [--edits N] [--seed N] [--settle SECONDS]
Prints the seconds from the last edit to rest. Exit 77 when openssl is
missing (a skip; a failure where CI=true or ZK_REQUIRE_ORACLES is set).
"""
import argparse
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_convergence import FIRST_MARK, MARKS_PER_RUN, SERVERS, Process, python, text_hash  # noqa: E402

DOCUMENT = 43


def run(zkcollab, edits, seed, settle, folder):
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    import subprocess
    subprocess.run(["openssl", "req", "-x509", "-nodes", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                    "-subj", "/CN=127.0.0.1", "-days", "1", "-keyout", key, "-out", cert],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    server = Process([python(), os.path.join(SERVERS, "collab_server.py"), cert, key, os.path.join(folder, "h")])
    port = int(server.line())
    clients = [Process([zkcollab, "--port", str(port), "--pin", cert, "--root", os.path.join(folder, "c%d" % k),
                        "--document", str(DOCUMENT), "--client", str(200 + k), "--seed", str(seed * 10 + k),
                        "--edits", str(edits), "--mark", str(FIRST_MARK + k * MARKS_PER_RUN), "--merge", "both"],
                       prefix="zkcollab ")
               for k in range(2)]
    try:
        for client in clients:
            while True:
                line = client.line(timeout=600)
                if line is None:
                    return "a client ended early"
                if line == "edited":
                    break
        last_edit = time.time()
        reports = []
        while time.time() < last_edit + settle:
            time.sleep(0.2)
            answer = server.ask("text %d" % DOCUMENT)
            text = "" if answer == "-" else bytes.fromhex(answer).decode("utf-8")
            reports = []
            for client in clients:
                client.send("report")
                line = client.line()
                while line is not None and not line.startswith("report "):
                    line = client.line()
                reports.append(line.split() if line else None)
            if all(r and r[1] == "1" and int(r[2]) == text_hash(text) and int(r[3]) == len(text) for r in reports):
                rest = time.time() - last_edit
                messages, commits = (int(x) for x in server.ask("repeats").split())
                print("two users, %d edits each: at rest %.1f s after the last edit on %d code points; %s Commits "
                      "messages received, %d of them with %d commits the server held already" % (
                          edits, rest, len(text), server.ask("received"), messages, commits))
                # Each own commit goes once: a refusal of a message sent
                # before the last refusal was settled starts no merge of its
                # own, and what the server holds never goes again.
                received = int(server.ask("received"))
                if messages:
                    return "%d of %d messages carried %d commits the server already held" % (
                        messages, received, commits)
                return None
        return "not at rest %.0f s after the last edit: %s; repeats %s" % (settle, reports, server.ask("repeats"))
    finally:
        for client in clients:
            client.send("quit")
        for client in clients:
            client.stop()
        server.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zkcollab")
    parser.add_argument("--edits", type=int, default=1900)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--settle", type=float, default=60.0, help="seconds after the last edit to reach rest")
    options = parser.parse_args()
    if shutil.which("openssl") is None:
        print("openssl is not installed")
        required = os.environ.get("ZK_REQUIRE_ORACLES", "") not in ("", "0") or os.environ.get("CI") == "true"
        return 1 if required else 77
    folder = tempfile.mkdtemp(prefix="qdc-drain-")
    try:
        problem = run(options.zkcollab, options.edits, options.seed, options.settle, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    if problem:
        print("failed: " + problem)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
