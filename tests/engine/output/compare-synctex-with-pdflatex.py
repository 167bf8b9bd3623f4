#!/usr/bin/env python3
"""Typesets a LaTeX document with zktex --format latex --pdf --synctex and
with Debian's pdflatex -synctex=1 (with --no-flag: zktex without --synctex
and pdflatex without -synctex, where only the document's own \synctex
asks for the file), and asks TeX Live's synctex tool the same questions of
both files:

- for each source line pdflatex's file knows, `synctex view` finds the same
  places in ours: the same number of places, each on the same page with its
  point within 2 bp and its line box within 2 bp (a line of a paragraph
  finds the line box that holds its words, not only the paragraph's last);
- for a grid of points across every line box pdflatex's answers give (at
  the middle of its height and a quarter below its top, every 3 bp along
  it), the edit query gives the same file and line from ours (through
  libsynctex, the synctex tool's own parser, asked in this process: the
  tool takes a process per point; a few points are asked of the tool too);
- a source line pdflatex's file has no place for has none in ours either;
- the files the Input lines name are pdflatex's (by name; the drivers'
  own files aside): every file read from the first on which \synctex took
  effect and the main file, not those read before (without the flag, a
  document that sets \synctex itself);
- when pdflatex writes no SyncTeX file (\synctex was 0 as the first page
  shipped out), neither does zktex, and a file left by an earlier run is
  gone from both folders;
- an uncompressed NAME.synctex left by an earlier run goes from both.

A document may name images it includes on a line "% fixtures: NAME..."; the
test makes them in both folders (a PNG by this script, a PDF by pdflatex).
A document with a line "% records: exact" must also give the same records
as pdflatex's file, page by page, every place and size to the scaled point
(files by name, the drivers' files as one, form numbers by their order, the
byte counts aside).

    compare-synctex-with-pdflatex.py ZKTEX DOCUMENT.tex [--no-flag]

Exit status 77 (skipped) when an oracle or the engine's LaTeX format is
missing; CI=true (or ZK_REQUIRE_ORACLES=1) turns that into a failure."""
import ctypes
import difflib
import gzip
import os
import re
import shutil
import subprocess
import sys
import struct
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from oracle_support import fail, failures, missing, synctex_pages  # noqa: E402

TOLERANCE = 2.0  # bp


def run(args, cwd=None):
    return subprocess.run(args, cwd=cwd, capture_output=True, text=True)


def answers(args):
    """The synctex tool's records: a dict of fields for each record (a record
    begins with Page for view, Input for edit)."""
    records = []
    for line in run(['synctex'] + args).stdout.splitlines():
        key, colon, value = line.partition(':')
        if not colon:
            continue
        if key in ('Page', 'Input'):
            records.append({})
        if records:
            records[-1][key] = value
    return records


class Scanner:
    """libsynctex's scanner of one PDF's SyncTeX file, for edit queries."""
    lib = None

    def __init__(self, pdf):
        if Scanner.lib is None:
            lib = ctypes.CDLL('libsynctex.so.2')
            lib.synctex_scanner_new_with_output_file.restype = ctypes.c_void_p
            lib.synctex_scanner_new_with_output_file.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]
            lib.synctex_edit_query.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_float, ctypes.c_float]
            lib.synctex_scanner_next_result.restype = ctypes.c_void_p
            lib.synctex_scanner_next_result.argtypes = [ctypes.c_void_p]
            lib.synctex_node_tag.argtypes = [ctypes.c_void_p]
            lib.synctex_node_line.argtypes = [ctypes.c_void_p]
            lib.synctex_scanner_get_name.restype = ctypes.c_char_p
            lib.synctex_scanner_get_name.argtypes = [ctypes.c_void_p, ctypes.c_int]
            lib.synctex_scanner_free.argtypes = [ctypes.c_void_p]
            Scanner.lib = lib
        self.scanner = Scanner.lib.synctex_scanner_new_with_output_file(pdf.encode(), None, 1)

    def edit(self, page, x, y):
        """(file name, line) of the first answer, or None; the name is empty
        for a record of a file the Input lines do not name."""
        lib = Scanner.lib
        if not self.scanner or lib.synctex_edit_query(self.scanner, page, x, y) <= 0:
            return None
        node = lib.synctex_scanner_next_result(self.scanner)
        if not node:
            return None
        name = lib.synctex_scanner_get_name(self.scanner, lib.synctex_node_tag(node))
        if not name:
            return '', lib.synctex_node_line(node)
        return os.path.basename(os.path.normpath(name.decode())), lib.synctex_node_line(node)

    def free(self):
        if self.scanner:
            Scanner.lib.synctex_scanner_free(self.scanner)


