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
# Hyphenation patterns can be loaded only by INITEX: a document that loads
# them (itself or through plain.tex) stops with an error when it runs from a
# format, as it must, so it cannot be compared with the INITEX run.
if grep -qE '\\patterns *\{|\\input +plain' "$doc"; then
    echo "the document loads hyphenation patterns, which only INITEX can do: skipped"
    exit 77
fi
cp "$doc" "$d/$stem.tex"
# zktex finds the files of TeX Live that the format and the documents read
# (plain.tex, hyphen.tex, story.tex and the metric files) through search folders.
paths="--path $plain"
for f in hyphen.tex story.tex cmr10.tfm manfnt.tfm cmex10.tfm \
    ptmr8t.tfm ptmr8t.vf ptmr8r.tfm phvr8t.tfm phvr8t.vf phvr8r.tfm; do
    found=$(kpsewhich "$f" 2>/dev/null)
    [ -n "$found" ] && paths="$paths --path $(dirname "$found")"
done
# The format (the job is named plain, so the format is plain.dgst).
printf '\\input plain \\dump\n' > "$d/dumpit.tex"
(cd "$d" && "$zktex" --ini $paths --jobname plain dumpit.tex >/dev/null 2>&1)
if [ ! -s "$d/plain.dgst" ]; then
    echo "no format written"; cat "$d/plain.log" 2>/dev/null; exit 1
fi
# The same document, once from the format and once after \input plain,
# each read by a small main file under the same job name (so that \jobname,
# the files closed at \end and the output names agree) in its own folder.
mkdir "$d/fmt" "$d/inline"
cp "$doc" "$d/fmt/$stem.tex"
cp "$doc" "$d/inline/$stem.tex"
printf '\\input %s\n' "$stem" > "$d/fmt/run.tex"
printf '\\input plain \\input %s\n' "$stem" > "$d/inline/run.tex"
(cd "$d/fmt" && "$zktex" --fmt "$d/plain.dgst" $paths --jobname "$stem" --records "$d/fmt.rec" run.tex >/dev/null 2>&1)
(cd "$d/inline" && "$zktex" --ini $paths --jobname "$stem" --records "$d/inline.rec" run.tex >/dev/null 2>&1)
# Transcripts from where the document's own input begins (what precedes it
# on that line is plain.tex's own output in the second run), file names aside.
tail_of() {
    # The strings made and the deepest stacks reached count what plain.tex
    # did in the INITEX run, so those lines of the statistics are left out.
    sed -n "/$stem\.tex/,\$p" "$1" |
        sed -e "s|([^ ]*$stem\.tex|(DOC|g" -e '1s|^.*(DOC|(DOC|' \
            -e '/^Transcript written/d' -e '/^Output written/d' \
            -e '/^ [0-9]* strings\( out of .*\)\{0,1\}$/d' \
            -e '/^ [0-9]* string characters\( out of .*\)\{0,1\}$/d' \
            -e '/ stack positions out of /d'
}
tail_of "$d/fmt/$stem.log" > "$d/a.txt"
tail_of "$d/inline/$stem.log" > "$d/b.txt"
status=0
diff "$d/a.txt" "$d/b.txt" || status=1
if [ -f "$d/fmt.rec" ] || [ -f "$d/inline.rec" ]; then
    cmp "$d/fmt.rec" "$d/inline.rec" || status=1
fi
exit $status
