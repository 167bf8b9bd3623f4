#!/usr/bin/env python3
"""`marqel --typeset` (offscreen) on a project whose bibliography style
loops for ever (`#1 { #1 } { } while$`), ended while BibTeX spins by the
signal a session or a terminal sends: SIGTERM (logout, kill), SIGINT
(Ctrl+C), SIGHUP (the terminal closed). Each time marqel ends with status
1, says on standard error which typeset was stopped and by what, and never
that a PDF was written. Before, such an end reported success (status 0).

    marqel_typeset_stopped.py <marqel>"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_home import throwaway_home  # noqa: E402

MAIN = r"""\documentclass{article}
\begin{document}
A citation \cite{k}.
\bibliographystyle{spin}
\bibliography{refs}
\end{document}
"""
STYLE = "ENTRY { title } {} {}\nFUNCTION { spin } { #1 { #1 } { } while$ }\nREAD\nEXECUTE { spin }\n"
BIB = "@article{k, author = {A. Author}, title = {Title}, journal = {J}, year = 2000}\n"


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def spins(pid, seconds=2.0):
    """Whether the process kept a core busy over the seconds."""
    before = cpu_seconds(pid)
    time.sleep(seconds)
    return (cpu_seconds(pid) - before) / seconds > 0.8


def one_case(program, number):
    name = signal.Signals(number).name
    home, env = throwaway_home("zk-marqel-stopped-")
    folder = os.path.join(home, "spin")
    os.makedirs(folder)
    for file_name, text in (("main.tex", MAIN), ("spin.bst", STYLE), ("refs.bib", BIB)):
        with open(os.path.join(folder, file_name), "w") as f:
            f.write(text)
    source = os.path.join(folder, "main.tex")
    out = tempfile.TemporaryFile()
    err = tempfile.TemporaryFile()
    process = subprocess.Popen([program, "--typeset", source], env=env, stdout=out, stderr=err)
    failures = []
    try:
        deadline = time.monotonic() + 120
        spinning = False
        while time.monotonic() < deadline and process.poll() is None:
            if spins(process.pid):
                spinning = True
                break
        if not spinning:
            failures.append("%s: BibTeX never kept a core busy (status %r)" % (name, process.poll()))
            return failures, out, err
        process.send_signal(number)
        try:
            status = process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            failures.append("%s: marqel did not end within 60 s" % name)
            return failures, out, err
        err.seek(0)
        said = err.read().decode(errors="replace")
        out.seek(0)
        told = out.read().decode(errors="replace")
        expected = "marqel: the typeset of %s was stopped before it finished: Marqel was ended by %s" % (source, name)
        if status != 1:
            failures.append("%s: marqel ended with status %d, not 1" % (name, status))
        if expected not in said:
            failures.append("%s: standard error does not say %r:\n%s" % (name, expected, said[-2000:]))
        if "The PDF is at" in told:
            failures.append("%s: marqel says a PDF was written" % name)
        if not failures:
            print("%s: status 1, %r" % (name, expected))
        return failures, out, err
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        shutil.rmtree(home, ignore_errors=True)


def main():
    program = sys.argv[1]
    failures = []
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        found, out, err = one_case(program, number)
        if found:
            out.seek(0)
            err.seek(0)
            print("--- marqel's output:\n" + out.read().decode(errors="replace")[-3000:])
            print("--- marqel's standard error:\n" + err.read().decode(errors="replace")[-2000:])
        failures += found
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
