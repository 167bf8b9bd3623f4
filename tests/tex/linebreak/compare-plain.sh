#!/bin/sh
# Runs a document that starts with \input plain through Debian's
# `etex -ini -etex` and through `zktex --ini` (with the folders of plain.tex
# and hyphen.tex on its search path), normalises both transcripts and
# compares them.
#   compare-plain.sh ZKTEX DOCUMENT.tex
# Exit status 0 when the normalised transcripts agree.
set -u
zktex=$1
doc=$2
plain=/usr/share/texlive/texmf-dist/tex/plain/base
hyphen=/usr/share/texlive/texmf-dist/tex/generic/hyphen
name=$(basename "$doc" .tex)
work=$(mktemp -d /tmp/zktex-plain-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/etex" "$work/zktex"
cp "$doc" "$work/etex/$name.tex"
cp "$doc" "$work/zktex/$name.tex"
(cd "$work/etex" && etex -ini -etex -interaction=nonstopmode "$name.tex" >/dev/null 2>&1)
(cd "$work/zktex" && "$zktex" --ini --path "$plain" --path "$hyphen" "$name.tex" >/dev/null 2>&1)
# Banners, the first-line echo, file paths, the lines that only TeX Live
# writes and the name of the output file are left out of the comparison.
normalise() {
    sed -e '1d' \
        -e '/^\*\*/d' \
        -e '/^entering extended mode$/d' \
        -e '/^ restricted \\write18 enabled\.$/d' \
        -e '/^ \\write18 enabled\.$/d' \
        -e '/^ %&-line parsing enabled\.$/d' \
        -e 's#([^ ()]*/\([^/ ()]*\.tex\)#(\1#g' \
        -e '/^Output written on /d' \
        -e '/^No pages of output\.$/d' \
        "$1"
}
normalise "$work/etex/$name.log" > "$work/etex.norm"
normalise "$work/zktex/$name.log" > "$work/zktex.norm"
if diff -u "$work/etex.norm" "$work/zktex.norm"; then
    exit 0
fi
exit 1
