#!/bin/sh
# Typesets a long generated plain TeX document (INITEX with plain.tex and
# its hyphenation patterns, then 1000+ pages of justified, hyphenated
# paragraphs) with zktex and with Debian's etex in one run, each REPEAT
# times, and reports the best CPU time of each and their ratio.
#   linebreak-vs-etex.sh ZKTEX [PARAGRAPHS [REPEAT]]
set -u
bench_dir=$(cd "$(dirname "$0")" && pwd)
zktex=${1:?usage: linebreak-vs-etex.sh ZKTEX [PARAGRAPHS [REPEAT]]}
paragraphs=${2:-7000}
# A smoke run (ZK_BENCH_SMOKE=1): 20 paragraphs, once, no times.
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && paragraphs=20
repeat=${3:-3}
case $zktex in /*) ;; *) zktex=$(pwd)/$zktex ;; esac
# zktex finds plain.tex, hyphen.tex and the Computer Modern metrics through
# search folders.
paths=""
for f in plain.tex hyphen.tex cmr10.tfm cmex10.tfm manfnt.tfm; do
    found=$(kpsewhich "$f" 2>/dev/null)
    [ -n "$found" ] && paths="$paths --path $(dirname "$found")"
done
work=$(mktemp -d /tmp/zktex-linebreak-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

# The document: paragraphs of varying width, looseness and shape, built
# from a word list so that many words are hyphenated.
python3 - "$paragraphs" > "$work/bench.tex" <<'PY'
import random, sys
n = int(sys.argv[1])
random.seed(1)
words = ("hyphenation concatenation difficult typesetting paragraphs mathematics "
         "associate programming computer algorithm representation information "
         "beautiful the of and a to in is that for it as was with be by on not "
         "he this are or his from at which but have an they you were their one "
         "all we can her has there been if more when will would who so no "
         "demonstrate interpolation characteristic unbreakable justification "
         "extraordinary responsibilities internationalization parallelogram").split()
print(r"\catcode`\{=1 \catcode`\}=2 \catcode`\#=6")
print(r"\input plain")
print(r"\tolerance=1000 \emergencystretch=2pt")
for i in range(n):
    body = " ".join(random.choice(words) for _ in range(random.randint(60, 160)))
    setup = ""
    if i % 7 == 3:
        setup = r"\hsize=%dpt " % random.randint(150, 400)
    if i % 11 == 5:
        setup += r"\looseness=1 "
    if i % 13 == 6:
        setup += r"\hangindent=2em \hangafter=-2 "
    print("{" + setup + body + r"\par}")
print(r"\end")
PY

cd "$work"
# KEEP=1 leaves the work folder (document and transcripts) in place.
if [ -n "${KEEP:-}" ]; then trap - EXIT; echo "work folder: $work"; fi
# best COMMAND...: the shortest wall time of REPEAT runs and the last exit
# status.
. "$bench_dir/timing.sh"
set -- $(best etex -ini -etex -interaction=batchmode bench.tex)
t_etex=$1
pages=$(grep -o 'Output written on [^ ]* ([0-9]* pages' bench.log 2>/dev/null | grep -o '([0-9]*' | tr -d '(')
mv bench.log etex.log
# shellcheck disable=SC2086
set -- $(best "$zktex" --ini $paths bench.tex)
t_zk=$1
status=$2
if [ "${ZK_BENCH_SMOKE:-}" = 1 ]; then
    [ "$status" = 0 ] && [ -n "$pages" ] || { echo "etex made ${pages:-no} pages, zktex exited with $status" >&2; exit 1; }
    smoke_done "etex and zktex typeset the $paragraphs paragraphs ($pages pages)" etex.log bench.log
fi
report "$t_etex" "$t_zk" "$status" "${pages:-?}"
