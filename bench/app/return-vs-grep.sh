#!/usr/bin/env bash
# Return at the top of a 2 MB LaTeX text holding 5,000 environments (the
# \end of the first one stands at the very end, so the search runs over the
# whole text), against `grep -c` of the same two patterns over the same text;
# and the completion list of 4,000 candidates for a one-letter partial.
#   bench/app/return-vs-grep.sh [build folder]
# Budgets: Return under 5 ms and at most 3x grep; the list under 1 ms.
set -euo pipefail
build=${1:-build}
bench=$build/bench/bench_app_editor-keys
[ -x "$bench" ] || { echo "build $bench first" >&2; exit 1; }
command -v grep >/dev/null || { echo "missing grep" >&2; exit 1; }
command -v python3 >/dev/null || { echo "missing python3" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/doc.tex" <<'PY'
import sys
names = ["itemize", "enumerate", "equation", "figure", "table", "center", "quote", "align*"]
out = ["\\documentclass{article}\n", "\\begin{document}\n"]
size = sum(map(len, out))
filler = "Some words of text, with $x^2$ and a % comment in a line of prose.\n" * 5
for i in range(5000):
    name = names[i % len(names)]
    block = "\\begin{%s}\n%s\\end{%s}\n" % (name, filler, name)
    out.append(block)
    size += len(block)
tail = "\\end{document}\n"
pad = 2 * 1024 * 1024 - size - len(tail)
while pad > 0:
    line = ("More prose without any environment at all, to fill the text. " * 2)[: max(pad - 1, 0)] + "\n"
    out.append(line)
    pad -= len(line)
out.append(tail)
open(sys.argv[1], "w").write("".join(out))
PY

read -r ours grown < <("$bench" return "$work/doc.tex" 20)
[ "$grown" -gt 0 ] || { echo "Return inserted nothing" >&2; exit 1; }
# grep over 16 copies (its time far above a process start), per copy.
for _ in $(seq 16); do cat "$work/doc.tex"; done > "$work/doc16.tex"
peer=$(python3 - "$work/doc16.tex" <<'PY'
import subprocess, sys, time
patterns = [r"\\begin[[:space:]]*{document}", r"\\end[[:space:]]*{document}"]
best = None
for _ in range(5):
    start = time.perf_counter()
    for p in patterns:
        r = subprocess.run(["grep", "-c", "-e", p, sys.argv[1]], stdout=subprocess.PIPE, check=False)
        if r.returncode != 0 or int(r.stdout) != 16:
            sys.exit("grep found %r %s times" % (p, r.stdout))
    t = (time.perf_counter() - start) / 16
    best = t if best is None or t < best else best
print("%.6f" % best)
PY
)
read -r rank listed _ < <("$bench" rank 4000 50)
read -r merged mlisted _ < <("$bench" rank-merged 4000 50)
awk -v ours="$ours" -v grep="$peer" -v rank="$rank" -v listed="$listed" -v merged="$merged" -v mlisted="$mlisted" 'BEGIN {
  printf "Return at the top of 2 MB: %.2f ms; grep -c of both patterns: %.2f ms; ratio %.2f (budget 3, and under 5 ms)\n", ours * 1000, grep * 1000, ours / grep
  printf "listing and ranking %d candidates: %.3f ms; with half from a project: %.3f ms (budget 1 ms)\n", listed, rank * 1000, merged * 1000
  exit !(ours <= 3 * grep && ours < 0.005 && rank < 0.001 && merged < 0.001 && listed == 4000 && mlisted == 4000)
}'
