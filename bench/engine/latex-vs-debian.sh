#!/bin/sh
# Times LaTeX on the built-in engine against Debian's latex, in one run:
#  1. the format load: a one-line LaTeX document from the shipped latex.dgst
#     against latex from Debian's latex.fmt;
#  2. the sample article of the tests (its .aux, .toc and .bbl already made),
#     one run of each.
# Prints the best wall time of each of N runs and the ratios.
#   latex-vs-debian.sh ZKTEX FORMATS_DIR [N]
set -u
zktex=${1:?usage: latex-vs-debian.sh ZKTEX FORMATS_DIR [N]}
formats=${2:?usage: latex-vs-debian.sh ZKTEX FORMATS_DIR [N]}
repeat=${3:-5}
case $zktex in /*) ;; *) zktex=$(pwd)/$zktex ;; esac
case $formats in /*) ;; *) formats=$(pwd)/$formats ;; esac
here=$(cd "$(dirname "$0")" && pwd)
. "$here/timing.sh"
[ -s "$formats/latex.dgst" ] || { echo "no latex.dgst in $formats"; exit 1; }
command -v latex >/dev/null 2>&1 || { echo "Debian's latex is not installed"; exit 1; }
work=$(mktemp -d /tmp/zktex-latex-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/zk" "$work/debian"
for d in zk debian; do
    printf '\\documentclass{article}\\begin{document}Hello.\\end{document}\n' > "$work/$d/hello.tex"
    cp "$here/../../tests/tex/latex/article.tex" "$here/../../tests/tex/latex/article.bib" "$work/$d/"
done
export ZKTEX_FORMATS="$formats"
# The article's auxiliary files, made by each side once.
(cd "$work/debian" && latex -interaction=batchmode article >/dev/null 2>&1 && bibtex article >/dev/null 2>&1 &&
    latex -interaction=batchmode article >/dev/null 2>&1)
(cd "$work/zk" && "$zktex" --format latex article.tex >/dev/null 2>&1 && bibtex article >/dev/null 2>&1 &&
    "$zktex" --format latex article.tex >/dev/null 2>&1)
cd "$work/debian" && set -- $(best latex -interaction=batchmode hello.tex); debian_hello=$1
cd "$work/zk" && set -- $(best "$zktex" --format latex hello.tex); zk_hello=$1; zk_hello_status=$2
cd "$work/debian" && set -- $(best latex -interaction=batchmode article.tex); debian_article=$1
cd "$work/zk" && set -- $(best "$zktex" --format latex article.tex); zk_article=$1; zk_article_status=$2
if [ "${ZK_BENCH_SMOKE:-}" = 1 ]; then
    [ "$zk_hello_status" = 0 ] && [ "$zk_article_status" = 0 ] ||
        { echo "zktex exited with $zk_hello_status and $zk_article_status" >&2; exit 1; }
    smoke_done "zktex and latex typeset the one-line document and the article" \
        "$work/debian/hello.dvi" "$work/debian/article.dvi" "$work/zk/hello.log" "$work/zk/article.log"
fi
python3 - "$debian_hello" "$zk_hello" "$zk_hello_status" "$debian_article" "$zk_article" "$zk_article_status" "$repeat" <<'PY'
import sys
dh, zh, zhs, da, za, zas, n = sys.argv[1:]
dh, zh, da, za = float(dh), float(zh), float(da), float(za)
print("best of %s runs" % n)
print("LaTeX format load (one-line document): latex %.3f s, zktex %.3f s (exit %s), ratio %.2f" % (dh, zh, zhs, zh / dh))
print("sample article (one run):              latex %.3f s, zktex %.3f s (exit %s), ratio %.2f" % (da, za, zas, za / da))
PY
