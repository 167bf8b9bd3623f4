#!/bin/sh
# Times the typeset file digest of a 50 MB file of random bytes against
# coreutils' sha512sum on the same file, both with the file in the page
# cache. Each side runs N times; the best time of each and the ratio are
# printed. The script fails when either side produces nothing or the digests
# differ.
#   typeset-digest-vs-sha512sum.sh BENCH_APP_TYPESET_DIGEST [N]
# With ZK_BENCH_SMOKE=1: 1 MB, one run, no times.
set -u
digest=${1:?usage: typeset-digest-vs-sha512sum.sh BENCH_APP_TYPESET_DIGEST [N]}
runs=${2:-5}
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && runs=1
work=$(mktemp -d /tmp/zk-digest-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
size=52428800
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && size=1048576
head -c $size /dev/urandom > "$work/data.bin"
cat "$work/data.bin" > /dev/null

python3 - "$work/data.bin" "$runs" "$digest" <<'PY'
import os, subprocess, sys, time
path, runs, digest = sys.argv[1], int(sys.argv[2]), sys.argv[3]
best = float("inf")
peer = ""
for _ in range(runs):
    start = time.perf_counter()
    out = subprocess.run(["sha512sum", path], capture_output=True, text=True)
    best = min(best, time.perf_counter() - start)
    peer = out.stdout.split(" ")[0]
# The process start of sha512sum is part of its time; ours is timed inside
# its process, so the start of an empty run of the peer is taken off.
empty = float("inf")
for _ in range(runs):
    start = time.perf_counter()
    subprocess.run(["sha512sum", "/dev/null"], capture_output=True)
    empty = min(empty, time.perf_counter() - start)
out = subprocess.run([digest, path, str(runs)], capture_output=True, text=True)
if out.returncode != 0 or not out.stdout.strip() or len(peer) != 128:
    print("a side produced nothing:", out.stderr.strip())
    sys.exit(1)
ours, ours_digest = out.stdout.split()
ours = float(ours)
if os.environ.get("ZK_BENCH_SMOKE") == "1":
    if ours_digest != peer:
        print("digests differ")
        sys.exit(1)
    print("smoke: fileDigest and sha512sum gave the same digest")
    sys.exit(0)
peer_time = best - empty
print("file: 50 MB of random bytes, best of %d runs" % runs)
print("sha512sum:   %.3f s (process start %.3f s taken off)" % (peer_time, empty))
print("fileDigest:  %.3f s" % ours)
print("ratio ours/sha512sum: %.2f" % (ours / peer_time))
if ours_digest != peer:
    print("digests differ")
    sys.exit(1)
PY
