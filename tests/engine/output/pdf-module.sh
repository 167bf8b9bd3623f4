#!/bin/sh
# The engine opens its PDF module (qpdf: the pass that finishes the file, the
# pages of included PDF files) from lib/zktex beside the folder of the
# program, as an installed zktex finds it. A copy of the program in a folder
# of its own: with the module there a plain TeX document that includes a PDF
# page is written whole (qpdf --check, the page's text); with a damaged
# module in its place the run fails with a message that names the module,
# as an error and not a crash, and leaves the PDF file of an earlier run as
# it was.
#   pdf-module.sh ZKTEX MODULE
# Exit status 77 (skipped) when a tool is missing; CI=true turns that into a
# failure.
zktex=$1 module=$2
. "$(dirname "$0")/plain-tex.sh"
needs pdftex kpsewhich qpdf pdftotext
[ -s "$module" ] || { echo "no module at $module"; exit 1; }
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }
paths=$(plain_tex_paths)
mkdir -p "$d/prefix/bin" "$d/prefix/lib/zktex" "$d/work"
cp "$zktex" "$d/prefix/bin/zktex"
cp "$module" "$d/prefix/lib/zktex/zktex-pdf-finish.so"
program=$d/prefix/bin/zktex
printf '\\input plain \\dump\n' > "$d/work/dumpit.tex"
(cd "$d/work" && "$program" --ini $paths --jobname plain dumpit.tex >/dev/null 2>&1)
[ -s "$d/work/plain.dgst" ] || { echo "no format written"; exit 1; }
(cd "$d/work" && printf '\\pdfpagewidth=100bp \\pdfpageheight=50bp \\nopagenumbers Included\\bye\n' > inc.tex &&
    pdftex -interaction=nonstopmode inc.tex >/dev/null 2>&1)
[ -s "$d/work/inc.pdf" ] || missing "a PDF from pdftex"
cat > "$d/work/doc.tex" <<'TEX'
\nopagenumbers
Text of the page.
\hbox{\vbox to 50bp{\vss\special{zkteximage="inc.pdf" llx=0 lly=0 urx=100 ury=50}}}
\bye
TEX
run() { (cd "$d/work" && "$program" --fmt "$d/work/plain.dgst" $paths --pdf "$d/work/doc.pdf" doc.tex >"$d/out" 2>&1); }

# The module beside the program.
run
first=$?
[ $first = 0 ] || fail "zktex exited with $first with its module in place: $(tail -5 "$d/out")"
qpdf --check "$d/work/doc.pdf" > "$d/check" 2>&1 || fail "qpdf --check: $(tail -3 "$d/check")"
pdftotext "$d/work/doc.pdf" "$d/doc.txt" 2>/dev/null
grep -q "Text of the page" "$d/doc.txt" || fail "the page's text is missing"
grep -q "Included" "$d/doc.txt" || fail "the included page's text is missing"
cp "$d/work/doc.pdf" "$d/first.pdf"

# A damaged module in its place: a clear error, no crash, the earlier PDF kept.
echo "not a shared object" > "$d/prefix/lib/zktex/zktex-pdf-finish.so"
run
second=$?
[ $second != 0 ] || fail "zktex succeeded without a usable module"
[ $second -lt 128 ] || fail "zktex was killed by signal $((second - 128)) without a usable module"
grep -q "zktex-pdf-finish.so" "$d/out" || fail "no message names the module: $(tail -5 "$d/out")"
cmp -s "$d/first.pdf" "$d/work/doc.pdf" || fail "the PDF of the earlier run was changed"
[ $status = 0 ] && echo "pdf-module: found beside the program; a damaged one is an error ($second) that names it"
exit $status
