#!/bin/sh
# Times one project search over all .sty files under TeX Live's tex/latex
# (about 60 MB, loaded as the documents of one project) against GNU grep over
# the same files: a rare literal needle against `grep -c -i -F`, and a
# regular expression against `grep -c -P`. Both sides read the files from
# the page cache; each runs N times and the best times and ratios are
# printed. The budgets are 5 (literal) and 2 (regular expression). The
# script fails when a side finds nothing.
#   project-search-vs-grep.sh BENCH_APP_PROJECTSEARCHBENCH [N]
# With ZK_BENCH_SMOKE=1: the first 40 of those files, one run, no times.
set -u
bench=${1:?usage: project-search-vs-grep.sh BENCH_APP_PROJECTSEARCHBENCH [N]}
runs=${2:-5}
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && runs=1
root=/usr/share/texlive/texmf-dist/tex/latex
work=$(mktemp -d /tmp/zk-search-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
if [ "${ZK_BENCH_SMOKE:-}" = 1 ]; then
  # Those that name the needle among them, so that both sides find it.
  { find "$root" -name '*.sty' | sort | xargs grep -l -F Chancery | head -n 5
    find "$root" -name '*.sty' | sort | head -n 35; } | sort -u > "$work/files"
else
  find "$root" -name '*.sty' | sort > "$work/files"
fi
if [ ! -s "$work/files" ]; then
  echo "no .sty files under $root"; exit 1
fi
xargs cat < "$work/files" > /dev/null

python3 - "$work/files" "$runs" "$bench" <<'PY'
import json, os, subprocess, sys, time
files_list, runs, bench = sys.argv[1], int(sys.argv[2]), sys.argv[3]
files = open(files_list).read().split("\n")
files = [f for f in files if f]
size = sum(os.path.getsize(f) for f in files)

def grep(args):
    best, total = float("inf"), 0
    for _ in range(runs):
        start = time.perf_counter()
        out = subprocess.run(["grep", "-c"] + args + ["--"] + files, capture_output=True, text=True)
        best = min(best, time.perf_counter() - start)
        total = sum(int(line.rsplit(":", 1)[1]) for line in out.stdout.splitlines() if ":" in line)
    return best, total

def ours(text, regex):
    env = dict(os.environ, ZK_SEARCH_FILES=files_list, ZK_SEARCH_TEXT=text, ZK_SEARCH_REGEX="1" if regex else "0")
    smoke = ["--benchmark_min_time=0.000001"] if os.environ.get("ZK_BENCH_SMOKE") == "1" else []
    out = subprocess.run([bench, "--benchmark_filter=searchRun", "--benchmark_format=json"] + smoke,
                         capture_output=True, text=True, env=env)
    if out.returncode != 0:
        print(out.stderr)
        sys.exit(1)
    run = json.loads(out.stdout)["benchmarks"][0]
    return run["real_time"] / 1000.0, int(run["results"]), int(run["documents"])

cases = [("Chancery", False, ["-i", "-F", "Chancery"], 5.0),
         ("[Cc]hancery\\W+(\\w+)", True, ["-P", "[Cc]hancery\\W+(\\w+)"], 2.0)]
failed = False
print("project: %d .sty files, %.1f MB" % (len(files), size / 1e6))
for text, regex, args, budget in cases:
    peer, peer_lines = grep(args)
    mine, results, documents = ours(text, regex)
    if os.environ.get("ZK_BENCH_SMOKE") == "1":
        print("smoke: %s: grep found %d lines, the project search %d results" % (text, peer_lines, results))
    else:
      print("%-24s grep %s: %.3f s (%d lines)   ours: %.3f s (%d results in %d documents)   ratio %.2f (budget %.0f)"
            % (text, " ".join(args[:-1]), peer, peer_lines, mine, results, documents, mine / peer, budget))
    if peer_lines == 0 or results == 0:
        print("a side found nothing")
        failed = True
sys.exit(1 if failed else 0)
PY
