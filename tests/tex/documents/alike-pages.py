#!/usr/bin/env python3
"""Pages that TeX draws alike are finished alike: a document of many
identical pages (each the same paragraph of words in one font at the same
place) and the same document of one page, typeset by zktex --format latex
--pdf. The finishing pass rewrites the text of every page for the fonts'
exact widths and places, a few pages at a time, some while it still reads
the later pages of the file: every page of the long document must show the
very text of the short one's page, whichever batch and thread rewrote it.
A page left as the file's writer drew it, or rewritten from another state
of the fonts than the short document's, differs; and the short one's text
must show the metric files' own fonts, which only the rewriting gives it.

    alike-pages.py ZKTEX

Exit status 77 (skipped) when qpdf or the engine's LaTeX format is missing;
CI=true (or ZK_REQUIRE_ORACLES=1) turns a missing oracle into a failure."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

PAGES = 150

DOCUMENT = r'''\documentclass{article}
\pagestyle{empty}
\newcount\pagesleft
\pagesleft=%d
\def\page{Alike pages show alike words: the quick brown fox jumps over the
  lazy dog, and \textit{the lazy dog} sleeps on, while a waltz of jumbled
  figures, 0123456789, keeps to the same place on every page.\par\clearpage}
\begin{document}
\loop\page\advance\pagesleft -1 \ifnum\pagesleft>0 \repeat
\end{document}
'''


def missing(what):
    print('skipped: ' + what)
    if os.environ.get('CI') == 'true' or os.environ.get('ZK_REQUIRE_ORACLES') == '1':
        return 1
    return 77


def page_texts(pdf):
    """The decoded content streams of `pdf` that show text, in file order."""
    qdf = pdf + '.qdf'
    subprocess.run(['qpdf', '--qdf', '--object-streams=disable', pdf, qdf], check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(qdf, 'rb') as f:
        data = f.read()
    streams = re.findall(rb'\nstream\n(.*?)\nendstream', data, re.S)
    return [s for s in streams if re.search(rb'\bBT\b', s) and re.search(rb'\bTf\b', s)]


def typeset(zktex, work, name, pages):
    folder = os.path.join(work, name)
    os.makedirs(folder)
    with open(os.path.join(folder, name + '.tex'), 'w') as f:
        f.write(DOCUMENT % pages)
    result = subprocess.run([zktex, '--format', 'latex', '--pdf', name + '.pdf', name + '.tex'], cwd=folder,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return result, os.path.join(folder, name + '.pdf')


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    zktex = os.path.abspath(sys.argv[1])
    if not shutil.which('qpdf'):
        return missing('qpdf is missing')
    work = tempfile.mkdtemp(prefix='zk-alike-pages-')
    try:
        short, short_pdf = typeset(zktex, work, 'one', 1)
        if 'cannot read the format' in short.stdout:
            return missing("the engine's LaTeX format is missing")
        long, long_pdf = typeset(zktex, work, 'many', PAGES)
        fail = False
        for result, pdf, pages in ((short, short_pdf, 1), (long, long_pdf, PAGES)):
            if result.returncode != 0 or not os.path.exists(pdf):
                print('FAIL: zktex ended with status %d on %d pages:\n%s' % (result.returncode, pages, result.stdout))
                return 1
        expected = page_texts(short_pdf)
        texts = page_texts(long_pdf)
        if len(expected) != 1:
            print('FAIL: the page of one shows its text in %d streams, not one' % len(expected))
            return 1
        # Rewritten at all: the text is shown with the metric files' own
        # font dictionaries, which pdfTeX names /F and a number, not with
        # the writer's fonts.
        shown = set(re.findall(rb'(/[^\s/\[\]()<>]+)\s+[-\d.]+\s+Tf\b', expected[0]))
        if not shown or any(not re.fullmatch(rb'/F\d+', name) for name in shown):
            print('FAIL: the page of one shows its text with the fonts %s, not with the metric files\' own'
                  % sorted(name.decode() for name in shown))
            return 1
        if len(texts) != PAGES:
            print('FAIL: %d pages show their text in %d streams' % (PAGES, len(texts)))
            return 1
        for page, text in enumerate(texts, 1):
            if text != expected[0]:
                print('FAIL: page %d of %d shows other text than the page of one' % (page, PAGES))
                fail = True
        if fail:
            return 1
        print('each of %d pages shows the text of the page of one (%d bytes)' % (PAGES, len(expected[0])))
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
