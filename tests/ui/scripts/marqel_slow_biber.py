#!/usr/bin/env python3
"""A project window does not wait for Biber, on the virtual display of
tests/tools/with-display.sh. Biber is a packed Perl program that takes
seconds to answer `--version`; the distribution's set-up, which a project
window waits for, must not ask it. The TeX programs' folder chosen in the
preferences ("texbin") holds Debian's TeX programs and a biber that answers
its version only after 2 s, writing a file as it answers, and a kpsewhich
that notes each call (so the folder is known to be the one set up). Checked,
by the order of events and not by a clock: the window showing the project
is mapped while the slow biber has not answered, after the distribution
was set up from that folder.

    marqel_slow_biber.py <marqel>"""

import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import Checks, Run, cannot_run, display_home, report  # noqa: E402
from marqel_home import defaults_paths  # noqa: E402

# The TeX programs the distribution looks for in its folder.
PROGRAMS = ["latex", "pdflatex", "lualatex", "xelatex", "platex", "tex", "pdftex", "luatex", "xetex", "ptex",
            "makeindex", "bibtex", "bibtex8", "dvipdfm", "dvipdfmx", "dvips"]

DOCUMENT = r"""\documentclass{article}
\begin{document}
A project whose window must not wait for Biber.
\end{document}
"""


def write_program(path, text):
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + text + "\n")
    os.chmod(path, 0o755)


def make_texbin(folder, answered, kpse_calls):
    """Debian's TeX programs by link, a slow biber and a kpsewhich that notes
    its calls."""
    os.makedirs(folder)
    for name in PROGRAMS:
        program = shutil.which(name, path="/usr/bin")
        if program:
            os.symlink(program, os.path.join(folder, name))
    write_program(os.path.join(folder, "kpsewhich"),
                  "echo \"$*\" >> '%s'\nexec /usr/bin/kpsewhich \"$@\"" % kpse_calls)
    write_program(os.path.join(folder, "biber"),
                  "sleep 2\necho 'biber version: 2.19'\necho answered >> '%s'" % answered)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    status = cannot_run("xdotool", "pdflatex", "kpsewhich")
    if status is not None:
        return status
    check = Checks()
    home, env = display_home()
    runs = []
    try:
        texbin = os.path.join(home, "texbin")
        answered = os.path.join(home, "biber-answered")
        kpse_calls = os.path.join(home, "kpsewhich-calls")
        make_texbin(texbin, answered, kpse_calls)
        for path in defaults_paths(home):
            with open(path, encoding="utf-8") as f:
                values = json.load(f)
            values["texbin"] = texbin
            with open(path, "w", encoding="utf-8") as f:
                json.dump(values, f)
        project = os.path.join(home, "project")
        os.makedirs(project)
        source = os.path.join(project, "main.tex")
        with open(source, "w") as f:
            f.write(DOCUMENT)

        run = Run(sys.argv[1], env, [source])
        runs.append(run)
        mapped = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "main.tex"], env=env,
                                capture_output=True, timeout=120).returncode == 0
        # Read at once, as the window maps.
        biber_had_answered = os.path.exists(answered)
        if check(mapped, "no window showing main.tex was mapped"):
            check(not biber_had_answered, "the project window was mapped only after the slow biber had answered "
                  "its version: the window waited for it")
        # The distribution was set up from the folder by the time the window
        # showed (its search folders are asked of that kpsewhich): the
        # window's order is the slow biber's, not some other distribution's.
        subprocess.run(["sleep", "3"])
        check(os.path.exists(kpse_calls), "the distribution was not set up from the chosen TeX programs' folder "
              "(its kpsewhich was never asked)")
        print("window mapped: %s; the slow biber had answered then: %s; kpsewhich calls: %d" %
              (mapped, biber_had_answered,
               len(open(kpse_calls).read().splitlines()) if os.path.exists(kpse_calls) else 0))
    finally:
        outputs = [run.text() for run in runs]
        for run in runs:
            run.close()
        shutil.rmtree(home, ignore_errors=True)
    return report(check.failures, outputs, "the project window was mapped before the slow biber answered")


if __name__ == "__main__":
    sys.exit(main())
