#!/bin/sh
# Times the window's Typeset command after a one-word edit of a long
# document, a thesis of about 111 pages (tests/tex/documents/generate-
# document.py: chapters, labels and references to them, citations of a
# BibTeX database, hyperref's bookmarks), typeset once before: through the
# project's typeset controller with the built-in engine, from the press to
# the written PDF (bench_app_typeset-edit). Beside it, in the same run and
# alternating with it, Debian's pdflatex typesets the same edited document
# once with SyncTeX data, its .aux, .bbl, .toc and .out made before by a
# whole run (what a peer that runs pdflatex once after such an edit does),
# and TeXstudio's recorded 1.20 s for the same press (it cannot be run
# here), with pdflatex's ratio to that figure for the machine's pace.
# Prints the medians (ours also as the typeset job's own duration), the
# ratios, the built-in engine's passes of the first typeset and of each
# edit; fails when a side makes no PDF, when a PDF lacks the edited word,
# when the two PDFs' page counts differ, when an edit ran more than one
# pass or when the median is over the target (1.0 times TeXstudio's).
#   typeset-edit-vs-pdflatex.sh BENCH_APP_TYPESET_EDIT [N]
# With ZK_BENCH_SMOKE=1: a document of 10 pages, one round, no times.
set -u
bench=${1:?usage: typeset-edit-vs-pdflatex.sh BENCH_APP_TYPESET_EDIT [N]}
runs=${2:-7}
pages=111
peer_recorded=1.20
target=1.0
if [ "${ZK_BENCH_SMOKE:-}" = 1 ]; then
    runs=1
    pages=10
fi
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/zk-typeset-edit-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/project"

# The generated document, its list of references made a BibTeX database and
# a word to edit put in front of a paragraph halfway through.
python3 "$here/../../tests/tex/documents/generate-document.py" "$pages" > "$work/generated.tex" ||
    { echo "the document could not be generated"; exit 1; }
python3 - "$work/generated.tex" "$work/project" <<'PY' || { echo "the thesis could not be made"; exit 1; }
import os, re, sys
text = open(sys.argv[1]).read()
folder = sys.argv[2]
begin, end = text.index(r"\begin{thebibliography}"), text.index(r"\end{thebibliography}")
entries = re.findall(r"\\bibitem\{(\w+)\} ([^,]+), \\emph\{([^}]*)\}, (\d+)\.", text[begin:end])
if len(entries) < 2:
    sys.exit("no references in the generated document")
with open(os.path.join(folder, "refs.bib"), "w") as f:
    for key, author, title, year in entries:
        f.write("@book{%s, author={%s}, title={%s}, publisher={Marqel Press}, year={%s}}\n" %
                (key, author, title, year))
text = (text[:begin] + "\\bibliographystyle{plain}\n\\bibliography{refs}" +
        text[end + len(r"\end{thebibliography}"):])
lines = text.split("\n")
paragraphs = [i for i, line in enumerate(lines) if line[:1].isupper() and "&" not in line and len(line) > 200]
if not paragraphs:
    sys.exit("no paragraph in the generated document")
middle = paragraphs[len(paragraphs) // 2]
lines[middle] = "Zanzibar0 " + lines[middle]
with open(os.path.join(folder, "main.tex"), "w") as f:
    f.write("\n".join(lines))
PY

# The peer's folder: a whole run first (pdflatex, bibtex, pdflatex twice),
# untimed; each round then edits its copy of the text to the round's word.
# pdflatex writes SyncTeX data as ours does (and as TeXstudio has it do).
pdflatex="pdflatex -synctex=1 -interaction=nonstopmode"
cp -a "$work/project" "$work/peer"
(cd "$work/peer" && $pdflatex main.tex && bibtex main && $pdflatex main.tex && $pdflatex main.tex) >/dev/null 2>&1 ||
    { echo "pdflatex's whole run failed"; exit 1; }
cp -a "$work/project" "$work/ours"

load=$(cut -d' ' -f1-3 /proc/loadavg)
out=$(ZK_BENCH_PEER_PREPARE="sed -i \"s/Zanzibar[0-9]/\$ZK_BENCH_WORD/\" '$work/peer/main.tex'" \
      ZK_BENCH_PEER="cd '$work/peer' && $pdflatex main.tex >/dev/null 2>&1" \
      "$bench" "$work/ours/main.tex" Zanzibar0 "$runs") || { echo "the Typeset command failed"; echo "$out"; exit 1; }
word=$(echo "$out" | awk '/^last-word/ { print $2 }')
[ -n "$word" ] || { echo "the benchmark named no last word"; echo "$out"; exit 1; }
for side in ours peer; do
    text=$(pdftotext -q "$work/$side/main.pdf" - | tr -s ' \n' '  ')
    [ -n "$text" ] || { echo "$side: the PDF holds no text"; exit 1; }
    case $text in
    *"$word"*) ;;
    *) echo "$side: the PDF lacks the edited word $word"; exit 1 ;;
    esac
done
our_pages=$(pdfinfo "$work/ours/main.pdf" | awk '/^Pages:/ { print $2 }')
peer_pages=$(pdfinfo "$work/peer/main.pdf" | awk '/^Pages:/ { print $2 }')
if [ -z "$our_pages" ] || [ "$our_pages" != "$peer_pages" ]; then
    echo "the PDFs' page counts differ: ours ${our_pages:-none}, pdflatex's ${peer_pages:-none}"
    exit 1
fi
# A one-word edit changes no label, citation or page reference: one pass.
edits=$(echo "$out" | sed -n 's/^edit-passes //p')
for passes in $edits; do
    [ "$passes" = 1 ] || { echo "an edit ran $passes passes of the built-in engine, not one: $edits"; exit 1; }
done
[ -n "$edits" ] || { echo "the benchmark named no passes"; echo "$out"; exit 1; }
if [ "${ZK_BENCH_SMOKE:-}" = 1 ]; then
    echo "smoke: the Typeset command after an edit and pdflatex's pass wrote the edited word on $our_pages pages"
    exit 0
fi
om=$(echo "$out" | awk '/^median/ { print $2 }')
ob=$(echo "$out" | awk '/^best/ { print $2 }')
pm=$(echo "$out" | awk '/^peer-median/ { print $2 }')
pb=$(echo "$out" | awk '/^peer-best/ { print $2 }')
first=$(echo "$out" | awk '/^first-passes/ { print $2 }')
jm=$(echo "$out" | awk '/^job-median/ { print $2 }')
echo "Typeset after a one-word edit, $our_pages pages, $runs rounds; load average $load ($(nproc) cores)"
echo "built-in engine passes: first typeset $first, each edit: $edits"
awk -v ob="$ob" -v om="$om" -v jm="$jm" -v pb="$pb" -v pm="$pm" -v rec="$peer_recorded" -v target="$target" 'BEGIN {
    printf "%-34s %9s %9s\n", "", "best", "median"
    printf "%-34s %8.3fs %8.3fs\n", "ours (the Typeset command)", ob, om
    printf "%-34s %9s %8.3fs\n", "  of which the typeset job", "", jm
    printf "%-34s %8.3fs %8.3fs  ratio %.2f\n", "pdflatex, one pass (same run)", pb, pm, om / pm
    printf "%-34s %9s %8.3fs  ratio %.2f (target <= %.1f; pdflatex'"'"'s pass %.2f)\n", "TeXstudio (recorded)", "",
           rec, om / rec, target, pm / rec
    exit (om / rec > target) ? 1 : 0
}'
