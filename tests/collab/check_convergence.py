#!/usr/bin/env python3
"""Three users edit one document at once through a damaging proxy; at rest
every user's text must be the server's, checked by hashing in python.

Usage: check_convergence.py ZKCOLLAB [--seeds N] [--edits N] [--jobs N]
Each seed runs its own server (tests/servers/collab_server.py), proxy
(tests/servers/fault_proxy.py, seeded cuts and delays) and three zkcollab
processes making seeded random edits. During the run one client is killed
with SIGKILL and restarted on its storage, and the server is killed and
restarted on its history. Exit 77 when openssl is missing (a skip; a
failure where CI=true or ZK_REQUIRE_ORACLES is set).
"""
import argparse
import concurrent.futures
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
SERVERS = os.path.join(HERE, "..", "servers")
DOCUMENT = 42
LOG = open(os.environ["ZKCOLLAB_LOG"], "a") if os.environ.get("ZKCOLLAB_LOG") else subprocess.DEVNULL


def text_hash(text):
    h = 0
    for c in text:
        h = ((h * 0x811C9DC5) & 0xFFFFFFFF) ^ ord(c)
    return h


class Process:
    """A child with line-based standard input and output."""

    def __init__(self, arguments, prefix=None):
        self.prefix = prefix
        self.child = subprocess.Popen(arguments, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      stderr=LOG, text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.child.stdout:
            line = line.rstrip("\n")
            if self.prefix is None or line.startswith(self.prefix):
                self.lines.put(line[len(self.prefix):] if self.prefix else line)
            elif LOG is not subprocess.DEVNULL:
                LOG.write("%d: %s\n" % (self.child.pid, line))
                LOG.flush()
        self.lines.put(None)

    def line(self, timeout=30):
        return self.lines.get(timeout=timeout)

    def ask(self, command, timeout=30):
        self.child.stdin.write(command + "\n")
        self.child.stdin.flush()
        return self.line(timeout)

    def send(self, command):
        try:
            self.child.stdin.write(command + "\n")
            self.child.stdin.flush()
        except (BrokenPipeError, OSError):
            pass

    def stop(self):
        try:
            self.child.stdin.close()
        except OSError:
            pass
        try:
            self.child.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.child.kill()
            self.child.wait()

    def kill(self):
        self.child.send_signal(signal.SIGKILL)
        self.child.wait()


def python():
    return "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable


def run_seed(zkcollab, seed, edits, folder):
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-nodes", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                    "-subj", "/CN=127.0.0.1", "-days", "1", "-keyout", key, "-out", cert],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    history = os.path.join(folder, "history")

    def start_server():
        server = Process([python(), os.path.join(SERVERS, "collab_server.py"), cert, key, history])
        return server, int(server.line())

    server, server_port = start_server()
    proxy = Process([python(), os.path.join(SERVERS, "fault_proxy.py"), str(server_port), "--seed", str(seed),
                     "--cut-min", "3000", "--cut-max", "30000", "--delay-ms", "4"])
    proxy_port = int(proxy.line())

    def start_client(k, client_seed, count):
        return Process([zkcollab, "--port", str(proxy_port), "--pin", cert,
                        "--root", os.path.join(folder, "client%d" % k), "--document", str(DOCUMENT),
                        "--client", str(100 + k), "--seed", str(client_seed), "--edits", str(count)],
                       prefix="zkcollab ")

    clients = [start_client(k, seed * 10 + k, edits) for k in range(3)]
    try:
        time.sleep(0.4)
        # A client dies in the middle of its work and comes back on its storage.
        clients[1].kill()
        clients[1] = start_client(1, seed * 10 + 5, edits // 2)
        time.sleep(0.3)
        # So does the server, on its history.
        server.kill()
        server, server_port = start_server()
        proxy.ask("target %d" % server_port)
        proxy.ask("cut")
        for client in clients:
            while True:
                line = client.line(timeout=120)
                if line is None:
                    return "a client ended early"
                if line == "edited":
                    break
        proxy.ask("normal")
        deadline = time.time() + 120
        while time.time() < deadline:
            time.sleep(0.3)
            answer = server.ask("text %d" % DOCUMENT)
            text = "" if answer == "-" else bytes.fromhex(answer).decode("utf-8")
            expected = text_hash(text)
            reports = []
            for client in clients:
                client.send("report")
                line = client.line()
                while line is not None and not line.startswith("report "):
                    line = client.line()
                reports.append(line.split() if line else None)
            if all(r and r[1] == "1" and int(r[2]) == expected and int(r[3]) == len(text) for r in reports):
                for client in clients:
                    client.send("text")
                    line = client.line()
                    while line is not None and not line.startswith("text"):
                        line = client.line()
                    shown = bytes.fromhex(line[5:]).decode("utf-8") if line and len(line) > 5 else ""
                    if shown != text:
                        return "a client shows another text than the server"
                print("seed %d: %d code points, hash %d" % (seed, len(text), expected))
                return None
        return "no rest within the time limit: %s" % reports
    finally:
        for client in clients:
            client.send("quit")
        for client in clients:
            client.stop()
        proxy.stop()
        server.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zkcollab")
    parser.add_argument("--seeds", type=int, default=20)
    parser.add_argument("--edits", type=int, default=200)
    parser.add_argument("--jobs", type=int, default=5, help="seeds run at once")
    options = parser.parse_args()
    if shutil.which("openssl") is None:
        print("openssl is not installed")
        required = os.environ.get("ZK_REQUIRE_ORACLES", "") not in ("", "0") or os.environ.get("CI") == "true"
        return 1 if required else 77
    failures = 0

    def run_one(seed):
        folder = tempfile.mkdtemp(prefix="qdc-converge-")
        try:
            return run_seed(options.zkcollab, seed, options.edits, folder)
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    # The seeds are independent (each has its own folder, server, proxy and
    # clients) and spend most of their time waiting on one another's
    # processes: they run side by side, and report in the order of the seeds.
    seeds = range(1, options.seeds + 1)
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        runs = [pool.submit(run_one, seed) for seed in seeds]
        for seed, run in zip(seeds, runs):
            try:
                problem = run.result()
            except Exception as error:  # a helper process that died counts against its seed only
                # The script's own line it happened below (a wait that timed out names its wait).
                frames = traceback.extract_tb(error.__traceback__)
                where = ([f for f in frames if f.filename == __file__] or frames)[-1]
                problem = "%s: %s (line %d: %s)" % (type(error).__name__, error, where.lineno, where.line)
            if problem:
                print("seed %d: %s" % (seed, problem))
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
