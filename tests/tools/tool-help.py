#!/usr/bin/env python3
"""Each command-line tool answers --help on standard output with exit status
0, beginning with its usage line, and the help names every flag the tool's
source reads (every string literal it compares an argument with that looks
like a flag); a flag the tool does not know is refused with a usage line on
standard error and a non-zero exit status.

    tool-help.py SOURCE_DIR NAME=PROGRAM...
"""
import os
import re
import subprocess
import sys


def flags_of(source):
    text = open(source, encoding="utf-8").read()
    # Comparisons with an argument: arg == "--path", std::strcmp(argv[i], "-h").
    found = set(re.findall(r'==\s*"(--?[a-zA-Z][a-zA-Z-]*)"', text))
    found |= set(re.findall(r'strcmp\([^,]+,\s*"(--?[a-zA-Z][a-zA-Z-]*)"\)', text))
    found |= set(re.findall(r'rfind\("(--?[a-zA-Z][a-zA-Z-]*)=', text))
    return found


def main():
    source_dir = sys.argv[1]
    failures = []
    for pair in sys.argv[2:]:
        name, program = pair.split("=", 1)
        source = os.path.join(source_dir, "tools", name, "main.cpp")
        answer = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=60)
        if answer.returncode != 0:
            failures.append("%s --help exited %d" % (name, answer.returncode))
            continue
        if not answer.stdout.startswith("usage: " + name):
            failures.append("%s --help does not begin with its usage line: %r" % (name, answer.stdout[:80]))
        words = set(re.findall(r'--?[a-zA-Z][a-zA-Z-]*', answer.stdout))
        missing = sorted(flag for flag in flags_of(source) if flag not in words and flag != "-h")
        if missing:
            failures.append("%s --help does not name %s" % (name, ", ".join(missing)))
        wrong = subprocess.run([program, "--no-such-flag"], capture_output=True, text=True, timeout=60)
        if wrong.returncode == 0 or "usage: " + name not in wrong.stderr:
            failures.append("%s accepts --no-such-flag (exit %d, %r)" % (name, wrong.returncode, wrong.stderr[:80]))
        print("%s: --help names %d flags" % (name, len(flags_of(source))))
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
