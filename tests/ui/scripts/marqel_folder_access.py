#!/usr/bin/env python3
"""The folder-access mode on the run command's road: with
APP_SANDBOX_CONTAINER_ID set and only the project's folder granted (as an
earlier grant through the panel leaves it in the registry file), `marqel
--typeset` of a project whose sources reach outside every grant (an
absolute \\input, an \\input of "../", an \\includegraphics of an absolute
path, a database the built-in BibTeX reads) is refused each of them: the
outside texts are absent from the PDF (pdftotext, the oracle), a plain
\\input of the outside file ends the run with the log naming the path, and
the application's log says it refused the path. With the outside folders
granted too, the same sources read them; a shared folder of TeX files in
the preferences is read while granted and no longer once revoked; the
user's TeX tree (TEXMFHOME) likewise, and the distribution's trees, which
no grant holds, are not looked at (strace); a Markdown root's translation
is written only inside a grant. Without
the engine's format and pack in the build the test is skipped, and fails
in CI."""

import base64
import glob
import json
import os
import re
import shutil
import subprocess
import sys

from marqel_home import missing, support_names, throwaway_home



def pdf_text(pdf):
    pdftotext = shutil.which("pdftotext", path="/usr/bin:" + os.environ.get("PATH", ""))
    run = subprocess.run([pdftotext, "-q", pdf, "-"], capture_output=True, timeout=60)
    return run.stdout.decode(errors="replace")


def grant(home, folders):
    """The registry of granted locations as the seeking panel leaves it."""
    for name in support_names():
        folder = os.path.join(home, "data", name, "CloudFileSystemDatabases")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        records = [{"virtual_path": f, "physical_path": f, "provenance": "", "link_date": 1700000000,
                    "data": base64.b64encode(("path:" + f).encode()).decode()} for f in folders]
        with open(os.path.join(folder, "LocalSharedFileSystemCache.json"), "w", encoding="utf-8") as out:
            json.dump({"urls": records}, out)


def typeset(program, env, root):
    for old in glob.glob(os.path.splitext(root)[0] + ".pdf"):
        os.remove(old)
    run = subprocess.run([program, "--typeset", root], env=env, capture_output=True, timeout=300)
    output = run.stdout.decode(errors="replace") + run.stderr.decode(errors="replace")
    pdf = os.path.splitext(root)[0] + ".pdf"
    return run.returncode, output, pdf if os.path.exists(pdf) else None


def application_log(home):
    text = ""
    for path in glob.glob(os.path.join(home, "state", "*", "logs", "*")):
        with open(path, encoding="utf-8", errors="replace") as f:
            text += f.read()
    return text


PNG = base64.b64decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC")


# The parts of a TeX tree the built-in engine scans and reads (fontconfig,
# a system service, may look at a tree's fonts/opentype for its own fonts).
TREE_PARTS = ("tex", "bibtex", "fonts/tfm", "fonts/vf")
SYSTEM_TREES = ("/usr/share/texlive/texmf-dist", "/usr/share/texmf", "/usr/local/share/texmf", "/etc/texmf",
                "/var/lib/texmf")


def traced_typeset(program, env, root, trace):
    """A typeset under strace: every path the process and its threads name
    in a file call."""
    run = subprocess.run(["strace", "-f", "-qq", "-e", "trace=%file,getdents64", "-o", trace, program,
                          "--typeset", root], env=env, capture_output=True, timeout=300)
    with open(trace, encoding="utf-8", errors="replace") as f:
        named = f.read()
    os.remove(trace)
    return run.returncode, named


def touched_trees(named, trees):
    """The trees whose engine parts the trace names."""
    return [tree for tree in trees if any('"%s/%s' % (tree, part) in named for part in TREE_PARTS)]


