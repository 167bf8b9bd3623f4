#!/bin/sh
# Times a document of 100 pages that each include the same PDF figure of
# about 5 MB (vector drawing, uncompressed), typeset by zktex --format latex
# --pdf and by Debian's pdflatex: best wall time of N runs each, and the
# ratio. The figure must be copied into the output once: the output's size
# and its number of form XObjects are printed beside pdflatex's.
#   images-vs-pdflatex.sh ZKTEX [N]
set -u
zktex=${1:?usage: images-vs-pdflatex.sh ZKTEX [N]}
runs=${2:-3}
# A smoke run (ZK_BENCH_SMOKE=1): a figure of 2,000 strokes on 2 pages, once,
# no times.
strokes=200000 pages=100
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && runs=1 strokes=2000 pages=2
export strokes
case $zktex in /*) ;; *) zktex=$(pwd)/$zktex ;; esac
work=$(mktemp -d /tmp/zktex-images-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/zk" "$work/tex"

# The figure: a PDF page of some 200000 short strokes, uncompressed.
python3 - "$work/figure.pdf" <<'PY'
import os, random, sys
random.seed(7)
strokes = ['0.2 w']
for k in range(int(os.environ['strokes'])):
    x, y = random.uniform(0, 400), random.uniform(0, 300)
    strokes.append('%.2f %.2f m %.2f %.2f l S' % (x, y, x + random.uniform(-9, 9), y + random.uniform(-9, 9)))
content = '\n'.join(strokes) + '\n'
objects = ['<< /Type /Catalog /Pages 2 0 R >>', '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
           '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Contents 4 0 R /Resources << >> >>',
           '<< /Length %d >>\nstream\n%sendstream' % (len(content), content)]
out, offsets = '%PDF-1.4\n', []
for k, o in enumerate(objects):
    offsets.append(len(out))
    out += '%d 0 obj\n%s\nendobj\n' % (k + 1, o)
xref = len(out)
out += 'xref\n0 5\n0000000000 65535 f \n' + ''.join('%010d 00000 n \n' % o for o in offsets)
out += 'trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % xref
open(sys.argv[1], 'w').write(out)
PY
[ -s "$work/figure.pdf" ] || { echo "no figure was made"; exit 1; }
cp "$work/figure.pdf" "$work/zk/"
cp "$work/figure.pdf" "$work/tex/"
{
  printf '\\documentclass{article}\n\\usepackage{graphicx}\n\\begin{document}\n'
  i=1
  while [ $i -le $pages ]; do
    printf 'Page %d.\\par\\includegraphics[width=\\textwidth]{figure.pdf}\\newpage\n' $i
    i=$((i + 1))
  done
  printf '\\end{document}\n'
} > "$work/doc.tex"
cp "$work/doc.tex" "$work/zk/"
cp "$work/doc.tex" "$work/tex/"

best() {
  # best wall time in seconds of $runs runs of the command in $1 (a folder)
  folder=$1; shift
  b=
  n=0
  while [ $n -lt "$runs" ]; do
    s=$(date +%s.%N)
    (cd "$folder" && "$@" >/dev/null 2>&1)
    e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc)
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
    n=$((n + 1))
  done
  echo "$b"
}
zk=$(best "$work/zk" "$zktex" --format latex --pdf doc.pdf doc.tex)
tex=$(best "$work/tex" pdflatex -interaction=batchmode doc.tex)
[ -s "$work/zk/doc.pdf" ] || { echo "zktex wrote no PDF"; exit 1; }
[ -s "$work/tex/doc.pdf" ] || { echo "pdflatex wrote no PDF"; exit 1; }
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && { echo "smoke: zktex and pdflatex wrote the $pages pages with the figure"; exit 0; }
forms() { qpdf --show-xref "$1" >/dev/null 2>&1; qpdf --qdf --object-streams=disable "$1" - 2>/dev/null | grep -ac '/Subtype /Form'; }
echo "figure: $(stat -c %s "$work/figure.pdf") bytes"
echo "zktex:    ${zk}s, $(stat -c %s "$work/zk/doc.pdf") bytes, $(pdfinfo "$work/zk/doc.pdf" | sed -n 's/^Pages: *//p') pages, $(forms "$work/zk/doc.pdf") form XObjects"
echo "pdflatex: ${tex}s, $(stat -c %s "$work/tex/doc.pdf") bytes, $(pdfinfo "$work/tex/doc.pdf" | sed -n 's/^Pages: *//p') pages, $(forms "$work/tex/doc.pdf") form XObjects"
echo "ratio zktex/pdflatex: $(echo "scale=3; $zk / $tex" | bc)"
