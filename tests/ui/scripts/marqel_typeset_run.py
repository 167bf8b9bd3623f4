#!/usr/bin/env python3
"""The run command's road, offscreen: `marqel --typeset COPY/article.tex` on a
copy of the sample article opens its project window, typesets it through the
window's Typeset command with the built-in engine, prints where the PDF is and
exits 0; poppler's pdfinfo reads the PDF (its oracle). A source that names a
missing file ends with no PDF: marqel exits non-zero and says why, never
that the typeset completed. A package only the user's TeX tree holds
(~/texmf, or the tree TEXMFHOME names) typesets on the built-in engine's
road and the installed tools', and one only a downloaded bundle holds on the
built-in engine's road. nomencl's list and a glossary typeset on the
built-in engine's road hold the words pdflatex and makeindex give them, and
an empty document fails the same way on both roads, with no PDF. The cases
of typeset_run_roads.py follow: Greek and Polish in a Markdown root, a
project typeset automatically, a failing build script, a fake
distribution's tree and the settings' TeX folder, and folder-access mode
with one granted file. Without the engine's format and pack in the build
(BUILD) the test is skipped, and fails in CI."""

import glob
import hashlib
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys

from marqel_home import missing, support_names, throwaway_home
import typeset_run_roads  # noqa: E402



WORDS = ["Quokka", "wombat", "platypus", "numbat"]


def pdf_words(pdf):
    pdftotext = shutil.which("pdftotext", path="/usr/bin:" + os.environ.get("PATH", ""))
    run = subprocess.run([pdftotext, "-q", pdf, "-"], capture_output=True, timeout=60)
    return [w.strip(".,;:!?") for w in run.stdout.decode(errors="replace").split()]


def typeset_one(program, env, folder, name, text):
    """marqel --typeset on a new project of one file: its status, output
    and the PDF beside the file (None when there is none)."""
    os.makedirs(folder)
    source = os.path.join(folder, name)
    with open(source, "w", encoding="utf-8") as f:
        f.write(text)
    run = subprocess.run([program, "--typeset", source], env=env, capture_output=True, timeout=300)
    output = run.stdout.decode(errors="replace") + run.stderr.decode(errors="replace")
    pdf = os.path.splitext(source)[0] + ".pdf"
    return run.returncode, output, pdf if os.path.exists(pdf) else None


def typeset_table(program, env, home):
    """Markdown and text roots typeset with new projects' default settings
    and with the installed tools hold the source's words (pdftotext); a
    missing \\input on pdfLaTeX ends with status 1, the reason and no "The
    PDF is at"; an empty document on either road ends with status 1, no
    PDF and the same reason."""
    failures = []
    markdown = "# Marsupials\n\nQuokka wombat *platypus* numbat.\n"
    text = "Quokka wombat platypus numbat.\n"
    missing_input = "\\documentclass{article}\n\\begin{document}\nA page.\n\\input{no-such-file}\n\\end{document}\n"
    empty = "\\documentclass{article}\n\\begin{document}\n\\end{document}\n"
    roads = [("default settings", False)]
    if shutil.which("pdflatex", path="/usr/bin:" + os.environ.get("PATH", "")):
        roads.append(("installed tools", True))
    elif os.environ.get("CI") == "true" or os.environ.get("ZK_REQUIRE_ORACLES") == "1":
        failures.append("pdflatex is missing")
    for road, installed_tools in roads:
        if installed_tools:
            # New projects typeset with the installed tools from now on.
            found = [f for f in glob.glob(os.path.join(env["XDG_DATA_HOME"], "*")) if os.path.isdir(f)]
            if len(found) != 1:
                failures.append("%s: support folders %s" % (road, found))
                continue
            settings_path = os.path.join(found[0], ".marqel.settings.json")
            settings = {}
            if os.path.exists(settings_path):
                with open(settings_path) as f:
                    settings = json.load(f)
            settings["marqel_te_x_switched_off_for_new_projects"] = True
            with open(settings_path, "w") as f:
                json.dump(settings, f)
        for kind, name, source in [("markdown", "notes.md", markdown), ("text", "notes.txt", text)]:
            folder = os.path.join(home, "%s-%s" % (road.replace(" ", "-"), kind))
            status, output, pdf = typeset_one(program, env, folder, name, source)
            told = re.findall(r"^The PDF is at (.+)$", output, re.M)
            if status != 0 or not pdf or told != [pdf]:
                failures.append("%s %s: status %d, told %r:\n%s" % (road, kind, status, told, output))
                continue
            words = pdf_words(pdf)
            lacking = [w for w in WORDS if w not in words]
            if lacking:
                failures.append("%s %s: %s not in the PDF's words %r" % (road, kind, lacking, words))
            else:
                print("%s, %s root: the PDF holds the source's words" % (road, kind))
        failures += user_tree_table(program, env, home, road)
        # A document that ships no page: pdfTeX says "No pages of output."
        # and writes no PDF; each road fails the typeset the same way.
        folder = os.path.join(home, "%s-empty" % road.replace(" ", "-"))
        status, output, pdf = typeset_one(program, env, folder, "empty.tex", empty)
        said = re.findall(r"^marqel: the typeset failed: no PDF was written: The PDF could not be written to "
                          r"(.+): the typeset made no PDF$", output, re.M)
        # (The built-in road names the file by its file system's path, which
        # has no leading "/".)
        named = [os.path.join("/", path) for path in said]
        if status != 1 or pdf or named != [os.path.join(folder, "empty.pdf")] or \
                re.search(r"^The PDF is at ", output, re.M):
            failures.append("%s, empty document: status %d, PDF %s, said %r:\n%s" % (road, status, pdf, said, output))
        else:
            print("%s, empty document: no PDF, and the typeset failed: the typeset made no PDF" % road)
        if installed_tools:
            folder = os.path.join(home, "%s-missing-input" % road.replace(" ", "-"))
            status, output, pdf = typeset_one(program, env, folder, "broken.tex", missing_input)
            said = re.findall(r"^marqel: the typeset failed: (.+)$", output, re.M)
            if status != 1 or re.search(r"^The PDF is at ", output, re.M) or len(said) != 1 or \
                    "no-such-file" not in said[0] or pdf:
                failures.append("%s, missing input: status %d, PDF %s:\n%s" % (road, status, pdf, output))
            else:
                print("%s, missing input: %s" % (road, said[0]))
    return failures


