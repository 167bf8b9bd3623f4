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
# Times are the best of five runs in CPU time (the peers' process start
# included), so that a busy machine does not decide; wall-clock times are
# printed beside them.
# With ZK_BENCH_SMOKE=1: 64 KB of each text, one run of each side, no times.
set -euo pipefail
size=1048576 repetitions=5
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && size=65536 repetitions=1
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

{ cat "$koma"/*.dtx || true; } | head -c $size > "$work/doc.tex"
find /usr/share/doc/texlive-doc /usr/share/texlive/texmf-dist/doc -name README.md 2>/dev/null | sort > "$work/readmes"
[ -s "$work/readmes" ] || { echo "no README.md files of TeX Live found" >&2; exit 1; }
# The README files in UTF-8 (a few are in Latin-1, which the model reads
# as no text), repeated up to the size and cut at a line's end.
python3 - "$work/readmes" "$size" "$work/doc.md" <<'PY'
import sys
texts = []
for name in open(sys.argv[1]).read().splitlines():
    try:
        texts.append(open(name, 'rb').read().decode('utf-8'))
    except (OSError, UnicodeDecodeError):
        pass
if not texts:
    sys.exit('no README.md file of TeX Live is in UTF-8')
size, text = int(sys.argv[2]), ''
while len(text.encode()) < size:
    text += ''.join(texts)
text = text.encode()[:size].decode('utf-8', 'ignore')
open(sys.argv[3], 'w').write(text[:text.rfind('\n') + 1])
PY
python3 - "$work" <<'PY'
import sys
w = sys.argv[1]
open(w + '/brackets.md', 'w').write('[' * 20000)
open(w + '/emphasis.md', 'w').write('*a' * 50000)
open(w + '/backticks.md', 'w').write('`' * 3000)
PY

MARQEL_LEXER_BENCH_FILE=$work/doc.tex MARQEL_MARKDOWN_BENCH_FILE=$work/doc.md \
  "$bench" --benchmark_repetitions=$repetitions --benchmark_format=json > "$work/ours.json" 2>/dev/null

python3 - "$work" <<'PY'
import json, os, resource, subprocess, sys, time
w = sys.argv[1]
smoke = os.environ.get('ZK_BENCH_SMOKE') == '1'

# Best of five, as CPU time (user + system) and as wall-clock time.
def best(command):
    cpu, wall = [], []
    for _ in range(1 if smoke else 5):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        wall.append(time.perf_counter() - start)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu.append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
        if result.returncode != 0 or not result.stdout:
            sys.exit('peer produced nothing: ' + ' '.join(command))
    return min(cpu) * 1000, min(wall) * 1000

ours_cpu, ours_wall, counters = {}, {}, {}
for b in json.load(open(w + '/ours.json'))['benchmarks']:
    if smoke and b.get('error_occurred'):
        sys.exit('benchmark failed: ' + b['name'] + ': ' + b.get('error_message', ''))
    if b.get('run_type') != 'iteration' or b.get('error_occurred'):
        continue
    name = b['run_name'].split('/')[0]
    unit = {'ms': 1, 'us': 1e-3, 'ns': 1e-6}[b['time_unit']]
    ours_cpu[name] = min(ours_cpu.get(name, 1e18), b['cpu_time'] * unit)
    ours_wall[name] = min(ours_wall.get(name, 1e18), b['real_time'] * unit)
    for key in ('median_us', 'p99_us', 'cpu_median_us', 'cpu_p99_us', 'slowest_ms', 'cpu_slowest_ms'):
        if key in b:
            counters[key] = min(counters.get(key, 1e18), b[key])
for needed in ('fullLex', 'markdownDocument', 'markdownOpenBrackets', 'markdownEmphasis', 'markdownBackticks'):
    if needed not in ours_cpu:
        sys.exit('benchmark produced nothing for ' + needed)
if smoke:
    best(['source-highlight', '--src-lang=latex', '-f', 'esc', '-i', w + '/doc.tex'])
    for file in ('doc.md', 'brackets.md', 'emphasis.md', 'backticks.md'):
        best(['cmark', '-t', 'latex', w + '/' + file])
    print('smoke: the lexer and the Markdown translation, source-highlight and cmark all produced output')
    sys.exit(0)
print(f'load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} processors; budgets are checked on CPU time')
failed = []
def check(label, value, limit, wall=None):
    ok = value <= limit
    extra = f', wall {wall:.3f}' if wall is not None else ''
    print(f'{label:60s} {value:9.3f} ms (budget {limit:.3f}{extra}) {"ok" if ok else "OVER"}')
    if not ok:
        failed.append(label)

sh_cpu, sh_wall = best(['source-highlight', '--src-lang=latex', '-f', 'esc', '-i', w + '/doc.tex'])
print(f'source-highlight, 1 MB LaTeX: {sh_cpu:.1f} ms CPU ({sh_wall:.1f} wall); ours {ours_cpu["fullLex"]:.1f} ms CPU '
      f'({ours_wall["fullLex"]:.1f} wall): {sh_cpu / ours_cpu["fullLex"]:.1f}x faster')
check('full lex of 1 MB, at most source-highlight / 8', ours_cpu['fullLex'], sh_cpu / 8, ours_wall['fullLex'])
check('keystroke median', counters['cpu_median_us'] / 1000, 1.0, counters['median_us'] / 1000)
check('keystroke 99th percentile', counters['cpu_p99_us'] / 1000, 3.0, counters['p99_us'] / 1000)
check('"\\begin{verbatim}" typed at the top, slowest keystroke', counters['cpu_slowest_ms'], 25.0,
      counters['slowest_ms'])
for name, file, factor in (('markdownDocument', 'doc.md', 2), ('markdownOpenBrackets', 'brackets.md', 5),
                           ('markdownEmphasis', 'emphasis.md', 5), ('markdownBackticks', 'backticks.md', 5)):
    peer_cpu, peer_wall = best(['cmark', '-t', 'latex', w + '/' + file])
    print(f'cmark -t latex, {file}: {peer_cpu:.2f} ms CPU ({peer_wall:.2f} wall); ours {ours_cpu[name]:.2f} ms CPU: '
          f'{ours_cpu[name] / max(peer_cpu, 1e-3):.2f}x of cmark')
    # A process's CPU time is counted in ticks: at least one tick for cmark.
    check(f'{name}, at most {factor}x cmark', ours_cpu[name], max(peer_cpu, 4.0) * factor, ours_wall[name])
if failed:
    sys.exit('over budget: ' + ', '.join(failed))
PY
