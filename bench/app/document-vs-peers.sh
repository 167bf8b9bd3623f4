#!/usr/bin/env bash
# The typing path and the Markdown translation against Debian's tools on the
# same input:
# - a full lex of 1 MB of LaTeX (the KOMA-Script sources) against
#   source-highlight --src-lang=latex -f esc: at least 8x faster;
# - a keystroke in the middle of that document (edit, re-lex, the classes of
#   a 4,000-character screen): median at most 1 ms, 99th percentile 3 ms;
# - "\begin{verbatim}" typed at its top: the slowest keystroke at most 25 ms;
# - 1 MB of Markdown (TeX Live's README.md files) to LaTeX against
#   cmark -t latex: within 2x; 20,000 unclosed "[", 50,000 "*a" and 3,000
#   backticks each within 5x of cmark.
#   bench/app/document-vs-peers.sh [build folder]
# Times are the best of five runs (wall clock, the peers' process start
# included, as a user meets them).
set -euo pipefail
build=${1:-build}
bench=$build/bench/bench_app_DocumentModelBench
for tool in source-highlight cmark python3; do
  command -v $tool >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
[ -x "$bench" ] || { echo "build $bench first" >&2; exit 1; }
koma=/usr/share/texlive/texmf-dist/source/latex/koma-script
[ -d "$koma" ] || { echo "missing the KOMA-Script sources (texlive-latex-recommended)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

{ cat "$koma"/*.dtx || true; } | head -c 1048576 > "$work/doc.tex"
find /usr/share/doc/texlive-doc /usr/share/texlive/texmf-dist/doc -name README.md 2>/dev/null | sort > "$work/readmes"
[ -s "$work/readmes" ] || { echo "no README.md files of TeX Live found" >&2; exit 1; }
: > "$work/all.md"
while [ "$(stat -c %s "$work/all.md")" -lt 1048576 ]; do
  xargs cat < "$work/readmes" >> "$work/all.md"
done
head -c 1048576 "$work/all.md" > "$work/doc.md"
python3 - "$work" <<'PY'
import sys
w = sys.argv[1]
open(w + '/brackets.md', 'w').write('[' * 20000)
open(w + '/emphasis.md', 'w').write('*a' * 50000)
open(w + '/backticks.md', 'w').write('`' * 3000)
PY

MARQEL_LEXER_BENCH_FILE=$work/doc.tex MARQEL_MARKDOWN_BENCH_FILE=$work/doc.md \
  "$bench" --benchmark_repetitions=5 --benchmark_format=json > "$work/ours.json" 2>/dev/null

python3 - "$work" <<'PY'
import json, subprocess, sys, time
w = sys.argv[1]

def best(command, stdin=None):
    times = []
    for _ in range(5):
        start = time.perf_counter()
        with open(stdin, 'rb') if stdin else open('/dev/null', 'rb') as source:
            result = subprocess.run(command, stdin=source, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
        if result.returncode != 0 or not result.stdout:
            sys.exit('peer produced nothing: ' + ' '.join(command))
    return min(times) * 1000

ours = {}
counters = {}
for b in json.load(open(w + '/ours.json'))['benchmarks']:
    if b.get('run_type') != 'iteration' or b.get('error_occurred'):
        continue
    name = b['run_name'].split('/')[0]
    unit = {'ms': 1, 'us': 1e-3, 'ns': 1e-6}[b['time_unit']]
    ours[name] = min(ours.get(name, 1e18), b['real_time'] * unit)
    for key in ('median_us', 'p99_us', 'slowest_ms'):
        if key in b:
            counters[key] = min(counters.get(key, 1e18), b[key])
for needed in ('fullLex', 'markdownDocument', 'markdownOpenBrackets', 'markdownEmphasis', 'markdownBackticks'):
    if needed not in ours:
        sys.exit('benchmark produced nothing for ' + needed)

failed = []
def check(label, value, limit, unit):
    ok = value <= limit
    print(f'{label:58s} {value:9.3f} {unit} (budget {limit:.3f}) {"ok" if ok else "OVER"}')
    if not ok:
        failed.append(label)

sh = best(['source-highlight', '--src-lang=latex', '-f', 'esc', '-i', w + '/doc.tex'])
print(f'source-highlight, 1 MB LaTeX: {sh:.1f} ms; ours {ours["fullLex"]:.1f} ms: {sh / ours["fullLex"]:.1f}x faster')
check('full lex of 1 MB (ms), at most source-highlight / 8', ours['fullLex'], sh / 8, 'ms')
check('keystroke median (ms)', counters['median_us'] / 1000, 1.0, 'ms')
check('keystroke 99th percentile (ms)', counters['p99_us'] / 1000, 3.0, 'ms')
check('"\\begin{verbatim}" typed at the top, slowest keystroke (ms)', counters['slowest_ms'], 25.0, 'ms')
for name, file, factor in (('markdownDocument', 'doc.md', 2), ('markdownOpenBrackets', 'brackets.md', 5),
                           ('markdownEmphasis', 'emphasis.md', 5), ('markdownBackticks', 'backticks.md', 5)):
    peer = best(['cmark', '-t', 'latex', w + '/' + file])
    print(f'cmark -t latex, {file}: {peer:.2f} ms; ours {ours[name]:.2f} ms: {ours[name] / peer:.2f}x of cmark')
    check(f'{name} (ms), at most {factor}x cmark', ours[name], peer * factor, 'ms')
if failed:
    sys.exit('over budget: ' + ', '.join(failed))
PY
