#!/usr/bin/env python3
"""A TCP proxy on 127.0.0.1 that damages the links it carries, for tests.

Usage: fault_proxy.py TARGET_PORT [--seed N] [--cut-min BYTES] [--cut-max BYTES]
                      [--delay-ms MAX] [--cut-answers RATE]
Prints its port on the first line and forwards every connection to
127.0.0.1:TARGET_PORT until its standard input closes. With --cut-max each
link is cut after a seeded number of bytes (from the client and the server
together) between --cut-min and --cut-max; with --delay-ms each piece
forwarded waits a seeded pause up to that many milliseconds (order kept);
with --cut-answers a seeded share of the links is cut as the first byte
comes back from the target (the request has reached it, its answer is lost).

Commands on standard input, one per line, each answered "ok":
  cut        cuts every link now
  cutanswers RATE   the share of links cut as their answer begins
  refuse     closes new connections at once
  accept     accepts new connections again
  halfopen   stops forwarding on every link but keeps them open
  normal     ends refuse and halfopen, no more cuts or delays
  target P   forwards new connections to 127.0.0.1:P
"""
import argparse
import random
import socket
import sys
import threading
import time

lock = threading.Lock()
links = []
state = {"refuse": False, "halfopen": False}


class Link:
    def __init__(self, client, server, budget, delay, rng, cut_answer=False):
        self.cut_answer = cut_answer
        self.client = client
        self.server = server
        self.budget = budget
        self.delay = delay
        self.rng = rng
        self.closed = False

    def close(self):
        with lock:
            if self.closed:
                return
            self.closed = True
        for s in (self.client, self.server):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()

    def pump(self, source, sink):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                if self.cut_answer and source is self.server:
                    break
                while state["halfopen"] and not self.closed:
                    time.sleep(0.05)
                with lock:
                    if self.delay:
                        pause = self.rng.random() * self.delay / 1000.0
                    else:
                        pause = 0
                    cut = False
                    if self.budget is not None:
                        if len(data) >= self.budget:
                            data = data[:self.budget]
                            cut = True
                        self.budget -= len(data)
                if pause:
                    time.sleep(pause)
                sink.sendall(data)
                if cut:
                    break
        except OSError:
            pass
        self.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("target", type=int)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--cut-min", type=int, default=0)
    parser.add_argument("--cut-max", type=int, default=0)
    parser.add_argument("--delay-ms", type=int, default=0)
    parser.add_argument("--cut-answers", type=float, default=0.0)
    options = parser.parse_args()
    rng = random.Random(options.seed)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    print(listener.getsockname()[1], flush=True)

    def accept():
        while True:
            try:
                client, _ = listener.accept()
            except OSError:
                return
            if state["refuse"]:
                client.close()
                continue
            try:
                server = socket.create_connection(("127.0.0.1", options.target), timeout=5)
                server.settimeout(None)
            except OSError:
                client.close()
                continue
            with lock:
                # A link set up while refuse (and the cut that follows it)
                # came in is closed like those already there.
                if state["refuse"]:
                    client.close()
                    server.close()
                    continue
                budget = rng.randint(options.cut_min, options.cut_max) if options.cut_max else None
                cut_answer = options.cut_answers > 0 and rng.random() < options.cut_answers
                link = Link(client, server, budget, options.delay_ms, random.Random(rng.random()), cut_answer)
                links.append(link)
            threading.Thread(target=link.pump, args=(client, server), daemon=True).start()
            threading.Thread(target=link.pump, args=(server, client), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    for line in sys.stdin:
        command = line.strip()
        if command == "cut":
            with lock:
                current = list(links)
            for link in current:
                link.close()
        elif command.startswith("target "):
            options.target = int(command.split()[1])
        elif command.startswith("cutanswers "):
            options.cut_answers = float(command.split()[1])
        elif command == "refuse":
            with lock:
                state["refuse"] = True
        elif command == "accept":
            state["refuse"] = False
        elif command == "halfopen":
            state["halfopen"] = True
        elif command == "normal":
            state["refuse"] = False
            state["halfopen"] = False
            options.cut_max = 0
            options.delay_ms = 0
            options.cut_answers = 0.0
            with lock:
                for link in links:
                    link.budget = None
                    link.delay = 0
        print("ok", flush=True)
    listener.close()


if __name__ == "__main__":
    main()
