#!/bin/sh
# A LaTeX article with sections, lists, a table, mathematics, footnotes, a
# table of contents, cross references and a BibTeX bibliography, run as a
# user runs it (latex, bibtex, latex, latex) through Debian's latex and bibtex
# and through zktex (from the shipped latex.dgst) and zkbibtex. The pages of
# the last runs must agree (records of zktex against Debian's DVI, to the
# scaled point, specials aside) and the .aux, .toc and .bbl files must be identical.
#   article.sh ZKTEX ZKBIBTEX FORMATS_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
zktex=$1
zkbibtex=$2
formats=$3
skip() { echo "$1"; if [ "${CI:-}" = true ]; then exit 1; fi; exit 77; }
command -v latex >/dev/null 2>&1 || skip "Debian's latex is not installed"
command -v bibtex >/dev/null 2>&1 || skip "Debian's bibtex is not installed"
if [ ! -s "$formats/latex.dgst" ]; then
    echo "no latex.dgst in $formats"
    exit 1
fi
work=$(mktemp -d /tmp/zktex-latex-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/debian" "$work/zktex"
for d in debian zktex; do
    cp "$here/article.tex" "$here/article.bib" "$work/$d/"
done
(
    cd "$work/debian" || exit 1
    latex -interaction=nonstopmode article.tex >/dev/null 2>&1
    bibtex article >/dev/null 2>&1
    latex -interaction=nonstopmode article.tex >/dev/null 2>&1
    latex -interaction=nonstopmode article.tex >/dev/null 2>&1
)
bst=$(dirname "$(kpsewhich plain.bst)")
(
    cd "$work/zktex" || exit 1
    ZKTEX_FORMATS=$formats "$zktex" --format latex article.tex >/dev/null 2>&1
    "$zkbibtex" --path "$bst" --quiet article >/dev/null 2>&1
    ZKTEX_FORMATS=$formats "$zktex" --format latex article.tex >/dev/null 2>&1
    ZKTEX_FORMATS=$formats "$zktex" --format latex --records article.rec article.tex >/dev/null 2>&1
)
status=0
for f in article.dvi article.aux article.toc article.bbl; do
    [ -s "$work/debian/$f" ] || { echo "Debian's run wrote no $f"; exit 1; }
done
for f in article.rec article.aux article.toc article.bbl; do
    [ -s "$work/zktex/$f" ] || { echo "zktex's run wrote no $f"; tail -20 "$work/zktex/article.log"; exit 1; }
done
for f in article.aux article.toc article.bbl; do
    if ! cmp -s "$work/debian/$f" "$work/zktex/$f"; then
        echo "$f differs:"
        diff "$work/debian/$f" "$work/zktex/$f" | head -20
        status=1
    fi
done
python3 "$here/../dvirecords.py" "$work/debian/article.dvi" > "$work/debian.rec" || exit 1
python3 - "$work/debian.rec" "$work/zktex/article.rec" <<'PY' || status=1
import sys

def records(path):
    out = []
    for line in open(path, encoding="latin-1"):
        fields = line.split()
        if fields and fields[0] != "special":
            out.append(fields)
    return out

a, b = records(sys.argv[1]), records(sys.argv[2])
bad = 0
if len(a) != len(b):
    print("record counts differ: Debian %d, zktex %d" % (len(a), len(b)))
    bad += 1
for k, (x, y) in enumerate(zip(a, b)):
    same = x == y
    if not same:
        print("record %d: Debian %s, zktex %s" % (k + 1, " ".join(x), " ".join(y)))
        bad += 1
        if bad > 20:
            break
sys.exit(1 if bad else 0)
PY
exit $status
