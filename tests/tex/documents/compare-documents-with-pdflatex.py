#!/usr/bin/env python3
"""Real LaTeX documents, written by others and installed with TeX Live (and
a few small fixtures beside this script), typeset by the built-in engine
(zktex --format latex --pdf) and by Debian's pdflatex, run as their users
run them (with bibtex or biber where they need it, the bibliography program
run once for both, on pdflatex's files), and compared:

- exit status: zktex's is 0, with no error in its transcript, wherever
  pdflatex's is;
- text: pdftotext's text of the two files is identical (a row may allow
  only pdftotext's reading order of display maths and rotated words: then
  each page holds the same characters, and the lines laid out otherwise are
  printed);
- word boxes: every word of pdftotext -bbox lies within 0.01 bp of its
  partner (in the same order, or with the reading-order allowance in any
  order);
- word order: on rows that name it, pdftotext -bbox gives the same words
  in the same order on each page (the reading-order allowance aside): how
  a reader cuts and orders turned text;
- destinations: the named destinations (qpdf --json) are the same names on
  the same pages;
- outlines: the bookmarks (qpdf --json) are the same tree: each with the
  same title, level, open or closed state (its /Count as pdfTeX writes it),
  target (a destination's name and page, a page, a web address or a named
  action), colour and style;
- fonts: every font of zktex's file is embedded with a character map
  (pdffonts), so that no glyph is drawn without the text it stands for;
- font descriptors: every field of every font descriptor (/CharSet
  included) equals pdflatex's (qpdf --json, subset tags aside;
  compare-font-objects.py);
- font dictionaries: the font dictionaries of each font file (how many, and
  every field: /FirstChar, /LastChar, /Widths, /Encoding, /ToUnicode, ...)
  equal pdflatex's: one per metric file, with the map file's encoding;
- size: zktex's file is no larger than the row's share of pdflatex's (rows
  that name one; every row prints the two sizes).

    compare-documents-with-pdflatex.py ZKTEX NAME     one row of the table
    compare-documents-with-pdflatex.py --list         the rows' names

A row may name checks that are known to fail today, with the reason: they
are run and their differences printed under "KNOWN FAILURE", and the row is
reported as skipped (exit status 77) when only they fail; a check of the
row that is not so marked fails the row (exit status 1). A marked check that
passes is printed as such, so that its mark can be taken away.

Exit status 77 (skipped) also when an oracle or the engine's LaTeX format is
missing; CI=true (or ZK_REQUIRE_ORACLES=1) turns a missing oracle into a
failure."""
import glob
import gzip
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUTPUT_TESTS = os.path.join(HERE, '..', '..', 'engine', 'output')
sys.path.insert(0, OUTPUT_TESTS)
from oracle_support import missing  # noqa: E402

_fonts_spec = importlib.util.spec_from_file_location(
    'compare_font_objects', os.path.join(OUTPUT_TESTS, 'compare-font-objects.py'))
font_objects = importlib.util.module_from_spec(_fonts_spec)
_fonts_spec.loader.exec_module(font_objects)

_spec = importlib.util.spec_from_file_location(
    'compare_specials', os.path.join(OUTPUT_TESTS, 'compare-specials-with-pdflatex.py'))
specials = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(specials)

TEXMF = '/usr/share/texlive/texmf-dist'
DOCS = '/usr/share/doc/texlive-doc'

