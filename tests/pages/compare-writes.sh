#!/bin/sh
# Runs one document that writes files through Debian's `etex -ini` and
# through zktex --ini; compares the normalised transcripts and every file
# that the document wrote.
#   compare-writes.sh ZKTEX DOCUMENT.tex
# Exit status 0 when transcripts and written files agree.
set -u
zktex=$1
doc=$2
name=$(basename "$doc" .tex)
work=$(mktemp -d /tmp/zktex-writes-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/etex" "$work/zktex"
cp "$doc" "$work/etex/$name.tex"
cp "$doc" "$work/zktex/$name.tex"
# The engine's transcript lines are up to 2048 characters long; etex is
# asked for the same line length.
(cd "$work/etex" && openout_any=p max_print_line=2048 etex -ini -etex -interaction=nonstopmode "$name.tex" >/dev/null 2>&1)
(cd "$work/zktex" && "$zktex" --ini "$name.tex" >/dev/null 2>&1)
# As compare-with-etex.sh, without the last line about the pages written
# (the engine writes no DVI file), and TeX Live's note of every opened \openout
# file (a line of its own followed by an empty line) goes too.
normalise() {
    sed -e '1d' \
        -e '/^\*\*/d' \
        -e '/^entering extended mode$/d' \
        -e '/^ restricted \\write18 enabled\.$/d' \
        -e '/^ \\write18 enabled\.$/d' \
        -e '/^ %&-line parsing enabled\.$/d' \
        -e '/^Output written on /d' \
        -e '/^No pages of output\.$/d' \
        -e 's#([^ ()]*/\([^/ ()]*\.tex\)#(\1#g' \
        "$1" | perl -0pe 's/\n\\openout\d+ = `[^\n]*\x27\.\n\n//g'
}
# The differences that the corpus comparison allows on purpose.
allowed=$(dirname "$0")/../tex/allowed-differences.txt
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
status=0
diff -u "$work/etex.norm" "$work/zktex.norm" || status=1
# The written files: everything but the document, transcripts and DVI.
for f in $(cd "$work/etex" && ls); do
    case "$f" in
    "$name.tex" | *.log | *.dvi) continue ;;
    esac
    if [ ! -f "$work/zktex/$f" ]; then
        echo "zktex did not write $f"
        status=1
    elif ! cmp -s "$work/etex/$f" "$work/zktex/$f"; then
        echo "$f differs:"
        diff -u "$work/etex/$f" "$work/zktex/$f"
        status=1
    fi
done
exit $status
