#!/bin/sh
# A LaTeX document in UTF-8 with accented Latin (Latin Modern, the default
# TU fonts), Greek (DejaVu Serif) and Chinese (WenQuanYi Micro Hei), the last
# two declared to LaTeX's font selection by their system names, typeset by
# zktex in Unicode mode from the shipped Unicode LaTeX format and by Debian's
# xelatex. The transcript has no error; the two PDF files have the same pages
# and the same words on each line (pdftotext -bbox), every word's left and
# right ends within 0.1 bp, and the same fonts (pdffonts), all embedded, each
# one composite font whose objects are xdvipdfmx's field by field, subset
# tags aside (tests/engine/output/compare-font-objects.py); the pages look
# the same (pdftoppm: every square of 4 x 4 pixels at 144 dpi within 48 grey
# levels of xelatex's, a glyph's difference of place or outline); every word of
# zktex's PDF starts within 0.001 bp of where xelatex itself put its glyphs
# (its .xdv file, before xdvipdfmx rounds) and ends within 0.01 bp of it:
# the fonts' widths are xdvipdfmx's, in whole thousandths of the em, and the
# end of a word's last glyph is read with them.
# The format's character codes (category, case and space factor codes of
# every character up to 65535) are those of xelatex's format.
# DOCUMENT (unicode by default) names another document beside this script to
# compare the same way (unicode-math: formulas in TeX's Type 1 fonts, which
# xdvipdfmx embeds as CFF programs; unicode-encoded: Type 1 fonts drawn
# through an encoding file); the character codes are compared with the
# first.
#   unicode.sh ZKTEX FORMATS_DIR [DOCUMENT]
set -u
here=$(cd "$(dirname "$0")" && pwd)
zktex=$1
formats=$2
doc=${3:-unicode}
skip() { echo "missing oracle: $1"; if [ "${CI:-}" = true ]; then exit 1; fi; exit 77; }
for tool in xelatex xdvipdfmx pdftotext pdffonts pdftoppm qpdf python3 fc-list; do
    command -v $tool >/dev/null 2>&1 || skip "$tool"
done
fc-list | grep -q "DejaVu Serif" || skip "fonts-dejavu"
fc-list | grep -q "WenQuanYi Micro Hei" || skip "fonts-wqy-microhei"
kpsewhich lmroman10-regular.otf >/dev/null 2>&1 || skip "fonts-lmodern"
if [ ! -s "$formats/ulatex.dgst" ]; then
    echo "no ulatex.dgst in $formats"
    exit 1
fi
work=$(mktemp -d /tmp/zktex-unicode-latex-XXXXXX)
[ -n "${KEEP:-}" ] && echo "$work" || trap 'rm -rf "$work"' EXIT
mkdir "$work/xe" "$work/zk"
cp "$here/$doc.tex" "$work/xe/"
cp "$here/$doc.tex" "$work/zk/"
(cd "$work/xe" && xelatex -no-pdf -interaction=nonstopmode $doc.tex >/dev/null 2>&1 &&
    xdvipdfmx -q -o $doc.pdf $doc.xdv >/dev/null 2>&1)
(cd "$work/zk" && ZKTEX_FORMATS=$formats "$zktex" --format latex --unicode --pdf $doc.pdf $doc.tex \
    >/dev/null 2>"$work/zk/stderr")
[ -s "$work/xe/$doc.pdf" ] || { echo "xelatex wrote no PDF"; exit 1; }
[ -s "$work/zk/$doc.pdf" ] || { echo "zktex wrote no PDF"; cat "$work/zk/stderr"; tail -30 "$work/zk/$doc.log"; exit 1; }
status=0
fail() { echo "FAIL: $*"; status=1; }
# The format's character codes, with the first document.
if [ "$doc" = unicode ]; then
    cp "$here/unicode-codes.tex" "$work/xe/"
    cp "$here/unicode-codes.tex" "$work/zk/"
    (cd "$work/xe" && xelatex -interaction=nonstopmode unicode-codes.tex >/dev/null 2>&1)
    (cd "$work/zk" && ZKTEX_FORMATS=$formats "$zktex" --format latex --unicode unicode-codes.tex >/dev/null 2>&1)
    [ "$(wc -l < "$work/xe/unicode-codes.codes" 2>/dev/null)" = 65536 ] || { echo "xelatex wrote no character codes"; exit 1; }
    if cmp -s "$work/xe/unicode-codes.codes" "$work/zk/unicode-codes.codes"; then
        echo "character codes: the same as xelatex's for all 65536 characters"
    else
        fail "character codes (code catcode lccode uccode sfcode), xelatex < > zktex:"
        diff "$work/xe/unicode-codes.codes" "$work/zk/unicode-codes.codes" | head -10
    fi
fi
if grep -a -n -A3 "^!" "$work/zk/$doc.log"; then fail "errors in zktex's transcript"; fi
if grep -a "Missing character" "$work/zk/$doc.log"; then fail "characters missing from zktex's fonts"; fi

# The same fonts, by PostScript name, each embedded (xdvipdfmx's names carry
# the encoding after the name).
fonts() { pdffonts "$1" | tail -n +3 | awk '{print $1}' | sed -E 's/^[A-Z]{6}\+//; s/-Identity-H$//' | sort -u; }
fonts "$work/xe/$doc.pdf" > "$work/xe.fonts"
fonts "$work/zk/$doc.pdf" > "$work/zk.fonts"
if cmp -s "$work/xe.fonts" "$work/zk.fonts"; then echo "fonts: $(tr '\n' ' ' < "$work/zk.fonts")"
else fail "fonts differ: xelatex $(tr '\n' ' ' < "$work/xe.fonts"), zktex $(tr '\n' ' ' < "$work/zk.fonts")"; fi
pdffonts "$work/zk/$doc.pdf" | tail -n +3 | awk '$(NF-4) != "yes" {print "not embedded: " $1; bad=1} END {exit bad}' ||
    fail "fonts not embedded"

