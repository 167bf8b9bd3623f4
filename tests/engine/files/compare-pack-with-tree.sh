#!/bin/sh
# Typesets documents with zktex twice each way: with the TeX inputs of the
# pack alone (--pack PACK, no TeX tree) and with the installed TeX Live's
# trees (--texmf), and compares what poppler reads from the two PDF files:
# the text (pdftotext -layout), every word with its box (pdftotext -bbox) and
# the fonts (pdffonts). Documents named as plain:DOCUMENT.tex load the plain
# format, the others the LaTeX format.
#   compare-pack-with-tree.sh ZKTEX PACK [plain:]DOCUMENT.tex...
# Exit status 77 (skipped) when poppler's tools, the pack or a format are
# missing; CI=true turns that into a failure.
zktex=$1
pack=$2
shift 2
missing() {
    echo "missing: $1"
    [ "$CI" = true ] && exit 1
    exit 77
}
for tool in pdftotext pdffonts; do
    command -v $tool >/dev/null 2>&1 || missing $tool
done
[ -s "$pack/packinindex.db" ] && [ -s "$pack/packinblob.db" ] || missing "the pack in $pack"
d=$(mktemp -d)
[ -n "$KEEP" ] && echo "$d" || trap 'rm -rf "$d"' EXIT
status=0
for doc in "$@"; do
    format=latex
    case $doc in plain:*) format=plain; doc=${doc#plain:} ;; esac
    stem=$(basename "$doc" .tex)
    for way in pack tree; do
        rm -rf "$d/$way" && mkdir "$d/$way"
        cp "$doc" "$d/$way/$stem.tex"
    done
    for run in 1 2; do
        (cd "$d/pack" && "$zktex" --pack "$pack" --format "$format" --pdf "$d/pack/$stem.pdf" "$stem.tex" >/dev/null 2>"$d/pack/stderr")
        (cd "$d/tree" && "$zktex" --texmf --format "$format" --pdf "$d/tree/$stem.pdf" "$stem.tex" >/dev/null 2>"$d/tree/stderr")
    done
    if grep -q "cannot read the format" "$d/pack/stderr"; then missing "the engine's $format format"; fi
    for way in pack tree; do
        if [ ! -s "$d/$way/$stem.pdf" ]; then
            echo "$stem: no PDF from the $way"; cat "$d/$way/stderr"; status=1; continue 2
        fi
        pdftotext -layout "$d/$way/$stem.pdf" "$d/$way/text.txt"
        pdftotext -bbox "$d/$way/$stem.pdf" - | grep -v 'name="CreationDate"' > "$d/$way/boxes.html"
        pdffonts "$d/$way/$stem.pdf" > "$d/$way/fonts.txt"
    done
    words=$(grep -c '<word ' "$d/pack/boxes.html")
    if [ "$words" -eq 0 ]; then
        echo "$stem: no words on the pages"; status=1; continue
    fi
    same=1
    for f in text.txt boxes.html fonts.txt; do
        if ! cmp -s "$d/pack/$f" "$d/tree/$f"; then
            echo "$stem: $f differs (pack <, tree >):"; diff "$d/pack/$f" "$d/tree/$f" | head -20
            same=0; status=1
        fi
    done
    [ $same = 1 ] && echo "$stem: the same $words words and boxes from the pack as from the tree"
done
exit $status
