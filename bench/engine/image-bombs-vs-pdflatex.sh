#!/bin/sh
# The image-bomb document: eight PNG files of about 196 KB on disk that each
# declare 8192 x 8192 pixels (all black), included on one page each, typeset
# by zktex --format latex --pdf and by Debian's pdflatex in one run of this
# script. Prints each one's wall time and peak memory (maximum resident set,
# /usr/bin/time), whether each wrote a PDF and how many pages it has, the
# image warnings zktex gave, and the ratios.
#   image-bombs-vs-pdflatex.sh ZKTEX [COUNT]
set -u
zktex=${1:?usage: image-bombs-vs-pdflatex.sh ZKTEX [COUNT]}
count=${2:-8}
# A smoke run (ZK_BENCH_SMOKE=1): one image, no times.
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && count=1
case $zktex in /*) ;; *) zktex=$(pwd)/$zktex ;; esac
command -v pdflatex >/dev/null || { echo "pdflatex is not installed"; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed"; exit 1; }
work=$(mktemp -d /tmp/zktex-bombs-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/zk" "$work/tex"

python3 - "$work/bomb.png" <<'PY'
import struct, sys, zlib
side = 8192
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)
row = b'\0' + b'\0' * (side * 3)
packer = zlib.compressobj(9)
data = b''.join(packer.compress(row) for _ in range(side)) + packer.flush()
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', side, side, 8, 2, 0, 0, 0))
png += chunk(b'IDAT', data) + chunk(b'IEND', b'')
open(sys.argv[1], 'wb').write(png)
PY
{
  printf '\\documentclass{article}\n\\usepackage{graphicx}\n\\begin{document}\n'
  i=1
  while [ $i -le "$count" ]; do
    cp "$work/bomb.png" "$work/zk/bomb$i.png"
    cp "$work/bomb.png" "$work/tex/bomb$i.png"
    printf 'Page %d.\\par\\includegraphics[width=\\textwidth]{bomb%d.png}\\newpage\n' $i $i
    i=$((i + 1))
  done
  printf '\\end{document}\n'
} > "$work/doc.tex"
cp "$work/doc.tex" "$work/zk/"
cp "$work/doc.tex" "$work/tex/"
echo "bomb: $(wc -c < "$work/bomb.png") bytes on disk, 8192 x 8192 pixels; $count of them"

measure() {
  # measure NAME FOLDER COMMAND...: wall seconds and peak KB into $NAME_s, $NAME_kb
  name=$1 folder=$2
  shift 2
  (cd "$folder" && /usr/bin/time -f '%e %M' -o "$work/$name.time" "$@" >"$work/$name.out" 2>&1)
  eval "${name}_status=$?"
  set -- $(tail -1 "$work/$name.time")
  eval "${name}_s=$1 ${name}_kb=$2"
}
measure zk "$work/zk" "$zktex" --format latex --pdf doc.pdf doc.tex
measure tex "$work/tex" pdflatex -interaction=nonstopmode doc.tex

if [ "${ZK_BENCH_SMOKE:-}" = 1 ]; then
  [ "$zk_status" = 0 ] && [ -s "$work/zk/doc.pdf" ] && [ -s "$work/tex/doc.log" ] ||
    { echo "zktex exited with $zk_status or wrote no PDF" >&2; cat "$work/zk.out" >&2; exit 1; }
  echo "smoke: zktex and pdflatex typeset the image-bomb document"
  exit 0
fi
pages() { [ -s "$1" ] && pdfinfo "$1" 2>/dev/null | sed -n 's/^Pages: *//p' || echo none; }
echo "zktex:    $zk_s s, $((zk_kb / 1024)) MB peak, exit $zk_status, pages: $(pages "$work/zk/doc.pdf")"
echo "pdflatex: $tex_s s, $((tex_kb / 1024)) MB peak, exit $tex_status, pages: $(pages "$work/tex/doc.pdf")"
grep -h "MarqelTeX: the image" "$work/zk.out" "$work/zk/doc.log" 2>/dev/null | sort | uniq -c | sed 's/^/  /'
python3 -c "import sys; a,b,c,d=map(float,sys.argv[1:]); print('ratios zktex/pdflatex: time %.1fx, peak memory %.1fx' % (a/b, c/d))" \
  "$zk_s" "$tex_s" "$zk_kb" "$tex_kb"
