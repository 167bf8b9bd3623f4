#!/bin/sh
# Times a fresh typeset of a document with citations, cross-references and an
# index through the TeX-distribution planner against latexmk (its peer) on the
# same files: pdflatex, BibTeX and makeindex, intermediate files beside the
# sources. Each side runs N times from a clean folder; the best wall time of
# each and the ratio are printed. Fails when either side makes no PDF or the
# two PDFs' texts differ.
#   texlive-vs-latexmk.sh BENCH_APP_TEXLIVE_TYPESET [N]
set -u
ours=${1:?usage: texlive-vs-latexmk.sh BENCH_APP_TEXLIVE_TYPESET [N]}
runs=${2:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/zk-texlive-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
# The application's defaults ("texbin") go to a private folder.
export XDG_DATA_HOME="$work/data"
mkdir -p "$work/data" "$work/src"
cat > "$work/src/main.tex" <<'TEX'
\documentclass{article}
\usepackage{makeidx}
\makeindex
\begin{document}
\section{Sources}\label{sec:sources}
Knuth wrote about \TeX{} \cite{knuth}\index{Knuth}\index{TeX!engine},
Lamport about \LaTeX{} \cite{lamport}\index{Lamport}.
See Section~\ref{sec:more} on page~\pageref{sec:more}.
\newpage
\section{More}\label{sec:more}
More on fonts\index{fonts} and \TeX{}\index{TeX!engine} \cite{knuth}.
\bibliographystyle{plain}
\bibliography{refs}
\printindex
\end{document}
TEX
cat > "$work/src/refs.bib" <<'BIB'
@book{knuth, author={Donald E. Knuth}, title={The {\TeX}book}, publisher={Addison-Wesley}, year={1984}}
@book{lamport, author={Leslie Lamport}, title={{\LaTeX}: A Document Preparation System}, publisher={Addison-Wesley}, year={1994}}
BIB
touch -d '-5 seconds' "$work/src/main.tex" "$work/src/refs.bib"

best() { sort -n | head -1; }
fresh() { rm -rf "$work/$1"; cp -a "$work/src" "$work/$1"; }
peer_times=""
our_times=""
i=0
while [ $i -lt "$runs" ]; do
    fresh peer
    start=$(date +%s.%N)
    (cd "$work/peer" && latexmk -pdf -interaction=nonstopmode main.tex >/dev/null 2>&1) || { echo "latexmk failed"; exit 1; }
    end=$(date +%s.%N)
    peer_times="$peer_times $(awk "BEGIN { print $end - $start }")"
    fresh ours
    line=$("$ours" "$work/ours") || { echo "the planner failed"; exit 1; }
    our_times="$our_times ${line%% *}"
    i=$((i + 1))
done
[ -s "$work/peer/main.pdf" ] && [ -s "$work/ours/main.pdf" ] || { echo "a side made no PDF"; exit 1; }
if [ "$(pdftotext -q "$work/peer/main.pdf" -)" != "$(pdftotext -q "$work/ours/main.pdf" -)" ]; then
    echo "the PDFs differ"
    exit 1
fi
p=$(for t in $peer_times; do echo "$t"; done | best)
o=$(for t in $our_times; do echo "$t"; done | best)
echo "fresh typeset (pdflatex, bibtex, makeindex), best of $runs runs"
echo "  latexmk: $p s"
echo "  planner: $o s"
echo "  ratio planner/latexmk: $(awk "BEGIN { printf \"%.2f\", $o / $p }")"
