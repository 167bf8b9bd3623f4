#!/bin/sh
# LaTeX documents on the built-in engine's road (zktex from the shipped
# formats) beside Debian's pdflatex, each a behaviour a user meets:
# - \lipsum[1]: lipsum.sty reads "lipsum.ltd", which is the file
#   lipsum.ltd.tex (a TeX input named with another extension is looked for
#   with ".tex" first, as kpathsea does): both PDFs hold the same words;
# - an empty document: both say "No pages of output.", exit 0 and write no
#   PDF;
# - in Unicode mode a document in Latin-1 (\usepackage[latin1]{inputenc})
#   whose section title is "Café": its table of contents, written and read
#   back, reads "1 Café" after three runs, and the .toc is in Latin-1, the
#   encoding the files are read in.
#   pdflatex-roads.sh ZKTEX FORMATS_DIR
set -u
zktex=$1
formats=$2
skip() { echo "missing oracle: $1"; if [ "${CI:-}" = true ] || [ "${ZK_REQUIRE_ORACLES:-}" = 1 ]; then exit 1; fi; exit 77; }
for tool in pdflatex pdftotext python3; do
    command -v $tool >/dev/null 2>&1 || skip "$tool"
done
kpsewhich lipsum.sty >/dev/null 2>&1 || skip "lipsum.sty of TeX Live"
for format in latex ulatex; do
    [ -s "$formats/$format.dgst" ] || { echo "no $format.dgst in $formats"; exit 1; }
done
work=$(mktemp -d /tmp/zktex-pdflatex-roads-XXXXXX)
[ -n "${KEEP:-}" ] && echo "$work" || trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }
ok() { echo "ok: $*"; }
words() { pdftotext -q "$1" - 2>/dev/null | tr -s ' \n' '  '; }

# Each case in two folders: p for pdflatex, z for zktex.
new_case() {
    rm -rf "$work/p" "$work/z"
    mkdir "$work/p" "$work/z"
    printf '%s\n' "$1" > "$work/p/doc.tex"
    cp "$work/p/doc.tex" "$work/z/doc.tex"
}
run_pdflatex() { (cd "$work/p" && pdflatex -interaction=nonstopmode doc.tex >out.txt 2>&1); }
run_zktex() { (cd "$work/z" && ZKTEX_FORMATS=$formats "$zktex" --format latex "$@" --pdf doc.pdf doc.tex >out.txt 2>&1); }

new_case '\documentclass{article}\usepackage{lipsum}\begin{document}\lipsum[1]\end{document}'
run_pdflatex
run_zktex
theirs=$(words "$work/p/doc.pdf")
mine=$(words "$work/z/doc.pdf")
case $theirs in
*"Lorem ipsum dolor sit amet"*) ;;
*) fail "lipsum: pdflatex's PDF lacks the text: '$theirs'" ;;
esac
if [ "$mine" = "$theirs" ]; then
    ok "lipsum: the same words as pdflatex's"
else
    fail "lipsum: zktex's words '$mine', pdflatex's '$theirs'; $(grep -a -A2 '^!' "$work/z/doc.log" | head -5)"
fi

new_case '\documentclass{article}\begin{document}\end{document}'
run_pdflatex
theirs=$?
run_zktex
mine=$?
grep -q "No pages of output." "$work/p/out.txt" && [ ! -e "$work/p/doc.pdf" ] ||
    fail "empty document: pdflatex wrote a PDF or said nothing: $(tail -3 "$work/p/out.txt")"
if [ $mine = $theirs ] && [ ! -e "$work/z/doc.pdf" ] && grep -q "No pages of output." "$work/z/doc.log"; then
    ok "empty document: no pages of output, no PDF (exit $mine)"
else
    fail "empty document: exit $mine (pdflatex $theirs), PDF: $(ls -l "$work/z/doc.pdf" 2>&1); $(tail -3 "$work/z/out.txt")"
fi

rm -rf "$work/z" && mkdir "$work/z"
printf '\\documentclass{article}\n\\usepackage[latin1]{inputenc}\n\\begin{document}\n\\tableofcontents\n\\section{Caf\351}\nText.\n\\end{document}\n' \
    > "$work/z/doc.tex"
for run in 1 2 3; do
    run_zktex --unicode
done
mine=$(words "$work/z/doc.pdf")
toc=$(python3 -c 'import sys; print(open(sys.argv[1], "rb").read().decode("latin-1"), end="")' "$work/z/doc.toc" 2>/dev/null)
case $mine in
*"Contents 1 Café 1 1 Café Text."*) ok "Unicode mode, Latin-1 input: the table of contents reads right after three runs" ;;
*) fail "Unicode mode, Latin-1 input: the PDF reads '$mine'" ;;
esac
case $toc in
*"{1}Café}"*) ;;
*) fail "Unicode mode, Latin-1 input: the .toc is not in Latin-1: '$toc'" ;;
esac
exit $status
