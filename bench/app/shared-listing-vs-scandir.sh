#!/bin/sh
# Times the listing of a linked folder of 20,000 entries through the shared
# file system against python3's os.scandir of the same folder (both inside
# their own process, best of N). Prints the times and the ratio; fails when
# either side produces nothing, lists another number of entries, or when the
# shared file system is more than 3 times slower.
#   shared-listing-vs-scandir.sh BENCH_APP_SHARED_LISTING [N]
# With ZK_BENCH_SMOKE=1: 200 entries, one run, no times.
set -u
ours=${1:?usage: shared-listing-vs-scandir.sh BENCH_APP_SHARED_LISTING [N]}
runs=${2:-7}
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && runs=1
work=$(mktemp -d "${TMPDIR:-/tmp}/zk-shared-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$runs" "$ours" <<'PY'
import os, subprocess, sys, time
work, runs, ours = sys.argv[1], int(sys.argv[2]), sys.argv[3]
smoke = os.environ.get("ZK_BENCH_SMOKE") == "1"
count = 200 if smoke else 20000
tree = os.path.join(work, "linked")
os.mkdir(tree)
for i in range(count):
    with open(os.path.join(tree, "File%05d.tex" % ((i * 7919) % count)), "w") as f:
        f.write("x" * (i % 200))

best = float("inf")
for _ in range(runs):
    start = time.perf_counter()
    names = [entry.name for entry in os.scandir(tree)]
    best = min(best, time.perf_counter() - start)
if len(names) != count:
    print("os.scandir listed", len(names))
    sys.exit(1)
out = subprocess.run([ours, tree, os.path.join(work, "cache.json"), str(runs)], capture_output=True, text=True)
if out.returncode != 0 or not out.stdout.strip():
    print("the shared file system's listing failed:", out.stderr.strip())
    sys.exit(1)
seconds, listed = out.stdout.split()
if int(listed) != count:
    print("the shared file system listed", listed)
    sys.exit(1)
if smoke:
    print("smoke: the shared file system and os.scandir both listed the %d entries" % count)
    sys.exit(0)
ratio = float(seconds) / best
print("linked folder of 20000 files, best of %d runs" % runs)
print("python3 os.scandir: %.5f s   shared contentsOfDirectory: %.5f s   ratio %.2f" % (best, float(seconds), ratio))
if ratio > 3:
    print("slower than 3x the peer")
    sys.exit(1)
PY
