#!/usr/bin/env python3
"""Typesets a LaTeX document with pgf or TikZ pictures twice (so that
remembered positions come back from the auxiliary file) with
zktex --format latex --pdf and with Debian's pdflatex (pgf's own pdfTeX
driver), and compares:

- qpdf --check finds nothing wrong with the engine's file;
- pdfinfo gives the same number of pages and the same page sizes;
- the sizes of the pictures the document measures ("PICTURE-SIZE" lines it
  writes to its log) are the same;
- pdftoppm -r 100 pages differ in fewer than LIMIT percent of their pixels
  (default 0.5; a pixel differs when a colour channel differs by more than
  64 of 255, so anti-aliasing noise passes);
- every word of pdftotext -bbox lies where pdflatex puts it, within 0.01 bp
  (the words of a fading's soft mask too, which pdftotext reports as well);
- the font objects equal pdflatex's field by field (compare-font-objects.py:
  every field of the font descriptors and dictionaries, subset tags aside);
- what is drawn, read from the content streams of both files uncompressed by
  qpdf --qdf: the same dash patterns (array and phase, to 0.01 bp), which
  few pixels show (every dash pattern dropped changes under 0.1 % of them);
  the kinds of painting operators and the line widths, caps and joins are
  printed beside them.

    compare-pictures-with-pdflatex.py ZKTEX DOCUMENT.tex [LIMIT]

A document may have checks that are known to fail today (KNOWN, with the
reason): their differences are printed under "KNOWN FAILURE", and the test
is skipped (exit status 77) when only they fail.

Exit status 77 (skipped) also when an oracle or the engine's LaTeX format is
missing; CI=true (or ZK_REQUIRE_ORACLES=1) turns that into a failure."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from oracle_support import fail, failures, missing, parse_pnm  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

# Checks known to fail, by document, with the reason.
KNOWN = {}


def run(args, cwd=None):
    return subprocess.run(args, cwd=cwd, capture_output=True)


def read_ppm(path):
    with open(path, 'rb') as f:
        magic, width, height, pixels = parse_pnm(f.read())
    if magic != b'P6':
        raise ValueError(path + ': not a binary PPM')
    return width, height, pixels[:3 * width * height]


def differing_share(a, b):
    wa, ha, pa = read_ppm(a)
    wb, hb, pb = read_ppm(b)
    if (wa, ha) != (wb, hb):
        return None
    # Pictures leave most of a page alike in both drawings: runs of 64
    # pixels that are byte for byte the same are passed over whole, and only
    # the pixels of the other runs are looked at one by one.
    differing = 0
    run = 3 * 64
    for start in range(0, len(pa), run):
        if pa[start:start + run] == pb[start:start + run]:
            continue
        for k in range(start, min(start + run, len(pa)), 3):
            if (abs(pa[k] - pb[k]) > 64 or abs(pa[k + 1] - pb[k + 1]) > 64
                    or abs(pa[k + 2] - pb[k + 2]) > 64):
                differing += 1
    return 100.0 * differing / (wa * ha)


def page_sizes(pdf):
    out = run(['pdfinfo', '-f', '1', '-l', '1000', pdf]).stdout.decode('utf-8', 'replace')
    return re.findall(r'Page +\d+ size: +([\d.]+ x [\d.]+)', out)


def measured(log):
    try:
        with open(log, encoding='latin-1') as f:
            return re.findall(r'^PICTURE-SIZE .*$', f.read(), re.M)
    except OSError:
        return []


NUMBER = rb'[-+]?(?:\d+\.?\d*|\.\d+)'
DASH = re.compile(rb'\[((?:\s*' + NUMBER + rb')*)\s*\]\s*(' + NUMBER + rb')\s+d(?![\w*])')
STATE = re.compile(rb'(?<![\w.\-+])(' + NUMBER + rb')\s+([wJj])(?![\w*])')
PAINT = re.compile(rb'(?<![\w*/])(S|s|f\*?|F|B\*?|b\*?|W\*?|sh|Do|BI)(?![\w*])')
PAINT_KINDS = {b'S': 'stroke', b's': 'stroke', b'f': 'fill', b'f*': 'fill', b'F': 'fill', b'B': 'fill+stroke',
               b'B*': 'fill+stroke', b'b': 'fill+stroke', b'b*': 'fill+stroke', b'W': 'clip', b'W*': 'clip',
               b'sh': 'shading', b'Do': 'form or image', b'BI': 'inline image'}


def content_streams(pdf, work):
    """The content streams of the file (pages, forms, patterns) as qpdf
    --qdf writes them: uncompressed, each between "stream" and
    "endstream"; image and font streams are left out."""
    out = os.path.join(work, os.path.basename(pdf) + '.qdf')
    if run(['qpdf', '--qdf', '--object-streams=disable', pdf, out]).returncode not in (0, 3):
        return None
    with open(out, 'rb') as f:
        data = f.read()
    streams = []
    for m in re.finditer(rb'\n(\d+) 0 obj\n(<<.*?>>)\s*stream\n(.*?)endstream', data, re.S):
        head = m.group(2)
        if re.search(rb'/Subtype\s*/Image|/Length1|/Subtype\s*/(Type1C|CIDFontType0C|OpenType)|/FontFile', head):
            continue
        streams.append(m.group(3))
    return streams


def drawn(streams):
    """Dash patterns, graphics states and painting operators of the streams.
    A stream of text only (no painting operator) counts for nothing."""
    dashes, states, paints = set(), set(), set()

    def number(text):
        return '%.2f' % float(text)

    for stream in streams:
        for m in DASH.finditer(stream):
            array = tuple(number(x) for x in re.findall(NUMBER, m.group(1)))
            if array:  # the solid line's empty pattern is written where either likes
                dashes.add((array, number(m.group(2))))
        for m in STATE.finditer(stream):
            states.add((m.group(2).decode(), number(m.group(1))))
        for m in PAINT.finditer(stream):
            paints.add(PAINT_KINDS[m.group(1)])
    return dashes, states, paints


def compare_drawing(zpdf, rpdf, work):
    zs, rs = content_streams(zpdf, work), content_streams(rpdf, work)
    if not zs or not rs:
        fail('qpdf --qdf gave no content streams (zktex %d, pdflatex %d)' % (len(zs or []), len(rs or [])))
        return
    (zd, zst, zp), (rd, rst, rp) = drawn(zs), drawn(rs)
    print('drawn: %d dash patterns, %d line states, painting by %s' % (len(rd), len(rst), ', '.join(sorted(rp))))
    if zd != rd:
        fail('dash patterns differ: pdflatex only %s, zktex only %s' % (sorted(rd - zd), sorted(zd - rd)))
    # The painting operators and line states are printed, not compared: the
    # engine may draw the same shapes otherwise (a fill and a stroke for a
    # fill-and-stroke, a clip around a picture, caps and joins set at the
    # start of a page where pdfTeX leaves the defaults).
    if zp != rp:
        print('painting kinds: pdflatex only %s, zktex only %s' % (sorted(rp - zp), sorted(zp - rp)))
    if zst != rst:
        print('line widths, caps or joins: pdflatex only %s, zktex only %s' % (sorted(rst - zst), sorted(zst - rst)))


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    zktex, document = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    limit = float(sys.argv[3]) if len(sys.argv) > 3 else 0.5
    for tool in ('pdflatex', 'qpdf', 'pdfinfo', 'pdftoppm', 'pdftotext'):
        if not shutil.which(tool):
            missing(tool)
    if run(['kpsewhich', 'tikz.sty']).returncode != 0:
        missing("pgf's TikZ (texlive-pictures)")
    stem = os.path.splitext(os.path.basename(document))[0]
    known = KNOWN.get(stem, {})
    work = tempfile.mkdtemp(prefix='zktex-pictures-')
    try:
        zk, ref = os.path.join(work, 'zk'), os.path.join(work, 'ref')
        for d in (zk, ref):
            os.mkdir(d)
            shutil.copy(document, d)
        for _ in range(2):
            run(['pdflatex', '-interaction=nonstopmode', stem + '.tex'], cwd=ref)
            zkrun = run([zktex, '--format', 'latex', '--pdf', os.path.join(zk, stem + '.pdf'), stem + '.tex'],
                        cwd=zk)
        zpdf, rpdf = os.path.join(zk, stem + '.pdf'), os.path.join(ref, stem + '.pdf')
        if not os.path.exists(rpdf):
            missing('a PDF from pdflatex')
        if not os.path.exists(zpdf):
            print(zkrun.stdout.decode('utf-8', 'replace'), zkrun.stderr.decode('utf-8', 'replace'))
            fail('zktex wrote no PDF')
            return 1
        check = run(['qpdf', '--check', zpdf])
        if check.returncode != 0:
            fail('qpdf --check: ' + check.stdout.decode('utf-8', 'replace')[-400:])
        zs, rs = page_sizes(zpdf), page_sizes(rpdf)
        if not zs or zs != rs:
            fail('page sizes differ: %s and %s' % (zs, rs))
        zm, rm = measured(os.path.join(zk, stem + '.log')), measured(os.path.join(ref, stem + '.log'))
        if zm != rm:
            fail('picture sizes differ: %s and %s' % (zm, rm))
        for line in zm:
            print('measured: ' + line)
        run(['pdftoppm', '-r', '100', zpdf, os.path.join(zk, 'page')])
        run(['pdftoppm', '-r', '100', rpdf, os.path.join(ref, 'page')])
        zpages = sorted(p for p in os.listdir(zk) if p.startswith('page') and p.endswith('.ppm'))
        rpages = sorted(p for p in os.listdir(ref) if p.startswith('page') and p.endswith('.ppm'))
        if not zpages or zpages != rpages:
            fail('rendered pages differ: %s and %s' % (zpages, rpages))
        for page in zpages:
            share = differing_share(os.path.join(zk, page), os.path.join(ref, page))
            if share is None:
                fail(page + ': rendered sizes differ')
                continue
            print('%s: %.4f%% of the pixels differ (limit %.2f%%)' % (page, share, limit))
            if share >= limit:
                fail('%s: %.4f%% of the pixels differ' % (page, share))
        compare_drawing(zpdf, rpdf, work)
        run(['pdftotext', '-bbox', zpdf, os.path.join(zk, 'words.html')])
        run(['pdftotext', '-bbox', rpdf, os.path.join(ref, 'words.html')])
        words = run([sys.executable, os.path.join(HERE, 'compare-bboxes.py'), os.path.join(zk, 'words.html'),
                     os.path.join(ref, 'words.html'), '0.01', '--any-order'])
        print(words.stdout.decode('utf-8', 'replace').strip())
        if words.returncode != 0:
            check_failed(known, 'word boxes', 'word boxes differ from pdflatex\'s by more than 0.01 bp')
        else:
            check_passed(known, 'word boxes')
        fonts = run([sys.executable, os.path.join(HERE, 'compare-font-objects.py'), zpdf, rpdf])
        print(fonts.stdout.decode('utf-8', 'replace').strip())
        if fonts.returncode != 0 or not fonts.stdout:
            check_failed(known, 'font objects', 'font objects differ from pdflatex\'s')
        else:
            check_passed(known, 'font objects')
    finally:
        if os.environ.get('ZK_KEEP_WORK'):
            print('kept: ' + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    if failures:
        return 1
    if known_failed:
        print('skipped: %s fails only where it is known to: %s' % (stem, ', '.join(known_failed)))
        return 77
    return 0


known_failed = []


def check_failed(known, check, message):
    if check in known:
        known_failed.append(check)
        print('KNOWN FAILURE (%s): %s' % (known[check], message))
    else:
        fail(message)


def check_passed(known, check):
    if check in known:
        print('%s: marked as a known failure, which it no longer is' % check)


if __name__ == '__main__':
    sys.exit(main())
