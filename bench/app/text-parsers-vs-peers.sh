#!/usr/bin/env bash
# Reparse speed of the bibliography and Markdown parsers against their peers
# over the same files:
# - a database of 5 MB or more made from xampl.bib (keys renamed in every
#   copy), parsed with results, against bibtex listing every entry of it with
#   a small style (\nocite{*});
# - Markdown of 5 MB or more made from the README.md files of TeX Live's
#   documentation, parsed with results, against wc -w.
#   bench/app/text-parsers-vs-peers.sh [build folder]
# Budgets (the best of five interleaved rounds): the database at most 25 ms per MB and no slower than bibtex;
# Markdown at most 15 ms per MB and at most 3x wc -w.
# With ZK_BENCH_SMOKE=1: 64 KB of each, one round, no times.
set -euo pipefail
build=${1:-build}
bench=$build/bench/bench_app_TextParsersBench
size=$((5 * 1024 * 1024)) rounds=5 smoke= copies=50
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && size=65536 rounds=1 smoke=--benchmark_min_time=0.000001 copies=3
for tool in bibtex wc kpsewhich; do
  command -v $tool >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
[ -x "$bench" ] || { echo "build $bench first" >&2; exit 1; }
xampl=$(kpsewhich xampl.bib) || { echo "missing xampl.bib (texlive-base)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The database: string definitions once, then copies of the entries with the
# keys (and the cross references to them) renamed.
grep -i '^@string' "$xampl" > "$work/db.bib" || true
entries=$(grep -iv '^@string\|^@preamble' "$xampl")
copy=0
while [ "$(stat -c %s "$work/db.bib")" -lt $size ]; do
  copy=$((copy + 1))
  for _ in $(seq 1 $copies); do
    copy=$((copy + 1))
    printf '%s\n' "$entries" | sed -E "s/^(@[A-Za-z]+\{)([^,]+),/\1\2-$copy,/; s/(crossref[[:space:]]*=[[:space:]]*\")([^\"]+)\"/\1\2-$copy\"/"
  done >> "$work/db.bib"
done
cat > "$work/list.bst" <<'BST'
ENTRY { title author journal } {} {}
FUNCTION {show} { duplicate$ missing$ { pop$ "" } 'skip$ if$ }
FUNCTION {article} { } FUNCTION {book} { } FUNCTION {booklet} { } FUNCTION {inbook} { }
FUNCTION {incollection} { } FUNCTION {inproceedings} { } FUNCTION {manual} { }
FUNCTION {mastersthesis} { } FUNCTION {misc} { } FUNCTION {phdthesis} { }
FUNCTION {proceedings} { } FUNCTION {techreport} { } FUNCTION {unpublished} { }
FUNCTION {print}
{ type$ write$ " " write$ cite$ write$ " " write$ title show write$ " " write$
  author show write$ " " write$ journal show write$ newline$ }
READ
ITERATE {print}
BST
printf '\\citation{*}\n\\bibdata{db}\n\\bibstyle{list}\n' > "$work/main.aux"

# Markdown: the README.md files, repeated up to 5 MB.
# Only files in UTF-8 (the parsers read the text an editor holds).
find /usr/share/doc/texlive-doc /usr/share/texlive/texmf-dist/doc -name README.md 2>/dev/null | sort |
  while read -r readme; do iconv -f UTF-8 -t UTF-8 "$readme" >/dev/null 2>&1 && printf '%s\n' "$readme"; done > "$work/readmes"
[ -s "$work/readmes" ] || { echo "no README.md files of TeX Live found" >&2; exit 1; }
: > "$work/text.md"
while [ "$(stat -c %s "$work/text.md")" -lt $size ]; do
  xargs -d '\n' cat < "$work/readmes" >> "$work/text.md"
done

mb() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.3f", b / 1048576 }'; }
bibMb=$(mb "$work/db.bib")
mdMb=$(mb "$work/text.md")

# CPU seconds of one run of a command.
cpu() {
  /usr/bin/time -f '%U %S' -o "$work/time" "$@" >/dev/null 2>&1 || true
  awk 'END { print $1 + $2 }' "$work/time"
}
lesser() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
# Five rounds, each running every side once (the parsers after a warm-up
# parse, as in an editing session), so that a change in the
# machine's load falls on all of them; the best round of each side counts.
bibtexSeconds=; wcSeconds=
: > "$work/bench.csv"
for _ in $(seq $rounds); do
  bibtexSeconds=$(lesser "$(cd "$work" && cpu bibtex -terse main)" "$bibtexSeconds")
  wcSeconds=$(lesser "$(cpu wc -w "$work/text.md")" "$wcSeconds")
  MARQEL_BIB_BENCH_FILE="$work/db.bib" MARQEL_MARKDOWN_BENCH_FILE="$work/text.md" "$bench" --benchmark_format=csv --benchmark_min_warmup_time=0.5 $smoke \
    --benchmark_filter='FullParse$' \
    2>/dev/null >> "$work/bench.csv"
done
[ -s "$work/main.bbl" ] || { echo "bibtex wrote no listing" >&2; exit 1; }
# CPU milliseconds of the best round of a benchmark.
best() { awk -F, -v name="\"$1\"" '$1 == name && (m == "" || $4 < m) { m = $4 } END { print m }' "$work/bench.csv"; }
bibMs=$(best bibliographyFullParse)
mdMs=$(best markdownFullParse)
plainMs=$(best plainTextFullParse)
if [ -n "$smoke" ]; then
  [ -n "$bibMs" ] && [ -n "$mdMs" ] && [ -n "$plainMs" ] || { echo "the parsers' benchmark produced nothing" >&2; exit 1; }
  [ -n "$(wc -w < "$work/text.md")" ] || { echo "wc produced nothing" >&2; exit 1; }
  echo "smoke: the bibliography, Markdown and plain-text parsers, bibtex and wc -w all ran"
  exit 0
fi
awk -v mb="$bibMb" -v ms="$bibMs" -v peer="$bibtexSeconds" -v entries="$(grep -c '^@' "$work/db.bib")" 'BEGIN {
  printf "database: %.2f MB, %d entries\n", mb, entries
  printf "bibliography parse with results: %.1f ms (%.1f ms/MB, budget 25)\n", ms, ms / mb
  printf "bibtex listing: %.1f ms (%.1f ms/MB); parser/bibtex = %.2f (budget 1)\n", peer * 1000, peer * 1000 / mb, ms / (peer * 1000)
}'
awk -v mb="$mdMb" -v ms="$mdMs" -v plain="$plainMs" -v peer="$wcSeconds" 'BEGIN {
  printf "Markdown: %.2f MB\n", mb
  printf "Markdown parse with results: %.1f ms (%.1f ms/MB, budget 15)\n", ms, ms / mb
  printf "plain-text parse with results: %.1f ms (%.1f ms/MB)\n", plain, plain / mb
  printf "wc -w: %.1f ms (%.1f ms/MB); Markdown/wc = %.2f (budget 3)\n", peer * 1000, peer * 1000 / mb, ms / (peer * 1000)
}'
