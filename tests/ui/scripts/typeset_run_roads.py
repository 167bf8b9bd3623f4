"""Cases of `marqel --typeset` (tests/ui/scripts/marqel_typeset_run.py) on
roads chosen by the settings, the user defaults and the environment, each in
a throwaway home of its own:

- a Markdown root with Greek and Polish words: every character is in the
  PDF (pdftotext), with TeX Live (XeLaTeX) and in folder-access mode (the
  built-in engine in Unicode mode);
- a project typeset automatically: the run command's typeset is not
  refused by the one the project starts when it opens, and the PDF is
  written;
- a build script that exits 1: the failure names the script and its exit
  status;
- the built-in engine reads a package that only a tree of the active TeX
  distribution holds, installed under a prefix of its own (a kpsewhich
  stand-in names the tree), and a modified lipsum.sty in the settings' TeX
  folder before the pack's copy."""

import base64
import json
import os
import re
import shutil
import subprocess
import time
import unicodedata

from marqel_home import support_names, throwaway_home

GREEK = "Greek Ελληνικά and Łódź"


def pdf_text(pdf):
    pdftotext = shutil.which("pdftotext", path="/usr/bin:" + os.environ.get("PATH", ""))
    run = subprocess.run([pdftotext, "-q", pdf, "-"], capture_output=True, timeout=60)
    return run.stdout.decode(errors="replace")


def typeset(program, env, folder, name, text, extra=None):
    os.makedirs(folder, exist_ok=True)
    source = os.path.join(folder, name)
    with open(source, "w", encoding="utf-8") as f:
        f.write(text)
    for other, content in (extra or {}).items():
        with open(os.path.join(folder, other), "w", encoding="utf-8") as f:
            f.write(content)
    run = subprocess.run([program, "--typeset", source], env=env, capture_output=True, timeout=300)
    output = run.stdout.decode(errors="replace") + run.stderr.decode(errors="replace")
    pdf = os.path.splitext(source)[0] + ".pdf"
    return run.returncode, output, pdf if os.path.exists(pdf) else None


def support_files(env, name, values):
    """Writes JSON values into a support-folder file of each support name."""
    for support in support_names():
        path = os.path.join(env["XDG_DATA_HOME"], support, name)
        os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
        current = {}
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                current = json.load(f)
        current.update(values)
        with open(path, "w", encoding="utf-8") as f:
            json.dump(current, f)
        os.chmod(path, 0o600)


def grant_folder(env, folder):
    """The folder listed among the locations granted in folder-access
    mode, as the application's state file of shared locations holds them."""
    for support in support_names():
        path = os.path.join(env["XDG_DATA_HOME"], support, "CloudFileSystemDatabases",
                            "LocalSharedFileSystemCache.json")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        record = {"data": base64.b64encode(("path:" + folder).encode()).decode(), "link_date": int(time.time()),
                  "physical_path": folder, "provenance": "", "virtual_path": folder}
        with open(path, "w", encoding="utf-8") as f:
            json.dump({"urls": [record]}, f)


def fresh_home(prefix):
    home, env = throwaway_home(prefix)
    env.pop("QT_QPA_PLATFORM", None)
    return home, env


def markdown_cases(program, require):
    """Greek and Polish in a Markdown root keep every character."""
    failures = []
    roads = []
    if shutil.which("xelatex", path="/usr/bin:" + os.environ.get("PATH", "")):
        roads.append(("with TeX Live", {}))
    elif require:
        failures.append("xelatex is missing")
    roads.append(("in folder-access mode", {"APP_SANDBOX_CONTAINER_ID": "zk-test"}))
    for road, variables in roads:
        home, env = fresh_home("zk-marqel-greek-")
        try:
            env.update(variables)
            folder = os.path.join(home, "greek")
            if variables:
                # The project's folder granted, as File Accessibility leaves
                # it: the PDF may be written beside the root.
                grant_folder(env, folder)
            status, output, pdf = typeset(program, env, folder, "greek.md", "# Letters\n\n" + GREEK + ".\n")
            if status != 0 or not pdf:
                failures.append("markdown %s: status %d, no PDF:\n%s" % (road, status, output))
                continue
            # Compared in one normal form: a PDF's text may give an accented
            # letter as the letter and its accent.
            text = unicodedata.normalize("NFC", " ".join(pdf_text(pdf).split()))
            if GREEK not in text:
                failures.append("markdown %s: the PDF reads %r, not %r" % (road, text, GREEK))
            else:
                print("markdown %s: the PDF holds %r" % (road, GREEK))
        finally:
            shutil.rmtree(home, ignore_errors=True)
    return failures


