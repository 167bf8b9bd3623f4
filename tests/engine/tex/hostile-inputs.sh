#!/bin/sh
# Hostile inputs through the command-line tools end to end, beside Debian's
# pdflatex, bibtex and makeindex where they have an answer: figures drawn at
# no size, a figure whose contents cannot be decoded, an image of 2e300 big
# points, a shipped format with one flipped bit, a folder as the format, a
# style of 70,000 nested braces, a database whose string pool would pass
# 2 GiB, an index entry 100,000 levels deep. Every tool ends with its message
# and exit status, and the engine writes the rest of the document.
#   hostile-inputs.sh ZKTEX ZKBIBTEX ZKMAKEINDEX FORMATS-FOLDER
set -u
zktex=$1 zkbibtex=$2 zkmakeindex=$3 formats=$4
need_oracles() { [ "${CI:-}" = true ] || [ "${ZK_REQUIRE_ORACLES:-}" = 1 ]; }
for tool in pdflatex pdftotext pdfinfo python3 kpsewhich; do
    if ! command -v $tool >/dev/null 2>&1; then
        echo "$tool is not installed"
        need_oracles && exit 1
        exit 77
    fi
done
[ -s "$formats/latex.dgst" ] || { echo "no LaTeX format in $formats"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }

# The figures: a drawing, a page whose content stream says FlateDecode but
# is plain text, a small PNG.
cd "$work"
python3 - <<'PY'
import struct, zlib
def pdf(content, name, flate=False):
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>",
            b"<< /Length %d%s >>\nstream\n" % (len(content), b" /Filter /FlateDecode" if flate else b"") + content
            + b"\nendstream"]
    out, offsets = b"%PDF-1.4\n", []
    for k, o in enumerate(objs):
        offsets.append(len(out))
        out += b"%d 0 obj " % (k + 1) + o + b" endobj\n"
    xref = len(out)
    out += b"xref\n0 5\n0000000000 65535 f \n" + b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer << /Size 5 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref
    open(name, "wb").write(out)
pdf(b"0 0 1 rg 10 10 180 80 re f", "chart.pdf")
pdf(b"0 0 1 rg 10 10 180 80 re f", "misencoded.pdf", flate=True)
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff)
rows = b"".join(b"\0" + b"\xff\0\0" * 4 for _ in range(4))
open("red.png", "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 2, 0, 0, 0))
                            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
PY

# A LaTeX document around one figure: ours writes the page with both words,
# like pdflatex, and says so with its exit status.
figure_case() {
    name=$1 body=$2 message=$3
    rm -rf "$work/z" "$work/p"
    mkdir "$work/z" "$work/p"
    cp chart.pdf misencoded.pdf red.png "$work/z/"
    cp chart.pdf misencoded.pdf red.png "$work/p/"
    printf '\\documentclass{article}\\usepackage{graphicx}\\begin{document}Before %s after\\end{document}\n' \
        "$body" > "$work/z/doc.tex"
    cp "$work/z/doc.tex" "$work/p/doc.tex"
    (cd "$work/p" && pdflatex -interaction=nonstopmode doc.tex >/dev/null 2>&1)
    theirs=$?
    (cd "$work/z" && "$zktex" --fmt "$formats/latex.dgst" --pdf doc.pdf doc.tex >out.txt 2>&1)
    mine=$?
    text=$(pdftotext "$work/z/doc.pdf" - 2>/dev/null | tr '\n' ' ')
    case $text in
    *Before*after*) ;;
    *) fail "$name: the PDF lacks the text around the figure: '$text' ($(tail -2 "$work/z/out.txt"))"; return ;;
    esac
    [ "$(pdfinfo "$work/z/doc.pdf" | sed -n 's/^Pages: *//p')" = 1 ] || fail "$name: not one page"
    [ "$mine" = "$theirs" ] || fail "$name: exit $mine, pdflatex $theirs"
    if [ -n "$message" ] && ! grep -q "$message" "$work/z/out.txt"; then
        fail "$name: no message '$message': $(cat "$work/z/out.txt")"
        return
    fi
    ok "$name (exit $mine)"
}
figure_case "figure of width 0pt" '\includegraphics[width=0pt]{chart.pdf}' ''
figure_case "figure of height 0pt" '\includegraphics[height=0pt]{chart.pdf}' ''
figure_case "figure of width 1sp" '\includegraphics[width=1sp]{chart.pdf}' ''
figure_case "figure scaled by 0" '\scalebox{0}{\includegraphics{chart.pdf}}' ''
figure_case "undecodable figure" '\includegraphics{misencoded.pdf}' 'misencoded.pdf.*cannot be decoded'