# name: source (a path, or a glob of a gzipped one), the files it needs
# beside it, the bibliography program, the reading-order allowance, and the
# checks known to fail with their reason.
ROWS = {
    'sample2e': dict(source=TEXMF + '/tex/latex/base/sample2e.tex', order=True),
    'small2e': dict(source=TEXMF + '/tex/latex/base/small2e.tex'),
    'koma-letter': dict(source=DOCS + '/latex/koma-script/examples/letter-example-00-en.tex',
                        beside=[DOCS + '/latex/koma-script/examples/*.lco']),
    # Slanted fonts (SlantFont in the map file), and font descriptors whose
    # depths lie on a half unit.
    # CharterBT-Bold's /CapHeight is 678: bchb8r's H height (677.4998
    # thousandths) over the size of pdfTeX's Tf raster.
    'scrjura': dict(source=DOCS + '/latex/koma-script/examples/scrjura-example-en.tex'),
    # 67 fonts, Latin Modern at many sizes: a font drawn at a size other
    # than its first has the first size's widths in the file.
    'tstlmt1': dict(source='/usr/share/texmf/doc/fonts/lm/tstlmt1.tex', order=True),
    'verbtest': dict(source=TEXMF + '/tex/latex/tools/verbtest.tex'),
    'amsrefs': dict(source=DOCS + '/latex/amsrefs/cite-xs.tex', order=True),
    'biblatex-hyperref': dict(source=DOCS + '/latex/biblatex/examples/10-references-per-section.tex',
                              bibliography='biber', order=True),
    # The largest of biblatex's examples: hyperref's targets of every
    # citation, bibliography entry and bookmark on 44 pages.
    'biblatex-localization': dict(source=DOCS + '/latex/biblatex/examples/03-localization-keys.tex.gz',
                                  bibliography='biber', order=True),
    # cm-super's T1 and TS1 fonts at 10.95pt and 10pt (no lmodern): the
    # descriptors pdfTeX shares between the two encodings of one file.
    'cm-super-sizes': dict(source=os.path.join(HERE, 'cm-super-sizes.tex')),
    # A glyph name drawn through two metric files of one program (T1 and
    # TS1 of cm-super): each show of the glyph goes to the metric file that
    # drew it there, so that a TS1 font drawing only glyphs the T1 font
    # draws too still has a dictionary of its own, in turned text too
    # (whose lines in pdftotext's reading order are its own).
    'shared-glyphs': dict(source=os.path.join(HERE, 'shared-glyphs.tex'), order=True),
    # Words turned by 45, 90 and 30 degrees, mirrored and scaled: the same
    # words and boxes, and the same words in the same order (the lines of
    # upright words that a turned word interrupts on one baseline).
    'turned-text': dict(source=os.path.join(HERE, 'turned-text.tex'), order=True, word_order=True),
    # A box of words turned by -60 degrees, and a turn inside a mirroring.
    'turned-steep': dict(source=os.path.join(HERE, 'turned-steep.tex'), order=True, word_order=True),
    # A turned paragraph, colour inside a turn, a rule inside a turn and a
    # turn inside a scaling.
    'turned-boxes': dict(source=os.path.join(HERE, 'turned-boxes.tex'), order=True, word_order=True),
    # A sideways table, text upside down and turned about its centre,
    # scaled and resized boxes, mathematics in a turn.
    'turned-floats': dict(source=os.path.join(HERE, 'turned-floats.tex'), order=True, word_order=True),
    # Times, Helvetica and Courier through psnfss, mathptmx's mathematics.
    'psnfss-fonts': dict(source=os.path.join(HERE, 'psnfss-fonts.tex')),
    'color': dict(source=os.path.join(HERE, 'color.tex')),
    'expl3-colour': dict(source=os.path.join(HERE, 'expl3-colour.tex')),
    'pdfbookmark': dict(source=os.path.join(HERE, 'pdfbookmark.tex')),
    'hyperref-outlines': dict(source=os.path.join(HERE, 'hyperref-outlines.tex')),
    'bookmark-package': dict(source=os.path.join(HERE, 'bookmark-package.tex')),
    # A report of chapters, sections, equations, tables, references,
    # citations and bookmarks (generate-document.py), at three lengths.
    # Their files stay within a fifth over the size of pdflatex's.
    'generated-10': dict(generate=10, source='generate-document.py 10', order=True, size=1.2),
    'generated-100': dict(generate=100, source='generate-document.py 100', order=True, size=1.2),
    'generated-500': dict(generate=500, source='generate-document.py 500', order=True, size=1.2),
    # KOMA-Script's documented source (67 pages): its class loads the
    # bookmark package.
    'scrlayer': dict(source=TEXMF + '/source/latex/koma-script/scrlayer.dtx',
                     beside=[TEXMF + '/source/latex/koma-script/scrlayer.dtx'], order=True),
}


def run(args, cwd=None, timeout=600):
    return subprocess.run(args, cwd=cwd, capture_output=True, timeout=timeout)


def text(data):
    return data.decode('utf-8', errors='replace')


def prepare(row, folder, stem):
    if 'generate' in row:
        made = run([sys.executable, os.path.join(HERE, 'generate-document.py'), str(row['generate'])])
        with open(os.path.join(folder, stem + '.tex'), 'wb') as out:
            out.write(made.stdout)
        return made.returncode == 0 and bool(made.stdout)
    source = row['source']
    if source.endswith('.gz'):
        with gzip.open(source, 'rb') as f, open(os.path.join(folder, stem + '.tex'), 'wb') as out:
            out.write(f.read())
    elif os.path.exists(source):
        shutil.copy(source, os.path.join(folder, stem + '.tex'))
    elif os.path.exists(source + '.gz'):
        row = dict(row, source=source + '.gz')
        return prepare(row, folder, stem)
    else:
        return False
    for pattern in row.get('beside', []):
        for path in glob.glob(pattern):
            shutil.copy(path, folder)
    return True


