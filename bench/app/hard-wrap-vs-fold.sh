#!/usr/bin/env bash
# Speed of the editor's hard wrap against `fold -s -w 80` over the same 1 MB
# of English prose (the GPL texts of the system, repeated).
#   bench/app/hard-wrap-vs-fold.sh [build folder]
# Budget: at most 3x fold.
# With ZK_BENCH_SMOKE=1: 64 KB of prose, one run of each, no times.
set -euo pipefail
build=${1:-build}
bench=$build/bench/bench_app_hard-wrap
[ -x "$bench" ] || { echo "build $bench first" >&2; exit 1; }
command -v fold >/dev/null || { echo "missing fold" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
size=1048576 copies=16 rounds=5
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && size=65536 copies=1 rounds=1
# Paragraphs as long lines, as an editor with soft wrap holds them.
while [ "$(stat -c %s "$work/prose.txt" 2>/dev/null || echo 0)" -lt $size ]; do
  awk 'BEGIN { RS = ""; ORS = "\n\n" } { gsub(/[ \n]+/, " "); print }' /usr/share/common-licenses/GPL-3 >> "$work/prose.txt"
done
head -c $size "$work/prose.txt" > "$work/prose-1mb.txt"
# fold runs over 16 copies, so that its time is far above the timer's 10 ms
# steps; its time per MB is the sixteenth.
for _ in $(seq $copies); do cat "$work/prose-1mb.txt"; done > "$work/prose-16mb.txt"

best=
for _ in $(seq $rounds); do
  /usr/bin/time -f '%U %S' -o "$work/time" fold -s -w 80 "$work/prose-16mb.txt" > "$work/folded.txt"
  t=$(awk '{ print ($1 + $2) / 16 }' "$work/time")
  if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
done
read -r ours _ < <("$bench" "$work/prose-1mb.txt" 80 $rounds)
if [ "${ZK_BENCH_SMOKE:-}" = 1 ]; then
  [ -s "$work/folded.txt" ] || { echo "fold produced nothing" >&2; exit 1; }
  [ -n "$ours" ] || { echo "the hard wrap produced nothing" >&2; exit 1; }
  echo "smoke: the hard wrap and fold -s -w 80 both wrapped $size bytes of prose"
  exit 0
fi
awk -v ours="$ours" -v fold="$best" 'BEGIN {
  printf "hardWrapText of 1 MB: %.1f ms; fold -s -w 80: %.1f ms per MB; ratio %.2f (budget 3)\n", ours * 1000, fold * 1000, ours / (fold > 0 ? fold : 0.001)
  exit !(ours <= 3 * (fold > 0 ? fold : 0.001))
}'
