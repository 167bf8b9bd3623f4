#!/bin/sh
# Typesets a plain document in system fonts with zktex --ini --unicode and
# with Debian's xetex -ini -etex (xdvipdfmx), and compares the two PDF files:
#   qpdf --check clean; the same pages and page sizes; the same words on
#   each line of each page (pdftotext, ligatures read as their letters); the
#   left and right ends of every word within 0.1 bp (pdftotext -bbox; the
#   words' heights follow each writer's font descriptors, so their largest
#   difference is printed only); every font embedded as a subset,
#   the same fonts as xetex's (pdffonts), each one composite font whose
#   objects are xdvipdfmx's field by field, subset tags aside
#   (../output/compare-font-objects.py); the pixels xetex paints in colour
#   painted in colour by zktex too (pdftoppm);
#   and every word of zktex's PDF starting within 0.001 bp of where xetex
#   itself put its glyphs (its .xdv file, read before xdvipdfmx rounds the
#   places) and ending within 0.01 bp of it: the fonts' widths are
#   xdvipdfmx's, in whole thousandths of the em, and the end of a word's
#   last glyph is read with them.
#   compare-unicode-pdf-with-xetex.sh ZKTEX DOCUMENT.tex
# Exit status 77 (skipped) when an oracle is missing; CI=true turns that into
# a failure.
zktex=$1
doc=$2
here=$(cd "$(dirname "$0")" && pwd)
missing() {
    echo "missing oracle: $1"
    [ "$CI" = true ] && exit 1
    exit 77
}
for tool in xetex xdvipdfmx qpdf pdfinfo pdffonts pdftotext pdftoppm python3 fc-list; do
    command -v $tool >/dev/null 2>&1 || missing $tool
done
fc-list | grep -q DejaVuSans.ttf || missing "fonts-dejavu"
# A document names the other font files it needs in lines "% needs: PATH".
for needed in $(sed -n 's/^% needs: //p' "$doc"); do
    [ -f "$needed" ] || missing "$needed"
done
command -v kpsewhich >/dev/null 2>&1 && kpsewhich lmroman10-regular.otf >/dev/null 2>&1 || missing "fonts-lmodern"
d=$(mktemp -d)
[ -n "$KEEP" ] && echo "$d" || trap 'rm -rf "$d"' EXIT
stem=$(basename "$doc" .tex)
mkdir "$d/zk" "$d/xe"
cp "$doc" "$d/zk/$stem.tex"
cp "$doc" "$d/xe/$stem.tex"
(cd "$d/zk" && "$zktex" --ini --unicode --pdf "$d/zk/$stem.pdf" "$stem.tex" >/dev/null 2>"$d/zk/stderr")
(cd "$d/xe" && xetex -ini -etex -no-pdf -interaction=nonstopmode "$stem.tex" >/dev/null 2>&1 &&
    xdvipdfmx -q -o "$stem.pdf" "$stem.xdv" >/dev/null 2>&1)
[ -s "$d/zk/$stem.pdf" ] || { echo "zktex wrote no PDF"; cat "$d/zk/stderr"; exit 1; }
[ -s "$d/xe/$stem.pdf" ] || { echo "xetex wrote no PDF"; exit 1; }
ref=$d/xe/$stem.pdf
ours=$d/zk/$stem.pdf
status=0
fail() { echo "FAIL: $*"; status=1; }
if grep -q "Could not find typeset font\|cannot be used" "$d/zk/stderr"; then fail "zktex missed a font:"; cat "$d/zk/stderr"; fi

qpdf --check "$ours" > "$d/check" 2>&1 || fail "qpdf --check: $(tail -3 "$d/check")"

pages() { pdfinfo -f 1 -l 100000 "$1" | sed -n 's/^Page *[0-9]* size: *\([0-9.]*\) x \([0-9.]*\).*/\1 \2/p'; }
pages "$ref" > "$d/ref.pages"
pages "$ours" > "$d/ours.pages"
if python3 - "$d/ref.pages" "$d/ours.pages" <<'PY'
import sys
a = [l.split() for l in open(sys.argv[1])]
b = [l.split() for l in open(sys.argv[2])]
if len(a) != len(b):
    print('page counts differ: %d and %d' % (len(a), len(b))); sys.exit(1)
for i, (x, y) in enumerate(zip(a, b), 1):
    if any(abs(float(p) - float(q)) > 0.01 for p, q in zip(x, y)):
        print('page %d size %s and %s' % (i, x, y)); sys.exit(1)
PY
then echo "pages: $(wc -l < "$d/ours.pages"), sizes agree"; else fail "pages or sizes"; fi

