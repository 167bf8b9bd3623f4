#!/usr/bin/env bash
# Reparse speed of the LaTeX parser against chktex and detex over the same
# text: the KOMA-Script .dtx/.tex sources joined into one file (with
# \begin{document} and \end{document} neutralised, so that the whole file is
# parsed rather than the part before the first \end{document}).
#   bench/app/parser-vs-chktex.sh [build folder]
# Budgets (the best of five interleaved rounds): full parse with results at most 50 ms per MB and at most 3x chktex;
# the tokeniser no slower than detex; each hostile case under 50 ms. Then, once, the parse of a 100 MB text of
# short lines, as opened and after an edit: its time, its tokens' bytes, the bytes it holds once it has read them
# and its resident peak above the text.
# With ZK_BENCH_SMOKE=1: the first 64 KB of the corpus, one round, no times.
set -euo pipefail
rounds=5
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && rounds=1
build=${1:-build}
bench=$build/bench/bench_app_LatexParserBench
koma=/usr/share/texlive/texmf-dist/source/latex/koma-script
for tool in chktex detex; do
  command -v $tool >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
[ -x "$bench" ] || { echo "build $bench first" >&2; exit 1; }
[ -d "$koma" ] || { echo "missing $koma (texlive-latex-recommended)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
find "$koma" \( -name '*.dtx' -o -name '*.tex' \) | sort | xargs cat |
  sed 's/\\end{document}/\\relax{document}/g; s/\\begin{document}/\\relax{document}/g' > "$work/koma.tex"
if [ "${ZK_BENCH_SMOKE:-}" = 1 ]; then
  head -c 65536 "$work/koma.tex" | sed '$d' > "$work/cut.tex"
  mv "$work/cut.tex" "$work/koma.tex"
fi
megabytes=$(awk -v b="$(stat -c %s "$work/koma.tex")" 'BEGIN { printf "%.3f", b / 1048576 }')

# CPU seconds of one run of a command.
cpu() {
  /usr/bin/time -f '%U %S' -o "$work/time" "$@" >/dev/null 2>&1 || true
  awk 'END { print $1 + $2 }' "$work/time"
}
lesser() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
# Five rounds, each running every side once (the parsers after a warm-up
# parse, as in an editing session), so that a change in the
# machine's load falls on all of them; the best round of each side counts.
chktexSeconds=; detexSeconds=
: > "$work/bench.csv"
smoke=
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && smoke=--benchmark_min_time=0.000001
for _ in $(seq $rounds); do
  chktexSeconds=$(lesser "$(cpu chktex -q -n all "$work/koma.tex")" "$chktexSeconds")
  detexSeconds=$(lesser "$(cpu detex -n "$work/koma.tex")" "$detexSeconds")
  MARQEL_PARSER_BENCH_FILE="$work/koma.tex" "$bench" --benchmark_format=csv --benchmark_min_warmup_time=0.5 $smoke \
    --benchmark_filter=-hundredMegabytes \
    2>/dev/null >> "$work/bench.csv"
done
# CPU milliseconds of the best round of a benchmark.
best() { awk -F, -v name="\"$1\"" '$1 == name && (m == "" || $4 < m) { m = $4 } END { print m }' "$work/bench.csv"; }
parseMs=$(best corpusFullParse)
tokenMs=$(best corpusTokens)
if [ "${ZK_BENCH_SMOKE:-}" = 1 ]; then
  [ -n "$parseMs" ] && [ -n "$tokenMs" ] || { echo "the parser benchmark produced nothing" >&2; exit 1; }
  [ -n "$(chktex -q "$work/koma.tex" 2>/dev/null || true)" ] || { echo "chktex produced nothing" >&2; exit 1; }
  [ -n "$(detex -n "$work/koma.tex" 2>/dev/null || true)" ] || { echo "detex produced nothing" >&2; exit 1; }
  echo "smoke: the parser, chktex and detex all ran over the corpus' first 64 KB"
  exit 0
fi
awk -v mb="$megabytes" -v parse="$parseMs" -v tokens="$tokenMs" -v chk="$chktexSeconds" -v detex="$detexSeconds" '
  BEGIN {
    printf "corpus: %.2f MB\n", mb
    printf "full parse with results: %.1f ms (%.1f ms/MB, budget 50)\n", parse, parse / mb
    printf "chktex: %.1f ms (%.1f ms/MB); parser/chktex = %.2f (budget 3)\n", chk * 1000, chk * 1000 / mb, parse / (chk * 1000)
    printf "tokeniser: %.1f ms (%.1f ms/MB); detex: %.1f ms (%.1f ms/MB); tokeniser/detex = %.2f (budget 1)\n",
      tokens, tokens / mb, detex * 1000, detex * 1000 / mb, tokens / (detex * 1000)
  }'
for case in nestedUnclosedEnvironments openBraces unclosedMath unclosedInlineVerbatim unclosedGroupsInBody longLine; do
  printf '%s: %.1f ms\n' "$case" "$(best $case)"
done
"$bench" --benchmark_filter=hundredMegabytes --benchmark_format=csv 2>/dev/null > "$work/big.csv"
awk -F, 'NR == 1 { for (i = 1; i <= NF; ++i) { name = $i; gsub(/"/, "", name); column[name] = i } }
  $1 ~ /^"hundredMegabytes\// {
    split($1, part, "/")
    printf "100 MB of short lines, %s: %.0f ms; tokens %.0f MB; held once read %.0f MB; resident peak above the text %.0f MB\n",
      part[2], $column["cpu_time"], $column["tokenMB"], $column["heldMB"], $column["peakAboveTextMB"] }' "$work/big.csv"
