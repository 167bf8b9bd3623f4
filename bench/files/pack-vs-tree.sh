#!/bin/sh
# Times zktex reading its TeX inputs from the pack against reading them from
# the installed TeX Live trees, in one run: the LaTeX format loaded with a
# one-line document, and the sample article to PDF. Best CPU time (user +
# system) of REPEAT runs (default 5) of each.
#   bench/files/pack-vs-tree.sh ZKTEX PACK [REPEAT]
# With ZK_BENCH_SMOKE=1: one run of each, no times.
set -eu
zktex=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
pack=$(cd "$2" && pwd)
repeat=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../engine/timing.sh"
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
printf '\\documentclass{article}\\begin{document}x\\end{document}\n' > "$d/load.tex"
# The article includes its chart.
cp "$here/../../samples/article/article.tex" "$here/../../samples/article/chart.pdf" "$d/"
cd "$d"
# The article's auxiliary files first, so that every timed run is the same.
"$zktex" --pack "$pack" --format latex --pdf article.pdf article.tex >/dev/null 2>&1 || true
for doc in load article; do
    p=$(best "$zktex" --pack "$pack" --format latex --pdf $doc.pdf $doc.tex)
    t=$(best "$zktex" --texmf --format latex --pdf $doc.pdf $doc.tex)
    if [ "${ZK_BENCH_SMOKE:-}" = 1 ]; then
        [ "${p#* }" = 0 ] && [ "${t#* }" = 0 ] || { echo "$doc: zktex exited with ${p#* } (pack) and ${t#* } (tree)" >&2; exit 1; }
        echo "smoke: $doc: zktex typeset it from the pack and from the trees"
        continue
    fi
    python3 - "$doc" "${p% *}" "${t% *}" "$repeat" <<'PY'
import sys
doc, pack, tree, n = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
what = {"load": "LaTeX format load (one-line document)", "article": "sample article to PDF"}[doc]
print("%s, best of %s: pack %.3f s, tree %.3f s, ratio pack/tree %.2f" % (what, n, pack, tree, pack / tree))
PY
done
