#!/bin/sh
# Times source and PDF lookups over the SyncTeX data of a long pdflatex
# document (40 input files, some 300 pages) against TeX Live's synctex
# command on the same queries. The command reads the data for each query; the
# application reads it once per output and answers every query from it. Both
# are printed: one lookup with the data read (the command's start taken off)
# and all the queries. The script fails when either side produces nothing or
# an answer differs.
#   sync-lookups-vs-synctex.sh BENCH_APP_SYNC_LOOKUPS [N]
# With ZK_BENCH_SMOKE=1: 4 input files of 40 lines, 8 queries, one run,
# no times.
set -u
ours=${1:?usage: sync-lookups-vs-synctex.sh BENCH_APP_SYNC_LOOKUPS [N]}
runs=${2:-3}
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && runs=1
work=$(mktemp -d /tmp/zk-sync-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$runs" "$ours" <<'PY'
import os, subprocess, sys, time
work, runs, ours = sys.argv[1], int(sys.argv[2]), sys.argv[3]
smoke = os.environ.get("ZK_BENCH_SMOKE") == "1"
chapters, sentences = (4, 40) if smoke else (40, 240)
os.makedirs(os.path.join(work, "chapters"))
main = ["\\documentclass{article}", "\\begin{document}"]
for c in range(chapters):
    main.append("\\section{Chapter %d}" % c)
    main.append("\\input{chapters/c%02d}" % c)
    lines = []
    for i in range(1, sentences + 1):
        lines.append("Sentence %d of chapter %d runs on with enough words to fill most of a line." % (i, c))
        if i % 4 == 0:
            lines.append("")
    with open(os.path.join(work, "chapters", "c%02d.tex" % c), "w") as f:
        f.write("\n".join(lines) + "\n")
main.append("\\end{document}")
with open(os.path.join(work, "main.tex"), "w") as f:
    f.write("\n".join(main) + "\n")
made = subprocess.run(["pdflatex", "-synctex=1", "-interaction=nonstopmode", "main.tex"], cwd=work,
                      capture_output=True, text=True)
if made.returncode != 0 or not os.path.exists(os.path.join(work, "main.synctex.gz")):
    print("pdflatex produced nothing")
    sys.exit(1)
pages = int([l for l in subprocess.run(["pdfinfo", "main.pdf"], cwd=work, capture_output=True,
                                       text=True).stdout.splitlines() if l.startswith("Pages:")][0].split()[1])
queries = []
for k in range(chapters):
    queries.append(("view", 1 + (k * 37) % (sentences * 5 // 4), "chapters/c%02d.tex" % k))
    queries.append(("edit", 1 + (k * 7) % pages, 150 + (k * 13) % 250, 150 + (k * 29) % 500))
with open(os.path.join(work, "queries.txt"), "w") as f:
    for q in queries:
        f.write(" ".join(str(v) for v in q) + "\n")

def tool(q):
    if q[0] == "view":
        args = ["synctex", "view", "-i", "%d:1:%s" % (q[1], q[2]), "-o", "main.pdf"]
    else:
        args = ["synctex", "edit", "-o", "%d:%d:%d:main.pdf" % (q[1], q[2], q[3])]
    out = subprocess.run(args, cwd=work, capture_output=True, text=True).stdout
    fields = {}
    for line in out.splitlines():
        if line == "SyncTeX result end":
            break
        if ":" in line:
            key, value = line.split(":", 1)
            fields.setdefault(key, value)
    if q[0] == "view":
        return fields.get("Page", "-")
    if "Input" not in fields:
        return "-"
    return os.path.normpath(fields["Input"]) + ":" + fields["Line"]

best_all, best_one, answers = float("inf"), float("inf"), []
for _ in range(runs):
    start = time.perf_counter()
    found = []
    for q in queries:
        one = time.perf_counter()
        found.append(tool(q))
        best_one = min(best_one, time.perf_counter() - one)
    best_all = min(best_all, time.perf_counter() - start)
    answers = found
empty = float("inf")
for _ in range(runs):
    start = time.perf_counter()
    subprocess.run(["synctex", "help", "view"], capture_output=True)
    empty = min(empty, time.perf_counter() - start)
out = subprocess.run([ours, os.path.join(work, "main.pdf"), os.path.join(work, "queries.txt"), str(runs)],
                     capture_output=True, text=True)
lines = out.stdout.splitlines()
if out.returncode != 0 or len(lines) != 2 + len(queries):
    print("a side produced nothing:", out.stderr.strip())
    sys.exit(1)
opened = float(lines[0].split()[1])
lookups = float(lines[1].split()[1])
mine = lines[2:]
differ = [(q, a, b) for q, a, b in zip(queries, mine, answers) if a != b]
if smoke and not differ:
    if all(a == "-" for a in answers):
        print("synctex found nothing")
        sys.exit(1)
    print("smoke: the application and synctex gave the same %d answers over %d pages" % (len(queries), pages))
    sys.exit(0)
peer_one = best_one - empty
peer_all = best_all - len(queries) * empty
print("SyncTeX data of %d pages, %d queries, best of %d runs" % (pages, len(queries), runs))
print("synctex: one lookup %.4f s, all %.4f s (process start %.4f s taken off each)" % (peer_one, peer_all, empty))
print("ours:    data read %.4f s, all lookups after it %.4f s" % (opened, lookups))
print("ratio ours/synctex, one lookup with the data read: %.2f" % ((opened + lookups / len(queries)) / peer_one))
print("ratio ours/synctex, all queries: %.3f" % ((opened + lookups) / peer_all))
if differ:
    for q, a, b in differ[:5]:
        print("differs:", q, "ours", a, "synctex", b)
    sys.exit(1)
PY
