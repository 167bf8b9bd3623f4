#!/bin/sh
# Times real LaTeX documents typeset by zktex --format latex --pdf and by
# Debian's pdflatex, whole processes in one run: LaTeX's sample2e.tex
# (T1 and OT1 text, Type 1 fonts) and biblatex's example of references per
# section with hyperref (its .bbl made once by biber, on pdflatex's files,
# and given to both), and a page of a font with only METAFONT sources
# (clock, drawn from its PK bitmaps as a Type 3 font; the bitmaps are made
# before the timed runs). Each document is typeset twice first (so that both
# sides read their auxiliary files), then timed N times each, best wall
# time kept; prints both times and the ratio zktex / pdflatex.
#   documents-vs-pdflatex.sh ZKTEX [N]
set -u
zktex=${1:?usage: documents-vs-pdflatex.sh ZKTEX [N]}
runs=${2:-5}
# A smoke run (ZK_BENCH_SMOKE=1): one run of each, no times.
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && runs=1
case $zktex in /*) ;; *) zktex=$(pwd)/$zktex ;; esac
command -v pdflatex >/dev/null || { echo "pdflatex is missing"; exit 77; }
work=$(mktemp -d /tmp/zktex-documents-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

best() { # best wall time in seconds of $runs runs of the command in $1's folder
  folder=$1; shift
  python3 - "$runs" "$folder" "$@" <<'PY'
import subprocess, sys, time
runs, folder, args = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
times = []
for _ in range(runs):
    start = time.perf_counter()
    result = subprocess.run(args, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    times.append(time.perf_counter() - start)
    if result.returncode != 0:
        print('failed')
        sys.exit(1)
print('%.3f' % min(times))
PY
}

document() { # name source [biber]
  name=$1 source=$2 bib=${3:-}
  mkdir -p "$work/$name/zk" "$work/$name/tex"
  case $source in
    *.gz) gzip -dc "$source" > "$work/$name/tex/$name.tex" ;;
    *) cp "$source" "$work/$name/tex/$name.tex" ;;
  esac
  cp "$work/$name/tex/$name.tex" "$work/$name/zk/"
  (cd "$work/$name/tex" && pdflatex -interaction=nonstopmode "$name.tex" >/dev/null 2>&1)
  if [ -n "$bib" ]; then
    (cd "$work/$name/tex" && biber "$name" >/dev/null 2>&1)
    cp "$work/$name/tex/$name.bbl" "$work/$name/zk/" 2>/dev/null
  fi
  warm="1 2"
  [ "${ZK_BENCH_SMOKE:-}" = 1 ] && warm=1
  zk_status=0
  for k in $warm; do
    (cd "$work/$name/tex" && pdflatex -interaction=nonstopmode "$name.tex" >/dev/null 2>&1)
    (cd "$work/$name/zk" && "$zktex" --format latex --pdf "$name.pdf" "$name.tex" >/dev/null 2>&1) || zk_status=$?
  done
  if [ "${ZK_BENCH_SMOKE:-}" = 1 ]; then
    # One run of each, after pdflatex's first (and biber): no timed runs.
    [ -s "$work/$name/zk/$name.pdf" ] && [ -s "$work/$name/tex/$name.pdf" ] && [ $zk_status = 0 ] ||
      { echo "$name: a side wrote no PDF, or zktex exited with $zk_status" >&2; exit 1; }
    echo "smoke: $name: zktex and pdflatex wrote PDF"
    return
  fi
  ours=$(best "$work/$name/zk" "$zktex" --format latex --pdf "$name.pdf" "$name.tex")
  theirs=$(best "$work/$name/tex" pdflatex -interaction=nonstopmode "$name.tex")
  python3 -c "import sys; o, t = float(sys.argv[2]), float(sys.argv[3]); print('%-20s zktex %.3f s  pdflatex %.3f s  ratio %.2fx' % (sys.argv[1], o, t, o / t))" "$name" "$ours" "$theirs"
}

texmf=/usr/share/texlive/texmf-dist
docs=/usr/share/doc/texlive-doc/latex/biblatex/examples
[ "${ZK_BENCH_SMOKE:-}" = 1 ] || echo "best of $runs runs, whole processes"
document sample2e "$texmf/tex/latex/base/sample2e.tex"
example=$docs/10-references-per-section.tex
[ -f "$example" ] || example=$example.gz
document biblatex-hyperref "$example" biber
if [ -n "$(kpsewhich clock.mf 2>/dev/null)" ]; then
  {
    printf '%s\n' '\documentclass{article}' '\font\clk=clock' '\font\clkb=clock at 12pt' '\begin{document}'
    for line in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
      printf '%s\n' "Line $line of text: {\clk 0123 ABCDEFGH} and {\clkb 3210 HGFEDCBA} between words." ''
    done
    printf '%s\n' '\end{document}'
  } > "$work/metafont-clock.tex"
  document metafont-clock "$work/metafont-clock.tex"
else
  echo "metafont-clock: skipped, clock.mf is missing"
fi
