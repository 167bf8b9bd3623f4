#!/usr/bin/env python3
"""Marqel's resident memory with a thesis-like project open (a title page,
contents, three included chapters, a figure and a bibliography: about six
pages), on an X display of its own (run it under tests/tools/with-display.sh):

  painted     marqel opens the main file; its window is mapped and visible and
              the resident set has settled;
  typeset     `marqel --typeset` of the same file on the display: the window
              typesets it with the built-in engine, says where the PDF is,
              stays open, and the resident set has settled;
  --typeset   the peak resident set of `marqel --typeset` without a display
              (the run ends with the PDF) beside the peak of `latexmk -pdf` of
              the same project from a clean copy, in the same run, alternating.

Resident figures are VmRSS and the proportional set (Pss, smaps_rollup) in
MB; peaks are the kernel's high-water marks (wait4's ru_maxrss: for latexmk
the largest of its processes). The recorded peer figures of TeXstudio on such
a thesis (143 MB painted, 183 MB after a typeset) give the ratios of the
first two; the targets are 1.5 times those. Prints the medians of ROUNDS
rounds (3 by default) and fails when a median is over its target. With
ZK_BENCH_SMOKE=1: one round, each road checked to end as it should (the
window painted, the PDF written by both typesetters), no figures.

    tests/tools/with-display.sh bench/app/window-memory-vs-latexmk.py build/bin/marqel
With ZK_MEMORY_MAPS=1 the largest mappings of each settled window are
printed as well (from /proc/PID/smaps).
"""

import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

PEER_PAINTED_MB = 143.0
PEER_TYPESET_MB = 183.0
TARGET_RATIO = 1.5
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "ui", "scripts"))
from process_memory import settle, status_kb  # noqa: E402

FIGURE = os.path.join(HERE, "..", "..", "samples", "article", "chart.pdf")

MAIN = r"""\documentclass[11pt]{report}
\usepackage{graphicx}
\title{On the Burrows of the Common Wombat}
\author{A. Student}
\date{December 2026}
\begin{document}
\maketitle
\tableofcontents
\include{chapters/introduction}
\include{chapters/method}
\include{chapters/results}
\bibliographystyle{plain}
\bibliography{refs}
\end{document}
"""

PARAGRAPH = ("The wombat digs a burrow of many chambers, and the %s of its tunnels "
             "follows the soil rather than any plan; the measurements below were "
             "taken over three seasons at sites of different slope and cover. ")


def chapter(title, label, words, cite, figure=False):
    body = ["\\chapter{%s}\\label{ch:%s}" % (title, label)]
    for section in range(1, 4):
        body.append("\\section{%s, part %d}" % (title, section))
        for paragraph in range(3):
            text = "".join(PARAGRAPH % words[(section + paragraph + i) % len(words)] for i in range(3))
            if paragraph == 1:
                text += "As \\cite{%s} found, see also Chapter~\\ref{ch:%s}. " % (cite, label)
            body.append(text)
        if figure and section == 2:
            body.append("\\begin{figure}[ht]\n\\centering\n\\includegraphics[width=0.6\\textwidth]{chart}\n"
                        "\\caption{Depth of the burrows by season.}\\label{fig:depth}\n\\end{figure}\n"
                        "Figure~\\ref{fig:depth} shows the depths.")
    return "\n\n".join(body) + "\n"


BIB = """@book{triggs, author={Barbara Triggs}, title={The Wombat: Common Wombats in Australia},
  publisher={UNSW Press}, year={2009}}
@article{wells, author={Rod Wells}, title={Burrows and burrowing}, journal={Australian Mammalogy},
  year={1989}, volume={12}, pages={1--12}}
@book{mcilroy, author={John McIlroy}, title={Wombats of the Tablelands}, publisher={Field Press},
  year={1995}}
"""


def make_project(folder):
    os.makedirs(os.path.join(folder, "chapters"))
    with open(os.path.join(folder, "main.tex"), "w") as f:
        f.write(MAIN)
    for name, title, cite, figure in [("introduction", "Introduction", "triggs", False),
                                      ("method", "Method", "wells", True),
                                      ("results", "Results", "mcilroy", False)]:
        with open(os.path.join(folder, "chapters", name + ".tex"), "w") as f:
            f.write(chapter(title, name, ["length", "depth", "breadth", "slope"], cite, figure))
    with open(os.path.join(folder, "refs.bib"), "w") as f:
        f.write(BIB)
    shutil.copy(FIGURE, os.path.join(folder, "chart.pdf"))
    return os.path.join(folder, "main.tex")


