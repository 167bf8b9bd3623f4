#!/bin/sh
# Malformed picture specials do not stop the engine: every document of
# pictures-bad/ is typeset to a PDF that qpdf --check finds sound, its text
# is all there (pdftotext), and a picture whose saves and restores do not
# balance is reported in the log instead of being drawn.
#   pictures-bad-input.sh ZKTEX
set -u
here=$(cd "$(dirname "$0")" && pwd)
zktex=$1
skip() { echo "$1"; if [ "${CI:-}" = true ] || [ "${ZK_REQUIRE_ORACLES:-}" = 1 ]; then exit 1; fi; exit 77; }
for tool in qpdf pdftotext; do
    command -v $tool >/dev/null 2>&1 || skip "$tool is not installed"
done
work=$(mktemp -d /tmp/zktex-pictures-bad-XXXXXX)
trap 'rm -rf "$work"' EXIT
status=0
for doc in "$here"/pictures-bad/*.tex; do
    stem=$(basename "$doc" .tex)
    cp "$doc" "$work/"
    (cd "$work" && "$zktex" --format latex --pdf "$stem.pdf" "$stem.tex" >"$stem.out" 2>&1)
    if [ ! -s "$work/$stem.pdf" ]; then
        echo "FAIL: $stem: no PDF"; cat "$work/$stem.out"; status=1; continue
    fi
    qpdf --check "$work/$stem.pdf" >/dev/null 2>&1 || { echo "FAIL: $stem: qpdf --check"; status=1; }
    text=$(pdftotext "$work/$stem.pdf" - | tr -s ' \n' '  ')
    case $text in
        *Before.*After:\ 0.*) ;;
        *) echo "FAIL: $stem: the text is not all there: $text"; status=1 ;;
    esac
    grep -q "PGF Picture contained inconsistencies" "$work/$stem.log" ||
        { echo "FAIL: $stem: the unbalanced picture was not reported"; status=1; }
done
exit $status
