#!/usr/bin/env python3
"""The run command's road, offscreen: `marqel --typeset COPY/article.tex` on a
copy of the sample article opens its project window, typesets it through the
window's Typeset command with the built-in engine, prints where the PDF is and
exits 0; poppler's pdfinfo reads the PDF (its oracle). A source that names a
missing file ends with no PDF: marqel exits non-zero and says why, never
that the typeset completed. Without the engine's
format and pack in the build (BUILD) the test is skipped, and fails in CI."""

import os
import re
import shutil
import subprocess
import sys

from marqel_home import throwaway_home


def missing(reason):
    print(reason)
    return 1 if os.environ.get("CI") == "true" or os.environ.get("ZK_REQUIRE_ORACLES") == "1" else 77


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
        return 0
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
