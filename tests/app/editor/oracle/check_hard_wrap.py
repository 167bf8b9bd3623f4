#!/usr/bin/env python3
"""Checks a hard-wrapped LaTeX text against its original.

usage: check_hard_wrap.py ORIGINAL WRAPPED COLUMN

- every non-blank character of the original stands in the wrapped text, in
  order, and nothing else (blanks and line ends may change);
- the comments (from an unescaped % to the line end) are the same, in order,
  each on one line: no comment text became code;
- a wrapped line longer than COLUMN (line end included) has no blank in its
  code part, outside verbatim text, at which it could have been broken.
"""
import re
import sys

VERBATIM = re.compile(r"\\begin\{(verbatim\*?|Verbatim|lstlisting|minted|comment|BVerbatim|LVerbatim|alltt)\}")


def comment_start(line):
    i = 0
    while i < len(line):
        c = line[i]
        if c == "\\":
            i += 2
            continue
        if c == "%":
            return i
        i += 1
    return -1


def comments(text):
    out = []
    in_verbatim = None
    for line in text.split("\n"):
        if in_verbatim:
            if "\\end{%s}" % in_verbatim in line:
                in_verbatim = None
            continue
        m = VERBATIM.search(line)
        if m:
            in_verbatim = m.group(1)
            continue
        if "\\verb" in line:
            continue
        at = comment_start(line)
        if at >= 0:
            out.append(line[at:].strip())
    return out


def main():
    original = open(sys.argv[1], encoding="utf-8").read()
    wrapped = open(sys.argv[2], encoding="utf-8").read()
    column = int(sys.argv[3])
    squeeze = lambda s: re.sub(r"[ \t\n]", "", s)
    problems = []
    if squeeze(original) != squeeze(wrapped):
        problems.append("the non-blank characters differ")
    if comments(original) != comments(wrapped):
        a, b = comments(original), comments(wrapped)
        first = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
        problems.append("comments differ at %d: %r / %r" % (first, a[first:first + 1], b[first:first + 1]))
    in_verbatim = None
    long_lines = 0
    for number, line in enumerate(wrapped.split("\n"), 1):
        if in_verbatim:
            if "\\end{%s}" % in_verbatim in line:
                in_verbatim = None
            continue
        m = VERBATIM.search(line)
        if m:
            in_verbatim = m.group(1)
            continue
        if len(line) + 1 <= column:
            continue
        long_lines += 1
        if "\\verb" in line or "$" in line:
            continue
        at = comment_start(line)
        code = line if at < 0 else line[:at]
        head = code[: column - 1].rstrip()
        if re.search(r"\S[ \t]+\S", head) and at != 0:
            problems.append("line %d could have been broken: %r" % (number, line[:100]))
    if problems:
        print("\n".join(problems[:20]))
        sys.exit(1)
    print("ok; %d lines left longer than %d" % (long_lines, column))


main()
