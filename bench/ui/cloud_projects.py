#!/usr/bin/env python3
"""The organiser's cloud list re-sorting 2,000 cached projects by its four
orders (bench/ui/cloud_projects.cpp) against python3's sort of the same keys,
in one run: the orders must agree, the C++ re-sort must stay within twice
python3's time, and the table must be rebuilt in under 50 ms.

    cloud_projects.py <bench_ui_cloud_projects>
With ZK_BENCH_SMOKE=1: 50 projects, one round, no times."""
import os

import random
import subprocess
import sys
import time


def make_projects(n=2000, seed=7):
    rng = random.Random(seed)
    words = ["thesis", "Paper", "notes", "\u00e9t\u00e9", "\u05e9\u05dc\u05d5\u05dd", "\U0001F600", "alpha", "Alpha"]
    return [(rng.randint(0, 10 ** 9), " ".join(rng.choice(words) for _ in range(rng.randint(1, 4))))
            for _ in range(n)]


def peer_orders(projects):
    dates = [d for d, _ in projects]
    titles = [t.encode() for _, t in projects]
    return [sorted(dates, reverse=True), sorted(dates), sorted(titles), sorted(titles, reverse=True)]


def main():
    program = sys.argv[1]
    smoke = os.environ.get("ZK_BENCH_SMOKE") == "1"
    projects = make_projects(50 if smoke else 2000)
    rounds = 1 if smoke else 50
    text = "".join("%d %s\n" % p for p in projects)
    run = subprocess.run([program, str(rounds)], input=text.encode(), capture_output=True, check=True)
    blocks = run.stdout.decode().split("\n\n")[:4]
    ours = []
    for index, block in enumerate(blocks):
        lines = [line.split(" ", 1) for line in block.split("\n") if line]
        ours.append([int(d) for d, _ in lines] if index < 2 else [t.encode() for _, t in lines])
    expected = peer_orders(projects)
    for index in range(4):
        if ours[index] != expected[index]:
            print("order %d differs from python3's" % index)
            return 1
    if smoke:
        print("smoke: the re-sort and python3's sort gave the same four orders of %d projects" % len(projects))
        return 0
    fields = run.stderr.decode().split()
    sort_seconds = float(fields[fields.index("sort_seconds_per_run") + 1])
    rebuild = float(fields[fields.index("rebuild_seconds") + 1])
    start = time.perf_counter()
    for _ in range(rounds):
        peer_orders(projects)
    peer_seconds = (time.perf_counter() - start) / rounds
    ratio = sort_seconds / peer_seconds
    print("re-sort (4 orders): %.3f ms, python3 %.3f ms, ratio %.2f; table rebuilt in %.1f ms"
          % (sort_seconds * 1e3, peer_seconds * 1e3, ratio, rebuild * 1e3))
    return 0 if ratio <= 2.0 and rebuild < 0.050 else 1


if __name__ == "__main__":
    sys.exit(main())
