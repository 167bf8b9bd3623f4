#!/bin/sh
# The published TeX program, woven with Debian's weave and typeset with plain
# TeX and webmac.tex (some 535 pages of text, mathematics, tables and index):
# zktex's records must agree with etex's DVI.
#   woven-tex-web.sh ZKTEX TEX.WEB
# Exit status 77 when TEX.WEB, weave or webmac.tex is not there (see
# oracles.sh).
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/oracles.sh"
zktex=$(absolute "$1")
web=$2
[ -f "$web" ] || oracle_missing "the published TeX program is not at $web"
need_programs weave kpsewhich
webmac=$(kpsewhich webmac.tex 2>/dev/null)
[ -n "$webmac" ] || oracle_missing "webmac.tex is not installed"
dir=$(mktemp -d /tmp/zktex-woven-XXXXXX)
trap 'rm -rf "$dir"' EXIT
cp "$web" "$dir/tex.web"
(cd "$dir" && weave tex.web >/dev/null 2>&1) || { echo "weave failed" >&2; exit 1; }
cp "$webmac" "$dir/"
printf '\\input plain\n\\input tex\n\\end\n' > "$dir/woven.tex"
# Both engines find tex.tex and webmac.tex in the weaving folder.
TEXINPUTS="$dir:" "$here/compare-records-with-etex.sh" "$zktex" "$dir/woven.tex"
