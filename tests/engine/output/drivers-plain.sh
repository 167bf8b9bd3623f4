#!/bin/sh
# The engine's drivers from a plain TeX document, each through its \special
# texts: colours, a turn and a scaling, a link to a destination, a web link,
# a PNG image and a page of a PDF file, shipped out as PDF and as records. The sanitized build runs it, so that the PDF writer, the links,
# the images and the records run under the sanitizers outside unit tests.
# Checked with qpdf and poppler: qpdf --check clean, two pages, the two
# links (a /Dest and a /URI) on the first page, the PNG among the images
# (pdfimages -list), the included page's text (pdftotext), and records of
# both pages.
#   drivers-plain.sh ZKTEX
# Exit status 77 (skipped) when a tool is missing; CI=true turns that into a
# failure.
zktex=$1
. "$(dirname "$0")/plain-tex.sh"
needs pdftex kpsewhich qpdf pdfinfo pdfimages pdftotext python3
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }
paths=$(plain_tex_paths)
printf '\\input plain \\dump\n' > "$d/dumpit.tex"
(cd "$d" && "$zktex" --ini $paths --jobname plain dumpit.tex >/dev/null 2>&1)
[ -s "$d/plain.dgst" ] || { echo "no format written"; exit 1; }
# The images: a 2x2 PNG written by Python's zlib, a one-page PDF by pdftex.
python3 - "$d/dot.png" <<'PY'
import struct, sys, zlib
def chunk(t, d):
    return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))
rows = b'\x00\xff\x00\x00\x00\x00\xff' + b'\x00\x00\x00\xff\xff\xff\x00'
png = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 2, 2, 8, 2, 0, 0, 0))
       + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))
open(sys.argv[1], 'wb').write(png)
PY
(cd "$d" && printf '\\pdfpagewidth=100bp \\pdfpageheight=50bp \\nopagenumbers Included\\bye\n' > inc.tex &&
    pdftex -interaction=nonstopmode inc.tex >/dev/null 2>&1)
[ -s "$d/inc.pdf" ] || missing "a PDF from pdftex"
cat > "$d/doc.tex" <<'TEX'
\nopagenumbers
\special{zktexhyperref::begindestination "there"}\special{zktexhyperref::enddestination}
Top of the first page.
\special{zktexcolourpush rgb 1 0 0}Red text\special{zktexcolourpop}
\special{zktexcolourpush gray 0.5}grey\special{zktexcolourpop}.
\special{zktexhyperref::beginlink "far" /Border[0 0 1]/C[1 0 0]}a link to the second page\special{zktexhyperref::endlink}
and \special{zktexhyperref::beginurl "https://example.org/x" /Border[0 0 1]}a web link\special{zktexhyperref::endurl}.

\hbox{\special{zktexrot 30}turned\special{zktexpop} \special{zktexscale 2 1}wide\special{zktexpop}}

\hbox{\vbox to 20bp{\vss\special{zkteximage="dot.png" llx=0 lly=0 urx=2 ury=2 rwi=200 rhi=200}}
  \kern 30bp \vbox to 50bp{\vss\special{zkteximage="inc.pdf" llx=0 lly=0 urx=100 ury=50}}}
\vfill\eject
\special{zktexhyperref::begindestination "far"}\special{zktexhyperref::enddestination}
Second page, \special{zktexhyperref::beginlink "there"}back\special{zktexhyperref::endlink}.
\bye
TEX
(cd "$d" && "$zktex" --fmt "$d/plain.dgst" $paths --pdf "$d/doc.pdf" doc.tex >"$d/out" 2>&1)
(cd "$d" && "$zktex" --fmt "$d/plain.dgst" $paths --records "$d/doc.rec" doc.tex >>"$d/out" 2>&1)
[ -s "$d/doc.pdf" ] || { echo "zktex wrote no PDF"; cat "$d/out"; tail -20 "$d/doc.log"; exit 1; }
qpdf --check "$d/doc.pdf" > "$d/check" 2>&1 || fail "qpdf --check: $(tail -3 "$d/check")"
pages=$(pdfinfo "$d/doc.pdf" | sed -n 's/^Pages: *//p')
[ "$pages" = 2 ] || fail "pages: $pages, not 2"
qpdf --json "$d/doc.pdf" > "$d/doc.json" 2>/dev/null || fail "qpdf --json"
python3 - "$d/doc.json" <<'PY' || fail "links"
import json, sys
doc = json.load(open(sys.argv[1]))
objects = doc.get('qpdf', [{}, {}])[1] if 'qpdf' in doc else doc.get('objects', {})
links = []
for key, value in objects.items():
    v = value.get('value', value) if isinstance(value, dict) else value
    if isinstance(v, dict) and v.get('/Subtype') == '/Link':
        links.append(v)
def action(link):
    a = link.get('/A', {})
    return a if isinstance(a, dict) else {}
dests = sorted(str(action(l).get('/D', l.get('/Dest', ''))) for l in links
               if action(l).get('/S') == '/GoTo' or '/Dest' in l)
uris = [action(l).get('/URI') for l in links if action(l).get('/S') == '/URI']
print('links: %d, to destinations %s, to web addresses %s' % (len(links), dests, uris))
# The named destinations the links go to are in the file.
text = json.dumps(objects)
ok = (len(links) == 3 and [d.split(':')[-1] for d in dests] == ['far', 'there']
      and [u.split(':', 1)[-1] for u in uris] == ['https://example.org/x']
      and all(('"u:%s"' % name) in text.replace('"b:', '"u:') or ('"%s"' % name) in text for name in ('far', 'there')))
sys.exit(0 if ok else 1)
PY
pdfimages -list "$d/doc.pdf" > "$d/images" 2>&1
grep -Eq '^ *1 +[0-9]+ +image +2 +2 ' "$d/images" || { fail "the PNG is not among the images"; cat "$d/images"; }
pdftotext "$d/doc.pdf" "$d/doc.txt"
grep -q "Included" "$d/doc.txt" || fail "the included page's text is missing"
grep -q "Red text" "$d/doc.txt" || fail "the text is missing"
[ "$(grep -c '^page' "$d/doc.rec" 2>/dev/null)" -ge 2 ] || { fail "records of two pages"; head -5 "$d/doc.rec"; }
[ $status = 0 ] && echo "drivers: PDF of $pages pages with links, images and records"
exit $status
