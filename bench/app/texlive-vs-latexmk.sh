#!/bin/bash
# Times the TeX-distribution planner against latexmk (its peer) on the same
# files, scenario by scenario:
#   fresh            pdflatex, BibTeX and makeindex from a clean folder
#   fresh-xelatex    the same with xelatex
#   fresh-biber      biblatex with Biber, pdflatex
#   fresh-hidden     pdflatex, BibTeX and makeindex with the intermediate files
#                    in the hidden folder (latexmk: -auxdir to the same folder)
#   no-change        a second typeset with nothing changed
#   bib-edit         a second typeset after a year in refs.bib changed
#   label-edit       a second typeset after a \label and its \ref changed
# The two sides run interleaved, in alternating order, N rounds; a second
# typeset starts from the first one's files (and, for the planner, the file
# hashes it left, as the workspace keeps them); only the second is timed. The
# best and the median wall time of each side, their ratios and the load
# average are printed. Fails when either side fails, makes no PDF, or the two
# PDFs' texts differ.
#   texlive-vs-latexmk.sh BENCH_APP_TEXLIVE_TYPESET [N] [SCENARIO...]
set -u
ours=${1:?usage: texlive-vs-latexmk.sh BENCH_APP_TEXLIVE_TYPESET [N] [SCENARIO...]}
runs=${2:-3}
shift $(($# < 2 ? $# : 2))
scenarios=${*:-fresh fresh-xelatex fresh-biber fresh-hidden no-change bib-edit label-edit}
# A smoke run (ZK_BENCH_SMOKE=1): the first scenario, once, no times.
if [ "${ZK_BENCH_SMOKE:-}" = 1 ]; then
    runs=1
    scenarios=${scenarios%% *}
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/zk-texlive-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
# The application's defaults ("texbin") go to a private folder.
export XDG_DATA_HOME="$work/data"
mkdir -p "$work/data" "$work/indexed" "$work/biblatex"
cat > "$work/indexed/main.tex" <<'TEX'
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
cat > "$work/biblatex/main.tex" <<'TEX'
\documentclass{article}
\usepackage[backend=biber]{biblatex}
\addbibresource{refs.bib}
\begin{document}
\section{Sources}\label{sec:a}
Knuth \cite{knuth} and Lamport \cite{lamport}; see Section~\ref{sec:b}.
\section{More}\label{sec:b}
\printbibliography
\end{document}
TEX
for d in indexed biblatex; do
    cat > "$work/$d/refs.bib" <<'BIB'
@book{knuth, author={Donald E. Knuth}, title={The {\TeX}book}, publisher={Addison-Wesley}, year={1984}}
@book{lamport, author={Leslie Lamport}, title={{\LaTeX}: A Document Preparation System}, publisher={Addison-Wesley}, year={1994}}
BIB
    touch -d '-5 seconds' "$work/$d/main.tex" "$work/$d/refs.bib"
done

# Per scenario: the document, latexmk's options, the planner's options, and
# the change made between the untimed first typeset and the timed second one
# ("" for a fresh typeset).
document() { case $1 in fresh-biber) echo biblatex ;; *) echo indexed ;; esac; }
peer_options() {
    case $1 in
    fresh-xelatex) echo -xelatex ;;
    fresh-hidden) echo -pdf -auxdir=.marqeltmp ;;
    *) echo -pdf ;;
    esac
}
our_options() {
    case $1 in
    fresh-xelatex) echo xelatex ;;
    fresh-biber) echo biber ;;
    fresh-hidden) echo hidden ;;
    *) echo ;;
    esac
}
change() {
    case $1 in
    no-change) echo none ;;
    bib-edit) echo bib ;;
    label-edit) echo label ;;
    *) echo ;;
    esac
}
edit() {
    local folder=$1 what=$2
    case $what in
    bib) sed -i 's/1984/1986/' "$folder/refs.bib"; touch -d '-3 seconds' "$folder/refs.bib" ;;
    label) sed -i 's/sec:more}/sec:further}/g' "$folder/main.tex"; touch -d '-3 seconds' "$folder/main.tex" ;;
    esac
}

