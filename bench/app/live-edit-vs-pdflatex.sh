#!/bin/sh
# Times one changed word in the sample article: the application's live
# typeset through its typeset controller (edit to the preview PDF written,
# bench_app_live-edit) against TeX Live rebuilding the same file after the
# same change, once as `pdflatex` (one run) and once as `latexmk -pdf` (what
# `latexmk -pvc` does on each change). Prints the best times and the ratios;
# fails when either side produces nothing or the live preview lacks the word.
#   live-edit-vs-pdflatex.sh BENCH_APP_LIVE_EDIT SOURCE_DIR [N]
set -u
bench=${1:?usage: live-edit-vs-pdflatex.sh BENCH_APP_LIVE_EDIT SOURCE_DIR [N]}
source=${2:?usage: live-edit-vs-pdflatex.sh BENCH_APP_LIVE_EDIT SOURCE_DIR [N]}
runs=${3:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/zk-live-edit-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/live" "$work/tex"
cp "$source/samples/article/article.tex" "$source/samples/article/chart.pdf" "$work/live/"
cp "$source/samples/article/article.tex" "$source/samples/article/chart.pdf" "$work/tex/"

seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", b - a }'; }
better() { [ -z "$2" ] || awk -v t="$1" -v b="$2" 'BEGIN { exit !(t < b) }'; }
# The word in front of the introduction's first paragraph, as the live side has it.
change() { sed -i "s/^\(Zanzibar[0-9] \)\{0,1\}Documents are made/Zanzibar$1 Documents are made/" "$work/tex/article.tex"; }

# TeX Live: a first build (auxiliary files in place), then one per change.
change 0
(cd "$work/tex" && latexmk -pdf -interaction=batchmode article.tex >/dev/null 2>&1)
best_pdflatex=""
best_latexmk=""
for i in $(seq "$runs"); do
  change $((i % 10))
  start=$(date +%s.%N)
  (cd "$work/tex" && pdflatex -interaction=batchmode article.tex >/dev/null 2>&1)
  t=$(seconds "$start" "$(date +%s.%N)")
  if better "$t" "$best_pdflatex"; then best_pdflatex=$t; fi
  change $(((i + 5) % 10))
  start=$(date +%s.%N)
  (cd "$work/tex" && latexmk -pdf -interaction=batchmode article.tex >/dev/null 2>&1)
  t=$(seconds "$start" "$(date +%s.%N)")
  if better "$t" "$best_latexmk"; then best_latexmk=$t; fi
done
if ! pdftotext "$work/tex/article.pdf" - 2>/dev/null | grep -q "Zanzibar"; then
  echo "TeX Live produced no PDF with the changed word" >&2
  exit 1
fi

out=$("$bench" "$work/live" "$runs") || { echo "the live side failed" >&2; exit 1; }
echo "$out"
live=$(echo "$out" | awk '/^live-edit-best/ { print $2 }')
word=$(echo "$out" | awk '/^last-word/ { print $2 }')
if [ -z "$live" ] || ! pdftotext "$work/live/live.pdf" - 2>/dev/null | grep -q "$word"; then
  echo "the live preview lacks the changed word $word" >&2
  exit 1
fi
echo "pdflatex-best $best_pdflatex"
echo "latexmk-best $best_latexmk"
awk -v l="$live" -v p="$best_pdflatex" -v m="$best_latexmk" \
  'BEGIN { printf "live/pdflatex %.3f\nlive/latexmk %.3f\n", l / p, l / m }'
