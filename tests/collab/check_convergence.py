#!/usr/bin/env python3
"""Three users edit one document at once through a damaging proxy; at rest
every user's text must be the server's, checked by hashing in python, and
no typed character is lost or comes back after its deletion.

Usage: check_convergence.py ZKCOLLAB [--seeds N] [--first-seed N] [--edits N] [--jobs N]
                            [--merge ours|both]
Each seed runs its own server (tests/servers/collab_server.py), proxy
(tests/servers/fault_proxy.py, seeded cuts and delays) and three zkcollab
processes making seeded random edits. During the run one client is killed
with SIGKILL and restarted on its storage, and the server is killed and
restarted on its history; the restarted server answers the next commits
with a conflict, which the user settles: without asking where the two
sides' changes lie apart, else with a merge answered late (with the text
on screen), typing on meanwhile. Every character typed is a
code point of its own, and each zkcollab keeps a ledger of the edits its
session accepted: at rest every accepted character is in the text unless an
accepted edit removed it, none that was removed is there, and none is there
twice. (The killed client's last edits may never have reached its storage:
what its first run typed is not counted, and what it removed, which the
server may have taken before the kill, may be there or not.) Exit 77 when openssl is missing (a skip; a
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
# Each run of a client types code points from its own block of the
# supplementary private use area.
FIRST_MARK = 0xF0000
MARKS_PER_RUN = 0x1000
MERGE_DELAY = "1.5"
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


def run_seed(zkcollab, seed, edits, folder, merge="ours"):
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

    ledgers = []

    def start_client(k, client_seed, count):
        run = len(ledgers)
        ledgers.append(os.path.join(folder, "ledger%d" % run))
        return Process([zkcollab, "--port", str(proxy_port), "--pin", cert,
                        "--root", os.path.join(folder, "client%d" % k), "--document", str(DOCUMENT),
                        "--client", str(100 + k), "--seed", str(client_seed), "--edits", str(count),
                        "--mark", str(FIRST_MARK + run * MARKS_PER_RUN), "--ledger", ledgers[run],
                        "--merge", merge, "--merge-delay", MERGE_DELAY],
                       prefix="zkcollab ")

    clients = [start_client(k, seed * 10 + k, edits) for k in range(3)]
    killed_run = 1
    try:
        time.sleep(0.4)
        # A client dies in the middle of its work and comes back on its storage.
        clients[1].kill()
        clients[1] = start_client(1, seed * 10 + 5, edits // 2)
        time.sleep(0.3)
        # So does the server, on its history.
        server.kill()
        server, server_port = start_server()
        server.ask("conflict")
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
                problem = account(text, ledgers, killed_run)
                if problem:
                    with open(os.path.join(folder, "final"), "w", encoding="utf-8") as out:
                        out.write(text)
                    return problem
                merges = sum(int(r[4]) for r in reports)
                joined = sum(int(r[6]) for r in reports if len(r) > 6)
                if merges + joined == 0:
                    return "the conflict was settled by nobody"
                print("seed %d: %d code points, hash %d, %d merges shown, %d conflicts joined without one, "
                      "%d edits typed while a merge was shown" % (
                          seed, len(text), expected, merges, joined, sum(int(r[5]) for r in reports)))
                return None
        return "no rest within the time limit: %s" % reports
    finally:
        for client in clients:
            client.send("quit")
        for client in clients:
            client.stop()
        proxy.stop()
        server.stop()


def account(text, ledgers, killed_run):
    """What became of every character typed, from the clients' ledgers.

    Concurrent edits end in merges, which the scripted users answer with the
    text on their screen: what an answer leaves out was removed by that
    user's choice, like a deletion."""
    present = [ord(c) for c in text]
    if len(set(present)) != len(present):
        return "a typed character is in the text twice"
    foreign = [c for c in present if not FIRST_MARK <= c < FIRST_MARK + len(ledgers) * MARKS_PER_RUN]
    if foreign:
        return "characters nobody typed: %s" % foreign[:5]
    inserted, deleted, left_out = set(), {}, set()
    kept = {}
    # What the killed run removed (by an edit or a merge answer) may have
    # reached the server before the kill, or not: such a character may be
    # gone, and may be there.
    maybe_removed = set()
    for run, path in enumerate(ledgers):
        if not os.path.exists(path):
            continue
        with open(path, encoding="ascii") as ledger:
            for line in ledger:
                sign, *points = line.split()
                points = set(int(p) for p in points)
                if run == killed_run:
                    if sign in ("-", "x"):
                        maybe_removed |= points
                    continue
                if sign == "+":
                    inserted |= points
                elif sign == "-":
                    for p in points:
                        deleted.setdefault(p, set()).add(run)
                elif sign == "x":
                    left_out |= points
                elif sign == "k":
                    for p in points:
                        kept.setdefault(p, set()).add(run)
    lost = inserted - set(deleted) - left_out - maybe_removed - set(present)
    # A deletion undone by the deleting user's own merge or edits, not by
    # another user's merge that still held the character.
    back = {p for p in set(deleted) & set(present) if not kept.get(p, set()) - deleted[p]}
    if lost or back:
        return "%d accepted characters lost, %d deleted ones back (of %d typed, %d deleted, %d left out by merges)" % (
            len(lost), len(back), len(inserted), len(deleted), len(left_out))
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zkcollab")
    parser.add_argument("--seeds", type=int, default=20)
    parser.add_argument("--edits", type=int, default=200)
    parser.add_argument("--jobs", type=int, default=5, help="seeds run at once")
    parser.add_argument("--keep", action="store_true", help="keep each seed's folder (printed)")
    parser.add_argument("--merge", choices=("ours", "both"), default="ours",
                        help="how the users answer merges: their own text, or both sides' changes joined")
    parser.add_argument("--first-seed", type=int, default=1)
    options = parser.parse_args()
    if shutil.which("openssl") is None:
        print("openssl is not installed")
        required = os.environ.get("ZK_REQUIRE_ORACLES", "") not in ("", "0") or os.environ.get("CI") == "true"
        return 1 if required else 77
    failures = 0

    def run_one(seed):
        folder = tempfile.mkdtemp(prefix="qdc-converge-")
        try:
            return run_seed(options.zkcollab, seed, options.edits, folder, options.merge)
        finally:
            if options.keep:
                print("seed %d kept in %s" % (seed, folder))
            else:
                shutil.rmtree(folder, ignore_errors=True)

    # The seeds are independent (each has its own folder, server, proxy and
    # clients) and spend most of their time waiting on one another's
    # processes: they run side by side, and report in the order of the seeds.
    seeds = range(options.first_seed, options.first_seed + options.seeds)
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
