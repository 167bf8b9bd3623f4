#!/bin/sh
# Times the start of a run from a format: plain.dgst dumped by zktex --ini
# and plain.fmt dumped by Debian's etex -ini -etex, then a one-page plain TeX
# document run N times from each. Prints the best CPU time of each and the ratio.
#   format-load-vs-etex.sh ZKTEX [N]
set -u
zktex=${1:?usage: format-load-vs-etex.sh ZKTEX [N]}
runs=${2:-20}
# A smoke run (ZK_BENCH_SMOKE=1): one run of each, no times.
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && runs=1
case $zktex in /*) ;; *) zktex=$(pwd)/$zktex ;; esac
plain=$(kpsewhich plain.tex 2>/dev/null)
[ -n "$plain" ] || { echo "plain.tex not installed"; exit 1; }
# zktex finds plain.tex, hyphen.tex and the metric files through search folders.
paths="--path $(dirname "$plain")"
for f in hyphen.tex cmr10.tfm cmex10.tfm manfnt.tfm; do
    found=$(kpsewhich "$f" 2>/dev/null)
    [ -n "$found" ] && paths="$paths --path $(dirname "$found")"
done
work=$(mktemp -d /tmp/zktex-format-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/zk" "$work/etex"

# Both formats, each under the job name plain.
printf '\\input plain \\dump\n' > "$work/dumpit.tex"
cp "$work/dumpit.tex" "$work/zk/"
cp "$work/dumpit.tex" "$work/etex/"
(cd "$work/zk" && "$zktex" --ini $paths --jobname plain dumpit.tex >/dev/null 2>&1)
[ -s "$work/zk/plain.dgst" ] || { echo "zktex wrote no format"; cat "$work/zk/plain.log"; exit 1; }
(cd "$work/etex" && etex -ini -etex -interaction=batchmode -jobname plain dumpit.tex >/dev/null 2>&1)
[ -s "$work/etex/plain.fmt" ] || { echo "etex wrote no format"; exit 1; }

# One page of text with a heading, a displayed formula and a footnote.
cat > "$work/page.tex" <<'EOF'
\centerline{\bf A Page of Text}
\medskip
\noindent The quick brown fox jumps over the lazy dog. Typesetting a page
needs fonts, glue and penalties; the line breaker chooses the breaks that
make the paragraph look best, and the page builder decides where the page
ends.\footnote*{A footnote at the foot of the page.}
$$ \int_0^\infty e^{-x^2}\,dx = {\sqrt\pi\over 2}. $$
Hyphenation finds the places where long words such as representation,
characteristic and internationalization may be broken.
\bye
EOF
cp "$work/page.tex" "$work/zk/"
cp "$work/page.tex" "$work/etex/"

# KEEP=1 leaves the work folder in place.
if [ -n "${KEEP:-}" ]; then trap - EXIT; echo "work folder: $work"; fi
python3 - "$work" "$runs" "$zktex" $paths <<'PY'
import os, subprocess, sys
work, runs, zktex, paths = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
# The best CPU time (user + system) of each: on a busy machine other work
# counts as little as possible. The two programs take turns, so that a
# stretch of heavy load falls on both alike.
def once(cmd, cwd):
    child = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    _, code, usage = os.wait4(child.pid, 0)
    return usage.ru_utime + usage.ru_stime, os.waitstatus_to_exitcode(code)
zk_cmd = [zktex, "--fmt", work + "/zk/plain.dgst"] + paths + ["page.tex"]
et_cmd = ["etex", "-fmt=plain", "-interaction=batchmode", "page.tex"]
zk_times, et_times = [], []
for _ in range(runs):
    t, zs = once(zk_cmd, work + "/zk")
    zk_times.append(t)
    t, es = once(et_cmd, work + "/etex")
    et_times.append(t)
zk, et = min(zk_times), min(et_times)
if os.environ.get("ZK_BENCH_SMOKE") == "1":
    if zs != 0 or es != 0 or not os.path.getsize(work + "/zk/page.log") or not os.path.getsize(work + "/etex/page.dvi"):
        sys.exit("a side failed: zktex exit status %s, etex %s" % (zs, es))
    print("smoke: zktex and etex loaded their plain formats and typeset the page")
    sys.exit(0)
print("runs: %d (best of each, taking turns)" % runs)
print("etex:  %.1f ms CPU (exit status %s)" % (et * 1000, es))
print("zktex: %.1f ms CPU (exit status %s)" % (zk * 1000, zs))
print("ratio zktex/etex: %.2f" % (zk / et if et > 0 else float("nan")))
PY
