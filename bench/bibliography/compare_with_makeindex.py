#!/usr/bin/env python3
"""Runs one large generated index through our index processor (zkmakeindex)
and Debian's makeindex in the same run, checks that both write the same
index, and prints their times and the ratio. The runs alternate, ours then
Debian's, so that both meet the same load; the best of them is the figure
to compare on a shared machine. With --callgrind both also run once under
valgrind's callgrind, whose instruction counts do not depend on the load.
With ZK_BENCH_SMOKE=1: 500 entries, one run of each, no times.

    bench/bibliography/compare_with_makeindex.py BUILD_DIR [--entries N] [--runs N] [--callgrind]
"""
import argparse
import os
import random
import re
import resource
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


def timed(commands, cwd, runs):
    """Runs each command `runs` times, taking turns; returns per command the
    median and best wall-clock seconds and the best processor seconds (user
    and system), which waits for a busy machine's cores do not lengthen."""
    walls = [[] for _ in commands]
    cpus = [[] for _ in commands]
    for _ in range(runs):
        for i, command in enumerate(commands):
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            start = time.perf_counter()
            subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
            walls[i].append(time.perf_counter() - start)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            cpus[i].append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
    return [(sorted(w)[len(w) // 2], min(w), min(c)) for w, c in zip(walls, cpus)]


def instructions(command, cwd):
    """The instructions a run executes, as callgrind counts them, or None."""
    run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + command, cwd=cwd,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=False)
    found = re.search(r"Collected : (\d+)", run.stderr)
    return int(found.group(1)) if found else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--entries", type=int, default=100000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--callgrind", action="store_true", help="also count instructions under callgrind")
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
        ours_command, theirs_command = [ours, "ours.idx"], ["makeindex", "-q", "theirs.idx"]
        (ours_median, ours_best, ours_cpu), (theirs_median, theirs_best, theirs_cpu) = timed(
            [ours_command, theirs_command], tmp, args.runs)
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
        print(f"index: {args.entries} entries; {args.runs} runs each, taking turns")
        print(f"Debian makeindex: median {theirs_median * 1000:.1f} ms, best {theirs_best * 1000:.1f} ms, "
              f"best processor time {theirs_cpu * 1000:.1f} ms")
        print(f"zkmakeindex:      median {ours_median * 1000:.1f} ms, best {ours_best * 1000:.1f} ms, "
              f"best processor time {ours_cpu * 1000:.1f} ms")
        print(f"ratio (ours / Debian): best {ours_best / theirs_best:.2f}, median {ours_median / theirs_median:.2f}, "
              f"processor time {ours_cpu / theirs_cpu:.2f}")
        if args.callgrind:
            if shutil.which("valgrind") is None:
                print("callgrind: valgrind is not installed", file=sys.stderr)
                return 2
            ours_count, theirs_count = instructions(ours_command, tmp), instructions(theirs_command, tmp)
            if not ours_count or not theirs_count:
                print("callgrind counted nothing for a side", file=sys.stderr)
                return 1
            print(f"instructions: Debian {theirs_count:,}, ours {ours_count:,}, "
                  f"ratio {ours_count / theirs_count:.2f}")
        print(f"same index: {'yes' if same else 'NO'}")
        return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
