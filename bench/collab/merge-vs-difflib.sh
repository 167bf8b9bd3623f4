#!/bin/sh
# Times settling a merge answered with both sides' changes (the three-way
# merge of a 60,000-character text that took 1,500 remote edits and 40 local
# ones, then the commits from the server's text to the merged one) against
# python3's difflib (autojunk off) comparing the same two versions, in one
# run. Prints both times and their ratio; fails when a side produces nothing
# or the merged text misses a character either side inserted or holds one
# twice (every inserted character is unique).
#   merge-vs-difflib.sh BENCH_COLLAB_MERGE_FILES [N]
# With ZK_BENCH_SMOKE=1: a 6,000-character text, one run, no times.
set -u
merger=${1:?usage: merge-vs-difflib.sh BENCH_COLLAB_MERGE_FILES [N]}
runs=${2:-3}
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && runs=1
work=$(mktemp -d /tmp/zk-merge-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$runs" "$merger" <<'PY'
import difflib, os, random, subprocess, sys, time
work, runs, merger = sys.argv[1], int(sys.argv[2]), sys.argv[3]
smoke = os.environ.get("ZK_BENCH_SMOKE") == "1"
length, remote, local = (6000, 150, 10) if smoke else (60000, 1500, 40)
rng = random.Random(108)
words = []
size = 0
while size < length:
    word = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randrange(1, 9)))
    words.append(word + ("\n" if rng.randrange(9) == 0 else " "))
    size += len(words[-1])
base = "".join(words)
fresh = [0x4E00]

def edited(text, edits):
    for _ in range(edits):
        at = rng.randrange(len(text) + 1)
        removed = min(rng.randrange(4), len(text) - at) if rng.randrange(3) == 0 else 0
        inserted = "".join(chr(fresh[0] + i) for i in range(rng.randrange(1, 4)))
        fresh[0] += len(inserted)
        text = text[:at] + inserted + text[at + removed:]
    return text

theirs = edited(base, remote)
ours = edited(base, local)
paths = {}
for name, text in (("base", base), ("ours", ours), ("theirs", theirs)):
    paths[name] = os.path.join(work, name)
    with open(paths[name], "w", encoding="utf-8") as f:
        f.write(text)
out_path = os.path.join(work, "merged")
out = subprocess.run([merger, paths["base"], paths["ours"], paths["theirs"], str(runs), out_path],
                     capture_output=True, text=True)
if out.returncode != 0 or not out.stdout.strip():
    print("merge failed:", out.stderr.strip()); sys.exit(1)
seconds, merged_length, commits = out.stdout.split()
seconds = float(seconds)
merged = open(out_path, encoding="utf-8").read()
inserted = {c for c in ours + theirs if ord(c) >= 0x4E00}
present = [c for c in merged if ord(c) >= 0x4E00]
if len(present) != len(set(present)):
    print("a character is in the merged text twice"); sys.exit(1)
missing = [c for c in inserted if c not in set(present)]
if missing:
    print("%d inserted characters are missing from the merged text" % len(missing)); sys.exit(1)
if smoke:
    print("smoke: merged %d code points in %s commits; every inserted character once" % (len(merged), commits))
    sys.exit(0)
start = time.perf_counter()
difflib.SequenceMatcher(None, theirs, ours, autojunk=False).get_opcodes()
peer = time.perf_counter() - start
print("%-44s %9s %11s %9s" % ("texts", "merge s", "difflib s", "ours/difflib"))
print("%-44s %9.3f %11.3f %9.2fx" % ("%d chars, %d remote + %d local edits" % (len(base), remote, local),
                                     seconds, peer, seconds / peer))
PY