# Embedded subsets: a six-letter tag, "emb" and "sub" yes; xdvipdfmx's
# names carry the encoding after the PostScript name.
fonts() { pdffonts "$1" | tail -n +3 | awk '{print $1}' | sed -E 's/^[A-Z]{6}\+//; s/-Identity-H$//' | sort -u; }
fonts "$ref" > "$d/ref.fonts"
fonts "$ours" > "$d/ours.fonts"
if cmp -s "$d/ref.fonts" "$d/ours.fonts"; then echo "fonts: $(tr '\n' ' ' < "$d/ours.fonts")"
else fail "fonts differ: $(diff "$d/ref.fonts" "$d/ours.fonts" | grep '^[<>]' | tr '\n' ' ')"; fi
pdffonts "$ours" | tail -n +3 | awk '$(NF-4) != "yes" || $(NF-3) != "yes" || $1 !~ /^[A-Z][A-Z][A-Z][A-Z][A-Z][A-Z]\+/ {print "not an embedded subset: " $1; bad=1} END {exit bad}' || fail "fonts not embedded as subsets"
python3 "$here/../output/compare-font-objects.py" "$ours" "$ref" || fail "font objects differ"

pdftotext -bbox "$ref" "$d/ref.html"
pdftotext -bbox "$ours" "$d/ours.html"
python3 - "$d" <<'PY' || fail "text or word boxes"
import re, sys, unicodedata
d = sys.argv[1]
WORD = re.compile(r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">(.*?)</word>')
def words(p):
    pages = []
    for line in open(p, encoding='utf-8'):
        if '<page ' in line:
            pages.append([])
        m = WORD.search(line)
        if m:
            text = unicodedata.normalize('NFKC', m.group(5).replace('&amp;', '&'))
            pages[-1].append((text, [float(m.group(i)) for i in range(1, 5)]))
    return pages
def lines(page):
    # Words in reading order; a new line starts where the baseline moves.
    out = []
    for w, box in page:
        if not out or abs(out[-1][0] - box[3]) > 2:
            out.append((box[3], []))
        out[-1][1].append(w)
    return [ws for _, ws in out]
a, b = words(d + '/ref.html'), words(d + '/ours.html')
if len(a) != len(b):
    print('pages differ: %d and %d' % (len(a), len(b))); sys.exit(1)
for n, (pa, pb) in enumerate(zip(a, b), 1):
    la, lb = lines(pa), lines(pb)
    if la != lb:
        for i in range(max(len(la), len(lb))):
            x = la[i] if i < len(la) else []
            y = lb[i] if i < len(lb) else []
            if x != y:
                print('page %d line %d differs:\n  xetex: %s\n  zktex: %s' % (n, i + 1, ' '.join(x), ' '.join(y)))
                break
        sys.exit(1)
print('text: the same words on each of %d lines' % sum(len(lines(p)) for p in b))
worst, where, first, firstWhere = 0.0, '', 0.0, ''
for n, (pa, pb) in enumerate(zip(a, b), 1):
    previous = None
    for (w, x), (_, y) in zip(pa, pb):
        diff = max(abs(p - q) for p, q in zip(x, y))
        if diff > worst:
            worst, where = diff, 'page %d %r' % (n, w)
        if previous is None or abs(previous - x[3]) > 2:
            if abs(x[0] - y[0]) > first:
                first, firstWhere = abs(x[0] - y[0]), 'page %d %r' % (n, w)
        previous = x[3]
across, acrossWhere = 0.0, ''
for n, (pa, pb) in enumerate(zip(a, b), 1):
    for (w, x), (_, y) in zip(pa, pb):
        diff = max(abs(x[0] - y[0]), abs(x[2] - y[2]))
        if diff > across:
            across, acrossWhere = diff, 'page %d %r' % (n, w)
print('first words of lines: largest difference %.4f bp (%s)' % (first, firstWhere))
print('left and right ends of all words: largest difference %.4f bp (%s)' % (across, acrossWhere))
print('all word boxes with their heights: largest difference %.4f bp (%s), not compared' % (worst, where))
sys.exit(1 if first > 0.1 or across > 0.1 else 0)
PY

# The same words where the layouts agree: zktex's PDF puts them where the
# engine did, xetex's own places being the measure (xdvipdfmx rounds them).
python3 "$here/words-at-xdv-places.py" "$d/xe/$stem.xdv" "$d/ours.html" 0.001 0.01 || fail "words not where xetex put them"

# Colour: where xetex paints strongly coloured pixels, so must zktex.
pdftoppm -r 60 "$ref" "$d/ref"
pdftoppm -r 60 "$ours" "$d/ours"
python3 - "$d" <<'PY' || fail "coloured words"
import glob, sys
def coloured(path):
    data = open(path, 'rb').read()
    parts = data.split(b'\n', 3)
    w, h = map(int, parts[1].split())
    px = parts[3]
    return sum(1 for i in range(0, w * h * 3, 3) if px[i] > 120 and px[i] - max(px[i + 1], px[i + 2]) > 80)
d = sys.argv[1]
refs = sorted(glob.glob(d + '/ref-*.ppm'))
total_a = total_b = 0
for r in refs:
    a, b = coloured(r), coloured(r.replace('/ref-', '/ours-'))
    total_a += a; total_b += b
    if (a == 0) != (b == 0) or abs(a - b) > 0.1 * max(a, b):
        print('%s: %d coloured pixels from xetex, %d from zktex' % (r.split('/')[-1], a, b)); sys.exit(1)
print('colour: %d and %d coloured pixels' % (total_a, total_b))
PY
exit $status
