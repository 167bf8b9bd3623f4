#!/bin/sh
# Typesets a LaTeX document twice (for its cross references) with
# zktex --format latex --pdf and with Debian's pdflatex, and compares the
# two PDF files as compare-pdf-files.sh does, with word boxes within 0.01 bp
# (BOX_TOLERANCE where a document's test sets another) and every font
# dictionary and descriptor field by field.
#   compare-latex-pdf-with-pdflatex.sh ZKTEX DOCUMENT.tex [reading-order]
# Exit status 77 (skipped) when an oracle or the engine's LaTeX format is
# missing; CI=true turns that into a failure.
zktex=$1
doc=$2
here=$(cd "$(dirname "$0")" && pwd)
missing() {
    echo "missing: $1"
    [ "$CI" = true ] && exit 1
    exit 77
}
for tool in pdflatex qpdf pdfinfo pdffonts pdftotext pdftoppm python3; do
    command -v $tool >/dev/null 2>&1 || missing $tool
done
d=$(mktemp -d)
[ -n "$KEEP" ] && echo "$d" || trap 'rm -rf "$d"' EXIT
stem=$(basename "$doc" .tex)
mkdir "$d/zk" "$d/tex"
cp "$doc" "$d/zk/$stem.tex"
cp "$doc" "$d/tex/$stem.tex"
# The document's figures beside it.
for f in "$(dirname "$doc")"/*.pdf "$(dirname "$doc")"/*.png "$(dirname "$doc")"/*.jpg; do
  [ -f "$f" ] && cp "$f" "$d/zk/" && cp "$f" "$d/tex/"
done
for run in 1 2; do
    (cd "$d/zk" && "$zktex" --format latex --pdf "$d/zk/$stem.pdf" "$stem.tex" >/dev/null 2>"$d/zk/stderr")
    (cd "$d/tex" && pdflatex -interaction=nonstopmode "$stem.tex" >/dev/null 2>&1)
done
if grep -q "cannot read the format" "$d/zk/stderr"; then missing "the engine's LaTeX format"; fi
[ -s "$d/zk/$stem.pdf" ] || { echo "zktex wrote no PDF"; cat "$d/zk/stderr"; exit 1; }
[ -s "$d/tex/$stem.pdf" ] || { echo "pdflatex wrote no PDF"; exit 1; }
order=${3:-$(sed -n 's/^%% *pdf-compare: *\([a-z-]*\).*/\1/p' "$doc" | head -1)}
BOX_TOLERANCE=${BOX_TOLERANCE:-0.01} FONT_OBJECTS=1 "$here/compare-pdf-files.sh" "$d/tex/$stem.pdf" "$d/zk/$stem.pdf" $order