NOMENCLATURE = ("\\documentclass{article}\n\\usepackage{nomencl}\n\\makenomenclature\n\\begin{document}\n"
                "Flight.\\nomenclature{$\\alpha$}{Quokka angle}\\nomenclature{$v$}{Wombat speed}\n"
                "\\printnomenclature\n\\end{document}\n")
GLOSSARY = ("\\documentclass{article}\n\\usepackage{glossaries}\n\\makeglossaries\n"
            "\\newglossaryentry{numbat}{name=numbat,description={Platypus cousin}}\n"
            "\\newglossaryentry{bilby}{name=bilby,description={Desert digger}}\n"
            "\\begin{document}\nThe \\gls{numbat} and the \\gls{bilby}.\n\\printglossaries\n\\end{document}\n")


def index_lists_table(program, env, home):
    """nomencl's list and a glossary on the built-in engine's road (its own
    index processor, on the .nlo with the nomencl style and on the .glo with
    the style \\makeglossaries writes): the PDF holds the lists' words as
    pdflatex's does after makeindex."""
    failures = []
    tools = [shutil.which(t, path="/usr/bin:" + os.environ.get("PATH", "")) for t in ("pdflatex", "makeindex")]
    if not all(tools):
        if os.environ.get("CI") == "true" or os.environ.get("ZK_REQUIRE_ORACLES") == "1":
            failures.append("pdflatex or makeindex is missing")
        return failures
    pdflatex, makeindex = tools
    for name, source, indexes, words in [
            ("nomenclature", NOMENCLATURE, [["-s", "nomencl.ist", "-o", "doc.nls", "doc.nlo"]],
             ["Nomenclature", "Quokka", "angle", "Wombat", "speed"]),
            ("glossary", GLOSSARY, [["-s", "doc.ist", "-t", "doc.glg", "-o", "doc.gls", "doc.glo"]],
             ["Glossary", "bilby", "Desert", "digger", "numbat", "Platypus", "cousin"])]:
        theirs = os.path.join(home, "texlive-%s" % name)
        os.makedirs(theirs)
        with open(os.path.join(theirs, "doc.tex"), "w", encoding="utf-8") as f:
            f.write(source)
        for step in [[pdflatex, "-interaction=nonstopmode", "doc.tex"]] + [[makeindex, "-q"] + i for i in indexes] + \
                [[pdflatex, "-interaction=nonstopmode", "doc.tex"]]:
            subprocess.run(step, cwd=theirs, capture_output=True, timeout=120)
        their_words = pdf_words(os.path.join(theirs, "doc.pdf")) if os.path.exists(
            os.path.join(theirs, "doc.pdf")) else []
        if [w for w in words if w not in their_words]:
            failures.append("%s: pdflatex and makeindex's PDF lacks %r: %r" % (name, words, their_words))
            continue
        folder = os.path.join(home, "built-in-%s" % name)
        status, output, pdf = typeset_one(program, env, folder, "doc.tex", source)
        ours = pdf_words(pdf) if pdf else []
        lacking = [w for w in words if w not in ours]
        if status != 0 or lacking:
            failures.append("%s on the built-in road: status %d, %s not in %r:\n%s" % (name, status, lacking, ours,
                                                                                     output))
        else:
            print("built-in road, %s: the list is in the PDF, as with makeindex" % name)
    return failures


