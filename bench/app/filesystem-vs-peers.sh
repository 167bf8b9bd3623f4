#!/bin/sh
# Times the local file system against its peers on one folder of 20,000
# small files: itemsInFolder against python3's sorted(os.listdir) (both
# inside their own process, best of N), and copyItem of the folder against
# cp -r (best of N, a fresh destination each time). Every file that copyItem
# writes is written atomically and flushed to disk (fsync) before it is
# renamed into place; cp -r flushes nothing, so a second peer, cp -r followed
# by sync(1) of every copied file, gives the same durability. Prints the times
# and the ratios; fails when either side produces nothing, or when listing or
# copying is more than 3 times slower than its durable peer.
#   filesystem-vs-peers.sh BENCH_APP_FILESYSTEM_OPS [N]
# With ZK_BENCH_SMOKE=1: a folder of 200 files, one run, no times.
set -u
ops=${1:?usage: filesystem-vs-peers.sh BENCH_APP_FILESYSTEM_OPS [N]}
runs=${2:-5}
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && runs=1
count=20000
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && count=200
export count
work=$(mktemp -d "${TMPDIR:-/tmp}/zk-fs-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$work/tree" <<'PY'
import os, sys
root = sys.argv[1]
count = int(os.environ["count"])
os.mkdir(root)
for i in range(count):
    with open(os.path.join(root, "File%05d.tex" % ((i * 7919) % count)), "w") as f:
        f.write("x" * (i % 200))
PY

python3 - "$work" "$runs" "$ops" <<'PY'
import os, shutil, subprocess, sys, time
work, runs, ops = sys.argv[1], int(sys.argv[2]), sys.argv[3]
tree = os.path.join(work, "tree")

best = float("inf")
for _ in range(runs):
    start = time.perf_counter()
    names = sorted(os.listdir(tree))
    best = min(best, time.perf_counter() - start)
count = int(os.environ["count"])
assert len(names) == count
out = subprocess.run([ops, "list", tree, str(runs)], capture_output=True, text=True)
if out.returncode != 0 or not out.stdout.strip():
    print("itemsInFolder failed:", out.stderr.strip())
    sys.exit(1)
ours_list, theirs_list = float(out.stdout), best

best = float("inf")
for run in range(runs):
    destination = os.path.join(work, "cp-%d" % run)
    start = time.perf_counter()
    subprocess.run(["cp", "-r", tree, destination], check=True)
    best = min(best, time.perf_counter() - start)
theirs_copy = best
best = float("inf")
for run in range(runs):
    destination = os.path.join(work, "cps-%d" % run)
    start = time.perf_counter()
    subprocess.run(["cp", "-r", tree, destination], check=True)
    subprocess.run("find '%s' -type f -exec sync {} +" % destination, shell=True, check=True)
    best = min(best, time.perf_counter() - start)
theirs_durable = best
out = subprocess.run([ops, "copy", tree, os.path.join(work, "ours"), str(runs)], capture_output=True, text=True)
if out.returncode != 0 or not out.stdout.strip():
    print("copyItem failed:", out.stderr.strip())
    sys.exit(1)
ours_copy = float(out.stdout)
if len(os.listdir(os.path.join(work, "ours-0"))) != count:
    print("copyItem copied the wrong number of files")
    sys.exit(1)
if os.environ.get("ZK_BENCH_SMOKE") == "1":
    print("smoke: itemsInFolder, copyItem, os.listdir and cp -r each handled the %d files" % count)
    sys.exit(0)
print("folder of %d files, best of %d runs" % (count, runs))
print("python3 sorted(os.listdir): %.4f s   itemsInFolder: %.4f s   ratio %.2f" % (theirs_list, ours_list, ours_list / theirs_list))
print("cp -r: %.4f s   copyItem: %.4f s   ratio %.2f" % (theirs_copy, ours_copy, ours_copy / theirs_copy))
print("cp -r + sync of each file: %.4f s   copyItem: %.4f s   ratio %.2f" % (theirs_durable, ours_copy, ours_copy / theirs_durable))
if ours_list / theirs_list > 3 or ours_copy / theirs_durable > 3:
    print("slower than 3x the peer")
    sys.exit(1)
PY
