#!/usr/bin/env python3
"""Writes a LaTeX document of about PAGES pages to standard output, the
same text for the same PAGES: a report in chapters and sections of plain
paragraphs, with displayed equations, a table per chapter, labels and
references to them, citations of a bibliography of its own and hyperref's
links and bookmarks. The documents table typesets it at 10 and 100 pages,
the benchmark also at 500.

    generate-document.py PAGES"""
import sys

WORDS = ('the of and a to in is that for it as with was on be by this are from or have an which at not but '
         'typesetting paragraph measure line glue penalty kerning ligature hyphen font page column margin '
         'baseline leading figure table caption equation theorem proof lemma section chapter reference '
         'citation bibliography index outline bookmark destination link engine pass output stream object '
         'compression subset glyph width height depth stretch shrink badness demerits looseness tolerance').split()


def words(seed, count):
    """A deterministic run of words (a linear congruential sequence)."""
    out, x = [], seed * 7919 + 17
    for _ in range(count):
        x = (x * 1103515245 + 12345) % 2147483648
        out.append(WORDS[(x >> 8) % len(WORDS)])
    text = ' '.join(out)
    return text[0].upper() + text[1:] + '.'


def main():
    if len(sys.argv) != 2 or not sys.argv[1].isdigit() or int(sys.argv[1]) < 1:
        print(__doc__, file=sys.stderr)
        return 2
    pages = int(sys.argv[1])
    # About one section per page, four sections a chapter.
    sections = max(1, pages - 2)
    chapters = max(1, (sections + 3) // 4)
    out = [r'\documentclass{report}', r'\usepackage[T1]{fontenc}', r'\usepackage{amsmath}',
           r'\usepackage[bookmarksnumbered]{hyperref}', r'\begin{document}',
           r'\title{A generated document of %d pages}' % pages, r'\author{Marqel}', r'\maketitle',
           r'\tableofcontents']
    n = 0
    for c in range(chapters):
        out.append(r'\chapter{%s}\label{chapter:%d}' % (words(c, 3)[:-1], c))
        for s in range(4):
            if n >= sections:
                break
            out.append(r'\section{%s}\label{section:%d}' % (words(1000 + n, 4)[:-1], n))
            for p in range(4):
                out.append(words(10 * n + p, 70 if p != 1 else 40))
                if p == 1:
                    out.append(r'\begin{equation}\label{equation:%d}' % n)
                    out.append(r'  \int_0^{%d} x^{%d}\,dx = \frac{%d^{%d}}{%d}' % (n + 1, s + 1, n + 1, s + 2, s + 2))
                    out.append(r'\end{equation}')
                    out.append(r'As equation~\eqref{equation:%d} on page~\pageref{equation:%d} shows, see '
                               r'section~\ref{section:%d} and \cite{source%d}.' % (n, n, max(0, n - 1), n % 20))
            n += 1
        out.append(r'\begin{table}[htbp]\centering')
        out.append(r'\begin{tabular}{lrr}Item & Count & Share\\\hline')
        for r in range(5):
            out.append(r'%s & %d & %d\%%\\' % (words(5000 + 10 * c + r, 1)[:-1], 10 * r + c, 5 * r))
        out.append(r'\end{tabular}\caption{%s}\label{table:%d}\end{table}' % (words(9000 + c, 5)[:-1], c))
    out.append(r'\begin{thebibliography}{99}')
    for b in range(20):
        out.append(r'\bibitem{source%d} A. Author%d, \emph{%s}, %d.' % (b, b, words(7000 + b, 5)[:-1], 1980 + b))
    out.append(r'\end{thebibliography}')
    out.append(r'\end{document}')
    print('\n'.join(out))
    return 0


if __name__ == '__main__':
    sys.exit(main())
