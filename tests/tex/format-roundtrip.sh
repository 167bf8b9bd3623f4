#!/bin/sh
# A document run from plain.dgst (dumped by zktex --ini) must give the same
# records and the same transcript as when plain.tex is read in the same run.
#   format-roundtrip.sh ZKTEX DOC.tex
set -u
zktex=$1
doc=$2
plain=/usr/share/texlive/texmf-dist/tex/plain/base
[ -f "$plain/plain.tex" ] || { echo "plain.tex not installed: skipped"; exit 0; }
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
stem=$(basename "$doc" .tex)
cp "$doc" "$d/$stem.tex"
# The format (the job is named plain, so the format is plain.dgst).
printf '\\input plain \\dump\n' > "$d/dumpit.tex"
(cd "$d" && "$zktex" --ini --path "$plain" --jobname plain dumpit.tex >/dev/null 2>&1)
if [ ! -s "$d/plain.dgst" ]; then
    echo "no format written"; cat "$d/plain.log" 2>/dev/null; exit 1
fi
# The same document, once from the format and once after \input plain.
printf '\\input plain \\input %s\n' "$stem" > "$d/inline.tex"
(cd "$d" && "$zktex" --fmt plain.dgst --path "$plain" --records fmt.rec "$stem.tex" >/dev/null 2>&1)
(cd "$d" && "$zktex" --ini --path "$plain" --records inline.rec inline.tex >/dev/null 2>&1)
# Transcripts from where the document's own input begins, file names aside.
tail_of() { sed -n "/$stem\.tex/,\$p" "$1" | sed -e "s|([^ ]*$stem\.tex|(DOC|g" -e '/^Transcript written/d' -e '/^Output written/d'; }
tail_of "$d/$stem.log" > "$d/a.txt"
tail_of "$d/inline.log" > "$d/b.txt"
status=0
diff "$d/a.txt" "$d/b.txt" || status=1
if [ -f "$d/fmt.rec" ] || [ -f "$d/inline.rec" ]; then
    cmp "$d/fmt.rec" "$d/inline.rec" || status=1
fi
exit $status
