#!/bin/sh
# Times reading a JSON document into the library's tree against python3's
# json module on the same bytes: a generated array of 50,000 small objects
# (about 8 MB, mostly ASCII with some non-ASCII text and escapes). Each side parses
# N times inside its own process; the best time of each and the ratio are
# printed. The script fails when either side produces nothing.
#   json-vs-python.sh BENCH_CORE_JSON_PARSE [N]
# With ZK_BENCH_SMOKE=1: 500 objects, one run, no times.
set -u
parse=${1:?usage: json-vs-python.sh BENCH_CORE_JSON_PARSE [N]}
runs=${2:-5}
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && runs=1
work=$(mktemp -d /tmp/zk-json-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 - "$work/doc.json" <<'PY'
import json, os, random, sys
random.seed(47)
count = 500 if os.environ.get("ZK_BENCH_SMOKE") == "1" else 50000
# Mostly ASCII text, as the system's own files hold; one object in twenty
# has an accented, CJK or escaped label.
words = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "theta", "kappa",
         "lambda", "sigma", "omega", "chapter", "section", "figure", "table"]
rare = ["Schr\u00f6dinger", "caf\u00e9", "\u4e16\u754c", "line\nbreak", "quote\"d"]
items = []
for i in range(count):
    items.append({
        "id": i,
        "name": "item %d" % i,
        "kind": random.choice(words),
        "x": round(random.uniform(-1000, 1000), 4),
        "y": round(random.uniform(-1000, 1000), 4),
        "visible": random.random() < 0.5,
        "parent": None if i % 7 == 0 else random.randrange(count),
        "tags": [random.choice(words) for _ in range(2)],
        "label": random.choice(rare) if i % 20 == 0 else random.choice(words),
    })
with open(sys.argv[1], "w", encoding="utf-8") as f:
    json.dump(items, f, ensure_ascii=False)
PY

python3 - "$work/doc.json" "$runs" "$parse" <<'PY'
import json, os, subprocess, sys, time
path, runs, parse = sys.argv[1], int(sys.argv[2]), sys.argv[3]
data = open(path, "rb").read()
best = float("inf")
for _ in range(runs):
    start = time.perf_counter()
    tree = json.loads(data)
    del tree
    best = min(best, time.perf_counter() - start)
out = subprocess.run([parse, path, str(runs)], capture_output=True, text=True)
if out.returncode != 0 or not out.stdout.strip():
    print("zkc parse failed:", out.stderr.strip())
    sys.exit(1)
ours = float(out.stdout.strip())
if os.environ.get("ZK_BENCH_SMOKE") == "1":
    print("smoke: python3's json and the zkc tree both read the %d-byte document" % len(data))
    sys.exit(0)
print("document: %.1f MB, 50000 objects, best of %d runs" % (len(data) / 1e6, runs))
print("python3 json: %.3f s" % best)
print("zkc tree:     %.3f s" % ours)
print("ratio zkc/python: %.2f" % (ours / best))
PY
