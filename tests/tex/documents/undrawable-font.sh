#!/bin/sh
# A font that has no drawable form (a metric file the font map does not
# know and no bitmap font: zkundrawable10, a copy of cmr10.tfm beside the
# document) in a plain TeX and a T1 LaTeX document: zktex ends with status
# 1, its transcript names the font in a TeX error, and the rest of the page
# is drawn.
#   undrawable-font.sh ZKTEX
set -u
zktex=$1
case $zktex in /*) ;; *) zktex=$(pwd)/$zktex ;; esac
missing() {
    echo "skipped: $1 is missing"
    [ "${ZK_REQUIRE_ORACLES:-0}" = 0 ] && [ "${CI:-}" != true ] && exit 77
    exit 1
}
command -v pdftotext >/dev/null 2>&1 || missing pdftotext
command -v kpsewhich >/dev/null 2>&1 || missing kpsewhich
metrics=$(kpsewhich cmr10.tfm)
[ -n "$metrics" ] || missing cmr10.tfm
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$metrics" "$work/zkundrawable10.tfm"
printf '%s\n' '\font\x=zkundrawable10 \x Lost text \rm kept text' '\bye' > "$work/plain.tex"
printf '%s\n' '\documentclass{article}' '\usepackage[T1]{fontenc}' '\begin{document}' \
    '{\font\x=zkundrawable10 \x Lost text} kept text' '\end{document}' > "$work/latex.tex"
fail=0
for format in plain latex; do
    (cd "$work" && "$zktex" --format $format --pdf $format.pdf $format.tex >/dev/null 2>"$work/$format.err")
    status=$?
    if grep -q 'cannot read the format' "$work/$format.err"; then
        missing "the engine's $format format"
    fi
    [ $status -eq 1 ] || { echo "FAIL ($format): zktex ended with status $status, not 1"; fail=1; }
    grep -q '^! Font zkundrawable10 at 10pt cannot be drawn' "$work/$format.log" \
        || { echo "FAIL ($format): the transcript has no error naming zkundrawable10"; fail=1; }
    [ "$(grep -c '^! Font zkundrawable10' "$work/$format.log")" = 1 ] \
        || { echo "FAIL ($format): the font is not reported exactly once"; fail=1; }
    words=$(pdftotext "$work/$format.pdf" - 2>/dev/null | tr -d ' \n\f')
    case $words in
        kepttext1) ;;
        *) echo "FAIL ($format): the page shows '$words', not the text in drawable fonts"; fail=1 ;;
    esac
done
[ $fail -eq 0 ] && echo "the undrawable font is a TeX error by name, status 1, and the rest of the page is drawn"
exit $fail
