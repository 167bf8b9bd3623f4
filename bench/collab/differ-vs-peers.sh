#!/bin/sh
# Times the collaboration differ against GNU diff --minimal (one code point
# per line) and python3's difflib (autojunk off) on TeX Live file pairs, and
# latex.ltx against a seeded 50-edit copy of itself. Each side runs N times
# (difflib once, it is slow) and the best time counts; the edit counts of
# each side are printed with the ratios. The script fails when a side
# produces nothing or the differ's script is longer than diff's.
#   differ-vs-peers.sh BENCH_COLLAB_DIFFER_FILES [N]
# With ZK_BENCH_SMOKE=1: the two smallest pairs, one run, no difflib, no times.
set -u
differ=${1:?usage: differ-vs-peers.sh BENCH_COLLAB_DIFFER_FILES [N]}
runs=${2:-3}
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && runs=1
work=$(mktemp -d /tmp/zk-differ-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$runs" "$differ" <<'PY'
import difflib, os, random, subprocess, sys, time
work, runs, differ = sys.argv[1], int(sys.argv[2]), sys.argv[3]

def tex(name):
    found = subprocess.run(["kpsewhich", name], capture_output=True, text=True).stdout.strip()
    return found or "/usr/share/texlive/texmf-dist/tex/latex/base/" + name

def edited(text, seed, edits):
    rng = random.Random(seed)
    for _ in range(edits):
        at = rng.randrange(len(text) + 1)
        removed = 0 if rng.randrange(3) == 0 else min(rng.randrange(41), len(text) - at)
        inserted = "".join(rng.choice("\\{}abc xyz%\n") for _ in range(rng.randrange(41)))
        text = text[:at] + inserted + text[at + removed:]
    return text

pairs = [("doc-2016-02-15.sty", "doc-2021-06-01.sty"), ("article.cls", "report.cls"),
         ("size10.clo", "size12.clo"), ("bk10.clo", "bk11.clo"), ("latex.ltx", None)]
smoke = os.environ.get("ZK_BENCH_SMOKE") == "1"
if smoke:
    pairs = [("size10.clo", "size12.clo"), ("bk10.clo", "bk11.clo")]
failed = False
if not smoke:
  print("%-38s %9s %9s %9s %11s %11s" % ("pair", "ours s", "diff s", "difflib s", "ours/diff", "difflib/ours"))
for k, (left_name, right_name) in enumerate(pairs):
    left = open(tex(left_name), encoding="utf-8").read()
    right = open(tex(right_name), encoding="utf-8").read() if right_name else edited(left, 2016, 50)
    paths = []
    for side, text in (("l", left), ("r", right)):
        path = os.path.join(work, "%d%s" % (k, side))
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        with open(path + ".lines", "w", encoding="utf-8") as f:
            f.write("".join(("" if c == "\n" else c) + "\n" for c in text))
        paths.append(path)
    out = subprocess.run([differ, paths[0], paths[1], str(runs)], capture_output=True, text=True)
    if out.returncode != 0 or not out.stdout.strip():
        print("differ failed:", out.stderr.strip()); sys.exit(1)
    ours, deleted, inserted = out.stdout.split()
    ours, ours_edits = float(ours), int(deleted) + int(inserted)
    best_diff = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        script = subprocess.run(["diff", "--minimal", paths[0] + ".lines", paths[1] + ".lines"],
                                capture_output=True, text=True).stdout
        best_diff = min(best_diff, time.perf_counter() - start)
    diff_edits = sum(1 for line in script.splitlines() if line[:1] in "<>" and line[:2] != "--")
    if not diff_edits:
        print("diff produced nothing"); sys.exit(1)
    if ours_edits != diff_edits:
        print("edit counts differ: ours %d, diff %d" % (ours_edits, diff_edits)); failed = True
    label = left_name + " / " + (right_name or "50-edit copy")
    if smoke:
        if ours_edits == diff_edits:
            print("smoke: %s: the differ and diff --minimal both found %d edits" % (label, ours_edits))
        continue
    if len(left) < 100000:
        start = time.perf_counter()
        matcher = difflib.SequenceMatcher(None, left, right, autojunk=False)
        ops = matcher.get_opcodes()
        seconds = time.perf_counter() - start
        difflib_cell, ratio_cell = "%9.3f" % seconds, "%11.0f" % (seconds / ours)
    else:
        difflib_cell, ratio_cell = "%9s" % "-", "%11s" % "-"
    print("%-38s %9.4f %9.4f %s %11.2f %s   edits %d" % (label, ours, best_diff, difflib_cell, ours / best_diff,
                                                       ratio_cell, ours_edits))
sys.exit(1 if failed else 0)
PY