def automatic_and_script_cases(program, require):
    failures = []
    if not shutil.which("pdflatex", path="/usr/bin:" + os.environ.get("PATH", "")):
        return ["pdflatex is missing"] if require else []
    document = "\\documentclass{article}\n\\begin{document}\nKoala words.\n\\end{document}\n"
    # New projects typeset automatically, with the installed tools (whose
    # typeset at the project's opening still runs when the command's comes).
    home, env = fresh_home("zk-marqel-auto-")
    try:
        support_files(env, ".marqel.settings.json", {"always_auto_typeset": True,
                                                     "marqel_te_x_switched_off_for_new_projects": True})
        status, output, pdf = typeset(program, env, os.path.join(home, "auto"), "auto.tex", document)
        told = re.findall(r"^The PDF is at (.+)$", output, re.M)
        if status != 0 or not pdf or told != [pdf]:
            failures.append("automatic project: status %d, told %r:\n%s" % (status, told, output))
        elif "Koala" not in pdf_text(pdf):
            failures.append("automatic project: the PDF lacks the text: %r" % pdf_text(pdf))
        else:
            print("a project typeset automatically: the run command wrote its PDF")
    finally:
        shutil.rmtree(home, ignore_errors=True)
    # The project's own build script, allowed, exits 1.
    home, env = fresh_home("zk-marqel-script-")
    try:
        support_files(env, ".marqel.settings.json", {"local_build_script_auto_sense_security_policy": 1})
        status, output, pdf = typeset(program, env, os.path.join(home, "script"), "main.tex", document,
                                      {"main.qdbuild": "echo building\nexit 1\n"})
        said = re.findall(r"^marqel: the typeset failed: (.+)$", output, re.M)
        if status == 0 or len(said) != 1 or "main.qdbuild" not in said[0] or "exit status 1" not in said[0]:
            failures.append("a build script that exits 1: status %d, said %r:\n%s" % (status, said, output))
        else:
            print("a build script that exits 1: %s" % said[0])
    finally:
        shutil.rmtree(home, ignore_errors=True)
    return failures


def tree_cases(program):
    """A distribution's tree under its own prefix and the settings' TeX
    folder, read by the built-in engine."""
    failures = []
    home, env = fresh_home("zk-marqel-trees-")
    try:
        prefix = os.path.join(home, "opt", "texlive", "2031")
        tree = os.path.join(prefix, "texmf-dist")
        style = os.path.join(tree, "tex", "latex", "zkfake", "zkfakepkg.sty")
        os.makedirs(os.path.dirname(style))
        with open(style, "w") as f:
            f.write("\\ProvidesPackage{zkfakepkg}\n\\newcommand\\zkfakeword{Wallaby}\n")
        programs = os.path.join(prefix, "bin", "x86_64-linux")
        os.makedirs(programs)
        for name, body in [("pdflatex", "exit 0"),
                           ("kpsewhich", 'case "$1" in\n'
                                         '  -expand-var=*|-expand-braces=*) echo "%s" ;;\n'
                                         '  --show-path=*) echo "%s/tex//" ;;\n'
                                         '  *) exit 1 ;;\n'
                                         'esac' % (tree, tree))]:
            path = os.path.join(programs, name)
            with open(path, "w") as f:
                f.write("#!/bin/sh\n" + body + "\n")
            os.chmod(path, 0o755)
        support_files(env, "userdefaults.json", {"texbin": programs})
        mine = os.path.join(home, "mytex")
        os.makedirs(mine)
        with open(os.path.join(mine, "lipsum.sty"), "w") as f:
            f.write("\\ProvidesPackage{lipsum}\n\\newcommand\\lipsum[1][]{Kookaburra laughs.}\n")
        support_files(env, ".marqel.settings.json", {"texinputs_path": mine})
        document = ("\\documentclass{article}\n\\usepackage{zkfakepkg}\n\\usepackage{lipsum}\n\\begin{document}\n"
                    "The \\zkfakeword{} bounds. \\lipsum[1]\n\\end{document}\n")
        status, output, pdf = typeset(program, env, os.path.join(home, "trees"), "trees.tex", document)
        if status != 0 or not pdf:
            failures.append("trees: status %d:\n%s" % (status, output))
        else:
            text = pdf_text(pdf)
            for word, where in [("Wallaby", "the distribution's tree under its own prefix"),
                                ("Kookaburra", "the settings' TeX folder")]:
                if word not in text:
                    failures.append("trees: %s not read from %s: %r" % (word, where, text))
                else:
                    print("the built-in engine read a package from %s" % where)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    return failures


def granted_file_case(program):
    """Folder-access mode with the root file alone granted (as opening it
    grants it): the typeset shows its pages from a PDF of its own and
    writes none in the folder, which it may not write."""
    failures = []
    home, env = fresh_home("zk-marqel-granted-")
    try:
        env["APP_SANDBOX_CONTAINER_ID"] = "zk-test"
        folder = os.path.join(home, "granted")
        status, output, pdf = typeset(program, env, folder, "main.tex",
                                      "\\documentclass{article}\n\\begin{document}\nNumbat words.\n\\end{document}\n")
        told = re.findall(r"^The PDF is at (.+)$", output, re.M)
        written = sorted(name for name in os.listdir(folder) if name != "main.tex")
        if status != 0 or len(told) != 1 or os.path.dirname(told[0]) == folder or written:
            failures.append("one granted file: status %d, told %r, written beside %r:\n%s" %
                            (status, told, written, output))
        else:
            print("one granted file: the pages are shown from %s, nothing written beside the root" % told[0])
    finally:
        shutil.rmtree(home, ignore_errors=True)
    return failures
