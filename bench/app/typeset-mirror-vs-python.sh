#!/bin/sh
# Times the mirror of a project's folder tree into its hidden folder of
# intermediate files (as a local typeset job does at its start) against a
# Python peer doing the same with os.walk and os.makedirs, on one tree of
# 9,990 entries (90 folders with 10 subfolders and 100 files each). Two
# cases: the hidden folder removed before each run (a first typeset), and the
# mirror of the run before left in place (every later typeset). The two sides
# run interleaved, in alternating order, N rounds; the best and the median
# time of each side, their ratios and the load average are printed. Fails
# when either side mirrors nothing or the two mirrors differ.
#   typeset-mirror-vs-python.sh BENCH_APP_TYPESET_MIRROR [N]
# With ZK_BENCH_SMOKE=1: 5 folders of the tree, one round, no times.
set -u
mirror=${1:?usage: typeset-mirror-vs-python.sh BENCH_APP_TYPESET_MIRROR [N]}
runs=${2:-15}
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && runs=1
work=$(mktemp -d "${TMPDIR:-/tmp}/zk-mirror-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$runs" "$mirror" <<'PY'
import os, shutil, statistics, subprocess, sys, time
root, runs, mirror = sys.argv[1], int(sys.argv[2]), sys.argv[3]
smoke = os.environ.get("ZK_BENCH_SMOKE") == "1"
for i in range(5 if smoke else 90):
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

def time_peer(again):
    if not again:
        shutil.rmtree(hidden, ignore_errors=True)
    start = time.perf_counter()
    peer()
    return time.perf_counter() - start

def time_ours(again):
    out = subprocess.run([mirror, root, "1"] + (["again"] if again else []), capture_output=True, text=True)
    if out.returncode != 0 or not out.stdout.strip():
        print("the mirror produced nothing:", out.stderr.strip())
        sys.exit(1)
    seconds, count = out.stdout.split()
    return float(seconds), int(count)

def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])

failed = False
results = []
load_before = load()
for again in (False, True):
    shutil.rmtree(hidden, ignore_errors=True)
    peer()
    expected = folders()
    if not expected:
        print("the peer mirrored nothing")
        sys.exit(1)
    theirs, ours = [], []
    for round in range(runs):
        for side in (("peer", "ours") if round % 2 == 0 else ("ours", "peer")):
            if side == "peer":
                theirs.append(time_peer(again))
            else:
                seconds, count = time_ours(again)
                ours.append(seconds)
                if folders() != expected or count != len(expected):
                    print("the mirrors differ")
                    failed = True
    results.append((again, theirs, ours))
if smoke:
    if not failed:
        print("smoke: the mirror and os.walk/os.makedirs made the same %d folders, fresh and again" % len(expected))
    sys.exit(1 if failed else 0)
print("tree: 9,990 entries (990 folders), %d interleaved rounds; load average before: %s, after: %s (%d cores)"
      % (runs, load_before, load(), os.cpu_count()))
for again, theirs, ours in results:
    print("%s:" % ("mirror already there" if again else "fresh mirror"))
    print("  python os.walk/os.makedirs: best %.4f s, median %.4f s" % (min(theirs), statistics.median(theirs)))
    print("  mirror:                     best %.4f s, median %.4f s" % (min(ours), statistics.median(ours)))
    print("  ratio ours/python: best %.2f, median %.2f"
          % (min(ours) / min(theirs), statistics.median(ours) / statistics.median(theirs)))
sys.exit(1 if failed else 0)
PY