def tree_cases(program, env, home, project):
    """The user's TeX tree (TEXMFHOME) is read only once granted; the
    distribution's trees, which no grant holds, are not even looked at in
    this mode (strace, the oracle), while outside it they are."""
    failures = []
    user_tree = os.path.join(home, "my-texmf")
    os.makedirs(os.path.join(user_tree, "tex", "latex", "zkhome"))
    with open(os.path.join(user_tree, "tex", "latex", "zkhome", "zkhome.sty"), "w", encoding="utf-8") as f:
        f.write("\\ProvidesPackage{zkhome}\n\\newcommand\\zkhomeword{Bilby}\n")
    homed = os.path.join(project, "homed.tex")
    with open(homed, "w", encoding="utf-8") as f:
        f.write("\\documentclass{article}\n\\IfFileExists{zkhome.sty}{\\usepackage{zkhome}}"
                "{\\newcommand\\zkhomeword{Homerefused}}\n\\begin{document}\nInside \\zkhomeword.\n"
                "\\end{document}\n")
    tree_env = dict(env)
    tree_env["TEXMFHOME"] = user_tree
    have_strace = shutil.which("strace") is not None
    if not have_strace and (os.environ.get("CI") == "true" or os.environ.get("ZK_REQUIRE_ORACLES") == "1"):
        failures.append("strace is missing")
    grant(home, [project])
    status, output, pdf = typeset(program, tree_env, homed)
    if not pdf or "Homerefused" not in pdf_text(pdf) or "Bilby" in pdf_text(pdf):
        failures.append("an ungranted TEXMFHOME was read (status %d):\n%s" % (status, output))
    else:
        print("an ungranted TEXMFHOME: its package is not read")
    if have_strace:
        before = len(failures)
        status, named = traced_typeset(program, tree_env, homed, os.path.join(home, "trace"))
        if user_tree in named:
            failures.append("the ungranted TEXMFHOME was looked at: %s" %
                            [line for line in named.splitlines() if user_tree in line][:3])
        looked = touched_trees(named, SYSTEM_TREES)
        if looked:
            failures.append("the distribution's trees were read in folder-access mode: %s" % looked)
        # Outside the mode the same run scans them: the check sees a scan.
        plain_env = dict(tree_env)
        del plain_env["APP_SANDBOX_CONTAINER_ID"]
        status, named = traced_typeset(program, plain_env, homed, os.path.join(home, "trace"))
        if not touched_trees(named, SYSTEM_TREES) or user_tree not in named:
            failures.append("outside folder-access mode the trees were not read: the trace cannot tell")
        elif len(failures) == before:
            print("in folder-access mode neither the ungranted TEXMFHOME nor the distribution's trees are "
                  "looked at; outside it both are")
    grant(home, [project, user_tree])
    status, output, pdf = typeset(program, tree_env, homed)
    if not pdf or "Bilby" not in pdf_text(pdf):
        failures.append("a granted TEXMFHOME was not read (status %d):\n%s" % (status, output))
    else:
        print("a granted TEXMFHOME: its package is read")
    return failures


def markdown_cases(program, env, home, project):
    """A Markdown root's LaTeX translation is written beside it only where a
    grant holds the folder; with the root file alone granted (as opening it
    grants it) it goes to the application's private folder: the typeset
    completes and nothing is written beside the root."""
    failures = []
    alone = os.path.join(home, "alone")
    os.makedirs(alone)
    notes = os.path.join(alone, "notes.md")
    with open(notes, "w", encoding="utf-8") as f:
        f.write("# Heading\n\nQuoll words.\n")
    grant(home, [project])
    run = subprocess.run([program, "--typeset", notes], env=env, capture_output=True, timeout=300)
    output = run.stdout.decode(errors="replace") + run.stderr.decode(errors="replace")
    told = re.findall(r"^The PDF is at (.+)$", output, re.M)
    beside = sorted(name for name in os.listdir(alone) if name != "notes.md")
    # The pages' PDF is a temporary file of the run, gone with it.
    if run.returncode != 0 or len(told) != 1 or beside or os.path.dirname(told[0]) == alone:
        failures.append("a Markdown root alone granted: status %d, told %r, written beside %r:\n%s" %
                        (run.returncode, told, beside, output))
    else:
        print("a Markdown root alone granted: typeset, nothing written beside it")
    inside = os.path.join(project, "inside.md")
    with open(inside, "w", encoding="utf-8") as f:
        f.write("# Heading\n\nPademelon words.\n")
    run = subprocess.run([program, "--typeset", inside], env=env, capture_output=True, timeout=300)
    translation = os.path.join(project, "inside.tex")
    pdf = os.path.join(project, "inside.pdf")
    if run.returncode != 0 or not os.path.exists(translation) or not os.path.exists(pdf) or \
            "Pademelon" not in pdf_text(pdf):
        failures.append("a Markdown root in a granted folder: status %d, translation %s, PDF %s" %
                        (run.returncode, os.path.exists(translation), os.path.exists(pdf)))
    else:
        print("a Markdown root in a granted folder: its translation and PDF are beside it")
    return failures