def private_env(home, display):
    env = dict(os.environ)
    for key in ("DATA", "STATE", "CACHE", "CONFIG"):
        env["XDG_%s_HOME" % key] = os.path.join(home, key.lower())
    env["XDG_RUNTIME_DIR"] = os.path.join(home, "run")
    env["HOME"] = home
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    if not display:
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        env["QT_QPA_PLATFORM"] = "offscreen"
    # A returning user: the quick guide of the first launch was shown.
    suffix = os.environ.get("APP_DEBUG_NAMESPACE", "")
    for name in ("MarqelDebug" + ("-" + suffix if suffix else ""), "Marqel"):
        path = os.path.join(env["XDG_DATA_HOME"], name, "userdefaults.json")
        os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
        with open(path, "w") as f:
            json.dump({"QDOSXAppDelegateGuideHasBeenShown2": True}, f)
    return env


def pss_kb(pid):
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    return 0


def largest_mappings(pid, count=14):
    """The mappings holding the most resident memory, by what they map."""
    holders = {}
    name = None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            head = line.split()
            if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                name = head[5] if len(head) > 5 else "[anonymous]"
                if name.startswith("/memfd:"):
                    name = "/memfd:" + name.split(":", 1)[1].split(" ")[0]
            elif head and head[0] == "Rss:":
                holders[name] = holders.get(name, 0) + int(head[1])
    return sorted(holders.items(), key=lambda item: -item[1])[:count]


class Marqel:
    """marqel started on the display; its output read as it comes."""

    def __init__(self, command, env):
        self.process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.lines = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.decode(errors="replace").rstrip("\n"))

    def wait_for_line(self, pattern, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for line in list(self.lines):
                if re.search(pattern, line):
                    return line
            if self.process.poll() is not None:
                break
            time.sleep(0.1)
        return None

    def figures(self):
        pid = self.process.pid
        return {"rss": status_kb(pid, "VmRSS") / 1024.0, "hwm": status_kb(pid, "VmHWM") / 1024.0,
                "pss": pss_kb(pid) / 1024.0}

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def wait_for_window(title, env, timeout=60):
    found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", re.escape(title)],
                           env=env, capture_output=True, timeout=timeout)
    return found.returncode == 0


def fresh_copy(project, folder):
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(project, folder)
    return os.path.join(folder, "main.tex")


def painted(marqel, project, work, env, show_maps):
    source = fresh_copy(project, os.path.join(work, "painted"))
    app = Marqel([marqel, source], env)
    try:
        if not wait_for_window("main.tex", env):
            raise RuntimeError("painted: no window showed main.tex:\n" + "\n".join(app.lines))
        settle(app.process.pid)
        if show_maps:
            print_maps("painted", app.process.pid)
        return app.figures()
    finally:
        app.stop()


def typeset_in_window(marqel, project, work, env, show_maps):
    source = fresh_copy(project, os.path.join(work, "window"))
    app = Marqel([marqel, "--typeset", source], env)
    try:
        said = app.wait_for_line(r"^(The PDF is at |marqel: the typeset failed)", 300)
        pdf = os.path.splitext(source)[0] + ".pdf"
        if not said or not said.startswith("The PDF is at ") or not os.path.exists(pdf):
            raise RuntimeError("typeset: the window wrote no PDF:\n" + "\n".join(app.lines))
        settle(app.process.pid)
        if show_maps:
            print_maps("after a typeset", app.process.pid)
        return app.figures()
    finally:
        app.stop()


def peak_of(command, cwd, env):
    """The peak resident set of a command run to its end, in MB."""
    process = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return process.returncode, usage.ru_maxrss / 1024.0


def pdf_text(pdf):
    run = subprocess.run(["pdftotext", "-q", pdf, "-"], capture_output=True, timeout=60)
    return " ".join(run.stdout.decode(errors="replace").split())


def command_line_peak(marqel, project, work, env):
    source = fresh_copy(project, os.path.join(work, "command-line"))
    status, peak = peak_of([marqel, "--typeset", source], os.path.dirname(source), env)
    pdf = os.path.splitext(source)[0] + ".pdf"
    if status != 0 or not os.path.exists(pdf):
        raise RuntimeError("marqel --typeset ended with %d and no PDF" % status)
    return peak, pdf


