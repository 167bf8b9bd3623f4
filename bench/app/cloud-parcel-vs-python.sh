#!/bin/sh
# Times the building of a cloud typeset job's request body (every file of a
# 50 MB project read, encoded in Base64 and written into the parcel's JSON
# text) against a Python peer doing the same with base64 and json, on one
# project of 40 files (TeX sources, a bibliography and binary images). Each
# side runs N times; the best times and their ratio are printed. The script
# fails when either side produces nothing or when Python, reading both
# bodies, finds different parcels.
#   cloud-parcel-vs-python.sh BENCH_APP_CLOUD_PARCEL [N]
# With ZK_BENCH_SMOKE=1: a project of small files, one run, no times.
set -u
parcel=${1:?usage: cloud-parcel-vs-python.sh BENCH_APP_CLOUD_PARCEL [N]}
runs=${2:-5}
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && runs=1
work=$(mktemp -d "${TMPDIR:-/tmp}/zk-parcel-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$runs" "$parcel" <<'PY'
import base64, json, os, random, subprocess, sys, time
work, runs, program = sys.argv[1], int(sys.argv[2]), sys.argv[3]
root = os.path.join(work, "project")
os.makedirs(os.path.join(root, "chapters"))
os.makedirs(os.path.join(root, "images"))
smoke = os.environ.get("ZK_BENCH_SMOKE") == "1"
scale = 1000 if smoke else 1
rng = random.Random(7)
words = ["typeset", "theorem", "\\emph{proof}", "lemma", "$x^2$", "section", "the", "of", "and"]
def text(size):
    out, n = [], 0
    while n < size:
        w = rng.choice(words)
        out.append(w)
        n += len(w) + 1
    return (" ".join(out) + "\n").encode()
with open(os.path.join(root, "main.tex"), "wb") as f:
    f.write(b"\\documentclass{book}\n\\begin{document}\n" + text(200000 // scale) + b"\\end{document}\n")
for i in range(30):
    with open(os.path.join(root, "chapters", "ch%02d.tex" % i), "wb") as f:
        f.write(text(300000 // scale))
with open(os.path.join(root, "refs.bib"), "wb") as f:
    f.write(text(500000 // scale))
for i in range(8):
    with open(os.path.join(root, "images", "fig%d.png" % i), "wb") as f:
        f.write(rng.randbytes(5 * 1024 * 1024 // scale))
total = sum(os.path.getsize(os.path.join(d, n)) for d, _, ns in os.walk(root) for n in ns)

def peer():
    def entry(path):
        with open(path, "rb") as f:
            return {"path": os.path.relpath(path, root), "base64_contents": base64.b64encode(f.read()).decode("ascii")}
    others = sorted(os.path.join(d, n) for d, _, ns in os.walk(root) for n in ns)
    others.remove(os.path.join(root, "main.tex"))
    parcel = {"config": {"source_format": "latex", "typeset_engine": "pdftex", "bibliography_engine": "bibtex",
                         "indexing_engine": "makeindex", "woven_r_flavour": "knitr", "shell_escape": False,
                         "contains_woven_r": False, "bibliography_runs": [], "indexer_runs": []},
              "root_file": entry(os.path.join(root, "main.tex")),
              "subfiles": [entry(p) for p in others]}
    # The fastest form of the library: compact text from its C encoder.
    return json.dumps(parcel).encode("utf-8")

best = float("inf")
for _ in range(runs):
    start = time.perf_counter()
    theirs = peer()
    best = min(best, time.perf_counter() - start)

out = os.path.join(work, "body.json")
result = subprocess.run([program, root, str(runs), out], capture_output=True, text=True)
if result.returncode != 0 or not result.stdout.strip() or not theirs:
    print("a side produced nothing:", result.stderr.strip())
    sys.exit(1)
ours, size = result.stdout.split()
ours = float(ours)
with open(out, "rb") as f:
    mine = json.loads(f.read())
peer_parcel = json.loads(theirs)
key = lambda f: f["path"]
if (mine["config"] != peer_parcel["config"] or mine["root_file"] != peer_parcel["root_file"]
        or sorted(mine["subfiles"], key=key) != sorted(peer_parcel["subfiles"], key=key)):
    print("the two parcels differ")
    sys.exit(1)
if smoke:
    print("smoke: the cloud parcel and python's base64/json wrote the same parcel of 40 files")
    sys.exit(0)
print("project: %.1f MB in 40 files; body %s bytes; best of %d runs" % (total / 1e6, size, runs))
print("  python base64/json: %.4f s" % best)
print("  cloud parcel:       %.4f s" % ours)
print("  ratio ours/python:  %.2f" % (ours / best))
PY
