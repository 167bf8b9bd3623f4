#!/bin/sh
# Typesets a plain TeX document with zktex --pdf and with Debian's pdftex and
# compares the two PDF files with poppler's and qpdf's tools:
#   qpdf --check clean; the same page count and page sizes (pdfinfo); the
#   same base fonts, all embedded (pdffonts); the same text (pdftotext);
#   word boxes within 0.05 bp (pdftotext -bbox); each page at 100 dpi
#   differing in under 0.005% of its pixels (pdftoppm).
#   compare-pdf-with-pdftex.sh ZKTEX DOCUMENT.tex
# Exit status 77 (skipped) when an oracle is missing; CI=true turns that into
# a failure.
zktex=$1
doc=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$(dirname "$0")/plain-tex.sh"
needs pdftex kpsewhich qpdf pdfinfo pdffonts pdftotext pdftoppm python3
d=$(mktemp -d)
[ -n "$KEEP" ] && echo "$d" || trap 'rm -rf "$d"' EXIT
stem=$(basename "$doc" .tex)
story=$(dirname "$(cd / && kpsewhich story.tex)")
paths="$(plain_tex_paths) --path $story"
printf '\\input plain \\dump\n' > "$d/dumpit.tex"
(cd "$d" && "$zktex" --ini $paths --jobname plain dumpit.tex >/dev/null 2>&1)
[ -s "$d/plain.dgst" ] || { echo "no format written"; exit 1; }
mkdir "$d/zk" "$d/tex"
cp "$doc" "$d/zk/$stem.tex"
cp "$doc" "$d/tex/$stem.tex"
(cd "$d/zk" && "$zktex" --fmt "$d/plain.dgst" $paths --pdf "$d/zk/$stem.pdf" "$stem.tex" >/dev/null 2>"$d/zk/stderr")
# pdftex gives its fonts character maps as TeX Live's LaTeX does (from
# pdfTeX's glyph name table), so that both files carry the same texts.
(cd "$d/tex" && TEXINPUTS=".:$story:" pdftex -interaction=nonstopmode -jobname="$stem" \
    "\\input glyphtounicode \\pdfgentounicode=1 \\input $stem.tex" >/dev/null 2>&1)
[ -s "$d/zk/$stem.pdf" ] || { echo "zktex wrote no PDF"; cat "$d/zk/stderr"; exit 1; }
[ -s "$d/tex/$stem.pdf" ] || { echo "pdftex wrote no PDF"; exit 1; }
# A document may allow its words in another order (see compare-pdf-files.sh).
order=$(sed -n "s/^%% *pdf-compare: *\([a-z-]*\).*/\1/p" "$doc" | head -1)
# Word boxes within 0.01 bp, and the font objects field by field.
BOX_TOLERANCE=0.01 FONT_OBJECTS=1 "$here/compare-pdf-files.sh" "$d/tex/$stem.pdf" "$d/zk/$stem.pdf" $order
