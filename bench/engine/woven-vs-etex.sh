#!/bin/sh
# Times zktex against Debian's etex on the published TeX program woven by
# weave and typeset with plain TeX and webmac.tex (INITEX of plain included,
# some 535 pages). Both run the same input in one session, each REPEAT times;
# the best CPU time of each is reported with their ratio.
#   woven-vs-etex.sh ZKTEX TEX.WEB [REPEAT]
set -u
bench_dir=$(cd "$(dirname "$0")" && pwd)
zktex=${1:?usage: woven-vs-etex.sh ZKTEX TEX.WEB [REPEAT]}
web=${2:?usage: woven-vs-etex.sh ZKTEX TEX.WEB [REPEAT]}
repeat=${3:-5}
case $zktex in /*) ;; *) zktex=$(pwd)/$zktex ;; esac
work=$(mktemp -d /tmp/zktex-woven-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$web" "$work/tex.web"
cd "$work"
weave tex.web >/dev/null 2>&1 || { echo "weave failed" >&2; exit 1; }
cp "$(kpsewhich webmac.tex)" .
printf '\\input plain\n\\input tex\n\\end\n' > woven.tex

# A first etex run records every file it reads; zktex gets their folders.
etex -ini -etex -interaction=batchmode -recorder woven.tex >/dev/null 2>&1
paths=$(sed -n 's/^INPUT //p' woven.fls | grep -v '^\./\|^woven\|^tex\.tex\|^webmac' |
        xargs -n1 dirname | sort -u | sed 's/^/--path /' | tr '\n' ' ')

. "$bench_dir/timing.sh"

set -- $(best etex -ini -etex -interaction=batchmode woven.tex)
t_etex=$1
pages=$(grep -o 'Output written on [^ ]* ([0-9]* pages' woven.log | grep -o '([0-9]*' | tr -d '(')
# shellcheck disable=SC2086
set -- $(best "$zktex" --ini $paths woven.tex)
t_zk=$1
status=$2
if [ "${ZK_BENCH_SMOKE:-}" = 1 ]; then
    [ "$status" = 0 ] && [ -n "$pages" ] || { echo "etex made ${pages:-no} pages, zktex exited with $status" >&2; exit 1; }
    smoke_done "etex and zktex typeset the woven program ($pages pages)" woven.log
fi
report "$t_etex" "$t_zk" "$status" "${pages:-?}"
