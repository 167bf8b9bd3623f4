#!/bin/sh
# Runs one document through Debian's `etex -ini` and through zktex --ini,
# normalises both transcripts and compares them.
#   compare-with-etex.sh ZKTEX DOCUMENT.tex
# Exit status 0 when the normalised transcripts agree.
set -u
zktex=$1
doc=$2
name=$(basename "$doc" .tex)
work=$(mktemp -d /tmp/zktex-compare-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/etex" "$work/zktex"
cp "$doc" "$work/etex/$name.tex"
cp "$doc" "$work/zktex/$name.tex"
# The engine's transcript lines are up to 2048 characters long; etex is
# asked for the same line length.
(cd "$work/etex" && max_print_line=2048 etex -ini -etex -interaction=nonstopmode "$name.tex" >/dev/null 2>&1)
# zktex finds the files of TeX Live that documents input (plain.tex and
# hyphen.tex) and the metric files through search folders.
paths=""
for f in plain.tex hyphen.tex story.tex cmr10.tfm manfnt.tfm cmex10.tfm \
    ptmr8t.tfm ptmr8t.vf ptmr8r.tfm phvr8t.tfm phvr8t.vf phvr8r.tfm; do
    found=$(kpsewhich "$f" 2>/dev/null)
    [ -n "$found" ] && paths="$paths --path $(dirname "$found")"
done
(cd "$work/zktex" && "$zktex" --ini $paths "$name.tex" >/dev/null 2>&1)
# A document that reaches a procedure the engine does not carry out yet is
# skipped (exit status 77) rather than compared.
if grep -q "this engine cannot yet carry out" "$work/zktex/$name.log" 2>/dev/null; then
    grep -o "this engine cannot yet carry out [A-Za-z_]*" "$work/zktex/$name.log" | head -1
    exit 77
fi
# Banners, the first-line echo, dates, file paths and the lines that only
# TeX Live writes are left out of the comparison.
normalise() {
    sed -e '1d' \
        -e '/^\*\*/d' \
        -e '/^entering extended mode$/d' \
        -e '/^ restricted \\write18 enabled\.$/d' \
        -e '/^ \\write18 enabled\.$/d' \
        -e '/^ %&-line parsing enabled\.$/d' \
        -e 's#([^ ()]*/\([^/ ()]*\.tex\)#(\1#g' \
        "$1"
}
# Differences kept on purpose: tests/tex/allowed-differences.txt holds one
# sed expression per line (comments give the reason), applied to both
# transcripts after the normalisation.
allowed=$(dirname "$0")/allowed-differences.txt
allow() {
    if [ -f "$allowed" ]; then
        grep -v -e '^#' -e '^[[:space:]]*$' "$allowed" > "$work/allowed.sed"
        sed -f "$work/allowed.sed" "$1"
    else
        cat "$1"
    fi
}
normalise "$work/etex/$name.log" | allow /dev/stdin > "$work/etex.norm"
normalise "$work/zktex/$name.log" | allow /dev/stdin > "$work/zktex.norm"
if diff -u "$work/etex.norm" "$work/zktex.norm"; then
    exit 0
fi
exit 1