def user_tree_table(program, env, home, road):
    """A package that only the user's TeX tree holds typesets on the road:
    the tree TeX Live reads by default (~/texmf) and one the TEXMFHOME
    variable names; the PDF holds the word the package defines."""
    failures = []
    package = "\\ProvidesPackage{zkhomepkg}\n\\newcommand\\zkhomeword{%s}\n"
    document = "\\documentclass{article}\n\\usepackage{zkhomepkg}\n\\begin{document}\n" \
               "The \\zkhomeword{} digs.\n\\end{document}\n"
    slug = road.replace(" ", "-")
    named = os.path.join(home, "%s-named-tree" % slug)
    for case, tree, word, variables in [("~/texmf", os.path.join(home, "texmf"), "Echidna", {}),
                                        ("TEXMFHOME", named, "Bandicoot", {"TEXMFHOME": named})]:
        style = os.path.join(tree, "tex", "latex", "zkhome", "zkhomepkg.sty")
        os.makedirs(os.path.dirname(style), exist_ok=True)
        with open(style, "w", encoding="utf-8") as f:
            f.write(package % word)
        run_env = dict(env)
        run_env.pop("TEXMFHOME", None)
        run_env.update(variables)
        folder = os.path.join(home, "%s-user-tree-%s" % (slug, "named" if variables else "default"))
        status, output, pdf = typeset_one(program, run_env, folder, "digs.tex", document)
        os.remove(style)
        if status != 0 or not pdf:
            failures.append("%s, package in %s: status %d:\n%s" % (road, case, status, output))
        elif word not in pdf_words(pdf):
            failures.append("%s, package in %s: %s not in %r" % (road, case, word, pdf_words(pdf)))
        else:
            print("%s, a package only %s holds: the PDF holds its word" % (road, case))
    return failures


def bundle_pack_case(program, build):
    """A package that only a downloaded bundle holds typesets on the
    built-in engine's road: the bundle is in the bundle list of the
    resources (marqel's own, but for that list) and installed in the
    support folder (its index file, named by its hash, and the package's
    blob), as the bundle manager leaves a fetched bundle. Without the bundle
    the same source fails; with it the PDF holds the word the package
    defines."""
    failures = []
    home, env = throwaway_home("zk-marqel-bundle-")
    try:
        env.pop("QT_QPA_PLATFORM", None)
        resources = os.path.join(home, "resources")
        os.makedirs(resources)
        shipped = os.path.join(build, "share", "marqel")
        for name in os.listdir(shipped):
            if name != "BundleList.txt":
                os.symlink(os.path.realpath(os.path.join(shipped, name)), os.path.join(resources, name))
        env["MARQEL_RESOURCE_PATH"] = resources
        package = b"\\ProvidesPackage{zkbundlepkg}\n\\newcommand\\zkbundleword{Bilby}\n"
        document = "\\documentclass{article}\n\\usepackage{zkbundlepkg}\n\\begin{document}\n" \
                   "The \\zkbundleword{} hops.\n\\end{document}\n"
        status, output, pdf = typeset_one(program, env, os.path.join(home, "without"), "hops.tex", document)
        if status == 0 or re.search(r"^The PDF is at ", output, re.M):
            failures.append("without the bundle: status %d:\n%s" % (status, output))
        # The bundle: an index naming the package's blob, in the support
        # folder's Bundles under its hash, the blob in Bundles/Blobs, and
        # the bundle (not optional, so always chosen) in the list.
        blob_hash = hashlib.sha1(package).hexdigest().upper()
        index_path = os.path.join(home, "index.db")
        db = sqlite3.connect(index_path)
        db.execute("CREATE TABLE files (path TEXT PRIMARY KEY, hash TEXT NOT NULL)")
        db.execute("INSERT INTO files VALUES ('tex/zkbundlepkg.sty', ?)", (blob_hash,))
        db.commit()
        db.close()
        with open(index_path, "rb") as f:
            index = f.read()
        index_hash = hashlib.sha1(index).hexdigest().upper()
        for support in support_names():
            bundles = os.path.join(env["XDG_DATA_HOME"], support, "Bundles")
            os.makedirs(os.path.join(bundles, "Blobs"), exist_ok=True)
            with open(os.path.join(bundles, index_hash), "wb") as f:
                f.write(index)
            with open(os.path.join(bundles, "Blobs", blob_hash), "wb") as f:
                f.write(package)
        with open(os.path.join(shipped, "packinindex.db"), "rb") as f:
            pack_hash = hashlib.sha1(f.read()).hexdigest().upper()
        records = "base\nTeX inputs that come with the application\nThe pack\n%s\n0\n1\n\n" % pack_hash + \
                  "zkbundle\nZK test bundle\nA package for tests\n%s\n0\n%d\n\n" % (index_hash, len(package))
        with open(os.path.join(resources, "BundleList.txt"), "w") as f:
            f.write(hashlib.sha1(records.encode()).hexdigest().upper() + "\n" + records)
        status, output, pdf = typeset_one(program, env, os.path.join(home, "with"), "hops.tex", document)
        told = re.findall(r"^The PDF is at (.+)$", output, re.M)
        if status != 0 or not pdf or told != [pdf]:
            failures.append("with the bundle: status %d, told %r:\n%s" % (status, told, output))
        elif "Bilby" not in pdf_words(pdf):
            failures.append("with the bundle: Bilby not in %r" % pdf_words(pdf))
        else:
            print("a package only a downloaded bundle holds: the PDF holds its word")
    finally:
        shutil.rmtree(home, ignore_errors=True)
    return failures