python3 "$here/../../engine/output/compare-font-objects.py" "$work/zk/$doc.pdf" "$work/xe/$doc.pdf" || fail "font objects differ"

pdftoppm -r 144 -gray "$work/xe/$doc.pdf" "$work/xe/page"
pdftoppm -r 144 -gray "$work/zk/$doc.pdf" "$work/zk/page"
python3 - "$work/xe" "$work/zk" <<'PY' || fail "pages look different"
import glob, os, sys
def pgm(path):
    data = open(path, 'rb').read()
    magic, size, depth, pixels = data.split(b'\n', 3)
    width, height = map(int, size.split())
    return width, height, pixels
xe = sorted(glob.glob(os.path.join(sys.argv[1], 'page-*.pgm')))
zk = sorted(glob.glob(os.path.join(sys.argv[2], 'page-*.pgm')))
if not xe or len(xe) != len(zk):
    print('pages rendered: xelatex %d, zktex %d' % (len(xe), len(zk))); sys.exit(1)
worst, where = 0.0, ''
for n, (a, b) in enumerate(zip(xe, zk), 1):
    (w, h, p), (w2, h2, q) = pgm(a), pgm(b)
    if (w, h) != (w2, h2):
        print('page %d: %dx%d and %dx%d pixels' % (n, w, h, w2, h2)); sys.exit(1)
    for y in range(0, h - 3, 4):
        for x in range(0, w - 3, 4):
            d = abs(sum(p[(y + k) * w + x + j] - q[(y + k) * w + x + j] for k in range(4) for j in range(4))) / 16
            if d > worst:
                worst, where = d, 'page %d at %d,%d px' % (n, x, y)
print('pixels: every 4 x 4 square within %.1f grey levels of xelatex\'s (%s)' % (worst, where or 'all equal'))
sys.exit(1 if worst > 48 else 0)
PY

pdftotext -bbox "$work/xe/$doc.pdf" "$work/xe.html"
pdftotext -bbox "$work/zk/$doc.pdf" "$work/zk.html"
python3 - "$work/xe.html" "$work/zk.html" <<'PY' || fail "text or word boxes"
import re, sys, unicodedata
WORD = re.compile(r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">(.*?)</word>')
def pages(path):
    out = []
    for line in open(path, encoding='utf-8'):
        if '<page ' in line:
            out.append([])
        m = WORD.search(line)
        if m:
            text = unicodedata.normalize('NFKC', m.group(5).replace('&amp;', '&'))
            out[-1].append((text, [float(m.group(i)) for i in range(1, 5)]))
    return out
def lines(page):
    # A new line starts where the baseline moves.
    out = []
    for word, box in page:
        if not out or abs(out[-1][0] - box[3]) > 2:
            out.append((box[3], []))
        out[-1][1].append(word)
    return [words for _, words in out]
def leftToRight(page):
    # The words of each line from left to right: pdftotext orders the parts
    # of a formula on one baseline (two numerators, say) by differences of
    # their baselines far below what is compared here.
    out = []
    for word, box in page:
        if not out or abs(out[-1][0] - box[3]) > 2:
            out.append((box[3], []))
        out[-1][1].append((word, box))
    return [item for _, items in out for item in sorted(items, key=lambda i: i[1][0])]
xe, zk = pages(sys.argv[1]), pages(sys.argv[2])
xe, zk = [leftToRight(p) for p in xe], [leftToRight(p) for p in zk]
if not xe or not any(xe):
    print('xelatex: no words'); sys.exit(1)
if len(xe) != len(zk):
    print('pages differ: xelatex %d, zktex %d' % (len(xe), len(zk))); sys.exit(1)
for n, (a, b) in enumerate(zip(xe, zk), 1):
    la, lb = lines(a), lines(b)
    if la != lb:
        for i in range(max(len(la), len(lb))):
            x = la[i] if i < len(la) else []
            y = lb[i] if i < len(lb) else []
            if x != y:
                print('page %d line %d differs:\n  xelatex: %s\n  zktex:   %s' % (n, i + 1, ' '.join(x), ' '.join(y)))
                break
        sys.exit(1)
print('text: the same words on each of %d lines' % sum(len(lines(p)) for p in zk))
worst, where = 0.0, ''
for n, (a, b) in enumerate(zip(xe, zk), 1):
    for (word, x), (_, y) in zip(a, b):
        diff = max(abs(x[0] - y[0]), abs(x[2] - y[2]))
        if diff > worst:
            worst, where = diff, 'page %d %r' % (n, word)
print('left and right ends of all words: largest difference %.4f bp (%s)' % (worst, where))
sys.exit(1 if worst > 0.1 else 0)
PY
# The places xelatex gave the glyphs of system fonts; the formulas of the
# other documents are in TeX's own fonts, whose characters the check does
# not read.
if [ "$doc" = unicode ]; then
    python3 "$here/../../engine/fonts/words-at-xdv-places.py" "$work/xe/$doc.xdv" "$work/zk.html" 0.001 0.01 ||
        fail "words not where xelatex put them"
fi
exit $status
