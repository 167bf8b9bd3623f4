#!/bin/sh
# The published TeX program, woven with Debian's weave and typeset with plain
# TeX and webmac.tex (some 535 pages of text, mathematics, tables and index):
# zktex's records must agree with etex's DVI.
#   woven-tex-web.sh ZKTEX TEX.WEB
set -u
zktex=$1
web=$2
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d /tmp/zktex-woven-XXXXXX)
trap 'rm -rf "$dir"' EXIT
cp "$web" "$dir/tex.web"
(cd "$dir" && weave tex.web >/dev/null 2>&1) || { echo "weave failed" >&2; exit 1; }
cp "$(kpsewhich webmac.tex)" "$dir/"
printf '\\input plain\n\\input tex\n\\end\n' > "$dir/woven.tex"
# Both engines find tex.tex and webmac.tex in the weaving folder.
TEXINPUTS="$dir:" exec "$here/compare-records-with-etex.sh" "$zktex" "$dir/woven.tex"
