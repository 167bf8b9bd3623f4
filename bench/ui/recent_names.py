#!/usr/bin/env python3
"""Display names of 1,000 recent files whose names clash (main.tex in many
folders, some folders alike at several levels), made by the recent list's
rule in C++ (bench/ui/recent_names.cpp) and by a python3 peer of the same
rule over the same list, in one run: the names must agree, and the C++ time
must stay within twice the peer's.

    recent_names.py <bench_ui_recent_names>
With ZK_BENCH_SMOKE=1: 50 paths, one round, no times."""
import os

import random
import subprocess
import sys
import time


def peer(paths):
    """The rule: the last component, lengthened by one parent folder at a
    time for every entry whose name another entry shares, until a pass
    changes nothing or no folders remain."""
    parts = [p.strip("/").split("/") for p in paths]
    count = [1] * len(paths)
    names = [c[-1] for c in parts]
    changed = True
    while changed:
        changed = False
        groups = {}
        for i, name in enumerate(names):
            groups.setdefault(name, []).append(i)
        for members in groups.values():
            if len(members) < 2:
                continue
            for i in members:
                if count[i] < len(parts[i]):
                    count[i] += 1
                    names[i] = "/".join(parts[i][-count[i]:])
                    changed = True
    return names


def make_paths(n=1000, seed=5):
    rng = random.Random(seed)
    words = ["thesis", "paper", "notes", "draft", "talk", "book", "ch1", "ch2", "x", "y"]
    paths = set()
    while len(paths) < n:
        depth = rng.randint(1, 5)
        folders = [rng.choice(words) for _ in range(depth)]
        name = rng.choice(["main.tex", "main.tex", "refs.bib", "intro.tex"])
        paths.add("home/u/" + "/".join(folders) + "/" + name)
    return sorted(paths, key=lambda p: rng.random())


def main():
    program = sys.argv[1]
    smoke = os.environ.get("ZK_BENCH_SMOKE") == "1"
    paths = make_paths(50 if smoke else 1000)
    rounds = 1 if smoke else 20
    run = subprocess.run([program, str(rounds)], input="\n".join(paths) + "\n", capture_output=True, text=True,
                         check=True)
    ours = run.stdout.splitlines()
    seconds = float(run.stderr.split("seconds_per_run")[1].split()[0])
    start = time.perf_counter()
    for _ in range(rounds):
        theirs = peer(paths)
    peer_seconds = (time.perf_counter() - start) / rounds
    if ours != theirs:
        diffs = [(a, b) for a, b in zip(ours, theirs) if a != b][:5]
        print("names differ:", len(ours), len(theirs), diffs)
        return 1
    if smoke:
        if not ours:
            print("the C++ side produced nothing")
            return 1
        print("smoke: C++ and python3 gave the same display names for %d paths" % len(paths))
        return 0
    ratio = seconds / peer_seconds if peer_seconds > 0 else float("inf")
    print("recent names for %d paths: C++ %.3f ms, python3 %.3f ms, ratio %.2f"
          % (len(paths), seconds * 1000, peer_seconds * 1000, ratio))
    return 0 if ratio <= 2 else 1


if __name__ == "__main__":
    sys.exit(main())
