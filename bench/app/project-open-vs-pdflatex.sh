#!/bin/sh
# Times opening and settling a generated project of 200 files (about 1 MB of
# LaTeX: a root file, 19 chapters and 180 sections, each included with
# \input) through the application's project controller, and reparsing all of
# it after a settings change, against one `pdflatex -draftmode` run over the
# same project. Prints the best times and the ratios; fails when either side
# produces nothing or the controller does not find all 200 files.
#   project-open-vs-pdflatex.sh BENCH_APP_PROJECT_OPEN [N]
# With ZK_BENCH_SMOKE=1: 2 chapters and 4 sections (7 files), one run, no
# times.
set -u
bench=${1:?usage: project-open-vs-pdflatex.sh BENCH_APP_PROJECT_OPEN [N]}
runs=${2:-3}
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && runs=1
chapters=19 sections=180
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && chapters=2 sections=4
export chapters sections
work=$(mktemp -d "${TMPDIR:-/tmp}/zk-open-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import os, random, sys
root = sys.argv[1]
os.makedirs(os.path.join(root, "chapters"), exist_ok=True)
os.makedirs(os.path.join(root, "sections"), exist_ok=True)
random.seed(7)
words = ("alpha beta gamma delta epsilon zeta theta kappa lambda sigma omega "
         "structure module ring field vector space graph tree proof lemma").split()
def paragraph(n):
    return " ".join(random.choice(words) for _ in range(n)) + ".\n\n"
chapters, sections = int(os.environ["chapters"]), int(os.environ["sections"])
main = ["\\documentclass{book}\n\\begin{document}\n\\tableofcontents\n"]
for c in range(chapters):
    main.append("\\input{chapters/ch%d}\n" % c)
    chapter = ["\\chapter{Chapter %d}\n" % c, paragraph(60)]
    for s in range(sections // chapters + (1 if c < sections % chapters else 0)):
        name = "sections/c%ds%d" % (c, s)
        chapter.append("\\input{%s}\n" % name)
        body = ["\\section{Section %d.%d}\n" % (c, s)]
        for k in range(4):
            body.append("\\subsection{Part %d}\\label{c%ds%dk%d}\n" % (k, c, s, k))
            body.append(paragraph(200))
        with open(os.path.join(root, name + ".tex"), "w") as f:
            f.write("".join(body))
    with open(os.path.join(root, "chapters", "ch%d.tex" % c), "w") as f:
        f.write("".join(chapter))
main.append("\\end{document}\n")
with open(os.path.join(root, "main.tex"), "w") as f:
    f.write("".join(main))
count = sum(len(files) for _, _, files in os.walk(root))
size = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(root) for f in fs)
print("project: %d files, %d bytes" % (count, size))
PY

best_tex=""
for i in $(seq "$runs"); do
  start=$(date +%s.%N)
  (cd "$work" && pdflatex -draftmode -interaction=batchmode main.tex >/dev/null 2>&1)
  end=$(date +%s.%N)
  t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')
  if [ -z "$best_tex" ] || awk -v t="$t" -v b="$best_tex" 'BEGIN { exit !(t < b) }'; then best_tex=$t; fi
done
if [ ! -s "$work/main.log" ] || ! grep -q "Output written\|No pages of output\|draftmode" "$work/main.log"; then
  echo "pdflatex produced nothing" >&2
  exit 1
fi

out=$("$bench" "$work/main.tex" "$runs") || { echo "the controller failed" >&2; exit 1; }
documents=$(echo "$out" | sed -n 's/^documents //p')
expected=$((1 + chapters + sections))
if [ "${ZK_BENCH_SMOKE:-}" = 1 ]; then
  [ "$documents" = $expected ] || { echo "the controller found $documents documents, not $expected" >&2; exit 1; }
  echo "smoke: pdflatex typeset the project and the controller opened its $expected files"
  exit 0
fi
open=$(echo "$out" | sed -n 's/^open //p')
reparse=$(echo "$out" | sed -n 's/^reparse //p')
documents=$(echo "$out" | sed -n 's/^documents //p')
echo "pdflatex -draftmode: ${best_tex}s"
echo "open and settle:     ${open}s (ratio $(awk -v a="$open" -v b="$best_tex" 'BEGIN { printf "%.3f", a / b }'))"
echo "reparse everything:  ${reparse}s (ratio $(awk -v a="$reparse" -v b="$best_tex" 'BEGIN { printf "%.3f", a / b }'))"
echo "documents: $documents"
if [ "$documents" != 200 ]; then
  echo "expected 200 documents" >&2
  exit 1
fi
