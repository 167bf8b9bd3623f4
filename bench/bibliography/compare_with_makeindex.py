#!/usr/bin/env python3
"""Runs one large generated index through our index processor (zkmakeindex)
and Debian's makeindex in the same run, checks that both write the same
index, and prints their times and the ratio. With ZK_BENCH_SMOKE=1: 500
entries, one run of each, no times.

    bench/bibliography/compare_with_makeindex.py BUILD_DIR [--entries N] [--runs N]
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

WORDS = ("analysis structure theory method graph system model algorithm matrix vector space group ring "
         "field module category functor sheaf scheme variety manifold bundle operator spectrum measure "
         "integral series sequence limit norm metric topology lattice order").split()


def generate(path, entries, seed=1):
    rng = random.Random(seed)
    lines = []
    for _ in range(entries):
        levels = [rng.choice(WORDS) + (str(rng.randint(1, 400)) if rng.random() < 0.7 else "")]
        if rng.random() < 0.4:
            levels.append(rng.choice(WORDS))
            if rng.random() < 0.3:
                levels.append(rng.choice(WORDS))
        key = "!".join(levels)
        if rng.random() < 0.1:
            key += "@\\textit{" + levels[-1] + "}" if len(levels) == 1 else ""
        page = rng.randint(1, 900)
        r = rng.random()
        if r < 0.05:
            # A range gets a key of its own: makeindex does not order range
            # marks that share a key and a page in any fixed way.
            key = f"{rng.choice(WORDS)}!section {len(lines)}"
            lines.append(f"\\indexentry{{{key}|(}}{{{page}}}")
            for inside in range(rng.randint(0, 3)):
                lines.append(f"\\indexentry{{{key}}}{{{page + inside}}}")
            lines.append(f"\\indexentry{{{key}|)}}{{{page + rng.randint(1, 6)}}}")
        elif r < 0.12:
            lines.append(f"\\indexentry{{{key}|textbf}}{{{page}}}")
        else:
            lines.append(f"\\indexentry{{{key}}}{{{page}}}")
    with open(path, "w") as f:
        f.write("\n".join(lines[:entries]) + "\n")


def timed(command, cwd, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        times.append(time.perf_counter() - start)
    times.sort()
    return times[len(times) // 2], times[0]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--entries", type=int, default=100000)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    smoke = os.environ.get("ZK_BENCH_SMOKE") == "1"
    if smoke:
        args.entries, args.runs = 500, 1

    ours = os.path.abspath(os.path.join(args.build_dir, "bin", "zkmakeindex"))
    if not os.path.exists(ours) or shutil.which("makeindex") is None:
        print("need zkmakeindex in the build folder and Debian's makeindex", file=sys.stderr)
        return 2

    with tempfile.TemporaryDirectory() as tmp:
        generate(os.path.join(tmp, "theirs.idx"), args.entries)
        shutil.copy(os.path.join(tmp, "theirs.idx"), os.path.join(tmp, "ours.idx"))
        theirs_median, theirs_best = timed(["makeindex", "-q", "theirs.idx"], tmp, args.runs)
        ours_median, ours_best = timed([ours, "ours.idx"], tmp, args.runs)
        written = [os.path.join(tmp, name) for name in ("ours.ind", "theirs.ind")]
        if not all(os.path.exists(p) and os.path.getsize(p) for p in written):
            print("a side wrote no index", file=sys.stderr)
            return 1
        # makeindex continues long lines with two tabs; ours never breaks them.
        theirs = open(os.path.join(tmp, "theirs.ind")).read().replace("\n\t\t", "")
        same = open(os.path.join(tmp, "ours.ind")).read() == theirs
        if smoke:
            print(f"smoke: zkmakeindex and makeindex {'wrote the same' if same else 'DIFFER on the'} index of {args.entries} entries")
            return 0 if same else 1
        print(f"index: {args.entries} entries; {args.runs} runs each")
        print(f"Debian makeindex: median {theirs_median * 1000:.1f} ms, best {theirs_best * 1000:.1f} ms")
        print(f"zkmakeindex:      median {ours_median * 1000:.1f} ms, best {ours_best * 1000:.1f} ms")
        print(f"ratio (ours / Debian, median): {ours_median / theirs_median:.2f}")
        print(f"same index: {'yes' if same else 'NO'}")
        return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
