#!/bin/sh
# Times the typeset log parser on a large log written by Debian's pdflatex
# against a Python 3 peer that applies the same guards, patterns and rule
# order (Python's re module) in the same script. The document has 1,000 pages,
# each inputting ten files over a long path with spaces; every file writes
# package notes, a warning with a continuation line and, every other file, an
# overfull box, so the log comes to about 10 MB. Each side parses N times in
# its own process (ours on a fresh 512 KiB thread each time); the best time of
# each, the first parse of ours, the counts both found and the ratio are
# printed. The script fails when either side produces nothing or the counts
# differ.
#   typeset-log-vs-python.sh BENCH_APP_TYPESET_LOG_PARSE [N] [DENSE]
# With ZK_BENCH_SMOKE=1: a document of 10 pages, one run, no times.
# With DENSE set to 1 every file writes three warnings and two boxes (about
# 60,000 issues in 8 MB).
set -u
parse=${1:?usage: typeset-log-vs-python.sh BENCH_APP_TYPESET_LOG_PARSE [N] [DENSE]}
runs=${2:-5}
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && runs=1
dense=${3:-0}
command -v pdflatex >/dev/null || { echo "pdflatex missing"; exit 1; }
work=$(mktemp -d /tmp/zk-texlog-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$dense" <<'PY'
import os, sys
work, dense = sys.argv[1], sys.argv[2] == "1"
pages = 10 if os.environ.get("ZK_BENCH_SMOKE") == "1" else 1000
folder = "parts of a long document/" + "/".join("level %d of a rather deep folder tree" % k for k in range(4))
os.makedirs(os.path.join(work, folder), exist_ok=True)
for i in range(20):
    with open(os.path.join(work, folder, "part%02d.tex" % i), "w") as f:
        for k in range(12 if not dense else 0):
            f.write("\\PackageInfo{check}{note %d of part%02d.tex}\n" % (k, i))
        for w in range(3 if dense else 1):
            f.write("\\PackageWarning{check}{FILE=part%02d.tex number %d\\MessageBreak with a second line}\n" % (i, w))
        f.write("Text of part %d (with parentheses) and more text to fill a line of the page.\n" % i)
        if dense or i % 2 == 0:
            f.write("\\hbox to 5pt{an overfull box in part %d}\n" % i)
        if dense:
            f.write("\\hbox to 5pt{another overfull box (here) in part %d}\n" % i)
            f.write("See \\ref{missing%d}.\\par\n" % i)
with open(os.path.join(work, "big.tex"), "w") as f:
    f.write("\\documentclass{article}\n\\begin{document}\n")
    for page in range(pages):
        for j in range(10):
            f.write("\\input{\"%s/part%02d\"}\n" % (folder, (page * 10 + j) % 20))
        f.write("\\clearpage\n")
    f.write("\\end{document}\n")
PY
(cd "$work" && max_print_line=2048 pdflatex -interaction=nonstopmode big.tex >/dev/null 2>&1 </dev/null)
[ -s "$work/big.log" ] || { echo "pdflatex wrote no log"; exit 1; }
[ -n "${ZK_KEEP_LOG:-}" ] && cp "$work/big.log" "$ZK_KEEP_LOG"

python3 - "$work/big.log" "$runs" "$parse" <<'PY'
import os, re, subprocess, sys, time
path, runs, parse = sys.argv[1], int(sys.argv[2]), sys.argv[3]

P = {k: re.compile(v.encode()) for k, v in {
    "fileLineError": r"^(.+):(\d+): (.+)$",
    "context": r"^l\.(\d+) (.*)$",
    "latexError": r"^! (LaTeX Error: .*)$",
    "warning": r"^(.* Warning: .*)$",
    "warningLine": r"(.*Warning:.* on input line (\d+))",
    "badBox": r"^(?:Under|Over)full \\[vh]box \([^\)]+\)",
    "atLine": r"at line(?:s)? (\d+)",
    "font": r"Font [^=]+=(\w+) at [\w\.]+ not loadable",
    "noFile": r"No [Ff]ile ([\w\.\/\-]+)\.",
    "cannotFind": r"I can't find file `([\w\.\-]+)'",
    "notFound": r"[Ff]ile\s*[`']?([\w\.\-]+)[`']?\s*not\s+found",
    "texError": r"^! (.*)",
    "noTex": r"No [Ff]ile ([\w\.\/]+\.tex).",
    "continuation": r"^\(([A-Za-z0-9@_:+-]+)\)\s+(.*)$",
    "inputLine": r"^(.*) on input line (\d+)\.?$",
}.items()}
LINE_COLON = re.compile(rb".:\d+: ")
OWN = {b"aux", b"toc", b"lof", b"lot", b"bbl", b"ind", b"out"}
ENDS = set(b" \t\n\r\v\f()[]{}")

def has_extension(name):
    last = name[name.rfind(b"/") + 1:]
    dot = last.rfind(b".")
    return dot > 0 and dot + 1 < len(last)

def integer(digits):
    return min(int(digits), 2**63 - 1)

class Parser:
    def __init__(self):
        self.issues, self.missing, self.stack = [], set(), []
        self.continued, self.source_next = -1, False

    def scan_token(self, text, i):
        n = len(text)
        while i < n and text[i] not in ENDS:
            i += 1
        return i

    def parens(self, text):
        text = text.strip(b" \t")
        i, n, stack = 0, len(text), self.stack
        while i < n:
            c = text[i]
            if c == 41:
                if stack:
                    stack.pop()
                i += 1
                continue
            if c != 40:
                j = text.find(b"(", i)
                k = text.find(b")", i)
                cands = [x for x in (j, k) if x >= 0]
                if not cands:
                    return
                i = min(cands)
                continue
            start = i + 1
            while start < n and text[start] in (32, 9):
                start += 1
            if start < n and text[start] == 34:
                close = text.find(b'"', start + 1)
                end = n if close < 0 else close
                name = text[start + 1:end]
                i = n if close < 0 else close + 1
            else:
                end = self.scan_token(text, start)
                name = text[start:end]
                if name and not has_extension(name):
                    e = end
                    while e < n and text[e] == 32:
                        s = e
                        while s < n and text[s] == 32:
                            s += 1
                        t = self.scan_token(text, s)
                        if t == s:
                            break
                        if has_extension(text[start:t]):
                            name, end = text[start:t], t
                            break
                        e = t
                i = end
            stack.append(name.strip())

    def add(self, kind, message, line, n):
        self.issues.append([kind, message, line, n, self.stack[-1] if self.stack else b""])
        if kind == 1:
            self.continued = n

    def line(self, line, n):
        source = self.source_next
        self.source_next = False
        if line[:1] == b"(" and self.issues and self.continued >= 0 and self.continued + 1 == n \
                and self.issues[-1][0] == 1:
            m = P["continuation"].search(line)
            if m:
                rest = m.group(2).strip()
                last = self.issues[-1]
                m2 = P["inputLine"].search(rest)
                if m2:
                    last[1] += b" " + rest[:len(m2.group(1)) + 15 + len(m2.group(2))]
                    if last[2] < 0:
                        last[2] = integer(m2.group(2))
                else:
                    last[1] += b" " + rest
                self.continued = n
                return False
        if line[:1] in (b"(", b")", b"[", b"]"):
            self.parens(line)
            return False
        if b"L3 programming layer" in line:
            gt = line.find(b">")
            if gt >= 0:
                self.parens(line[gt + 1:])
                return False
        if b"ile " in line:
            m = P["noFile"].search(line)
            if m and m.group(1).rsplit(b".", 1)[-1] not in OWN:
                self.missing.add(m.group(1))
            m = P["cannotFind"].search(line)
            if m:
                self.missing.add(m.group(1))
            m = P["notFound"].search(line)
            if m:
                self.missing.add(m.group(1))
        if b"not loadable" in line:
            m = P["font"].search(line)
            if m:
                self.missing.add(m.group(1) + b".tfm")
        if b": " in line and LINE_COLON.search(line):
            m = P["fileLineError"].search(line)
            if m:
                f = m.group(1)
                if f.startswith(b"? "):
                    f = f[2:]
                if f.startswith(b"Enter file name: "):
                    f = f[17:]
                if m.group(3):
                    self.issues.append([0, m.group(3), integer(m.group(2)), n, f.strip()])
                return False
        if line.startswith(b"l."):
            m = P["context"].search(line)
            if m:
                if m.group(2) and self.issues:
                    last, src = self.issues[-1], integer(m.group(1))
                    if (last[2] == src or last[2] < 0) and n in (last[3] + 1, last[3] + 3, last[3] + 6):
                        last[1] += b" (" + m.group(2) + b" ...)"
                        if last[2] < 0:
                            last[2] = src
                self.source_next = True
                return False
        if line.startswith(b"! LaTeX Error:"):
            m = P["latexError"].search(line)
            if m:
                self.add(0, m.group(1), -1, n)
                return False
        if b"on input line" in line and b"Warning:" in line:
            m = P["warningLine"].search(line)
            if m:
                self.add(1, m.group(1), integer(m.group(2)), n)
                return False
        if b"No File " in line or b"No file " in line:
            m = P["noTex"].search(line)
            if m:
                self.add(0, m.group(0), -1, n)
                return False
        if b"Warning:" in line:
            m = P["warning"].search(line)
            if m:
                self.add(1, m.group(1), -1, n)
                return False
        if line.startswith(b"! "):
            m = P["texError"].search(line)
            if m:
                self.add(0, m.group(1), -1, n)
                return False
        if line.startswith(b"Underfull ") or line.startswith(b"Overfull "):
            m = P["badBox"].search(line)
            if not m:
                return False
            a = P["atLine"].search(line)
            if not a:
                return False
            self.add(2, m.group(0), integer(a.group(1)), n)
            if m.end() < len(line):
                self.parens(line[m.end():])
            return b"full \\hbox" in m.group(0)
        if line[:1] == b"<" and len(line) > 2 and (line[1:2] == b"*" or line[1:2].islower()) \
                and 0 <= line.find(b">") < 24:
            self.source_next = True
            return False
        if not source:
            self.parens(line)
        return False

    def parse(self, text):
        skip = False
        for n, line in enumerate(text.split(b"\n"), 1):
            if skip:
                skip = False
            else:
                skip = self.line(line, n)

data = open(path, "rb").read()
if data.endswith(b"\n"):
    data = data[:-1]
best = float("inf")
for _ in range(runs):
    p = Parser()
    start = time.perf_counter()
    p.parse(data)
    best = min(best, time.perf_counter() - start)
peer = (len(p.issues), len(p.missing), len(p.stack))

out = subprocess.run([parse, path, str(runs)], capture_output=True, text=True)
first = subprocess.run([parse, path, "1"], capture_output=True, text=True)
if out.returncode != 0 or not out.stdout.strip() or first.returncode != 0:
    print("our parse failed:", out.stderr.strip())
    sys.exit(1)
fields = out.stdout.split()
ours, counts = float(fields[0]), tuple(int(x) for x in fields[1:4])
if os.environ.get("ZK_BENCH_SMOKE") == "1":
    if counts != peer or counts[0] == 0:
        print("the two parsers disagree: ours %s, python3 %s" % (counts, peer))
        sys.exit(1)
    print("smoke: our parser and the python3 peer found the same issues, missing and open files %s" % (counts,))
    sys.exit(0)
print("log: %.1f MB, %d lines, best of %d runs" % (len(data) / 1e6, data.count(b"\n") + 1, runs))
print("issues, missing files, open files: ours %s, python3 %s" % (counts, peer))
print("python3 re peer:          %.3f s" % best)
print("ours, first parse:        %.3f s" % float(first.stdout.split()[0]))
print("ours, best (512 KiB thread): %.3f s" % ours)
print("ratio ours/python: %.3f" % (ours / best))
if counts != peer or counts[0] == 0:
    print("the two parsers disagree")
    sys.exit(1)
PY
