#!/usr/bin/env bash
# The reparse of an open 1 MB document in a project (from the reparse
# timer's request to the results applied on the main thread) against chktex
# over the same text: the KOMA-Script documentation sources joined and cut
# at 1 MB.
#   bench/app/reparse-vs-chktex.sh [build folder]
# Budgets (best of five interleaved rounds): reparse at most 3x chktex -q;
# the main thread's share (snapshot and apply) at most 5 ms.
# With ZK_BENCH_SMOKE=1: 64 KB, one round, no times.
set -euo pipefail
size=1048576 rounds=5
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && size=65536 rounds=1
build=${1:-build}
bench=$build/bench/bench_app_BackgroundReparseBench
docs=/usr/share/texlive/texmf-dist/source/latex/koma-script/doc
command -v chktex >/dev/null || { echo "missing chktex" >&2; exit 1; }
[ -x "$bench" ] || { echo "build $bench first" >&2; exit 1; }
[ -d "$docs" ] || { echo "missing $docs (texlive-latex-recommended)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
find "$docs" -name "*.tex" | sort | xargs cat > "$work/all.tex"
head -c $size "$work/all.tex" > "$work/koma.tex"
cpu() {
  /usr/bin/time -f '%e' -o "$work/time" "$@" >/dev/null 2>&1 || true
  awk 'END { print $1 }' "$work/time"
}
lesser() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
chk=; : > "$work/bench.csv"
smoke=
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && smoke=--benchmark_min_time=0.000001
for _ in $(seq $rounds); do
  chk=$(lesser "$(cpu chktex -q "$work/koma.tex")" "$chk")
  MARQEL_REPARSE_BENCH_FILE="$work/koma.tex" "$bench" --benchmark_format=csv $smoke 2>/dev/null |
    grep '^"timerToAppliedReparse' >> "$work/bench.csv"
done
# Columns: name, iterations, real_time, cpu_time, time_unit, ..., bytes, main_ms (counters last)
if [ "${ZK_BENCH_SMOKE:-}" = 1 ]; then
  [ -s "$work/bench.csv" ] || { echo "the reparse benchmark produced nothing" >&2; exit 1; }
  [ -n "$(chktex -q "$work/koma.tex" 2>/dev/null || true)" ] || { echo "chktex produced nothing" >&2; exit 1; }
  echo "smoke: the reparse and chktex -q both ran over $size bytes"
  exit 0
fi
awk -F, -v chk="$chk" '
  { if (best == "" || $3 < best) { best = $3; main = $NF } }
  END {
    printf "reparse, timer to applied: %.1f ms; chktex -q: %.1f ms; ratio %.2f (budget 3)\n", best, chk * 1000, best / (chk * 1000)
    printf "main-thread share: %.2f ms (budget 5)\n", main
  }' "$work/bench.csv"