def tool_edit(page, x, y, pdf):
    a = answers(['edit', '-o', '%d:%.2f:%.2f:%s' % (page, x, y, pdf)])
    if not a or 'Line' not in a[0]:
        return None
    return os.path.basename(os.path.normpath(a[0]['Input'])), int(a[0]['Line'])


def make_png(path):
    """A 40 by 30 pixel RGB image of two colours."""
    width, height = 40, 30
    rows = b''.join(b'\x00' + bytes([200, 40, 40] * (width // 2) + [40, 40, 200] * (width // 2))
                    for _ in range(height))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
                chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))


def make_fixtures(doc_text, folder):
    """The images a document names on its "% fixtures:" line, made in folder."""
    found = re.search(r'^% fixtures:(.*)$', doc_text, re.M)
    for name in found.group(1).split() if found else []:
        path = os.path.join(folder, name)
        if name.endswith('.png'):
            make_png(path)
        elif name.endswith('.pdf'):
            stem = os.path.splitext(name)[0]
            with open(os.path.join(folder, stem + '.tex'), 'w') as f:
                f.write('\\documentclass{article}\\pagestyle{empty}\\begin{document}\n'
                        '\\noindent\\rule{3cm}{2cm}\\rule{1cm}{1cm}\n\\end{document}\n')
            run(['pdflatex', '-interaction=nonstopmode', stem + '.tex'], cwd=folder)
            if not os.path.exists(path):
                fail('pdflatex made no %s for the document' % name)
        else:
            fail('no way to make the fixture %s' % name)


STALE = gzip.compress(b'left by an earlier run\n')

# Files that only one engine's drivers read: pdfTeX's graphics, colour, pgf
# and LaTeX 3 drivers and what they load, and the built-in engine's.
DRIVER_FILES = re.compile(r'(pdftex|marqeltex)[^/]*\.def$|'
                          r'^(pgfsys-common-pdf\.def|epstopdf-base\.sty|epstopdf-sys\.cfg|supp-pdf\.mkii)$')


def input_names(path):
    """The names of the files a SyncTeX file's Input lines give, each once."""
    names = set()
    with gzip.open(path, 'rt', encoding='utf-8', errors='replace') as f:
        for line in f:
            if line.startswith('Input:'):
                name = line.rstrip('\n').split(':', 2)[2]
                name = os.path.basename(os.path.normpath(name))
                if not DRIVER_FILES.search(name):
                    names.add(name)
    return names