def main():
    program, source_dir, build = sys.argv[1:4]
    if not os.path.exists(os.path.join(build, "formats", "latex.dgst")):
        return missing("skipped: the engine's LaTeX format is not built (zktex_formats)")
    if not os.path.exists(os.path.join(build, "share", "marqel", "packinindex.db")):
        return missing("skipped: the pack of TeX inputs is not built (zktex_pack)")
    pdfinfo = shutil.which("pdfinfo", path="/usr/bin:" + os.environ.get("PATH", ""))
    if not pdfinfo:
        return missing("skipped: pdfinfo (poppler-utils) is missing")
    home, env = throwaway_home("zk-marqel-typeset-")
    try:
        env.pop("QT_QPA_PLATFORM", None)
        article = os.path.join(home, "article")
        shutil.copytree(os.path.join(source_dir, "samples", "article"), article)
        root = os.path.join(article, "article.tex")
        run = subprocess.run([program, "--typeset", root], env=env, capture_output=True, timeout=300)
        output = run.stdout.decode(errors="replace") + run.stderr.decode(errors="replace")
        if run.returncode != 0:
            print("marqel --typeset ended with %d:\n%s" % (run.returncode, output))
            return 1
        told = re.findall(r"^The PDF is at (.+)$", output, re.M)
        expected = os.path.join(article, "article.pdf")
        if told != [expected]:
            print("marqel told %r, not %r:\n%s" % (told, expected, output))
            return 1
        info = subprocess.run([pdfinfo, expected], capture_output=True, timeout=60)
        pages = re.search(rb"^Pages:\s+(\d+)", info.stdout, re.M)
        if info.returncode != 0 or not pages or int(pages.group(1)) < 1:
            print("pdfinfo cannot read the PDF:", info.stdout, info.stderr)
            return 1
        print("the window typeset the article: %s pages in %s" % (pages.group(1).decode(), expected))

        broken = os.path.join(home, "broken")
        os.makedirs(broken)
        with open(os.path.join(broken, "broken.tex"), "w", encoding="utf-8") as f:
            f.write("\\documentclass{article}\n\\begin{document}\n\\input{no-such-file}\n\\end{document}\n")
        run = subprocess.run([program, "--typeset", os.path.join(broken, "broken.tex")], env=env,
                             capture_output=True, timeout=300)
        output = run.stdout.decode(errors="replace") + run.stderr.decode(errors="replace")
        said = re.findall(r"^marqel: the typeset failed: (.+)$", output, re.M)
        if run.returncode == 0 or re.search(r"^The PDF is at ", output, re.M) or len(said) != 1:
            print("a typeset without a PDF was not reported (status %d):\n%s" % (run.returncode, output))
            return 1
        if "completed" in said[0].lower() or os.path.exists(os.path.join(broken, "broken.pdf")):
            print("the failed typeset reads %r; PDF written: %s" %
                  (said[0], os.path.exists(os.path.join(broken, "broken.pdf"))))
            return 1
        print("a source with a missing file: %s" % said[0])

        # nomencl's list and a glossary with new projects' default settings
        # (the built-in engine and its index processor).
        failures = index_lists_table(program, env, home)
        # The same with new projects' default settings (the built-in engine
        # for LaTeX) and then with new projects set to the installed tools
        # (pdfLaTeX); Markdown and text roots take the road their
        # translation needs (XeLaTeX where TeX Live is installed).
        failures += typeset_table(program, env, home)
        failures += bundle_pack_case(program, build)
        require = os.environ.get("CI") == "true" or os.environ.get("ZK_REQUIRE_ORACLES") == "1"
        failures += typeset_run_roads.markdown_cases(program, require)
        failures += typeset_run_roads.automatic_and_script_cases(program, require)
        failures += typeset_run_roads.tree_cases(program)
        failures += typeset_run_roads.granted_file_case(program)
        if failures:
            print("\n".join(failures))
            return 1
        return 0
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
