#!/bin/sh
# Times real LaTeX documents typeset by zktex --format latex --pdf and by
# Debian's pdflatex, whole processes in one run: the documents that the
# engine's comparison with pdflatex checks (tests/tex/documents), among them
# LaTeX's sample2e.tex (T1 and OT1 text, Type 1 fonts), Latin Modern's
# tstlmt1.tex (67 fonts at many sizes) and biblatex's examples with hyperref
# (their .bbl made once by biber, on pdflatex's files, and given to both),
# and a page of a font with only METAFONT sources (clock, drawn from its PK
# bitmaps as a Type 3 font; the bitmaps are made before the timed runs).
# Each document is typeset twice first (so that both sides read their
# auxiliary files), then timed N times each, the two taking turns, best wall
# time kept; prints both times and the ratio zktex / pdflatex, the least
# processor time of each (user and system, all its threads) and its ratio,
# the peak
# resident memory of each (the largest of its runs, in MiB, from wait4) with
# its ratio, and the two PDF files' sizes with their ratio. Generated reports (generate-document.py
# of the documents table) at 10, 100, 500, 1,000 and 2,000 pages show how
# both grow with the length of a document (ZK_BENCH_PAGES chooses other
# lengths). Last, the
# LaTeX format dumped from latex.ltx by zktex --ini against pdflatex -ini.
#   documents-vs-pdflatex.sh ZKTEX [N]
set -u
zktex=${1:?usage: documents-vs-pdflatex.sh ZKTEX [N]}
runs=${2:-5}
# A smoke run (ZK_BENCH_SMOKE=1): one run of each, no times, of one document
# of each kind (plain, with files beside it, with biber's .bbl, with a
# METAFONT font) and the format: every document is compared with pdflatex's
# in the engine's tests (tex.documents.*) already.
smoke_documents=
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && runs=1 smoke_documents="sample2e koma-letter biblatex-hyperref metafont-clock"
case $zktex in /*) ;; *) zktex=$(pwd)/$zktex ;; esac
command -v pdflatex >/dev/null || { echo "pdflatex is missing"; exit 77; }
work=$(mktemp -d /tmp/zktex-documents-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

# compare NAME OURS_FOLDER THEIRS_FOLDER OURS... ::: THEIRS...: the best
# wall time of $runs runs of each, the two taking turns (so that a stretch of
# heavy load falls on both alike), and the ratio. A run of zktex that ends
# with another exit status than pdflatex's fails the benchmark.
compare() {
  python3 - "$runs" "$@" <<'PY'
import subprocess, sys, time
runs, name, ours_folder, theirs_folder = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
rest = sys.argv[5:]
split = rest.index(':::')
ours, theirs = rest[:split], rest[split + 1:]
import os
def once(args, folder):
    # The process's own peak resident set (wait4's ru_maxrss, in KiB), not
    # that of every child waited for so far.
    start = time.perf_counter()
    child = subprocess.Popen(args, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    return (time.perf_counter() - start, child.returncode, usage.ru_maxrss / 1024,
            usage.ru_utime + usage.ru_stime)
o_times, t_times, o_peaks, t_peaks, o_cpus, t_cpus = [], [], [], [], [], []
for _ in range(runs):
    t, status, peak, cpu = once(ours, ours_folder)
    o_times.append(t)
    o_peaks.append(peak)
    o_cpus.append(cpu)
    t, peer, peak, cpu = once(theirs, theirs_folder)
    t_times.append(t)
    t_peaks.append(peak)
    t_cpus.append(cpu)
    if status != peer:
        sys.exit('%s: zktex exited with status %d, pdflatex with %d' % (name, status, peer))
o, t = min(o_times), min(t_times)
om, tm = max(o_peaks), max(t_peaks)
oc, tc = min(o_cpus), min(t_cpus)
sizes = [os.path.join(f, name + '.pdf') for f in (ours_folder, theirs_folder)]
size = ''
if all(os.path.exists(p) for p in sizes):
    a, b = (os.path.getsize(p) for p in sizes)
    size = '  PDF %.0f kB against %.0f kB, %.2fx' % (a / 1000, b / 1000, a / b)
print('%-22s zktex %.3f s  pdflatex %.3f s  ratio %.2fx  processor %.3f s against %.3f s, %.2fx'
      '  peak memory %.0f MB against %.0f MB, %.2fx%s'
      % (name, o, t, o / t, oc, tc, oc / tc, om, tm, om / tm, size))
PY
}

document() { # name source [biber [files beside it]]
  name=$1 source=$2 bib=${3:-}
  case " ${smoke_documents:-$name} " in *" $name "*) ;; *) return ;; esac
  mkdir -p "$work/$name/zk" "$work/$name/tex"
  [ -f "$source" ] || [ ! -f "$source.gz" ] || source=$source.gz
  [ -f "$source" ] || { echo "$name: skipped, $source is missing"; return; }
  case $source in
    *.gz) gzip -dc "$source" > "$work/$name/tex/$name.tex" ;;
    *) cp "$source" "$work/$name/tex/$name.tex" ;;
  esac
  cp "$work/$name/tex/$name.tex" "$work/$name/zk/"
  if [ $# -gt 3 ]; then
    shift 3
    for f in "$@"; do
      [ -f "$f" ] && cp "$f" "$work/$name/tex/" && cp "$f" "$work/$name/zk/"
    done
  fi
  (cd "$work/$name/tex" && pdflatex -interaction=nonstopmode "$name.tex" >/dev/null 2>&1)
  if [ -n "$bib" ]; then
    (cd "$work/$name/tex" && biber "$name" >/dev/null 2>&1)
    cp "$work/$name/tex/$name.bbl" "$work/$name/zk/" 2>/dev/null
  fi
  warm="1 2"
  [ "${ZK_BENCH_SMOKE:-}" = 1 ] && warm=1
  for k in $warm; do
    tex_status=0 zk_status=0
    (cd "$work/$name/tex" && pdflatex -interaction=nonstopmode "$name.tex" >/dev/null 2>&1) || tex_status=$?
    (cd "$work/$name/zk" && "$zktex" --format latex --pdf "$name.pdf" "$name.tex" >/dev/null 2>&1) || zk_status=$?
  done
  if [ "${ZK_BENCH_SMOKE:-}" = 1 ]; then
    # One run of each, after pdflatex's first (and biber): no timed runs.
    [ -s "$work/$name/zk/$name.pdf" ] && [ -s "$work/$name/tex/$name.pdf" ] && [ $zk_status = $tex_status ] ||
      { echo "$name: a side wrote no PDF, or zktex exited with $zk_status, pdflatex with $tex_status" >&2; exit 1; }
    echo "smoke: $name: zktex and pdflatex wrote PDF"
    return
  fi
  compare "$name" "$work/$name/zk" "$work/$name/tex" "$zktex" --format latex --pdf "$name.pdf" "$name.tex" \
    ::: pdflatex -interaction=nonstopmode "$name.tex" || exit 1
}

texmf=/usr/share/texlive/texmf-dist
latexdocs=/usr/share/doc/texlive-doc/latex
docs=$latexdocs/biblatex/examples
[ "${ZK_BENCH_SMOKE:-}" = 1 ] || echo "best of $runs runs, whole processes"
fixtures=$(cd "$(dirname "$0")/../../tests/tex/documents" && pwd)
document sample2e "$texmf/tex/latex/base/sample2e.tex"
document small2e "$texmf/tex/latex/base/small2e.tex"
document koma-letter "$latexdocs/koma-script/examples/letter-example-00-en.tex" "" \
  "$latexdocs"/koma-script/examples/*.lco
document scrjura "$latexdocs/koma-script/examples/scrjura-example-en.tex"
document tstlmt1 /usr/share/texmf/doc/fonts/lm/tstlmt1.tex
document verbtest "$texmf/tex/latex/tools/verbtest.tex"
document amsrefs "$latexdocs/amsrefs/cite-xs.tex"
document biblatex-hyperref "$docs/10-references-per-section.tex" biber
document biblatex-localization "$docs/03-localization-keys.tex" biber
document cm-super-sizes "$fixtures/cm-super-sizes.tex"
document turned-text "$fixtures/turned-text.tex"
document color "$fixtures/color.tex"
document expl3-colour "$fixtures/expl3-colour.tex"
document pdfbookmark "$fixtures/pdfbookmark.tex"
document hyperref-outlines "$fixtures/hyperref-outlines.tex"
document bookmark-package "$fixtures/bookmark-package.tex"
pagecounts=${ZK_BENCH_PAGES:-10 100 500 1000 2000}
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && pagecounts=10
for pages in $pagecounts; do
  python3 "$fixtures/generate-document.py" "$pages" > "$work/generated-$pages.tex"
  document "generated-$pages" "$work/generated-$pages.tex"
done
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

# The LaTeX format: latex.ltx dumped by zktex --ini (as the build makes
# latex.dgst) and by pdflatex -ini (e-TeX mode, as TeX Live makes its formats).
mkdir -p "$work/format/zk" "$work/format/tex"
if [ "${ZK_BENCH_SMOKE:-}" = 1 ]; then
  (cd "$work/format/zk" && "$zktex" --ini --jobname latex latex.ltx >/dev/null 2>&1)
  [ -s "$work/format/zk/latex.dgst" ] || { echo "format: zktex dumped no LaTeX format" >&2; exit 1; }
  echo "smoke: format: zktex dumped the LaTeX format"
  exit 0
fi
compare "latex format (-ini)" "$work/format/zk" "$work/format/tex" "$zktex" --ini --jobname latex latex.ltx \
  ::: pdflatex -ini -etex -interaction=batchmode -jobname latex latex.ltx || exit 1