def typeset(zktex, row, work, stem):
    """Runs both sides as their users do; returns (zktex's last run,
    pdflatex's last run)."""
    zk, tex = os.path.join(work, 'zk'), os.path.join(work, 'tex')
    bibliography = row.get('bibliography')
    runs = 3 if bibliography else 2
    zk_run = tex_run = None
    for k in range(runs):
        tex_run = run(['pdflatex', '-interaction=nonstopmode', stem + '.tex'], cwd=tex)
        if k == 0 and bibliography:
            run([bibliography, stem], cwd=tex)
            # The same bibliography for the engine: the program's output on
            # pdflatex's files (the documents are the same).
            for extension in ('.bbl',):
                if os.path.exists(os.path.join(tex, stem + extension)):
                    shutil.copy(os.path.join(tex, stem + extension), zk)
        zk_run = run([zktex, '--format', 'latex', '--pdf', stem + '.pdf', stem + '.tex'], cwd=zk)
        if b'cannot read the format' in zk_run.stderr:
            missing("the engine's LaTeX format")
    return zk_run, tex_run


def errors_in(log):
    try:
        lines = open(log, encoding='latin-1').read().splitlines()
    except OSError:
        return ['no transcript']
    return [line for line in lines if line.startswith('! ')]


def compare_text(ours, theirs, order):
    a = text(run(['pdftotext', theirs, '-']).stdout)
    b = text(run(['pdftotext', ours, '-']).stdout)
    if a == b:
        return [], 'identical (%d words)' % len(b.split())
    if order:
        pa = [sorted(''.join(page.split())) for page in a.split('\f')]
        pb = [sorted(''.join(page.split())) for page in b.split('\f')]
        if pa == pb:
            la, lb = a.splitlines(), b.splitlines()
            moved = [line for line in la if line not in lb] + [line for line in lb if line not in la]
            if not moved:
                return [], 'the same lines, which pdftotext lays out in another order'
            return [], ('the same characters on each page; pdftotext lays out %d lines otherwise:\n    '
                        % len(moved)) + '\n    '.join(moved)
    la, lb = a.splitlines(), b.splitlines()
    shown = []
    for k, (x, y) in enumerate(zip(la, lb)):
        if x != y:
            shown.append('line %d: pdflatex %r\n              ours %r' % (k + 1, x, y))
            if len(shown) >= 8:
                break
    if len(la) != len(lb):
        shown.append('%d lines against %d' % (len(la), len(lb)))
    return ['the text differs:\n  ' + '\n  '.join(shown)], ''


def compare_boxes(ours, theirs, order, work):
    a, b = os.path.join(work, 'theirs.html'), os.path.join(work, 'ours.html')
    with open(a, 'wb') as f:
        f.write(run(['pdftotext', '-bbox', theirs, '-']).stdout)
    with open(b, 'wb') as f:
        f.write(run(['pdftotext', '-bbox', ours, '-']).stdout)
    args = [sys.executable, os.path.join(OUTPUT_TESTS, 'compare-bboxes.py'), a, b, '0.01']
    if order:
        args.append('--any-order')
    result = run(args)
    report = text(result.stdout).strip()
    if result.returncode != 0:
        lines = report.splitlines()
        return ['word boxes:\n  ' + '\n  '.join(lines[:12] + (['...'] if len(lines) > 12 else []))], ''
    return [], report


def word_texts(html):
    """The words of each page of a pdftotext -bbox file, in its order."""
    pages = []
    for line in text(html).splitlines():
        if '<page ' in line:
            pages.append([])
        m = re.search(r'<word [^>]*>(.*?)</word>', line)
        if m and pages:
            pages[-1].append(m.group(1))
    return pages


def compare_word_order(ours, theirs):
    a = word_texts(run(['pdftotext', '-bbox', theirs, '-']).stdout)
    b = word_texts(run(['pdftotext', '-bbox', ours, '-']).stdout)
    if not any(a):
        return ['pdftotext finds no words in pdflatex\'s file'], ''
    if a == b:
        return [], 'the same %d words in the same order' % sum(len(p) for p in a)
    shown = []
    for n, (x, y) in enumerate(zip(a, b), 1):
        if x != y:
            k = next((k for k, (p, q) in enumerate(zip(x, y)) if p != q), min(len(x), len(y)))
            shown.append('page %d, word %d: pdflatex %s\n          ours %s'
                         % (n, k + 1, ' '.join(x[k:k + 6]), ' '.join(y[k:k + 6])))
    if len(a) != len(b):
        shown.append('%d pages against %d' % (len(b), len(a)))
    return ['the words come in another order:\n  ' + '\n  '.join(shown[:8])], ''


