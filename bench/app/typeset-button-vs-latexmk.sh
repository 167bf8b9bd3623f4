#!/bin/sh
# Times the Typeset command of a sample project (a main file that includes a
# chapter, cites a .bib entry and loads a package that only the user's TeX
# tree, TEXMFHOME, holds) through the project's typeset controller,
# from the press to the written PDF, with the built-in engine, with
# pdflatex and with the latexmk build script, against `latexmk -pdf` of the
# same project from a clean folder.
# Prints the best and median times and the ratios; fails when a side makes
# no PDF or the PDFs' texts differ. The peer runs once before the timed
# roads (for the text to compare with) and then after each press of each
# road, so that each ratio compares runs made under the same load.
#   typeset-button-vs-latexmk.sh BENCH_APP_TYPESET_BUTTON [N]
# With ZK_BENCH_SMOKE=1: two presses on each road, no times.
set -u
bench=${1:?usage: typeset-button-vs-latexmk.sh BENCH_APP_TYPESET_BUTTON [N]}
runs=${2:-5}
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && runs=1
work=$(mktemp -d "${TMPDIR:-/tmp}/zk-typeset-button-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/project" "$work/texmf/tex/latex/zkbench"
# Both sides read the user's tree from TEXMFHOME.
TEXMFHOME="$work/texmf"
export TEXMFHOME
cat > "$work/texmf/tex/latex/zkbench/zkbench.sty" <<'TEX'
\ProvidesPackage{zkbench}
\newcommand\zkbenchword{Echidna}
TEX
cat > "$work/project/main.tex" <<'TEX'
\documentclass{article}
\usepackage{zkbench}
\begin{document}
\section{Opening}
Opening words of the main part about the \zkbenchword, citing \cite{knuth}.
\include{chapter}
\bibliographystyle{plain}
\bibliography{refs}
\end{document}
TEX
cat > "$work/project/chapter.tex" <<'TEX'
\section{Chapter}
Chapter words, with a reference to Section~\ref{sec:last}.
\section{Last}\label{sec:last}
Closing words.
TEX
cat > "$work/project/refs.bib" <<'BIB'
@book{knuth, author={Donald Knuth}, title={The {\TeX}book}, publisher={Addison-Wesley}, year={1984}}
BIB

peer() {
    rm -rf "$work/peer" && cp -a "$work/project" "$work/peer"
    start=$(date +%s.%N)
    (cd "$work/peer" && latexmk -pdf -interaction=nonstopmode main.tex >/dev/null 2>&1) || { echo "latexmk failed" >&2; exit 1; }
    end=$(date +%s.%N)
    awk "BEGIN { print $end - $start }"
}

load=$(cut -d' ' -f1-3 /proc/loadavg)
peer >/dev/null
expected=$(pdftotext -q "$work/peer/main.pdf" - | tr -s ' \n' '  ')
[ -n "$expected" ] || { echo "latexmk made no PDF text"; exit 1; }
if [ "${ZK_BENCH_SMOKE:-}" = 1 ]; then
    for road in builtin pdflatex latexmk; do
        rm -rf "$work/$road" && cp -a "$work/project" "$work/$road"
        # Two presses, as the timed runs compare the last of theirs.
        "$bench" "$work/$road/main.tex" "$road" 2 >/dev/null || { echo "$road: the typeset failed"; exit 1; }
        got=$(pdftotext -q "$work/$road/main.pdf" - | tr -s ' \n' '  ')
        [ -n "$got" ] || { echo "$road: the PDF holds no text"; exit 1; }
        if [ "$got" != "$expected" ]; then
            echo "$road: the PDF's text differs from latexmk's"; echo "$got"; echo "$expected"; exit 1
        fi
    done
    echo "smoke: the Typeset command (built-in engine, pdflatex, latexmk) and latexmk -pdf made the same text"
    exit 0
fi
echo "typeset button against latexmk -pdf, $runs runs each; load average $load ($(nproc) cores)"
printf '%-10s %10s %10s %10s %10s %8s %8s\n' road "latexmk" ours "latexmk" ours ratio ratio
printf '%-10s %10s %10s %10s %10s %8s %8s\n' "" best best median median best median
for road in builtin pdflatex latexmk; do
    rm -rf "$work/$road" && cp -a "$work/project" "$work/$road"
    out=$(ZK_BENCH_PEER_PREPARE="rm -rf '$work/peer' && cp -a '$work/project' '$work/peer'" \
          ZK_BENCH_PEER="cd '$work/peer' && latexmk -pdf -interaction=nonstopmode main.tex >/dev/null 2>&1" \
          "$bench" "$work/$road/main.tex" "$road" "$runs") || { echo "$road: the typeset failed"; exit 1; }
    ob=$(echo "$out" | awk '/^best/ { print $2 }')
    om=$(echo "$out" | awk '/^median/ { print $2 }')
    pb=$(echo "$out" | awk '/^peer-best/ { print $2 }')
    pm=$(echo "$out" | awk '/^peer-median/ { print $2 }')
    got=$(pdftotext -q "$work/$road/main.pdf" - | tr -s ' \n' '  ')
    [ "$got" = "$expected" ] || { echo "$road: the PDF's text differs from latexmk's"; echo "$got"; echo "$expected"; exit 1; }
    awk -v r="$road" -v pb="$pb" -v ob="$ob" -v pm="$pm" -v om="$om" \
        'BEGIN { printf "%-10s %9.3fs %9.3fs %9.3fs %9.3fs %8.2f %8.2f\n", r, pb, ob, pm, om, ob / pb, om / pm }'
done
