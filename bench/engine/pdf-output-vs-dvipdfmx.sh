#!/bin/sh
# The cost of writing PDF pages with zktex --pdf against Debian's dvipdfmx
# converting the same pages from DVI, in one run.
#
# A long plain TeX document (PAGES pages of text with a heading, a displayed
# formula and several fonts per page) is typeset by zktex three ways: with
# no output, with --pdf, and by etex to DVI. The PDF output's time is the
# difference of the first two; dvipdfmx converts etex's DVI. Each is the best
# CPU time of REPEAT rounds that run the three in turn. Prints milliseconds
# per page and the ratio.
#   pdf-output-vs-dvipdfmx.sh ZKTEX [PAGES [REPEAT]]
set -u
bench_dir=$(cd "$(dirname "$0")" && pwd)
zktex=${1:?usage: pdf-output-vs-dvipdfmx.sh ZKTEX [PAGES [REPEAT]]}
pages=${2:-300}
# A smoke run (ZK_BENCH_SMOKE=1): 2 pages, once, no times.
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && pages=2
repeat=${3:-5}
case $zktex in /*) ;; *) zktex=$(pwd)/$zktex ;; esac
. "$bench_dir/timing.sh"
for tool in etex dvipdfmx kpsewhich python3; do
    command -v $tool >/dev/null 2>&1 || { echo "$tool is not installed"; exit 1; }
done
plain=$(cd / && kpsewhich plain.tex)
fonts=$(dirname "$(dirname "$(dirname "$(cd / && kpsewhich cmr10.tfm)")")")
paths="--path $(dirname "$plain") --path $(dirname "$(cd / && kpsewhich hyphen.tex)") --path $fonts"
work=$(mktemp -d /tmp/zktex-pdf-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
printf '\\input plain \\dump\n' > "$work/dumpit.tex"
(cd "$work" && "$zktex" --ini $paths --jobname plain dumpit.tex >/dev/null 2>&1)
[ -s "$work/plain.dgst" ] || { echo "zktex wrote no format"; exit 1; }
python3 - "$work/doc.tex" "$pages" <<'PY'
import sys
out = open(sys.argv[1], 'w')
out.write('\\font\\big=cmbx12 \\font\\it=cmti10\n')
for n in range(int(sys.argv[2])):
    out.write('\\centerline{\\big Section %d}\\medskip\n' % (n + 1))
    for k in range(4):
        out.write('The quick brown fox jumps over the lazy dog; {\\it efficient waffles} '
                  'fill the office. Typesetting a page needs fonts, glue and penalties, '
                  'and the line breaker chooses the breaks that make the paragraph look '
                  'best while the page builder decides where the page ends. '
                  'Hyphenation finds the places where long words such as representation '
                  'and internationalization may be broken.\n\n')
    out.write('$$\\int_0^\\infty e^{-x^2}\\,dx={\\sqrt\\pi\\over2},\\qquad '
              '\\sum_{k=1}^n k={n(n+1)\\over2}.$$\n')
    out.write('\\vfill\\eject\n')
out.write('\\bye\n')
PY
cd "$work"
etex -interaction=batchmode doc.tex >/dev/null 2>&1
[ -s doc.dvi ] || { echo "etex wrote no DVI"; exit 1; }
times=$(best_interleaved "$zktex" --fmt plain.dgst $paths doc.tex \
    ::: "$zktex" --fmt plain.dgst $paths --pdf doc.pdf doc.tex \
    ::: dvipdfmx -q -o doc-dvipdfmx.pdf doc.dvi)
zk_none=$(echo "$times" | sed -n 1p)
zk_pdf=$(echo "$times" | sed -n 2p)
dvi=$(echo "$times" | sed -n 3p)
n=$(pdfinfo doc.pdf 2>/dev/null | sed -n 's/^Pages: *//p')
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && smoke_done "zktex --pdf and dvipdfmx wrote PDF (${n:-no} pages from zktex)" doc.pdf doc-dvipdfmx.pdf
python3 - "$zk_none" "$zk_pdf" "$dvi" "$n" "$repeat" <<'PY'
import sys
none, pdf, dvi = (float(a.split()[0]) for a in sys.argv[1:4])
pages = int(sys.argv[4] or 0)
cost = pdf - none
print('pages: %d, best of %s interleaved runs' % (pages, sys.argv[5]))
print('zktex without output: %.3f s' % none)
print('zktex --pdf:          %.3f s' % pdf)
print('PDF output:           %.3f s, %.2f ms per page' % (cost, 1000 * cost / max(pages, 1)))
print('dvipdfmx from DVI:    %.3f s, %.2f ms per page' % (dvi, 1000 * dvi / max(pages, 1)))
print('ratio PDF output/dvipdfmx: %.2f' % (cost / dvi if dvi > 0 else float('nan')))
PY
