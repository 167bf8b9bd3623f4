#!/usr/bin/env bash
# Return at the top of a 2 MB LaTeX text holding 5,000 environments (the
# \end of the first one stands at the very end, so the search runs over the
# whole text), against `grep -c` of the same two patterns over the same text;
# and the completion list of 4,000 candidates for a one-letter partial.
#   bench/app/return-vs-grep.sh [build folder]
# Budgets: Return under 5 ms and at most 3x grep; the list under 1 ms.
# With ZK_BENCH_SMOKE=1: 500 environments in 200 KB, one run of each, no
# times.
set -euo pipefail
build=${1:-build}
bench=$build/bench/bench_app_editor-keys
smoke=${ZK_BENCH_SMOKE:-}
export smoke
[ -x "$bench" ] || { echo "build $bench first" >&2; exit 1; }
command -v grep >/dev/null || { echo "missing grep" >&2; exit 1; }
command -v python3 >/dev/null || { echo "missing python3" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/doc.tex" <<'PY'
import os, sys
count, total = (500, 200 * 1024) if os.environ.get("smoke") == "1" else (5000, 2 * 1024 * 1024)
names = ["itemize", "enumerate", "equation", "figure", "table", "center", "quote", "align*"]
out = ["\\documentclass{article}\n", "\\begin{document}\n"]
size = sum(map(len, out))
filler = "Some words of text, with $x^2$ and a % comment in a line of prose.\n" * 5
for i in range(count):
    name = names[i % len(names)]
    block = "\\begin{%s}\n%s\\end{%s}\n" % (name, filler, name)
    out.append(block)
    size += len(block)
tail = "\\end{document}\n"
pad = total - size - len(tail)
while pad > 0:
    line = ("More prose without any environment at all, to fill the text. " * 2)[: max(pad - 1, 0)] + "\n"
    out.append(line)
    pad -= len(line)
out.append(tail)
open(sys.argv[1], "w").write("".join(out))
PY

rounds=20 copies=16
[ "$smoke" = 1 ] && rounds=1 copies=1
read -r ours grown < <("$bench" return "$work/doc.tex" $rounds)
[ "$grown" -gt 0 ] || { echo "Return inserted nothing" >&2; exit 1; }
# grep over 16 copies (its time far above a process start), per copy.
for _ in $(seq $copies); do cat "$work/doc.tex"; done > "$work/doc16.tex"
peer=$(python3 - "$work/doc16.tex" $copies <<'PY'
import subprocess, sys, time
copies = int(sys.argv[2])
patterns = [r"\\begin[[:space:]]*{document}", r"\\end[[:space:]]*{document}"]
best = None
for _ in range(1 if copies == 1 else 5):
    start = time.perf_counter()
    for p in patterns:
        r = subprocess.run(["grep", "-c", "-e", p, sys.argv[1]], stdout=subprocess.PIPE, check=False)
        if r.returncode != 0 or int(r.stdout) != copies:
            sys.exit("grep found %r %s times" % (p, r.stdout))
    t = (time.perf_counter() - start) / copies
    best = t if best is None or t < best else best
print("%.6f" % best)
PY
)
read -r rank listed _ < <("$bench" rank 4000 $((rounds == 1 ? 1 : 50)))
read -r merged mlisted _ < <("$bench" rank-merged 4000 $((rounds == 1 ? 1 : 50)))
if [ "$smoke" = 1 ]; then
  [ -n "$peer" ] && [ "$listed" = 4000 ] && [ "$mlisted" = 4000 ] || { echo "a side produced nothing" >&2; exit 1; }
  echo "smoke: Return grew the text by $grown; grep found both patterns; both lists held 4000 candidates"
  exit 0
fi
awk -v ours="$ours" -v grep="$peer" -v rank="$rank" -v listed="$listed" -v merged="$merged" -v mlisted="$mlisted" 'BEGIN {
  printf "Return at the top of 2 MB: %.2f ms; grep -c of both patterns: %.2f ms; ratio %.2f (budget 3, and under 5 ms)\n", ours * 1000, grep * 1000, ours / grep
  printf "listing and ranking %d candidates: %.3f ms; with half from a project: %.3f ms (budget 1 ms)\n", listed, rank * 1000, merged * 1000
  exit !(ours <= 3 * grep && ours < 0.005 && rank < 0.001 && merged < 0.001 && listed == 4000 && mlisted == 4000)
}'