# An image special asking for 2e300 big points (no LaTeX road makes one).
rm -rf "$work/big" && mkdir "$work/big" && cp red.png "$work/big/"
printf '\\documentclass{article}\\begin{document}Before \\special{zkteximage=red.png rwi=2%s} after\\end{document}\n' \
    "$(printf '0%.0s' $(seq 300))" > "$work/big/doc.tex"
(cd "$work/big" && "$zktex" --fmt "$formats/latex.dgst" --pdf doc.pdf doc.tex >out.txt 2>&1)
mine=$?
case "$(pdftotext "$work/big/doc.pdf" - 2>/dev/null | tr '\n' ' ')" in
*Before*after*) grep -q 'the image "red.png" was not included: its size' "$work/big/out.txt" &&
    [ $mine = 0 ] && ok "image of 2e300 bp (exit $mine)" || fail "image of 2e300 bp: exit $mine, $(cat "$work/big/out.txt")" ;;
*) fail "image of 2e300 bp: no PDF with the text: $(cat "$work/big/out.txt")" ;;
esac

# The shipped LaTeX format with bit 0 of byte 0x467357 flipped (and a few
# more places), and a folder given as the format: refused, exit 2.
printf '\\documentclass{article}\\begin{document}Hello\\end{document}\n' > "$work/hello.tex"
for at in 0x467357 0x10 0x100000; do
    python3 -c "import sys; b = bytearray(open(sys.argv[1], 'rb').read()); at = int(sys.argv[2], 16)
if at < len(b): b[at] ^= 1
open(sys.argv[3], 'wb').write(b)" "$formats/latex.dgst" $at "$work/flipped.dgst"
    (cd "$work" && "$zktex" --fmt flipped.dgst --pdf hello.pdf hello.tex >out.txt 2>&1)
    mine=$?
    if [ $mine = 2 ] && grep -q "The format file is damaged" "$work/out.txt" && [ ! -e "$work/hello.pdf" ]; then
        ok "format with byte $at flipped (exit $mine)"
    else
        fail "format with byte $at flipped: exit $mine, $(cat "$work/out.txt")"
    fi
done
(cd "$work" && "$zktex" --fmt "$work" --pdf hello.pdf hello.tex >out.txt 2>&1)
mine=$?
[ $mine = 2 ] && grep -q "cannot read the format" "$work/out.txt" && ok "folder as the format (exit $mine)" ||
    fail "folder as the format: exit $mine, $(cat "$work/out.txt")"

# Virtual fonts whose packets call themselves: a copy of ptmr7t.vf whose
# local font is itself, and two copies each calling the other. pdfTeX stops
# at ten levels with its capacity message and no PDF; so does ours (which
# used to recurse until its stack ran out), with the message in the
# transcript and, naming the font, on standard error, and the exit status of
# a fatal error (pdflatex's 1 is its status for every error).
if command -v vftovp >/dev/null 2>&1 && command -v vptovf >/dev/null 2>&1 && [ -n "$(kpsewhich ptmr7t.vf)" ]; then
    rm -rf "$work/vf" && mkdir "$work/vf"
    vftovp "$(kpsewhich ptmr7t.vf)" "$(kpsewhich ptmr7t.tfm)" "$work/vf/ptmr7t.vpl" >/dev/null 2>&1
    # A copy of the font named NAME whose local font is CALLS.
    vf_copy() {
        sed -e "s/(FONTNAME ptmr8r)/(FONTNAME $2)/" -e '/FONTCHECKSUM/d' "$work/vf/ptmr7t.vpl" > "$work/vf/$1.vpl"
        (cd "$work/vf" && vptovf "$1.vpl" "$1.vf" "$1.tfm" >/dev/null 2>&1)
    }
    vf_copy zkselfvf zkselfvf
    vf_copy zkringa zkringb
    vf_copy zkringb zkringa
    for font in zkselfvf zkringa; do
        rm -rf "$work/vf/z" "$work/vf/p" && mkdir "$work/vf/z" "$work/vf/p"
        cp "$work/vf/"*.vf "$work/vf/"*.tfm "$work/vf/z/"
        cp "$work/vf/"*.vf "$work/vf/"*.tfm "$work/vf/p/"
        printf '\\documentclass{article}\\font\\looped=%s\\begin{document}Before {\\looped Loop} after\\end{document}\n' \
            $font > "$work/vf/z/doc.tex"
        cp "$work/vf/z/doc.tex" "$work/vf/p/doc.tex"
        message='TeX capacity exceeded, sorry \[max level recursion of virtual fonts=10\]'
        (cd "$work/vf/p" && pdflatex -interaction=nonstopmode doc.tex >out.txt 2>&1)
        theirs=$?
        (cd "$work/vf/z" && "$zktex" --fmt "$formats/latex.dgst" --pdf doc.pdf doc.tex >out.txt 2>&1)
        mine=$?
        if ! grep -q "$message" "$work/vf/p/out.txt"; then
            fail "virtual font $font: pdflatex did not stop at ten levels: $(tail -5 "$work/vf/p/out.txt")"
        elif [ $theirs = 1 ] && [ $mine = 2 ] && grep -q "$message.*$font" "$work/vf/z/out.txt" &&
            grep -q "^! $message" "$work/vf/z/doc.log" && [ ! -e "$work/vf/z/doc.pdf" ]; then
            ok "virtual font $font calling itself (exit $mine)"
        else
            fail "virtual font $font: exit $mine (pdflatex $theirs), PDF $(ls "$work/vf/z/doc.pdf" 2>&1), $(tail -5 "$work/vf/z/out.txt")"
        fi
    done