def check_fonts(ours):
    """Every font of our file is embedded and has a character map
    (ToUnicode) that pdftotext reads: no glyph is drawn without its text."""
    lines = text(run(['pdffonts', ours]).stdout).splitlines()[2:]
    fonts = [line.split() for line in lines if line.strip()]
    bad = [' '.join(f) for f in fonts if len(f) < 5 or f[-5] != 'yes' or f[-3] != 'yes']
    if not fonts:
        return ['pdffonts lists no font'], ''
    if bad:
        return ['fonts not embedded or without a character map:\n  ' + '\n  '.join(bad[:8])], ''
    return [], '%d fonts, all embedded with character maps' % len(fonts)


# Checks whose differences are printed but decide nothing yet, with why.
REPORTED_ONLY = {}


def compare_font_objects(ours, theirs):
    """(descriptor check, dictionaries check) as (problems, report) pairs."""
    found = font_objects.differences(ours, theirs)
    results = []
    for kind, label in (('descriptor', 'descriptors'), ('dictionaries', 'dictionaries')):
        lines = found.get(kind, [])
        if not lines:
            results.append(([], 'the same fields as pdflatex\'s'))
            continue
        counts = font_objects.fields_of(lines)
        summary = ', '.join('%s (%d)' % item for item in sorted(counts.items()))
        shown = lines[:12] + (['... %d more' % (len(lines) - 12)] if len(lines) > 12 else [])
        results.append((['%d differences in %s: %s\n  ' % (len(lines), label, summary) + '\n  '.join(shown)], ''))
    return results


def compare_destinations(ours, theirs):
    a, b = specials.destinations(theirs), specials.destinations(ours)
    if set(a) != set(b):
        only_theirs = sorted(set(a) - set(b))
        only_ours = sorted(set(b) - set(a))
        return ['destinations: %d of pdflatex\'s %d names are missing%s%s'
                % (len(only_theirs), len(a), ' (' + ', '.join(only_theirs[:8]) + ')' if only_theirs else '',
                   '; ours has %d others (%s)' % (len(only_ours), ', '.join(only_ours[:8])) if only_ours else '')], ''
    wrong = [name for name in a if a[name][0] != b[name][0]]
    if wrong:
        return ['destinations on other pages: ' + ', '.join('%s (%s, pdflatex %s)' % (n, b[n][0], a[n][0])
                                                            for n in wrong[:8])], ''
    return [], '%d names on the same pages' % len(a)


def outlines(path):
    """The outline of a PDF file in reading order: (level, title, count,
    target, colour, style) per item."""
    pages, objects, trailer, deref = specials.load(path)
    numbers = {ref: n for n, ref in enumerate(pages, 1)}
    names = specials.destinations(path)
    out = []

    def target_of(item):
        action = deref(item.get('/A')) or {}
        where = deref(item.get('/Dest')) if '/Dest' in item else deref(action.get('/D'))
        kind = action.get('/S', '/GoTo' if where is not None else None)
        if kind == '/GoTo':
            if isinstance(where, list):
                return ('page', numbers.get(where[0]), json_of(where[1:]))
            name = specials.text_of(where)
            return ('name', name, names.get(name, (None,))[0])
        if kind == '/URI':
            return ('uri', specials.text_of(deref(action.get('/URI'))))
        if kind == '/Named':
            return ('named', action.get('/N'))
        return ('action', json_of(action))

    def walk(ref, level):
        seen = set()
        while ref is not None and ref not in seen:
            seen.add(ref)
            item = deref(ref)
            if not isinstance(item, dict):
                break
            out.append((level, specials.text_of(deref(item.get('/Title'))), deref(item.get('/Count', 0)),
                        target_of(item), json_of(deref(item.get('/C'))), deref(item.get('/F', 0))))
            walk(item.get('/First'), level + 1)
            ref = item.get('/Next')

    root = deref(deref(trailer['/Root']).get('/Outlines')) or {}
    walk(root.get('/First'), 0)
    return out


def json_of(value):
    return specials.json.dumps(value, sort_keys=True)


