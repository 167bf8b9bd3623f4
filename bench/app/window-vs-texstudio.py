#!/usr/bin/env python3
"""Marqel's window beside TeXstudio's (Debian's texstudio), in the same run
on one X display (run it under tests/tools/with-display.sh), each side in a
fresh home every time, the sides alternating (which goes first changes
every round):

  launch     from the start of the program with the thesis's main file
             (bench/app/window-memory-vs-latexmk.py's project of six pages)
             to its window mapped and visible;
  painted    the resident set once that window has settled;
  typeset    the resident set after a typeset of the thesis, settled:
             `marqel --typeset` (the built-in engine; the window stays
             open) and TeXstudio's Build & View (F5: pdflatex and its
             viewer);
  long       the generated report of about 2,700 pages (5 MB of text,
             tests/tex/documents/generate-document.py 2560) opened, then
             50 characters typed into its title: Marqel typesets it live
             (its default), waited for until the viewer's page shows the
             title and then the typed word (AT-SPI, as
             tests/ui/scripts/marqel_live_memory.py does); TeXstudio only
             holds the text (it has no live preview);
  edit       a one-word edit of a 102-page report with a BibTeX
             bibliography on the pdfLaTeX road, from the key that typesets
             (Ctrl+T; TeXstudio's Compile, F6) to the PDF written whole
             (its "%%EOF" on disk, newer than the key), after a first whole
             typeset in the same window.

Prints each side's median of ROUNDS rounds (3 by default) and the ratios;
fails when a side produces nothing, or a median is over its target: launch
at most 0.3 times TeXstudio's, the others at most 1.0 times. With
ZK_BENCH_SMOKE=1: one round of a 30-page long document and a 10-page report
edited once, each side checked to get there, no figures.

    tests/tools/with-display.sh bench/app/window-vs-texstudio.py build/bin/marqel [--rounds N] [--only NAMES]"""

import argparse
import importlib.util
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(HERE, "..", "..", "tests", "ui", "scripts")
sys.path.insert(0, SCRIPTS)
from process_memory import settle  # noqa: E402
from marqel_atspi import Run, display_home, text_view, wait_for  # noqa: E402
from marqel_home import support_names  # noqa: E402
import marqel_live_memory  # noqa: E402

GENERATOR = os.path.join(HERE, "..", "..", "tests", "tex", "documents", "generate-document.py")
TARGETS = {"launch": 0.3, "painted": 1.0, "typeset": 1.0, "long-opened": 1.0, "long-typed": 1.0, "edit": 1.0}


