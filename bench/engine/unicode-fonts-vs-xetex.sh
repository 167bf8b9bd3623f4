#!/bin/sh
# The cost of typesetting Unicode text in a system font with zktex
# --unicode --pdf against Debian's xetex (to XDV) plus xdvipdfmx (to PDF), in
# one run on the same plain document: PAGES pages of paragraphs in Latin
# Modern (by file) and DejaVu Sans (by name, with bold and italic), hyphenated.
# Each side is the best CPU time of REPEAT runs; prints both and the ratio,
# and the same for the cost of the pages alone (PAGES pages less one page:
# xetex's start-up, which asks fontconfig for every installed font, is then
# left out).
#   unicode-fonts-vs-xetex.sh ZKTEX [PAGES [REPEAT]]
set -u
bench_dir=$(cd "$(dirname "$0")" && pwd)
zktex=${1:?usage: unicode-fonts-vs-xetex.sh ZKTEX [PAGES [REPEAT]]}
pages=${2:-100}
# A smoke run (ZK_BENCH_SMOKE=1): 1 page, once, no times.
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && pages=1
repeat=${3:-5}
case $zktex in /*) ;; *) zktex=$(pwd)/$zktex ;; esac
. "$bench_dir/timing.sh"
for tool in xetex xdvipdfmx kpsewhich python3 pdfinfo; do
    command -v $tool >/dev/null 2>&1 || { echo "$tool is not installed"; exit 1; }
done
work=$(mktemp -d /tmp/zktex-unicode-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
for doc in doc:$pages one:1; do
python3 - "$work/${doc%%:*}.tex" "${doc#*:}" <<'PY'
import random, sys
random.seed(26)
words = ('the quick brown fox jumps over lazy dogs while typesetting engines measure every word of '
         'a paragraph with care and precision so that lines break where readers expect them office '
         'affine waffle fluffy difficult effect efficient official traffic hyphenation algorithms '
         'consider patterns representation international responsibility characteristic café naïve '
         'déjà vu Größe Übung façade AVAILABLE WAVE Toyota Yvonne kerning pairs').split()
out = open(sys.argv[1], 'w', encoding='utf-8')
out.write(r'''\catcode`\{=1 \catcode`\}=2 \catcode`\#=6 \catcode`\^=7
\input hyphen
\lefthyphenmin=2 \righthyphenmin=3 \defaulthyphenchar=`\-
\pdfpagewidth=210mm \pdfpageheight=297mm
\hsize=360pt \vsize=600pt \maxdepth=2pt \parindent=20pt \parskip=0pt plus 1pt
\baselineskip=14pt \topskip=12pt \parfillskip=0pt plus 1fil \tolerance=2000
\ifx\XeTeXuseglyphmetrics\undefined\else \XeTeXuseglyphmetrics=1 \fi
\output={\shipout\box255}
\font\rm="[lmroman10-regular.otf]" at 10pt
\font\it="[lmroman10-italic.otf]" at 10pt
\font\sans="DejaVu Sans" at 9pt
\font\sansb="DejaVu Sans/B" at 9pt
\rm
''')
n = int(sys.argv[2])
# Three paragraphs a page, then a page break: PAGES pages.
for p in range(n * 3):
    text = ' '.join(random.choice(words) for _ in range(110))
    if p % 3 == 0:
        out.write(r'{\sansb Section %d.} {\sans %s}' % (p // 3 + 1, text) + '\n\n')
    else:
        a, b = text.split(' ', 1)
        out.write(r'{\it %s} %s' % (a, b) + '\n\n')
    if p % 3 == 2:
        out.write('\\vfill\\penalty-10000\n')
out.write('\\end\n')
PY
done
cd "$work"
zk=$(best "$zktex" --ini --unicode --pdf zk.pdf doc.tex)
xe=$(best xetex -ini -etex -no-pdf -interaction=batchmode doc.tex)
[ -s doc.xdv ] || { echo "xetex wrote no XDV"; exit 1; }
xd=$(best xdvipdfmx -q -o xe.pdf doc.xdv)
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && smoke_done "zktex --unicode --pdf and xetex with xdvipdfmx wrote PDF" zk.pdf xe.pdf
zk1=$(best "$zktex" --ini --unicode --pdf zk1.pdf one.tex)
xe1=$(best xetex -ini -etex -no-pdf -interaction=batchmode one.tex)
xd1=$(best xdvipdfmx -q -o xe1.pdf one.xdv)
zkpages=$(pdfinfo zk.pdf 2>/dev/null | sed -n 's/^Pages: *//p')
xepages=$(pdfinfo xe.pdf 2>/dev/null | sed -n 's/^Pages: *//p')
python3 - "$zk" "$xe" "$xd" "$zkpages" "$xepages" "$repeat" "$zk1" "$xe1" "$xd1" <<'PY'
import sys
zk, xe, xd = (float(a.split()[0]) for a in sys.argv[1:4])
zk1, xe1, xd1 = (float(a.split()[0]) for a in sys.argv[7:10])
print('pages: zktex %s, xetex %s; best of %s runs' % (sys.argv[4], sys.argv[5], sys.argv[6]))
print('zktex --unicode --pdf: %.3f s CPU' % zk)
print('xetex -no-pdf: %.3f s CPU, xdvipdfmx: %.3f s CPU, together %.3f s' % (xe, xd, xe + xd))
print('ratio zktex/(xetex+xdvipdfmx): %.2f' % (zk / (xe + xd)))
zkp, xep = zk - zk1, (xe + xd) - (xe1 + xd1)
print('the pages alone (less a one-page run): zktex %.3f s, xetex+xdvipdfmx %.3f s, ratio %.2f'
      % (zkp, xep, zkp / xep if xep > 0 else float('nan')))
PY