def place(record):
    return (int(record['Page']),) + tuple(float(record[k]) for k in ('x', 'y', 'h', 'v', 'W', 'H'))


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[3:] not in ([], ['--no-flag']):
        print(__doc__)
        return 2
    zktex, doc = sys.argv[1], os.path.abspath(sys.argv[2])
    flag = len(sys.argv) == 3
    for tool in ('pdflatex', 'synctex'):
        if not shutil.which(tool):
            missing(tool)
    stem = os.path.splitext(os.path.basename(doc))[0]
    doc_text = open(doc, encoding='utf-8').read()
    source_lines = doc_text.count('\n')
    work = tempfile.mkdtemp()
    try:
        folders = {}
        for sub in ('zk', 'tex'):
            folders[sub] = os.path.join(work, sub)
            os.mkdir(folders[sub])
            shutil.copy(doc, os.path.join(folders[sub], stem + '.tex'))
            make_fixtures(doc_text, folders[sub])
            # What an earlier run left: rewritten, or removed where no file
            # is written.
            for name in (stem + '.synctex.gz', stem + '.synctex'):
                with open(os.path.join(folders[sub], name), 'wb') as f:
                    f.write(STALE)
        zk = run([zktex, '--format', 'latex', '--pdf', stem + '.pdf'] + (['--synctex'] if flag else []) +
                 [stem + '.tex'], cwd=folders['zk'])
        if 'cannot read the format' in zk.stderr:
            missing("the engine's LaTeX format")
        run(['pdflatex'] + (['-synctex=1'] if flag else []) + ['-interaction=nonstopmode', stem + '.tex'],
            cwd=folders['tex'])
        pdf = {sub: os.path.join(folders[sub], stem + '.pdf') for sub in folders}
        tex = {sub: os.path.join(folders[sub], stem + '.tex') for sub in folders}
        if zk.returncode != 0:
            fail('zktex ended with status %d:\n%s' % (zk.returncode, zk.stderr))
        for sub, who in (('zk', 'zktex'), ('tex', 'pdflatex')):
            if not os.path.exists(pdf[sub]):
                fail('%s wrote no PDF\n%s' % (who, zk.stderr if sub == 'zk' else ''))
                return 1
        synctex_files = {sub: os.path.join(folders[sub], stem + '.synctex.gz') for sub in folders}
        plain = {sub: os.path.join(folders[sub], stem + '.synctex') for sub in folders}
        if os.path.exists(plain['zk']) != os.path.exists(plain['tex']):
            fail('the uncompressed %s.synctex of an earlier run: pdflatex %s it, zktex %s it' %
                 (stem, 'kept' if os.path.exists(plain['tex']) else 'removed',
                  'kept' if os.path.exists(plain['zk']) else 'removed'))

        def written(sub):
            if not os.path.exists(synctex_files[sub]):
                return False
            with open(synctex_files[sub], 'rb') as f:
                return f.read() != STALE

        if not os.path.exists(synctex_files['tex']):
            # \synctex was 0 when the first page shipped out (or the
            # document never set it, without the flag).
            if os.path.exists(synctex_files['zk']):
                fail('pdflatex wrote no SyncTeX file and removed the old one; zktex %s it' %
                     ('rewrote' if written('zk') else 'left'))
                return 1
            print('neither wrote a SyncTeX file')
            return 1 if failures else 0
        for sub, who in (('zk', 'zktex'), ('tex', 'pdflatex')):
            if not written(sub):
                fail('%s wrote no SyncTeX file\n%s' % (who, zk.stderr if sub == 'zk' else ''))
                return 1

        ours_named, theirs_named = input_names(synctex_files['zk']), input_names(synctex_files['tex'])
        if ours_named != theirs_named:
            fail('the Input lines name %s; pdflatex\'s name %s' % (sorted(ours_named), sorted(theirs_named)))
        if stem + '.tex' not in theirs_named:
            fail('pdflatex\'s Input lines do not name the document')

        if re.search(r'^% records: exact$', doc_text, re.M):
            ours_pages, theirs_pages = synctex_pages(synctex_files['zk']), synctex_pages(synctex_files['tex'])
            if len(ours_pages) != len(theirs_pages):
                fail('%d pages of records, pdflatex %d' % (len(ours_pages), len(theirs_pages)))
            for k, (a, b) in enumerate(zip(ours_pages, theirs_pages)):
                if a != b:
                    fail('the records of page %d differ from pdflatex\'s:\n%s' % (k + 1, '\n'.join(
                        list(difflib.unified_diff(b, a, 'pdflatex', 'zktex', lineterm='', n=2))[:60])))

        boxes = set()
        asked = 0
        for line in range(1, source_lines + 1):
            theirs = [place(r) for r in answers(['view', '-i', '%d:1:%s' % (line, tex['tex']), '-o', pdf['tex']])
                      if 'y' in r]
            ours = [place(r) for r in answers(['view', '-i', '%d:1:%s' % (line, tex['zk']), '-o', pdf['zk']])
                    if 'y' in r]
            if not theirs:
                if ours:
                    fail('line %d: pdflatex\'s file has no place, ours %s' % (line, ours))
                continue
            asked += 1
            if len(ours) != len(theirs):
                fail('line %d: %d places, pdflatex %d\n  ours %s\n  theirs %s' % (line, len(ours), len(theirs), ours,
                                                                               theirs))
                continue
            for a, b in zip(ours, theirs):
                if a[0] != b[0] or max(abs(x - y) for x, y in zip(a[1:], b[1:])) > TOLERANCE:
                    fail('line %d: the place %s, pdflatex %s' % (line, a, b))
            for b in theirs:
                boxes.add((b[0], b[3], b[4], b[5], b[6]))
        if asked < 10:
            fail('pdflatex\'s file answered for %d source lines only' % asked)

        try:
            scanners = {sub: Scanner(pdf[sub]) for sub in pdf}
        except OSError:
            missing('libsynctex.so.2')
        points = 0
        for n, (page, h, v, width, height) in enumerate(sorted(boxes)):
            for y in (v - height / 2, v - height * 3 / 4):
                x = h + 1
                while x < h + width:
                    # The tool reads the point as written here.
                    x, y = round(x, 2), round(y, 2)
                    a, b = scanners['zk'].edit(page, x, y), scanners['tex'].edit(page, x, y)
                    # Every few boxes a point goes to the tool as well.
                    # (The tool gives no answer where the library finds a
                    # record of a file without a name.)
                    if n % 4 == 0 and points % 40 == 0:
                        named = tuple(r if r and r[0] else None for r in (a, b))
                        if (tool_edit(page, x, y, pdf['zk']), tool_edit(page, x, y, pdf['tex'])) != named:
                            fail('at %d:%.2f:%.2f the tool answers otherwise than its library' % (page, x, y))
                    points += 1
                    if not b:
                        fail('pdflatex\'s file gave no source at %d:%.2f:%.2f' % (page, x, y))
                    elif a != b:
                        fail('at %d:%.2f:%.2f: %s, pdflatex %s' % (page, x, y, a, b))
                    x += 3
        for scanner in scanners.values():
            scanner.free()
        print('%d source lines and %d points compared' % (asked, points))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