def compare_outlines(ours, theirs):
    a, b = outlines(theirs), outlines(ours)
    if a == b:
        return [], ('%d bookmarks, the same tree' % len(a)) if a else 'no bookmarks on either side'
    shown = []
    for k in range(max(len(a), len(b))):
        x = a[k] if k < len(a) else None
        y = b[k] if k < len(b) else None
        if x != y:
            shown.append('item %d: pdflatex %r\n          ours %r' % (k + 1, x, y))
            if len(shown) >= 8:
                break
    return ['outlines: %d bookmarks against pdflatex\'s %d:\n  ' % (len(b), len(a)) + '\n  '.join(shown)], ''


def compare_sizes(ours, theirs, share):
    a, b = os.path.getsize(theirs), os.path.getsize(ours)
    report = '%d bytes against pdflatex\'s %d, %.2fx' % (b, a, b / a)
    if share is not None and b > share * a:
        return ['the file is %s, more than %.2fx' % (report, share)], ''
    return [], report


def main():
    if sys.argv[1:] == ['--list']:
        print('\n'.join(ROWS))
        return 0
    if len(sys.argv) != 3 or sys.argv[2] not in ROWS:
        print(__doc__)
        return 2
    zktex, name = os.path.abspath(sys.argv[1]), sys.argv[2]
    row = ROWS[name]
    for tool in ('pdflatex', 'qpdf', 'pdftotext', 'pdffonts') + ((row['bibliography'],) if row.get('bibliography') else ()):
        if not shutil.which(tool):
            missing(tool)
    work = tempfile.mkdtemp(prefix='zk-documents-')
    try:
        stem = name
        for side in ('zk', 'tex'):
            os.mkdir(os.path.join(work, side))
            if not prepare(row, os.path.join(work, side), stem):
                missing('the document ' + row['source'])
        zk_run, tex_run = typeset(zktex, row, work, stem)
        ours, theirs = os.path.join(work, 'zk', stem + '.pdf'), os.path.join(work, 'tex', stem + '.pdf')
        if not os.path.exists(theirs):
            print('FAIL: pdflatex wrote no PDF')
            return 1
        results = {}
        their_errors = errors_in(os.path.join(work, 'tex', stem + '.log'))
        our_errors = errors_in(os.path.join(work, 'zk', stem + '.log'))
        status = []
        if tex_run.returncode == 0 and not their_errors:
            if zk_run.returncode != 0:
                status.append('zktex ended with status %d where pdflatex ended with 0:\n  %s'
                              % (zk_run.returncode, text(zk_run.stderr).strip()[-600:]))
            if our_errors:
                status.append('errors in zktex\'s transcript where pdflatex has none:\n  '
                              + '\n  '.join(our_errors[:8]))
        results['status'] = (status, 'zktex %d, pdflatex %d' % (zk_run.returncode, tex_run.returncode))
        if not os.path.exists(ours) or os.path.getsize(ours) == 0:
            results['text'] = (['zktex wrote no PDF:\n  ' + text(zk_run.stderr).strip()[-600:]], '')
        else:
            order = row.get('order', False)
            results['text'] = compare_text(ours, theirs, order)
            results['boxes'] = compare_boxes(ours, theirs, order, work)
            if row.get('word_order'):
                results['word order'] = compare_word_order(ours, theirs)
            results['destinations'] = compare_destinations(ours, theirs)
            results['outlines'] = compare_outlines(ours, theirs)
            results['fonts'] = check_fonts(ours)
            results['font descriptors'], results['font dictionaries'] = compare_font_objects(ours, theirs)
            results['size'] = compare_sizes(ours, theirs, row.get('size'))
        known = row.get('known', {})
        failed, known_failed = [], []
        for check, (problems, report) in results.items():
            if problems and check in REPORTED_ONLY:
                for problem in problems:
                    print('NOT YET EQUAL (%s): %s: %s' % (REPORTED_ONLY[check], check, problem))
            elif problems:
                (known_failed if check in known else failed).append(check)
                heading = 'KNOWN FAILURE (%s)' % known[check] if check in known else 'FAIL'
                for problem in problems:
                    print('%s: %s: %s' % (heading, check, problem))
            else:
                note = ' (marked as a known failure, which it no longer is)' if check in known else ''
                print('%s: %s%s' % (check, report, note))
        if failed:
            return 1
        if known_failed:
            print('skipped: %s fails only where it is known to: %s' % (name, ', '.join(known_failed)))
            return 77
        return 0
    finally:
        if os.environ.get('KEEP'):
            print('kept ' + work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
