#!/bin/sh
# Times the mirror of a project's folder tree into its hidden folder of
# intermediate files (as a local typeset job does at its start) against a
# Python peer doing the same with os.walk and os.makedirs, on one tree of
# 9,990 entries (90 folders with 10 subfolders and 100 files each). Each side
# runs N times, first with the hidden folder removed before each run (a first
# typeset), then with the mirror of the run before left in place (every later
# typeset); the best time of each and the ratios are printed. The script fails when either side mirrors
# nothing or the two mirrors differ.
#   typeset-mirror-vs-python.sh BENCH_APP_TYPESET_MIRROR [N]
set -u
mirror=${1:?usage: typeset-mirror-vs-python.sh BENCH_APP_TYPESET_MIRROR [N]}
runs=${2:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/zk-mirror-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$runs" "$mirror" <<'PY'
import os, shutil, subprocess, sys, time
root, runs, mirror = sys.argv[1], int(sys.argv[2]), sys.argv[3]
for i in range(90):
    for j in range(10):
        os.makedirs(os.path.join(root, "d%d" % i, "s%d" % j))
    for k in range(100):
        open(os.path.join(root, "d%d" % i, "f%d.tex" % k), "w").close()
open(os.path.join(root, "main.tex"), "w").close()
os.makedirs(os.path.join(root, ".git", "objects"))
hidden = os.path.join(root, ".marqeltmp")

def peer():
    for folder, names, files in os.walk(root):
        relative = os.path.relpath(folder, root)
        if relative == ".":
            names[:] = [n for n in names if not n.startswith(".")]
        for name in names:
            os.makedirs(os.path.join(hidden, relative, name), exist_ok=True)

def folders():
    found = set()
    for folder, names, files in os.walk(hidden):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), hidden))
    return found

def timed(again):
    shutil.rmtree(hidden, ignore_errors=True)
    if again:
        peer()
    best = float("inf")
    for _ in range(runs):
        if not again:
            shutil.rmtree(hidden, ignore_errors=True)
        start = time.perf_counter()
        peer()
        best = min(best, time.perf_counter() - start)
    return best

print("tree: 9,990 entries (990 folders), best of %d runs" % runs)
failed = False
for again in (False, True):
    best = timed(again)
    expected = folders()
    shutil.rmtree(hidden, ignore_errors=True)
    out = subprocess.run([mirror, root, str(runs)] + (["again"] if again else []), capture_output=True, text=True)
    if out.returncode != 0 or not out.stdout.strip() or not expected:
        print("a side produced nothing:", out.stderr.strip())
        sys.exit(1)
    ours, count = out.stdout.split()
    ours = float(ours)
    print("%s:" % ("mirror already there" if again else "fresh mirror"))
    print("  python os.walk/os.makedirs: %.4f s" % best)
    print("  mirror:                     %.4f s" % ours)
    print("  ratio ours/python: %.2f" % (ours / best))
    if folders() != expected or int(count) != len(expected):
        print("the mirrors differ")
        failed = True
sys.exit(1 if failed else 0)
PY
