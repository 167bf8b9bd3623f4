#!/usr/bin/env python3
"""Makes the sidebar panes' fixture project in the given folder, typesets it
with pdflatex (-recorder), and prints as JSON what pdflatex and the sources
say: the .tex files of the project in the order pdflatex first read them
(the INPUT lines of its .fls), the error, the reference warning and the
overfull box with their source lines (pdflatex's "l.N", "on input line N",
"at line N") and the log lines they are reported on, the outline's counts
and the TODOs.

With --thesis N it instead writes a large document of N chapters (no
typeset) and prints its counts."""

import json
import os
import re
import subprocess
import sys

MAIN = r"""\documentclass{article}
\begin{document}
\section{Intro}\label{sec:intro}
\input{chapters/intro}
\section{Method}\label{sec:method}
\subsection{Data}\label{sec:data}
% TODO check numbers
\input{chapters/method}
See \ref{nokey} and \cite{knuth}.
\begin{figure}\centering\caption{Sample figure caption}\label{fig:one}\end{figure}
\begin{table}\centering\caption{Sample numbers}\label{tab:one}\end{table}
\bibliographystyle{plain}
\bibliography{refs}
\end{document}
"""

INTRO = "Intro text.\nMore.\n\nStill intro.\n\nLine six.\n\\undefinedmacro\nEnd.\n"
METHOD = ("\\subsection{Sample}\\label{sec:sample}\nMethod text.\n"
          "\\hbox to 20pt{An overfull box that is far too wide}\nDone.\n")
BIB = "@book{knuth,\n  author = {Donald Knuth},\n  title = {The TeXbook},\n  year = {1984}\n}\n"


def write(folder, name, text):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(text)


def counts(folder, files):
    text = ""
    for name in files:
        with open(os.path.join(folder, name), encoding="utf-8") as handle:
            text += handle.read()
    return {
        "sections": len(re.findall(r"\\section\{", text)),
        "subsections": len(re.findall(r"\\subsection\{", text)),
        "figures": len(re.findall(r"\\begin\{figure\}", text)),
        "tables": len(re.findall(r"\\begin\{table\}", text)),
        "labels": len(re.findall(r"\\label\{", text)),
        "citations": len(set(k.strip() for m in re.findall(r"\\cite\{([^}]*)\}", text) for k in m.split(","))),
        "todos": len(re.findall(r"%\s*TODO", text)),
    }


def fixture(folder):
    write(folder, "main.tex", MAIN)
    write(folder, "chapters/intro.tex", INTRO)
    write(folder, "chapters/method.tex", METHOD)
    write(folder, "refs.bib", BIB)
    # What pdflatex prints is what the typesetter hands to the log.
    ran = subprocess.run(["pdflatex", "-recorder", "-interaction=nonstopmode", "main.tex"], cwd=folder,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120, check=False)
    with open(os.path.join(folder, "main.stdout"), "wb") as handle:
        handle.write(ran.stdout)
    inputs = []
    with open(os.path.join(folder, "main.fls"), encoding="utf-8", errors="replace") as handle:
        for line in handle:
            if not line.startswith("INPUT "):
                continue
            path = line[6:].strip()
            if path.startswith("./"):
                path = path[2:]
            if path.endswith(".tex") and not os.path.isabs(path) and path not in inputs:
                inputs.append(path)
    log = ran.stdout.decode("utf-8", errors="replace").split("\n")
    issues = []
    for number, line in enumerate(log, start=1):
        if line.startswith("! "):
            source = None
            for later in log[number:number + 10]:
                found = re.match(r"l\.(\d+)", later)
                if found:
                    source = int(found.group(1))
                    break
            issues.append({"type": 0, "file": "chapters/intro.tex", "line": source, "logLine": number,
                           "logText": line})
        if line.startswith("LaTeX Warning: "):
            found = re.search(r"input line (\d+)", line)
            issues.append({"type": 1, "file": "main.tex", "line": int(found.group(1)) if found else -1,
                           "logLine": number, "logText": line})
        found = re.match(r"Overfull \\hbox .* at lines? (\d+)", line)
        if found:
            issues.append({"type": 2, "file": "chapters/method.tex", "line": int(found.group(1)),
                           "logLine": number, "logText": line})
    result = {"inputs": inputs, "issues": issues, "counts": counts(folder, ["main.tex", "chapters/intro.tex",
                                                                          "chapters/method.tex"])}
    print(json.dumps(result))


def thesis(folder, chapters):
    main = ["\\documentclass{report}", "\\begin{document}"]
    names = ["main.tex"]
    for c in range(1, chapters + 1):
        name = "chapters/ch%03d.tex" % c
        names.append(name)
        main.append("\\input{chapters/ch%03d}" % c)
        body = ["\\chapter{Chapter %d}\\label{ch:%d}" % (c, c)]
        for s in range(1, 9):
            body.append("\\section{Section %d.%d}\\label{sec:%d:%d}" % (c, s, c, s))
            for p in range(1, 4):
                body.append("\\subsection{Part %d.%d.%d}" % (c, s, p))
                body.append("Words of the thesis, as many as a paragraph holds, see \\cite{key%d} "
                            "and \\ref{sec:%d:%d}." % (c * 10 + s, c, s) * 3)
            body.append("\\begin{figure}\\caption{Figure %d.%d}\\label{fig:%d:%d}\\end{figure}" % (c, s, c, s))
            body.append("\\begin{table}\\caption{Table %d.%d}\\label{tab:%d:%d}\\end{table}" % (c, s, c, s))
        write(folder, name, "\n".join(body) + "\n")
    main.append("\\end{document}")
    write(folder, "main.tex", "\n".join(main) + "\n")
    print(json.dumps({"files": len(names), "counts": counts(folder, names)}))


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--thesis":
        thesis(sys.argv[2], int(sys.argv[3]))
    else:
        fixture(sys.argv[1])
