#!/bin/sh
# Compares a PDF file made by the built-in engine (second) with the one made
# by TeX Live from the same source (first). Prints each check; exit status 1
# when one fails. With a third argument ("reading-order"), pdftotext may lay
# the text out in another order: each page must still hold the same
# characters (the differing lines are printed), and every word must have its
# partner of the same text and box in the other file, whatever their order.
# pdftotext orders words of different fonts and sizes that touch within a
# thousandth of a point by how each file rounds its numbers (pdfTeX writes
# positions to a thousandth of a point and font sizes to four decimals).
# Word boxes agree within BOX_TOLERANCE bp (0.05 unless set); with
# FONT_OBJECTS=1 every font dictionary and descriptor is compared field by
# field as well (compare-font-objects.py).
ref=$1
ours=$2
order=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

qpdf --check "$ours" > "$d/check" 2>&1 || fail "qpdf --check: $(tail -3 "$d/check")"
grep -qi "warning\|error" "$d/check" && ! grep -q "No syntax or stream encoding errors" "$d/check" && fail "qpdf --check warnings"

pages() { pdfinfo -f 1 -l 100000 "$1" | sed -n 's/^Page *[0-9]* size: *\([0-9.]*\) x \([0-9.]*\).*/\1 \2/p'; }
pages "$ref" > "$d/ref.pages"
pages "$ours" > "$d/ours.pages"
n=$(wc -l < "$d/ref.pages")
if ! python3 - "$d/ref.pages" "$d/ours.pages" <<'PY'
import sys
a = [l.split() for l in open(sys.argv[1])]
b = [l.split() for l in open(sys.argv[2])]
if len(a) != len(b):
    print('page counts differ: %d and %d' % (len(a), len(b))); sys.exit(1)
for i, (x, y) in enumerate(zip(a, b), 1):
    if any(abs(float(p) - float(q)) > 0.01 for p, q in zip(x, y)):
        print('page %d size %s and %s' % (i, x, y)); sys.exit(1)
PY
then fail "page sizes"; else echo "pages: $n, sizes agree"; fi

fonts() { pdffonts "$1" | tail -n +3 | awk "{print \$1}" | sed -E "s/^[A-Z]{6}\\+//" | sort -u; }
fonts "$ref" > "$d/ref.fonts"
fonts "$ours" > "$d/ours.fonts"
if cmp -s "$d/ref.fonts" "$d/ours.fonts"; then echo "fonts: $(tr '\n' ' ' < "$d/ours.fonts")"
else fail "base fonts differ: $(diff "$d/ref.fonts" "$d/ours.fonts" | grep '^[<>]' | tr '\n' ' ')"; fi
pdffonts "$ours" | tail -n +3 | awk '$(NF-4) != "yes" {print "not embedded: " $1; bad=1} END {exit bad}' || fail "fonts not embedded"

pdftotext "$ref" "$d/ref.txt"
pdftotext "$ours" "$d/ours.txt"
if cmp -s "$d/ref.txt" "$d/ours.txt"; then echo "text: identical ($(wc -w < "$d/ours.txt") words)"
elif [ -n "$order" ] && python3 - "$d/ref.txt" "$d/ours.txt" <<'PY'
import sys
a, b = ([sorted(''.join(page.split())) for page in open(p, encoding='utf-8', errors='replace').read().split('\f')]
        for p in sys.argv[1:])
sys.exit(0 if a == b else 1)
PY
then
    echo "text: the same characters on each page; pdftotext lays out $(diff "$d/ref.txt" "$d/ours.txt" | grep -c '^[<>]') lines otherwise:"
    diff "$d/ref.txt" "$d/ours.txt" | sed 's/^/    /'
else fail "text differs:"; diff "$d/ref.txt" "$d/ours.txt" | head -10; fi

pdftotext -bbox "$ref" "$d/ref.html"
pdftotext -bbox "$ours" "$d/ours.html"
if [ -n "$order" ]; then
    python3 "$here/compare-bboxes.py" "$d/ref.html" "$d/ours.html" "${BOX_TOLERANCE:-0.05}" --any-order || fail "word boxes"
else python3 "$here/compare-bboxes.py" "$d/ref.html" "$d/ours.html" "${BOX_TOLERANCE:-0.05}" || fail "word boxes"; fi
if [ "${FONT_OBJECTS:-}" = 1 ]; then
    python3 "$here/compare-font-objects.py" "$ours" "$ref" > "$d/fonts" 2>&1 || fail "font objects:"
    sed 's/^/    /' "$d/fonts"
fi

# At most 0.005% of a page's pixels may differ at 100 dpi: the documents
# differ in at most 0.0002%, and one glyph moved by 0.2 bp (a third of a
# pixel) changes about 0.015%, which the word boxes do not see when the
# glyph is inside a word.
limit=0.005
pdftoppm -r 100 -gray "$ref" "$d/ref"
pdftoppm -r 100 -gray "$ours" "$d/ours"
worst=0
for a in "$d"/ref-*.pgm; do
    b="$d/ours-${a##*/ref-}"
    share=$(python3 "$here/pixel-diff.py" "$a" "$b") || { fail "page image ${a##*/}: $share"; continue; }
    # The share against the limit and the worst share so far, by one run of
    # awk (a number as pixel-diff.py prints it).
    case $(awk -v share="$share" -v worst="$worst" -v limit="$limit" \
        'BEGIN { print (share + 0 < limit + 0 ? "under" : "over") (share + 0 > worst + 0 ? " worse" : "") }') in
    under) ;;
    "under worse") worst=$share ;;
    over) fail "page ${a##*/ref-} differs in $share% of its pixels" ;;
    *) fail "page ${a##*/ref-} differs in $share% of its pixels"; worst=$share ;;
    esac
done
echo "pixels: at most $worst% differ per page"
exit $status