def main():
    program, build = sys.argv[1:3]
    if not os.path.exists(os.path.join(build, "formats", "latex.dgst")):
        return missing("skipped: the engine's LaTeX format is not built (zktex_formats)")
    if not os.path.exists(os.path.join(build, "share", "marqel", "packinindex.db")):
        return missing("skipped: the pack of TeX inputs is not built (zktex_pack)")
    if not shutil.which("pdftotext", path="/usr/bin:" + os.environ.get("PATH", "")):
        return missing("skipped: pdftotext (poppler-utils) is missing")
    home, env = throwaway_home("zk-marqel-folder-access-")
    failures = []
    try:
        env["APP_SANDBOX_CONTAINER_ID"] = "zk-test"
        project = os.path.join(home, "work", "project")
        elsewhere = os.path.join(home, "elsewhere")
        beside = os.path.join(home, "work", "beside")
        for folder in (project, elsewhere, beside):
            os.makedirs(folder)
        with open(os.path.join(elsewhere, "extra.tex"), "w", encoding="utf-8") as f:
            f.write("Wallaby\n")
        with open(os.path.join(beside, "more.tex"), "w", encoding="utf-8") as f:
            f.write("Bandicoot\n")
        with open(os.path.join(elsewhere, "pic.png"), "wb") as f:
            f.write(PNG)
        guarded = os.path.join(project, "guarded.tex")
        with open(guarded, "w", encoding="utf-8") as f:
            f.write("\\documentclass{article}\n\\usepackage{graphicx}\n\\begin{document}\nInside.\n"
                    "\\IfFileExists{%s/extra.tex}{\\input{%s/extra.tex}}{Absrefused.}\n"
                    "\\IfFileExists{../beside/more.tex}{\\input{../beside/more.tex}}{Parentrefused.}\n"
                    "\\IfFileExists{%s/pic.png}{\\includegraphics{%s/pic.png}Picshown.}{Picrefused.}\n"
                    "\\end{document}\n" % (elsewhere, elsewhere, elsewhere, elsewhere))
        with open(os.path.join(elsewhere, "refs.bib"), "w", encoding="utf-8") as f:
            f.write("@book{far, author = {Ann Author}, title = {Quokkabook}, publisher = {P}, year = {2001}}\n")
        cited = os.path.join(project, "cited.tex")
        with open(cited, "w", encoding="utf-8") as f:
            f.write("\\documentclass{article}\n\\begin{document}\nInside.\\nocite{*}\n\\bibliographystyle{plain}\n"
                    "\\bibliography{%s/refs}\n\\end{document}\n" % elsewhere)
        plain = os.path.join(project, "plain.tex")
        with open(plain, "w", encoding="utf-8") as f:
            f.write("\\documentclass{article}\n\\begin{document}\nInside.\n\\input{%s/extra.tex}\n\\end{document}\n"
                    % elsewhere)

        grant(home, [project])
        status, output, pdf = typeset(program, env, guarded)
        if status != 0 or not pdf:
            failures.append("the guarded project did not typeset (status %d):\n%s" % (status, output))
        else:
            text = pdf_text(pdf)
            for word in ("Inside", "Absrefused", "Parentrefused", "Picrefused"):
                if word not in text:
                    failures.append("%s is not in the PDF: %r" % (word, text))
            for word in ("Wallaby", "Bandicoot", "Picshown"):
                if word in text:
                    failures.append("an outside file was read: %s is in the PDF" % word)
            print("outside every grant: the PDF reads %r" % " ".join(text.split()))
        status, output, pdf = typeset(program, env, plain)
        if status == 0:
            failures.append("a plain \\input of an outside file typeset (status 0):\n%s" % output)
        if pdf and "Wallaby" in pdf_text(pdf):
            failures.append("a plain \\input of an outside file was read")
        if elsewhere + "/extra.tex" not in output:
            failures.append("the run's report does not name the refused path:\n%s" % output)
        logged = application_log(home)
        if "Refused to read '%s/extra.tex'" % elsewhere not in logged:
            failures.append("the application's log does not name the refused path")
        print("a plain \\input outside every grant: status %d" % status)
        # A bibliography outside every grant, read by the built-in BibTeX.
        status, output, pdf = typeset(program, env, cited)
        if pdf and "Quokkabook" in pdf_text(pdf):
            failures.append("the built-in BibTeX read a database outside every grant")
        print("a bibliography outside every grant: status %d, %s" % (status, "a PDF" if pdf else "no PDF"))

        # New projects set to the installed tools: in this mode they are not
        # run (they would read outside every grant), the built-in engine is.
        tools = os.path.join(home, "tools")
        os.makedirs(tools)
        ran = os.path.join(home, "a-tool-ran")
        for name in ("pdflatex", "xelatex", "lualatex", "latex", "latexmk", "bibtex", "biber", "makeindex"):
            with open(os.path.join(tools, name), "w") as f:
                f.write("#!/bin/sh\necho \"$0\" >> '%s'\nexit 1\n" % ran)
            os.chmod(os.path.join(tools, name), 0o755)
        tool_env = dict(env)
        tool_env["PATH"] = tools + ":" + env.get("PATH", "")
        for name in support_names():
            settings_path = os.path.join(home, "data", name, ".marqel.settings.json")
            settings = {}
            if os.path.exists(settings_path):
                with open(settings_path) as f:
                    settings = json.load(f)
            settings["marqel_te_x_switched_off_for_new_projects"] = True
            with open(settings_path, "w") as f:
                json.dump(settings, f)
        tooled = os.path.join(project, "tooled.tex")
        shutil.copyfile(guarded, tooled)
        status, output, pdf = typeset(program, tool_env, tooled)
        if os.path.exists(ran):
            with open(ran) as f:
                failures.append("an installed tool ran in folder-access mode: %s" % f.read().strip())
        if not pdf or "Wallaby" in pdf_text(pdf) or "Absrefused" not in pdf_text(pdf):
            failures.append("set to the installed tools, the run was not the built-in engine's refusing run "
                            "(status %d):\n%s" % (status, output))
        else:
            print("set to the installed tools: none ran, the built-in engine refused the outside files")

        # Granted, as through the panel: read.
        grant(home, [project, elsewhere, beside])
        status, output, pdf = typeset(program, env, guarded)
        if status != 0 or not pdf:
            failures.append("with the folders granted the project did not typeset (status %d):\n%s" % (status, output))
        else:
            text = pdf_text(pdf)
            for word in ("Wallaby", "Bandicoot", "Picshown"):
                if word not in text:
                    failures.append("granted, %s is not in the PDF: %r" % (word, text))
            print("granted: the PDF reads %r" % " ".join(text.split()))
        status, output, pdf = typeset(program, env, cited)
        if not pdf or "Quokkabook" not in pdf_text(pdf):
            failures.append("granted, the bibliography was not read (status %d):\n%s" % (status, output))
        else:
            print("granted: the bibliography is read")

        # A shared folder of TeX files in the preferences: its package is
        # read while the folder is granted, and no longer once revoked.
        shared = os.path.join(home, "shared-tex")
        os.makedirs(shared)
        with open(os.path.join(shared, "zkshared.sty"), "w", encoding="utf-8") as f:
            f.write("\\ProvidesPackage{zkshared}\n\\newcommand\\zksharedword{Potoroo}\n")
        for name in support_names():
            settings_path = os.path.join(home, "data", name, ".marqel.settings.json")
            with open(settings_path) as f:
                settings = json.load(f)
            settings["marqel_te_x_switched_off_for_new_projects"] = False
            settings["texinputs_path"] = shared
            with open(settings_path, "w") as f:
                json.dump(settings, f)
        packaged = os.path.join(project, "packaged.tex")
        with open(packaged, "w", encoding="utf-8") as f:
            f.write("\\documentclass{article}\n\\IfFileExists{zkshared.sty}{\\usepackage{zkshared}}"
                    "{\\newcommand\\zksharedword{Sharedrefused}}\n\\begin{document}\nInside \\zksharedword.\n"
                    "\\end{document}\n")
        grant(home, [project, shared])
        status, output, pdf = typeset(program, env, packaged)
        if not pdf or "Potoroo" not in pdf_text(pdf):
            failures.append("the granted shared folder's package was not read (status %d):\n%s" % (status, output))
        else:
            print("a granted shared TeX folder: its package is read")
        grant(home, [project])
        status, output, pdf = typeset(program, env, packaged)
        if not pdf or "Potoroo" in pdf_text(pdf) or "Sharedrefused" not in pdf_text(pdf):
            failures.append("the revoked shared folder's package was read (status %d):\n%s" % (status, output))
        else:
            print("the shared TeX folder revoked: its package is no longer read")

        failures += tree_cases(program, env, home, project)
        failures += markdown_cases(program, env, home, project)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    if failures:
        print("\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
