#!/usr/bin/env bash
# Speed of the editor's hard wrap against `fold -s -w 80` over the same 1 MB
# of English prose (the GPL texts of the system, repeated).
#   bench/app/hard-wrap-vs-fold.sh [build folder]
# Budget: at most 3x fold.
set -euo pipefail
build=${1:-build}
bench=$build/bench/bench_app_hard-wrap
[ -x "$bench" ] || { echo "build $bench first" >&2; exit 1; }
command -v fold >/dev/null || { echo "missing fold" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Paragraphs as long lines, as an editor with soft wrap holds them.
while [ "$(stat -c %s "$work/prose.txt" 2>/dev/null || echo 0)" -lt 1048576 ]; do
  awk 'BEGIN { RS = ""; ORS = "\n\n" } { gsub(/[ \n]+/, " "); print }' /usr/share/common-licenses/GPL-3 >> "$work/prose.txt"
done
head -c 1048576 "$work/prose.txt" > "$work/prose-1mb.txt"
# fold runs over 16 copies, so that its time is far above the timer's 10 ms
# steps; its time per MB is the sixteenth.
for _ in $(seq 16); do cat "$work/prose-1mb.txt"; done > "$work/prose-16mb.txt"

best=
for _ in 1 2 3 4 5; do
  /usr/bin/time -f '%U %S' -o "$work/time" fold -s -w 80 "$work/prose-16mb.txt" > /dev/null
  t=$(awk '{ print ($1 + $2) / 16 }' "$work/time")
  if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
done
read -r ours _ < <("$bench" "$work/prose-1mb.txt" 80 5)
awk -v ours="$ours" -v fold="$best" 'BEGIN {
  printf "hardWrapText of 1 MB: %.1f ms; fold -s -w 80: %.1f ms per MB; ratio %.2f (budget 3)\n", ours * 1000, fold * 1000, ours / (fold > 0 ? fold : 0.001)
  exit !(ours <= 3 * (fold > 0 ? fold : 0.001))
}'
