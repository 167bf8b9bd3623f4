#!/bin/sh
# Driver specials with garbage values (bad-specials.tex): zktex ends with
# status 0, names each bad special in its transcript, and draws the page.
#   bad-specials.sh ZKTEX
set -u
zktex=$1
here=$(cd "$(dirname "$0")" && pwd)
command -v pdftotext >/dev/null 2>&1 || { echo "skipped: pdftotext is missing"; [ "${ZK_REQUIRE_ORACLES:-0}" = 0 ] && exit 77; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/bad-specials.tex" "$work/"
(cd "$work" && "$zktex" --format plain --pdf bad-specials.pdf bad-specials.tex >/dev/null 2>&1)
status=$?
fail=0
[ $status -eq 0 ] || { echo "FAIL: zktex ended with status $status"; fail=1; }
for text in 'zktexrot nan' 'zktexscale 1e999 2' 'beginlink "x" /Border\[0 0 q\]'; do
    grep -q "$text" "$work/bad-specials.log" || { echo "FAIL: the transcript does not name: $text"; fail=1; }
done
words=$(pdftotext "$work/bad-specials.pdf" - 2>/dev/null | tr -d ' \n\f')
[ "$words" = ABCD1 ] || { echo "FAIL: the page shows '$words', not ABCD and its number"; fail=1; }
[ $fail -eq 0 ] && echo "the bad specials are reported by name and the page is drawn"
exit $fail
