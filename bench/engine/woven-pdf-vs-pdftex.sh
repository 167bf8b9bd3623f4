#!/bin/sh
# Times zktex --pdf against Debian's pdftex on the published TeX program
# woven by weave and typeset with plain TeX and webmac.tex to PDF (INITEX of
# plain included on both sides, some 535 pages): the whole cost of writing
# a long plain document's pages, fonts and all. The two take turns REPEAT
# times in one session; prints the best wall time of each, the least
# processor time (user and system, all threads), the peak resident memory
# (the largest of the runs, from wait4) and the two PDF files' sizes, each
# with its ratio zktex / pdftex.
#   woven-pdf-vs-pdftex.sh ZKTEX TEX.WEB [REPEAT]
set -u
zktex=${1:?usage: woven-pdf-vs-pdftex.sh ZKTEX TEX.WEB [REPEAT]}
web=${2:?usage: woven-pdf-vs-pdftex.sh ZKTEX TEX.WEB [REPEAT]}
repeat=${3:-5}
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && repeat=1
case $zktex in /*) ;; *) zktex=$(pwd)/$zktex ;; esac
for tool in weave pdftex etex kpsewhich python3; do
    command -v $tool >/dev/null 2>&1 || { echo "$tool is not installed"; exit 77; }
done
work=$(mktemp -d /tmp/zktex-woven-pdf-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$web" "$work/tex.web"
cd "$work"
weave tex.web >/dev/null 2>&1 || { echo "weave failed" >&2; exit 1; }
cp "$(kpsewhich webmac.tex)" .
printf '\\input plain\n\\input tex\n\\end\n' > zk.tex
# pdftex's INITEX writes PDF with the map file and settings of TeX Live's
# own pdftex format.
printf '\\input pdftexconfig\n\\pdfoutput=1\n\\input plain\n\\input tex\n\\end\n' > pdftex.tex

# A first etex run records every file plain TeX reads; zktex gets their folders.
etex -ini -etex -interaction=batchmode -recorder zk.tex >/dev/null 2>&1
paths=$(sed -n 's/^INPUT //p' zk.fls | grep -v '^\./\|^zk\|^tex\.tex\|^webmac' |
        xargs -n1 dirname | sort -u | sed 's/^/--path /' | tr '\n' ' ')
rm -f zk.dvi zk.log zk.fls

# shellcheck disable=SC2086
python3 - "$repeat" "${ZK_BENCH_SMOKE:-}" "$zktex" --ini $paths --pdf zk.pdf zk.tex \
    ::: pdftex -ini -interaction=batchmode pdftex.tex <<'PY'
import os, subprocess, sys, time
runs, smoke = int(sys.argv[1]), sys.argv[2] == '1'
rest = sys.argv[3:]
split = rest.index(':::')
sides = [('zktex', rest[:split], 'zk.pdf'), ('pdftex', rest[split + 1:], 'pdftex.pdf')]
results = {name: ([], [], []) for name, _, _ in sides}
statuses = {}
for _ in range(runs):
    for name, args, _ in sides:
        start = time.perf_counter()
        child = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        walls, cpus, peaks = results[name]
        walls.append(time.perf_counter() - start)
        cpus.append(usage.ru_utime + usage.ru_stime)
        peaks.append(usage.ru_maxrss / 1024)
        statuses[name] = os.waitstatus_to_exitcode(status)
sizes = {name: os.path.getsize(pdf) if os.path.exists(pdf) else 0 for name, _, pdf in sides}
if statuses['zktex'] != 0 or not sizes['zktex'] or not sizes['pdftex']:
    sys.exit('zktex exited with status %d; PDF %d bytes, pdftex\'s %d' % (statuses['zktex'], sizes['zktex'],
                                                                        sizes['pdftex']))
if smoke:
    print('smoke: zktex and pdftex wrote the woven program as PDF')
    sys.exit(0)
(zw, zc, zm), (tw, tc, tm) = results['zktex'], results['pdftex']
print('woven tex.web to PDF, best of %d runs, whole processes' % runs)
print('wall %.3f s against %.3f s, %.2fx  processor %.3f s against %.3f s, %.2fx  peak memory %.0f MB against '
      '%.0f MB, %.2fx  PDF %.0f kB against %.0f kB, %.2fx'
      % (min(zw), min(tw), min(zw) / min(tw), min(zc), min(tc), min(zc) / min(tc), max(zm), max(tm),
         max(zm) / max(tm), sizes['zktex'] / 1000, sizes['pdftex'] / 1000, sizes['zktex'] / sizes['pdftex']))
PY
