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
. "$(dirname "$0")/transcript-normalise.sh"
normalise "$work/etex/$name.log" | allow /dev/stdin > "$work/etex.norm"
normalise "$work/zktex/$name.log" | allow /dev/stdin > "$work/zktex.norm"
if diff -u "$work/etex.norm" "$work/zktex.norm"; then
    exit 0
fi
exit 1
