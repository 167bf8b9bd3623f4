#!/bin/sh
# A picture-heavy LaTeX document (PICTURES TikZ pictures: shapes, arrows,
# text nodes, a shading, dashes and opacity) typeset to PDF by
# zktex --format latex --pdf and by Debian's pdflatex, in one run. Each is
# the best CPU time of REPEAT runs; prints both and their ratio.
#   pictures-vs-pdflatex.sh ZKTEX FORMATS_DIR [PICTURES [REPEAT]]
set -u
bench_dir=$(cd "$(dirname "$0")" && pwd)
zktex=${1:?usage: pictures-vs-pdflatex.sh ZKTEX FORMATS_DIR [PICTURES [REPEAT]]}
formats=${2:?usage: pictures-vs-pdflatex.sh ZKTEX FORMATS_DIR [PICTURES [REPEAT]]}
pictures=${3:-200}
# A smoke run (ZK_BENCH_SMOKE=1): 2 pictures, once, no times.
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && pictures=2
repeat=${4:-3}
case $zktex in /*) ;; *) zktex=$(pwd)/$zktex ;; esac
case $formats in /*) ;; *) formats=$(pwd)/$formats ;; esac
. "$bench_dir/timing.sh"
for tool in pdflatex kpsewhich python3; do
    command -v $tool >/dev/null 2>&1 || { echo "$tool is not installed"; exit 1; }
done
kpsewhich tikz.sty >/dev/null 2>&1 || { echo "TikZ (texlive-pictures) is not installed"; exit 1; }
[ -s "$formats/latex.dgst" ] || { echo "no latex.dgst in $formats"; exit 1; }
work=$(mktemp -d /tmp/zktex-pictures-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 - "$work/doc.tex" "$pictures" <<'PY'
import sys
out = open(sys.argv[1], 'w')
out.write('\\documentclass{article}\n\\usepackage{tikz}\n\\usetikzlibrary{arrows.meta}\n'
          '\\begin{document}\n')
for n in range(int(sys.argv[2])):
    out.write('\\begin{tikzpicture}[thick]\n'
              '  \\draw[rounded corners, fill=blue!%d] (0,0) rectangle (3,1.5);\n'
              '  \\node[draw, circle, fill=yellow] (a) at (4,0.75) {%d};\n'
              '  \\node[draw] (b) at (6,0.75) {Node};\n'
              '  \\draw[-{Stealth}] (a) -- (b);\n'
              '  \\draw[dashed, red, opacity=0.5] (0,0) -- (6,1.5);\n'
              '  \\shade[left color=green, right color=white] (7,0) rectangle (8,1.5);\n'
              '  \\foreach \\x in {0,...,5} \\fill (\\x*0.5,-0.3) circle (2pt);\n'
              '\\end{tikzpicture}\n\n' % (n % 100, n))
out.write('\\end{document}\n')
PY
cd "$work"
pdflatex -interaction=batchmode doc.tex >/dev/null 2>&1
pdf=$(best pdflatex -interaction=batchmode doc.tex)
ZKTEX_FORMATS=$formats "$zktex" --format latex --pdf zk.pdf doc.tex >/dev/null 2>&1
export ZKTEX_FORMATS=$formats
zk=$(best "$zktex" --format latex --pdf zk.pdf doc.tex)
n=$(pdfinfo zk.pdf 2>/dev/null | sed -n 's/^Pages: *//p')
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && smoke_done "zktex and pdflatex wrote the $pictures pictures (${n:-no} pages from zktex)" zk.pdf doc.pdf
python3 - "$pdf" "$zk" "$n" "$pictures" "$repeat" <<'PY'
import sys
pdf, zk = (float(a.split()[0]) for a in sys.argv[1:3])
print('pictures: %s on %s pages, best of %s runs' % (sys.argv[4], sys.argv[3], sys.argv[5]))
print('pdflatex: %.3f s CPU' % pdf)
print('zktex:    %.3f s CPU (exit status %s)' % (zk, sys.argv[2].split()[1]))
print('ratio zktex/pdflatex: %.2f' % (zk / pdf if pdf > 0 else float('nan')))
PY