def load_thesis():
    spec = importlib.util.spec_from_file_location("window_memory", os.path.join(HERE, "window-memory-vs-latexmk.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.make_project


def mapped(name, env, timeout=120):
    """Waits for a visible window whose name holds `name`; its id or None."""
    try:
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", name], env=env,
                               capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    ids = found.stdout.decode().split()
    return ids[0] if found.returncode == 0 and ids else None


def keys(env, window, *names):
    if window:
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env, capture_output=True, timeout=30)
    subprocess.run(["xdotool", "key", "--delay", "60"] + list(names), env=env, check=True, timeout=30)


def type_text(env, text):
    subprocess.run(["xdotool", "type", "--delay", "40", text], env=env, check=True, timeout=120)


def key_to_pdf(env, window, key, pdf, failure):
    """Presses the key and answers the seconds until the PDF it typesets is
    written; raises with the failure's text when none comes."""
    pressed, started = time.time(), time.monotonic()
    keys(env, window, key)
    done = pdf_written_after(pdf, pressed, 300)
    if done is None:
        raise RuntimeError(failure)
    return done - started


def pdf_written_after(pdf, since, timeout):
    """Waits for the PDF to be on disk whole (it ends in %%EOF) and newer
    than `since` (time.time()); the time it was seen, or None."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            info = os.stat(pdf)
            if info.st_mtime >= since and info.st_size > 0:
                with open(pdf, "rb") as f:
                    f.seek(max(0, info.st_size - 32))
                    if b"%%EOF" in f.read():
                        return time.monotonic()
        except OSError:
            pass
        time.sleep(0.01)
    return None


def descendants(pid):
    """The process ids below `pid`."""
    found, todo = [], [pid]
    while todo:
        parent = todo.pop()
        try:
            for task in os.listdir("/proc/%d/task" % parent):
                with open("/proc/%d/task/%s/children" % (parent, task)) as f:
                    children = [int(child) for child in f.read().split()]
                found += children
                todo += children
        except OSError:
            pass
    return found


def programs_ended(pid, names, timeout):
    """Waits until no process below `pid` has run any of the programs for a
    second on end; False when one still runs after `timeout` seconds."""
    end = time.monotonic() + timeout
    quiet_since = time.monotonic()
    while time.monotonic() < end:
        running = False
        for child in descendants(pid):
            try:
                with open("/proc/%d/comm" % child) as f:
                    running |= f.read().strip() in names
            except OSError:
                pass
        if running:
            quiet_since = time.monotonic()
        elif time.monotonic() - quiet_since >= 1:
            return True
        time.sleep(0.05)
    return False


def pdf_text(pdf):
    run = subprocess.run(["pdftotext", "-q", pdf, "-"], capture_output=True, timeout=60)
    return " ".join(run.stdout.decode(errors="replace").split())


class TeXstudio:
    """texstudio in a home of its own."""

    def __init__(self, work, source, line=None):
        self.home = tempfile.mkdtemp(prefix="zk-texstudio-", dir=work)
        self.env = dict(os.environ)
        self.env.update({"HOME": self.home, "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
                         "XDG_DATA_HOME": os.path.join(self.home, "data"),
                         "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
                         "XDG_RUNTIME_DIR": os.path.join(self.home, "run")})
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)
        command = ["texstudio", "--start-always", "--no-session"]
        if line:
            command += ["--line", str(line)]
        self.started = time.monotonic()
        self.process = subprocess.Popen(command + [source], env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, cwd=os.path.dirname(source))

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()
        shutil.rmtree(self.home, ignore_errors=True)


def marqel_names():
    """The support folder's names: a marqel run from the build folder and
    one installed (or copied elsewhere) each take their own."""
    return support_names() + ["Marqel"]


def marqel_home_env():
    """A throwaway home in which the quick guide counts as shown, whichever
    support folder the program takes."""
    home, env = display_home()
    for name in marqel_names():
        path = os.path.join(env["XDG_DATA_HOME"], name, "userdefaults.json")
        os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
        values = {}
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                values = json.load(f)
        values["QDOSXAppDelegateGuideHasBeenShown2"] = True
        with open(path, "w", encoding="utf-8") as f:
            json.dump(values, f)
    return home, env


def fresh(project, folder):
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(project, folder)
    return os.path.join(folder, "main.tex")


# ----- launch and the thesis's memory

def marqel_launch(marqel, project, work):
    source = fresh(project, os.path.join(work, "m-launch"))
    home, env = marqel_home_env()
    started = time.monotonic()
    run = Run(marqel, env, [source])
    try:
        if not mapped("main.tex", env):
            raise RuntimeError("marqel: no window showed main.tex")
        took = time.monotonic() - started
        return took, settle(run.process.pid)
    finally:
        run.close()
        shutil.rmtree(home, ignore_errors=True)


def texstudio_launch(project, work):
    source = fresh(project, os.path.join(work, "t-launch"))
    side = TeXstudio(work, source)
    try:
        if not mapped("main.tex", side.env):
            raise RuntimeError("TeXstudio: no window showed main.tex")
        took = time.monotonic() - side.started
        return took, settle(side.process.pid)
    finally:
        side.stop()


def marqel_typeset(marqel, project, work):
    source = fresh(project, os.path.join(work, "m-typeset"))
    home, env = marqel_home_env()
    run = Run(marqel, env, ["--typeset", source])
    try:
        if not wait_for(lambda: "The PDF is at " in run.text(), 300):
            raise RuntimeError("marqel: the typeset wrote no PDF")
        return settle(run.process.pid)
    finally:
        run.close()
        shutil.rmtree(home, ignore_errors=True)


def texstudio_typeset(project, work):
    source = fresh(project, os.path.join(work, "t-typeset"))
    side = TeXstudio(work, source)
    try:
        window = mapped("main.tex", side.env)
        if not window:
            raise RuntimeError("TeXstudio: no window showed main.tex")
        settle(side.process.pid)
        pressed = time.time()
        keys(side.env, window, "F5")
        if pdf_written_after(os.path.splitext(source)[0] + ".pdf", pressed - 1, 300) is None:
            raise RuntimeError("TeXstudio: Build & View wrote no PDF")
        return settle(side.process.pid)
    finally:
        side.stop()


# ----- the long document

def marqel_long(marqel, source):
    from marqel_atspi import Checks
    home, env = marqel_home_env()
    check = Checks()
    figures, run = marqel_live_memory.window(check, marqel, env, source, "marqel")
    run.close()
    shutil.rmtree(home, ignore_errors=True)
    if figures is None:
        raise RuntimeError("marqel, the long document: " + "; ".join(check.failures))
    return figures


def texstudio_long(source, work, title_line):
    side = TeXstudio(work, source, line=title_line)
    try:
        window = mapped("main.tex", side.env, 300)
        if not window:
            raise RuntimeError("TeXstudio: no window showed the long document")
        opened = settle(side.process.pid, 120)
        # The title's line, past "\title{".
        keys(side.env, window, "End", "Left")
        type_text(side.env, marqel_live_memory.TYPED)
        typed = settle(side.process.pid, 120)
        # The keys reached the text: saved, the file holds them.
        keys(side.env, window, "ctrl+s")
        word = marqel_live_memory.TYPED.split()[0]
        if not wait_for(lambda: word in open(source).read(), 60):
            raise RuntimeError("TeXstudio: the typed characters did not reach the long document")
        return opened, typed
    finally:
        side.stop()


# ----- a one-word edit on the pdfLaTeX road

def edit_project(folder, pages):
    """The report of about `pages` pages with its references as a BibTeX
    database (as bench/app/typeset-edit-vs-pdflatex.sh makes it); the line
    (1-based) of a paragraph halfway through."""
    import re
    os.makedirs(folder)
    text = subprocess.run([sys.executable, GENERATOR, str(pages)], capture_output=True, check=True).stdout.decode()
    begin, end = text.index(r"\begin{thebibliography}"), text.index(r"\end{thebibliography}")
    entries = re.findall(r"\\bibitem\{(\w+)\} ([^,]+), \\emph\{([^}]*)\}, (\d+)\.", text[begin:end])
    with open(os.path.join(folder, "refs.bib"), "w") as f:
        for key, author, title, year in entries:
            f.write("@book{%s, author={%s}, title={%s}, publisher={Marqel Press}, year={%s}}\n" %
                    (key, author, title, year))
    text = (text[:begin] + "\\bibliographystyle{plain}\n\\bibliography{refs}" +
            text[end + len(r"\end{thebibliography}"):])
    lines = text.split("\n")
    paragraphs = [i for i, line in enumerate(lines) if line[:1].isupper() and "&" not in line and len(line) > 200]
    with open(os.path.join(folder, "main.tex"), "w") as f:
        f.write("\n".join(lines))
    return paragraphs[len(paragraphs) // 2] + 1


def pdflatex_road(marqel, source, env):
    """Sets the project's typesetting to pdfLaTeX, by hand: a first run
    writes the project's state file, whose settings are then changed."""
    offscreen = dict(env)
    offscreen.pop("DISPLAY", None)
    offscreen["QT_QPA_PLATFORM"] = "offscreen"
    subprocess.run([marqel, "--typeset", source], env=offscreen, capture_output=True, timeout=300)
    changed = 0
    for support in marqel_names():
        root = os.path.join(env["XDG_DATA_HOME"], support)
        for folder, _, names in os.walk(root):
            for name in names:
                if name.startswith("marqel.workspace.") and name.endswith(".json"):
                    path = os.path.join(folder, name)
                    with open(path, encoding="utf-8") as f:
                        state = json.load(f)
                    settings = state["typeset_settings"]
                    settings["autosense_requirements_on"] = False
                    params = settings["params"]
                    params.update({"format": 1, "typeset_engine": 2, "behaviour": 0, "location": 0})
                    with open(path, "w", encoding="utf-8") as f:
                        json.dump(state, f)
                    changed += 1
    for name in os.listdir(os.path.dirname(source)):
        if name.startswith("main.") and not name.endswith(".tex"):
            os.remove(os.path.join(os.path.dirname(source), name))
    return changed > 0


def marqel_edits(marqel, project, work, line, count):
    source = fresh(project, os.path.join(work, "m-edit"))
    pdf = os.path.splitext(source)[0] + ".pdf"
    home, env = marqel_home_env()
    if not pdflatex_road(marqel, source, env):
        shutil.rmtree(home, ignore_errors=True)
        raise RuntimeError("marqel: the project's state file was not written")
    run = Run(marqel, env, [source])
    try:
        window = mapped("main.tex", env)
        app = run.accessible(60)
        if not window or app is None:
            raise RuntimeError("marqel: no window for the edits")
        pressed = time.time()
        keys(env, window, "ctrl+t")
        if pdf_written_after(pdf, pressed - 1, 600) is None:
            raise RuntimeError("marqel: the first typeset on the pdfLaTeX road wrote no PDF")
        # The first pass's PDF is on disk before BibTeX and the passes after
        # it have run: the edits start once the whole typeset has.
        if not programs_ended(run.process.pid, ("pdflatex", "bibtex"), 600):
            raise RuntimeError("marqel: the first typeset on the pdfLaTeX road did not end")
        time.sleep(3)
        with open(source, encoding="utf-8") as f:
            offset = sum(len(text) + 1 for text in f.read().split("\n")[:line - 1])
        times = []
        for n in range(count):
            view = text_view(app)
            view.queryComponent().grabFocus()
            view.queryText().setCaretOffset(offset)
            type_text(env, "Zanzibar%d " % n)
            time.sleep(0.5)
            times.append(key_to_pdf(env, None, "ctrl+t", pdf, "marqel: an edit's typeset wrote no PDF"))
            time.sleep(2)
        if "Zanzibar%d" % (count - 1) not in pdf_text(pdf):
            raise RuntimeError("marqel: the PDF lacks the last edit's word")
        return times
    finally:
        run.close()
        shutil.rmtree(home, ignore_errors=True)


def texstudio_edits(project, work, line, count):
    source = fresh(project, os.path.join(work, "t-edit"))
    folder = os.path.dirname(source)
    pdf = os.path.splitext(source)[0] + ".pdf"
    pdflatex = ["pdflatex", "-synctex=1", "-interaction=nonstopmode", "main.tex"]
    for command in (pdflatex, ["bibtex", "main"], pdflatex, pdflatex):
        subprocess.run(command, cwd=folder, capture_output=True, timeout=300)
    side = TeXstudio(work, source, line=line)
    try:
        window = mapped("main.tex", side.env)
        if not window:
            raise RuntimeError("TeXstudio: no window for the edits")
        settle(side.process.pid)
        times = []
        for n in range(count):
            keys(side.env, window, "Home")
            type_text(side.env, "Zanzibar%d " % n)
            time.sleep(0.5)
            times.append(key_to_pdf(side.env, window, "F6", pdf, "TeXstudio: an edit's Compile wrote no PDF"))
            time.sleep(2)
        if "Zanzibar%d" % (count - 1) not in pdf_text(pdf):
            raise RuntimeError("TeXstudio: the PDF lacks the last edit's word")
        return times
    finally:
        side.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("marqel")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--only", default="launch,typeset,long,edit")
    parser.add_argument("--long-pages", type=int, default=2560)
    options = parser.parse_args()
    smoke = os.environ.get("ZK_BENCH_SMOKE") == "1"
    if smoke:
        options.rounds, options.long_pages = 1, 30
    edits, report_pages = (1, 10) if smoke else (3, 95)
    marqel = os.path.abspath(options.marqel)
    wanted = set(options.only.split(","))
    for program in ("texstudio", "xdotool", "pdflatex"):
        if not shutil.which(program):
            print("window-vs-texstudio: %s is missing" % program)
            return 1
    if not os.environ.get("DISPLAY"):
        print("window-vs-texstudio: needs an X display (tests/tools/with-display.sh)")
        return 1
    work = tempfile.mkdtemp(prefix="zk-vs-texstudio-")
    figures = {}

    def add(name, side, value):
        figures.setdefault(name, {"marqel": [], "texstudio": []})[side].append(value)

    try:
        thesis = os.path.join(work, "thesis")
        load_thesis()(thesis)
        long_source = os.path.join(work, "long", "main.tex")
        os.makedirs(os.path.dirname(long_source))
        with open(long_source, "w") as f:
            subprocess.run([sys.executable, GENERATOR, str(options.long_pages)], stdout=f, check=True)
        title_line = 1 + open(long_source).read().split("\n").index(
            next(line for line in open(long_source).read().split("\n") if line.startswith("\\title{")))
        report = os.path.join(work, "report")
        edit_line = edit_project(report, report_pages)
        for round_ in range(options.rounds):
            order = ["marqel", "texstudio"] if round_ % 2 == 0 else ["texstudio", "marqel"]
            for side in order:
                if "launch" in wanted:
                    took, rss = marqel_launch(marqel, thesis, work) if side == "marqel" else \
                        texstudio_launch(thesis, work)
                    add("launch", side, took)
                    add("painted", side, rss)
                if "typeset" in wanted:
                    add("typeset", side, marqel_typeset(marqel, thesis, work) if side == "marqel" else
                        texstudio_typeset(thesis, work))
                if "long" in wanted:
                    opened, typed = marqel_long(marqel, long_source) if side == "marqel" else \
                        texstudio_long(long_source, work, title_line)
                    add("long-opened", side, opened)
                    add("long-typed", side, typed)
                if "edit" in wanted:
                    for took in (marqel_edits(marqel, report, work, edit_line, edits) if side == "marqel" else
                                 texstudio_edits(report, work, edit_line, edits)):
                        add("edit", side, took)
            print("round %d done" % (round_ + 1), flush=True)
        if smoke:
            print("smoke: both windows opened, typeset, held the long document and wrote the edited PDF")
            return 0
        load = " ".join(open("/proc/loadavg").read().split()[:3])
        cpus = sorted(os.sched_getaffinity(0))
        print("Marqel beside TeXstudio %s, medians of %d rounds; processors %s; load %s" %
              (subprocess.run(["texstudio", "--version"], capture_output=True, env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout.decode().split("\n")[0].strip(),
               options.rounds, ",".join(map(str, cpus)) if len(cpus) < 4 else "%d-%d" % (cpus[0], cpus[-1]), load))
        units = {"launch": "s", "edit": "s"}
        labels = {"launch": "launch to the mapped window", "painted": "thesis painted, resident",
                  "typeset": "thesis after a typeset, resident", "long-opened": "5 MB document opened, resident",
                  "long-typed": "5 MB document after 50 keys", "edit": "one-word edit, key to PDF (pdfLaTeX)"}
        failed = False
        for name in ("launch", "painted", "typeset", "long-opened", "long-typed", "edit"):
            if name not in figures:
                continue
            ours = statistics.median(figures[name]["marqel"])
            peer = statistics.median(figures[name]["texstudio"])
            ratio = ours / peer if peer else float("inf")
            unit = units.get(name, "MB")
            failed |= ratio > TARGETS[name]
            print("  %-40s marqel %8.2f %s  TeXstudio %8.2f %s  ratio %.2f (target <= %.1f)" %
                  (labels[name], ours, unit, peer, unit, ratio, TARGETS[name]))
        return 1 if failed else 0
    except (RuntimeError, subprocess.SubprocessError, OSError) as error:
        print("window-vs-texstudio: %s" % error)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