def latexmk_peak(project, work):
    source = fresh_copy(project, os.path.join(work, "latexmk"))
    status, peak = peak_of(["latexmk", "-pdf", "-interaction=nonstopmode", "main.tex"],
                           os.path.dirname(source), dict(os.environ))
    pdf = os.path.splitext(source)[0] + ".pdf"
    if status != 0 or not os.path.exists(pdf):
        raise RuntimeError("latexmk -pdf ended with %d and no PDF" % status)
    return peak, pdf


def print_maps(road, pid):
    print("  %s: the largest mappings (resident MB)" % road)
    for name, kb in largest_mappings(pid):
        print("    %8.1f  %s" % (kb / 1024.0, name))


def main():
    if len(sys.argv) < 2:
        print("usage: window-memory-vs-latexmk.py MARQEL")
        return 2
    marqel = os.path.abspath(sys.argv[1])
    smoke = os.environ.get("ZK_BENCH_SMOKE") == "1"
    rounds = 1 if smoke else int(os.environ.get("ROUNDS", "3"))
    show_maps = os.environ.get("ZK_MEMORY_MAPS") == "1"
    if not shutil.which("xdotool") or not os.environ.get("DISPLAY"):
        print("window-memory-vs-latexmk: needs xdotool and an X display (tests/tools/with-display.sh)")
        return 1
    # The built-in engine's format and pack lie beside the program's folder.
    share = os.path.join(os.path.dirname(os.path.dirname(marqel)), "share", "marqel")
    for needed in ("formats/latex.dgst", "packinindex.db"):
        if not os.path.exists(os.path.join(share, needed)):
            print("window-memory-vs-latexmk: skipped: %s is not built" % os.path.join(share, needed))
            return 77
    work = tempfile.mkdtemp(prefix="zk-window-memory-")
    try:
        project = os.path.join(work, "thesis")
        make_project(project)
        shown = private_env(os.path.join(work, "home-display"), True)
        hidden = private_env(os.path.join(work, "home-offscreen"), False)
        figures = {"painted": [], "typeset": [], "ours": [], "peer": []}
        for _ in range(rounds):
            figures["painted"].append(painted(marqel, project, work, shown, show_maps))
            figures["typeset"].append(typeset_in_window(marqel, project, work, shown, show_maps))
            ours, our_pdf = command_line_peak(marqel, project, work, hidden)
            peer, peer_pdf = latexmk_peak(project, work)
            if "Wombat" not in pdf_text(our_pdf) or "Wombat" not in pdf_text(peer_pdf):
                raise RuntimeError("a PDF lacks the thesis's title")
            figures["ours"].append(ours)
            figures["peer"].append(peer)
        if smoke:
            print("smoke: the window painted and typeset the thesis; marqel --typeset and latexmk -pdf "
                  "both wrote its PDF")
            return 0
        failed = False
        print("marqel's resident memory, thesis of about six pages, median of %d rounds; load average %s" %
              (rounds, " ".join(open("/proc/loadavg").read().split()[:3])))
        for road, peer_mb in [("painted", PEER_PAINTED_MB), ("typeset", PEER_TYPESET_MB)]:
            rss = statistics.median(f["rss"] for f in figures[road])
            pss = statistics.median(f["pss"] for f in figures[road])
            hwm = statistics.median(f["hwm"] for f in figures[road])
            ratio = rss / peer_mb
            failed |= ratio > TARGET_RATIO
            print("  %-26s VmRSS %6.1f MB  Pss %6.1f MB  VmHWM %6.1f MB  TeXstudio (recorded) %5.0f MB  "
                  "ratio %.2f (target <= %.1f)" %
                  ("window painted" if road == "painted" else "window after a typeset", rss, pss, hwm, peer_mb,
                   ratio, TARGET_RATIO))
        ours, peer = statistics.median(figures["ours"]), statistics.median(figures["peer"])
        print("  %-26s peak %6.1f MB  latexmk -pdf peak %6.1f MB  ratio %.2f" %
              ("marqel --typeset", ours, peer, ours / peer))
        return 1 if failed else 0
    except (RuntimeError, subprocess.TimeoutExpired, OSError) as error:
        print("window-memory-vs-latexmk: %s" % error)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
