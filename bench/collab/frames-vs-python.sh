#!/bin/sh
# Times the connector's receive loop (framing and message decoding) against a
# python3 decoder of the same frames (the test server's reader, struct-based)
# on a seeded stream of Commits frames. Each side runs N times and the best
# time counts; the script fails when the two sides decode different numbers
# of messages or commits, or one of them decodes nothing.
#   frames-vs-python.sh BENCH_COLLAB_FRAMES_READ [N] [FRAMES]
# With ZK_BENCH_SMOKE=1: 30 frames, one run, no times.
set -u
reader=${1:?usage: frames-vs-python.sh BENCH_COLLAB_FRAMES_READ [N] [FRAMES]}
runs=${2:-3}
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && runs=1
frames=${3:-3000}
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && frames=30
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/zk-frames-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 - "$work/frames.bin" "$runs" "$frames" "$reader" "$here/../../tests/servers" <<'PY'
import os, random, subprocess, sys, time
path, runs, frames, reader, servers = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
sys.path.insert(0, servers)
import collab_server as s

rng = random.Random(7)
alphabet = "abc xyz\\{}%\n\u00e9\U0001F600"
def text():
    return "".join(rng.choice(alphabet) for _ in range(rng.randrange(60)))
with open(path, "wb") as f:
    for i in range(frames):
        commits = []
        for k in range(rng.randrange(1, 20)):
            number = [i * 20 + k + 2, rng.getrandbits(32), rng.getrandbits(32), False]
            commits.append({"firm": number, "firm_parent": number, "prov": number, "prov_parent": number,
                            "index": rng.randrange(10000), "replaced": text(), "replacement": text()})
        f.write(s.m_commits(commits))

def python_side():
    data = open(path, "rb").read()
    at, messages, commits = 0, 0, 0
    while at + 8 <= len(data):
        length = int.from_bytes(data[at:at + 8], "little")
        r = s.Reader(data[at + 8:at + length])
        kind = r.u32()
        count = r.u64()
        for _ in range(count):
            r.commit()
        commits += count
        messages += 1
        at += length
    return messages, commits

best_python = None
for _ in range(runs):
    start = time.perf_counter()
    counts = python_side()
    elapsed = time.perf_counter() - start
    best_python = elapsed if best_python is None else min(best_python, elapsed)
out = subprocess.run([reader, path, str(runs)], capture_output=True, text=True).stdout.split()
if len(out) != 3:
    sys.exit("the connector produced nothing")
seconds, messages, commits = float(out[0]), int(out[1]), int(out[2])
if (messages, commits) != counts or messages == 0:
    sys.exit("decoded %s, python decoded %s" % ((messages, commits), counts))
if os.environ.get("ZK_BENCH_SMOKE") == "1":
    print("smoke: the connector and the python3 reader both decoded %d messages, %d commits" % counts)
    sys.exit(0)
print("frames: %d messages, %d commits" % counts)
print("connector %.4f s, python %.4f s, ratio python/connector %.1f" % (seconds, best_python, best_python / seconds))
PY