now() { date +%s.%N; }
run_peer() {
    local folder=$1 scenario=$2
    (cd "$folder" && latexmk $(peer_options "$scenario") -interaction=nonstopmode main.tex >"$work/latexmk.out" 2>&1)
}
run_ours() {
    local folder=$1 scenario=$2
    "$ours" "$folder" $(our_options "$scenario") "state=$folder.state"
}
# Prepares a side's folder; prints the seconds of its timed typeset.
time_side() {
    local side=$1 scenario=$2 folder="$work/$side-$scenario" what start end line
    what=$(change "$scenario")
    rm -rf "$folder" "$folder.state"
    cp -a "$work/$(document "$scenario")" "$folder"
    if [ -n "$what" ]; then
        if [ "$side" = peer ]; then
            run_peer "$folder" "$scenario" || { echo "latexmk failed: $scenario" >&2; return 1; }
        else
            run_ours "$folder" "$scenario" >/dev/null || { echo "the planner failed: $scenario" >&2; return 1; }
        fi
        edit "$folder" "$what"
    fi
    if [ "$side" = peer ]; then
        start=$(now)
        run_peer "$folder" "$scenario" || { echo "latexmk failed: $scenario" >&2; cat "$work/latexmk.out" >&2; return 1; }
        end=$(now)
        awk "BEGIN { print $end - $start }"
    else
        line=$(run_ours "$folder" "$scenario") || { echo "the planner failed: $scenario" >&2; return 1; }
        echo "${line%% *}"
    fi
}

best() { sort -g | head -1; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A peer_times our_times
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
round=0
while [ $round -lt "$runs" ]; do
    for scenario in $scenarios; do
        if [ $((round % 2)) -eq 0 ]; then order="peer ours"; else order="ours peer"; fi
        for side in $order; do
            t=$(time_side "$side" "$scenario") || exit 1
            if [ "$side" = peer ]; then
                peer_times[$scenario]="${peer_times[$scenario]:-} $t"
            else
                our_times[$scenario]="${our_times[$scenario]:-} $t"
            fi
        done
        p="$work/peer-$scenario/main.pdf"
        o="$work/ours-$scenario/main.pdf"
        [ -s "$p" ] && [ -s "$o" ] || { echo "$scenario: a side made no PDF"; exit 1; }
        if [ "$(pdftotext -q "$p" -)" != "$(pdftotext -q "$o" -)" ]; then
            echo "$scenario: the PDFs differ"
            exit 1
        fi
    done
    round=$((round + 1))
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
if [ "${ZK_BENCH_SMOKE:-}" = 1 ]; then
    echo "smoke: $scenarios: the planner and latexmk made PDFs of the same text"
    exit 0
fi

echo "planner against latexmk, $runs interleaved rounds; load average before: $load_before, after: $load_after ($(nproc) cores)"
printf '%-14s %10s %10s %10s %10s %8s %8s\n' scenario "latexmk" planner "latexmk" planner ratio ratio
printf '%-14s %10s %10s %10s %10s %8s %8s\n' "" best best median median best median
for scenario in $scenarios; do
    pb=$(printf '%s\n' ${peer_times[$scenario]} | best)
    ob=$(printf '%s\n' ${our_times[$scenario]} | best)
    pm=$(printf '%s\n' ${peer_times[$scenario]} | median)
    om=$(printf '%s\n' ${our_times[$scenario]} | median)
    awk -v s="$scenario" -v pb="$pb" -v ob="$ob" -v pm="$pm" -v om="$om" \
        'BEGIN { printf "%-14s %9.3fs %9.3fs %9.3fs %9.3fs %8.2f %8.2f\n", s, pb, ob, pm, om, ob / pb, om / pm }'
done
