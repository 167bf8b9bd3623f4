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
. "$(dirname "$0")/../tex/transcript-normalise.sh"
# Besides: the last line about the pages written (the engine writes no DVI
# file), and TeX Live's note of every opened \openout file (a line of its own
# followed by an empty line).
normalise_writes() {
    normalise "$1" | sed -e '/^Output written on /d' -e '/^No pages of output\.$/d' |
        perl -0pe 's/\n\\openout\d+ = `[^\n]*\x27\.\n\n//g'
}
normalise_writes "$work/etex/$name.log" | allow /dev/stdin > "$work/etex.norm"
normalise_writes "$work/zktex/$name.log" | allow /dev/stdin > "$work/zktex.norm"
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