else
    fail "vftovp, vptovf or TeX Live's ptmr7t.vf is missing"
fi

# BibTeX: 70,000 nested braces in a style; 801 chained @string whose pool
# would pass 2 GiB. Ours ends with the published capacity message and exit
# status 3 (a fatal error).
bibtex_case() {
    name=$1 message=$2
    (cd "$work/bib" && "$zkbibtex" job.aux >out.txt 2>&1)
    mine=$?
    if [ $mine = 3 ] && grep -q "$message" "$work/bib/job.blg"; then
        ok "$name (exit $mine)"
    else
        fail "$name: exit $mine, $(tail -3 "$work/bib/job.blg" 2>/dev/null)"
    fi
}
rm -rf "$work/bib" && mkdir "$work/bib"
printf '\\citation{*}\n\\bibstyle{s}\n\\bibdata{refs}\n' > "$work/bib/job.aux"
: > "$work/bib/refs.bib"
python3 -c "import sys; open(sys.argv[1], 'w').write('ENTRY { title } {} {}\nFUNCTION { f } { ' + '{' * 70000 + ' skip\$ ' + '}' * 70000 + ' }\n')" "$work/bib/s.bst"
bibtex_case "style of 70,000 nested braces" "Sorry---you've exceeded BibTeX's function nesting depth 1000"
python3 - "$work/bib/refs.bib" <<'PY'
import sys
text = '@string{s0 = "' + 'x' * 10000 + '"}\n'
for i in range(1, 801):
    text += '@string{s%d = s%d # "%s"}\n' % (i, i - 1, 'y' * 10000)
open(sys.argv[1], 'w').write(text)
PY
printf 'ENTRY { title } {} {}\nREAD\n' > "$work/bib/s.bst"
bibtex_case "801 chained @string" "Sorry---you've exceeded BibTeX's pool size 268435456"

# makeindex: an entry 100,000 levels deep is written with the level
# message; the entries beside it are in the index.
rm -rf "$work/idx" && mkdir "$work/idx"
python3 -c "import sys; open(sys.argv[1], 'w').write('\\\\indexentry{apple}{1}\n\\\\indexentry{deep' + '!d' * 99999 + '}{2}\n\\\\indexentry{zebra}{3}\n')" "$work/idx/doc.idx"
(cd "$work/idx" && "$zkmakeindex" doc >/dev/null 2>err.txt)
mine=$?
if [ $mine = 0 ] && grep -q 'item apple, 1' "$work/idx/doc.ind" && grep -q 'item zebra, 3' "$work/idx/doc.ind" &&
    grep -q "maximum of 3 levels" "$work/idx/err.txt"; then
    ok "index entry 100,000 levels deep (exit $mine)"
else
    fail "index entry 100,000 levels deep: exit $mine, $(head -c 300 "$work/idx/err.txt")"
fi

if [ $failures -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
exit 0
