#!/bin/sh
# A font that TeX Live has only as METAFONT sources (clock, from
# texlive-latex-extra: no Type 1 outlines, no entry in the font map) is
# drawn from its bitmaps at 600dpi, made by mktexpk and kept in the user's
# font cache, as pdflatex draws it: a Type 3 font whose glyphs are the
# bitmaps, one per bitmap file, that is per size (the font at 12pt has
# bitmaps made at 720dpi, whose pixels are 600dpi pixels of the larger
# font), shown as text, also turned, scaled, mirrored and in colour, and a
# T1-encoded EC font known only by its metrics and bitmaps. zktex
# ends with status 0 and no error; pdffonts lists pdflatex's fonts (name
# without the subset tag, type, encoding, embedded, subset, character map);
# the Type 3 fonts have pdflatex's font matrix, box, resources, codes,
# encoding, glyph names and glyph boxes, and its widths within 0.01 of a
# pixel (compare-type3-fonts.py), and every font object equals pdflatex's
# field by field (compare-font-objects.py); pdftotext gives pdflatex's text, the
# clock's characters included, and its words within 0.01bp of pdflatex's;
# the page, rasterised at the bitmaps' resolution, is pdflatex's but for a
# few edge pixels; qpdf finds the file sound. A damaged PK file beside the
# document is a TeX error naming the font, status 1, and the rest of the
# page is drawn.
#   metafont-bitmaps.sh ZKTEX
set -u
zktex=$1
case $zktex in /*) ;; *) zktex=$(pwd)/$zktex ;; esac
here=$(cd "$(dirname "$0")" && pwd)
missing() {
    echo "skipped: $1 is missing"
    [ "${ZK_REQUIRE_ORACLES:-0}" = 0 ] && [ "${CI:-}" != true ] && exit 77
    exit 1
}
for tool in pdflatex pdffonts pdftoppm pdftotext kpsewhich mktexpk mf python3 qpdf; do
    command -v $tool >/dev/null 2>&1 || missing $tool
done
[ -n "$(kpsewhich clock.mf)" ] || missing clock.mf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/zk" "$work/tex"
printf '%s\n' '\documentclass{article}' '\usepackage{graphicx,color}' '\font\clk=clock' \
    '\font\clkb=clock at 12pt' '\font\clkc=clock at 7pt' '\begin{document}' \
    'A clock {\clk 0123} and text after it.' '' \
    'A larger one {\clkb 21} at 12pt, \rotatebox{90}{\clk 01} turned,' \
    '\textcolor{red}{\clk 23} in red and \scalebox{2}{\clk 3} scaled.' '' \
    'Small ones {\clkc 0 3} with a gap, \reflectbox{\clk 2} mirrored, \rotatebox{-30}{\clkb 1\clk 2}.' '' \
    '{\font\ec=zkecrm \ec Caf\char233\ na\char239ve \char27 ffle office \char223\char199a.}' \
    '\end{document}' > "$work/zk/clock.tex"
cp "$work/zk/clock.tex" "$work/tex/clock.tex"
# A T1-encoded font without outlines: cm-super's EC font under another name,
# with its metrics and METAFONT's bitmaps only (accented letters and
# ligatures above code 127 and below 32).
ecpk=$(mktexpk --mfmode / --bdpi 600 --mag 1+0/600 --dpi 600 ecrm1000 2>/dev/null)
[ -s "$ecpk" ] || missing "ecrm1000's bitmaps"
for side in zk tex; do
    cp "$(kpsewhich ecrm1000.tfm)" "$work/$side/zkecrm.tfm"
    cp "$ecpk" "$work/$side/zkecrm.600pk"
done
(cd "$work/tex" && pdflatex -interaction=nonstopmode clock.tex >/dev/null 2>&1)
[ -s "$work/tex/clock.pdf" ] || { echo "FAIL: pdflatex wrote no PDF"; exit 1; }
type3=$(pdffonts "$work/tex/clock.pdf" | grep -c 'Type 3')
[ "$type3" -gt 0 ] || { echo "FAIL: pdflatex drew no Type 3 font"; exit 1; }
(cd "$work/zk" && "$zktex" --format latex --pdf clock.pdf clock.tex >/dev/null 2>"$work/zk/err")
status=$?
grep -q 'cannot read the format' "$work/zk/err" && missing "the engine's LaTeX format"
fail=0
[ $status -eq 0 ] || { echo "FAIL: zktex ended with status $status"; cat "$work/zk/err"; fail=1; }
grep '^! ' "$work/zk/clock.log" && { echo "FAIL: errors in zktex's transcript"; fail=1; }
grep 'failed to find the font' "$work/zk/err" && { echo "FAIL: a font was not found"; fail=1; }
# pdflatex's fonts: one Type 3 font per bitmap file, whatever turns and
# scales its glyphs are drawn at.
rows() {
    pdffonts "$1" | tail -n +3 | awk '{ name = $1; sub(/^[A-Z][A-Z][A-Z][A-Z][A-Z][A-Z]\+/, "", name);
        type = $2; for (i = 3; i <= NF - 6; i++) type = type " " $i;
        print name "|" type "|" $(NF-5) "|" $(NF-4) "|" $(NF-3) "|" $(NF-2) }' | sort
}
rows "$work/tex/clock.pdf" > "$work/tex/fonts"
rows "$work/zk/clock.pdf" > "$work/zk/fonts"
if ! cmp -s "$work/tex/fonts" "$work/zk/fonts"; then
    echo "FAIL: pdffonts differs from pdflatex's:"
    diff "$work/tex/fonts" "$work/zk/fonts"
    fail=1
fi
python3 "$here/compare-type3-fonts.py" "$work/tex/clock.pdf" "$work/zk/clock.pdf" || fail=1
# Every font object field by field as well (the Type 3 fonts' /Widths
# exactly, their encodings, and the Type 1 font's descriptor).
python3 "$here/../../engine/output/compare-font-objects.py" "$work/zk/clock.pdf" "$work/tex/clock.pdf" || fail=1
qpdf --check "$work/zk/clock.pdf" >"$work/zk/check" 2>&1 || { echo "FAIL: qpdf --check"; cat "$work/zk/check"; fail=1; }
pdftotext "$work/zk/clock.pdf" "$work/zk/clock.txt"
pdftotext "$work/tex/clock.pdf" "$work/tex/clock.txt"
if ! cmp -s "$work/zk/clock.txt" "$work/tex/clock.txt"; then
    echo "FAIL: pdftotext's text differs from pdflatex's:"
    diff "$work/tex/clock.txt" "$work/zk/clock.txt"
    fail=1
fi
grep -q '0123' "$work/zk/clock.txt" || { echo "FAIL: the clock's characters are not text"; fail=1; }
pdftotext -bbox "$work/zk/clock.pdf" "$work/zk/clock.html"
pdftotext -bbox "$work/tex/clock.pdf" "$work/tex/clock.html"
python3 "$here/../../engine/output/compare-bboxes.py" "$work/tex/clock.html" "$work/zk/clock.html" 0.01 || fail=1
pdftoppm -r 600 -gray -aa no -aaVector no -f 1 -l 1 "$work/zk/clock.pdf" "$work/zk/page"
pdftoppm -r 600 -gray -aa no -aaVector no -f 1 -l 1 "$work/tex/clock.pdf" "$work/tex/page"
python3 - "$work/zk/page-1.pgm" "$work/tex/page-1.pgm" <<'PY' || fail=1
import sys
def pgm(path):
    data = open(path, 'rb').read().split(b'\n', 3)
    return tuple(map(int, data[1].split())), data[3]
(size_a, a), (size_b, b) = pgm(sys.argv[1]), pgm(sys.argv[2])
ink = sum(1 for y in b if y < 128)
differing = sum(1 for x, y in zip(a, b) if (x < 128) != (y < 128))
print('600dpi: %d of pdflatex\'s %d black pixels differ' % (differing, ink))
if size_a != size_b or ink == 0 or differing > ink // 200:
    print('FAIL: the page differs from pdflatex\'s')
    sys.exit(1)
PY
# A damaged PK file: clockbroken has clock's metrics and a cut bitmap file.
mkdir "$work/bad"
cp "$(kpsewhich clock.tfm)" "$work/bad/zkclockbroken.tfm"
head -c 300 "$(mktexpk --mfmode / --bdpi 600 --mag 1+0/600 --dpi 600 clock 2>/dev/null)" > "$work/bad/zkclockbroken.600pk"
printf '%s\n' '\documentclass{article}' '\font\clk=zkclockbroken' '\begin{document}' \
    'Kept {\clk 0123} text.' '\end{document}' > "$work/bad/bad.tex"
(cd "$work/bad" && "$zktex" --format latex --pdf bad.pdf bad.tex >/dev/null 2>"$work/bad/err")
status=$?
[ $status -eq 1 ] || { echo "FAIL: a damaged PK file ended with status $status, not 1"; fail=1; }
grep -q '^! Font zkclockbroken' "$work/bad/bad.log" || { echo "FAIL: no TeX error names the damaged font"; fail=1; }
grep -q 'PK' "$work/bad/err" || { echo "FAIL: the damaged PK file is not reported"; fail=1; }
case $(pdftotext "$work/bad/bad.pdf" - 2>/dev/null | tr -d ' \n\f') in
    Kepttext.1) ;;
    *) echo "FAIL: the rest of the page is not drawn with a damaged PK file"; fail=1 ;;
esac
[ $fail -eq 0 ] && echo "clock is drawn from METAFONT's bitmaps as pdflatex draws it; a damaged PK file is a TeX error"
exit $fail
