#!/bin/sh
# Damaged and unusual system fonts through zktex --unicode: a file that is
# not a font, a truncated OpenType file, a missing file, an unknown name
# (fontconfig's substitute must not be taken), a name with ":" and no
# features, sizes of 0 and 2048pt, and a word of 100 000 characters. Each
# bad font is refused with TeX's error and the run still writes its PDF.
#   bad-system-fonts.sh ZKTEX
zktex=$1
missing() {
    echo "missing oracle: $1"
    [ "$CI" = true ] && exit 1
    exit 77
}
command -v kpsewhich >/dev/null 2>&1 || missing kpsewhich
command -v pdffonts >/dev/null 2>&1 || missing pdffonts
lm=$(cd / && kpsewhich lmroman10-regular.otf)
[ -n "$lm" ] || missing fonts-lmodern
fc-list 2>/dev/null | grep -q DejaVuSans.ttf || missing fonts-dejavu-core
d=$(mktemp -d)
[ -n "$KEEP" ] && echo "$d" || trap 'rm -rf "$d"' EXIT
printf 'not a font\n' > "$d/notafont.otf"
head -c 2000 "$lm" > "$d/truncated.otf"
cp "$lm" "$d/single.otf"
cat > "$d/bad.tex" <<'TEX'
\catcode`\{=1 \catcode`\}=2 \catcode`\#=6
\font\a="[notafont.otf]" at 10pt
\font\b="[truncated.otf]" at 10pt
\font\c="DejaVu Sans:" at 10pt
\font\d="DejaVu Sans" at 0pt
\font\e="DejaVu Sans" at 2048pt
\font\f="DejaVu Sans" at 2047.99998pt
\font\g="NoSuchFontAtAllXyz" at 10pt
\font\h="[missing.otf]" at 10pt
\font\i="[single.otf:5]" at 10pt
\font\j="[single.otf:0]" at 10pt
\message{(\the\MarqelTeXFontType\c|\the\MarqelTeXFontType\g|\the\MarqelTeXFontType\nullfont)}
\def\t{aaaaaaaaaa}\def\h{\t\t\t\t\t\t\t\t\t\t}\def\k{\h\h\h\h\h\h\h\h\h\h}
\def\m{\k\k\k\k\k\k\k\k\k\k}\def\w{\m\m\m\m\m\m\m\m\m\m}
\hsize=100pt \tolerance=10000 \hbadness=10000 \hfuzz=100000pt
\output={\shipout\box255}
\c \w\ word \f W\par
\end
TEX
(cd "$d" && "$zktex" --ini --unicode --pdf "$d/bad.pdf" bad.tex >"$d/out" 2>&1)
rc=$?
status=0
fail() { echo "FAIL: $*"; status=1; }
[ $rc -lt 128 ] || fail "zktex ended by signal $((rc - 128))"
[ -s "$d/bad.pdf" ] || fail "no PDF written"
for f in a b g h i; do
    grep -q "^! Font \\\\$f=.* not loadable: Metric (TFM) file or installed font not found" "$d/bad.log" \
        || fail "font \\$f not refused"
done
for f in c f j; do
    grep -q "^! Font \\\\$f=" "$d/bad.log" && fail "font \\$f refused"
done
[ "$(grep -c "^! Improper \`at' size" "$d/bad.log")" = 2 ] || fail "sizes 0pt and 2048pt not refused"
grep -q "(1|0|0)" "$d/bad.log" || fail "font types: $(grep -o '([0-9|]*)' "$d/bad.log")"
pdffonts "$d/bad.pdf" | grep -q "DejaVuSans" || fail "DejaVu Sans not embedded"
[ $status = 0 ] && echo "bad fonts refused, good ones used, PDF written"
exit $status
