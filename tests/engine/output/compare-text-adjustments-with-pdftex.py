#!/usr/bin/env python3
"""Where a line of text takes an adjustment of its text position, and by how
many thousandths of the font size, in the engine's PDF file and in Debian's
pdftex's, for one plain TeX document made of many cases of drift between
TeX's places and the file's widths:

  - a kern after a glyph on either side of half a thousandth of the size,
    a scaled point at a time, for each size of each font;
  - fonts drawn at another size than the one their name was first drawn at,
    whose file widths are those of the first size;
  - long runs of glyphs without kerns, the rounding of their widths building
    up along the line;
  - lines starting at many places (the text position set anew each time)
    and lines with a glyph of another font before their text.

Every glyph is drawn with a kern before it (of nought scaled points where
the case has none), so that no ligature or font kern comes in between.
Each page's glyphs must be the same in both files; every glyph that does
not start a text-positioning operator must take the same adjustment before
it, rounded to whole thousandths (what a reader places it by).

With --pictures the document is a LaTeX one of lines after and around
TikZ and pgf pictures, compared with Debian's pdflatex: each drawing
operator of a picture is a literal of pgf's pdfTeX driver, which moves
pdfTeX's origin to its place by numbers rounded to a thousandth of a big
point, so that the text after it is written from an origin a few scaled
points off the page's corner. The cases: pictures of fractional sizes and
places before a line of many glyphs, several pictures in a row, a picture
inside a line, nested scopes, nodes with text, and pictures raised or
lowered by their baselines.

  compare-text-adjustments-with-pdftex.py ZKTEX [--pictures]

Exit status 77 (skipped) when pdftex (pdflatex and TikZ with --pictures),
kpsewhich or qpdf is missing, or the engine's LaTeX format with
--pictures; CI=true turns that into a failure."""
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from oracle_support import fail, failures, missing  # noqa: E402

# (control sequence, TFM name, size): each name's first font is the size
# its file widths are written for.
FONTS = [
    ('ra', 'cmr10', '10pt'), ('rb', 'cmr10', '10.95pt'), ('rc', 'cmr10', '12pt'), ('rd', 'cmr10', '7pt'),
    ('re', 'cmr10', '9pt'), ('rf', 'cmr10', '14.4pt'), ('ta', 'cmr12', '12pt'), ('tb', 'cmr12', '10.95pt'),
    ('tc', 'cmr12', '17.28pt'), ('ba', 'cmbx10', '10.95pt'), ('bb', 'cmbx10', '10pt'), ('bc', 'cmbx10', '8pt'),
    ('sa', 'cmr7', '7pt'), ('sb', 'cmr7', '6pt'), ('ia', 'cmti10', '10.95pt'), ('ib', 'cmti10', '11pt'),
    ('ya', 'cmsy10', '10.95pt'), ('yb', 'cmsy10', '10pt'),
]
LETTERS = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789'
SYMBOLS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ'  # letters cmsy10 has glyphs for


def points_to_sp(size):
    """A size in points as TeX reads it, in scaled points."""
    whole, _, fraction = size[:-2].partition('.')
    # TeX's rounding of a decimal fraction (round_decimals).
    a = 0
    for digit in reversed(fraction[:17]):
        a = (a + int(digit) * 131072) // 10
    return int(whole) * 65536 + (a + 1) // 2


def document():
    rng = random.Random(112)
    lines = [[(0, name, 'A')] for name, _, _ in FONTS]

    def letters(name):
        return SYMBOLS if name.startswith('y') else LETTERS

    # Kerns on either side of half a thousandth of each size.
    for name, _, size in FONTS:
        half = points_to_sp(size) // 2000
        chars = letters(name)
        for sign in (1, -1):
            for k in range(half - 4, half + 5):
                first, second = rng.choice(chars), rng.choice(chars)
                lines.append([(rng.randint(0, 200000), name, first), (sign * k, name, second)])
    # Lines of glyphs, with and without kerns, at many places.
    for _ in range(300):
        name = rng.choice(FONTS)[0]
        line = []
        start = rng.randint(0, 400000)
        if rng.random() < 0.3:
            other = rng.choice(FONTS)[0]
            line.append((start, other, rng.choice(letters(other))))
            start = rng.randint(-300000, 600000)
        kerned = rng.random() < 0.5
        for j in range(rng.randint(3, 40)):
            if j == 0:
                k = start
            elif kerned and rng.random() < 0.25:
                k = rng.randint(-900, 900)
            else:
                k = 0
            if rng.random() < 0.02:
                name = rng.choice(FONTS)[0]
            line.append((k, name, rng.choice(letters(name))))
        lines.append(line)
    text = [r'\parindent=0pt \parskip=0pt \baselineskip=12pt \hsize=500pt \vsize=700pt \nopagenumbers']
    text += [r'\font\%s=%s at %s' % font for font in FONTS]
    for line in lines:
        text.append(r'\hbox{' + ''.join(r'\kern%dsp\%s %s' % glyph for glyph in line) + '}')
    text.append(r'\bye')
    return '\n'.join(text) + '\n'


def picture_document():
    """A LaTeX document of lines of glyphs after, between and around
    pictures whose sizes and places are fractions of a point."""
    rng = random.Random(1120)

    def length():
        return '%.5fpt' % rng.uniform(0.01, 30)

    def shift():
        return '%.5fpt' % rng.uniform(-6, 6)

    def glyphs(n):
        name = rng.choice(FONTS)[0]
        chars = SYMBOLS if name.startswith('y') else LETTERS
        out = []
        for j in range(n):
            k = rng.randint(-900, 900) if j and rng.random() < 0.2 else 0
            out.append(r'\kern%dsp\%s %s' % (k, name, rng.choice(chars)))
        return ''.join(out)

    # Pictures of each kind, with fresh fractional numbers each time.
    pictures = [
        lambda: r'\tikz\draw (0,0) -- (%s,%s);' % (length(), shift()),
        lambda: r'\tikz[baseline=%s]\fill (0,0) rectangle (%s,%s);' % (shift(), length(), length()),
        lambda: r'\tikz[line width=0.%dpt]\draw (%s,%s) circle (%s);' % (rng.randint(1, 999), shift(), shift(),
                                                                          length()),
        lambda: r'\tikz{\draw (0,0) -- (%s,0); \node[inner sep=%s] at (%s,%s) {%s};}'
                % (length(), length(), shift(), shift(), glyphs(rng.randint(2, 6))),
        lambda: r'\tikz{\begin{scope}[shift={(%s,%s)}]\draw (0,0) -- (%s,%s);'
                r'\begin{scope}[xshift=%s]\fill (0,0) rectangle (%s,%s);\node at (0,0) {%s};\end{scope}'
                r'\end{scope}}' % (shift(), shift(), length(), shift(), shift(), length(), length(),
                                   glyphs(rng.randint(1, 4))),
        lambda: r'\begin{pgfpicture}\pgfpathmoveto{\pgfpoint{%s}{%s}}\pgfpathlineto{\pgfpoint{%s}{%s}}'
                r'\pgfusepath{stroke}\end{pgfpicture}' % (shift(), shift(), length(), shift()),
    ]
    lines = []
    for _ in range(160):
        before = ''.join(rng.choice(pictures)() + r'\kern%dsp' % rng.randint(0, 300000)
                         for _ in range(rng.randint(1, 3)))
        inside = rng.choice(pictures)() if rng.random() < 0.5 else ''
        lines.append(r'\hbox{%s%s%s%s}' % (before, glyphs(rng.randint(10, 40)), inside,
                                            glyphs(rng.randint(5, 30)) if inside else ''))
    text = [r'\documentclass{article}', r'\usepackage{tikz}',
            r'\setlength{\textwidth}{500pt}\setlength{\textheight}{680pt}\setlength{\oddsidemargin}{0pt}'
            r'\setlength{\topmargin}{-40pt}\setlength{\parindent}{0pt}\setlength{\parskip}{0pt}'
            r'\pagestyle{empty}', r'\begin{document}', r'\baselineskip=14pt \lineskiplimit=-100pt']
    text += [r'\font\%s=%s at %s' % font for font in FONTS]
    text += lines
    text.append(r'\end{document}')
    return '\n'.join(text) + '\n'


def tokens(data):
    """The tokens of a content stream: ('s', bytes) for a string, ('n',
    value), ('[', None), (']', None) and ('o', name) for the others."""
    i, n = 0, len(data)
    while i < n:
        c = data[i:i + 1]
        if c.isspace():
            i += 1
        elif c == b'%':
            while i < n and data[i:i + 1] not in (b'\n', b'\r'):
                i += 1
        elif c == b'(':
            depth, i, out = 1, i + 1, bytearray()
            while i < n and depth:
                c = data[i:i + 1]
                if c == b'\\':
                    e = data[i + 1:i + 2]
                    if e.isdigit():
                        j = i + 1
                        while j < min(i + 4, n) and data[j:j + 1] in b'01234567':
                            j += 1
                        out.append(int(data[i + 1:j], 8) & 255)
                        i = j
                        continue
                    out += {b'n': b'\n', b'r': b'\r', b't': b'\t', b'b': b'\b', b'f': b'\f'}.get(e, e)
                    i += 2
                    continue
                if c == b'(':
                    depth += 1
                elif c == b')':
                    depth -= 1
                    if not depth:
                        break
                out += c
                i += 1
            i += 1
            yield 's', bytes(out)
        elif c == b'<' and data[i + 1:i + 2] != b'<':
            j = data.index(b'>', i)
            digits = bytes(ch for ch in data[i + 1:j] if not chr(ch).isspace())
            yield 's', bytes.fromhex((digits + b'0' * (len(digits) % 2)).decode())
            i = j + 1
        elif c in (b'[', b']'):
            yield c.decode(), None
            i += 1
        elif c in b'<>{}':
            i += 1
        else:
            j = i
            while j < n and not data[j:j + 1].isspace() and data[j:j + 1] not in b'()<>[]{}/%':
                j += 1
            if j == i:  # a name
                j = i + 1
                while j < n and not data[j:j + 1].isspace() and data[j:j + 1] not in b'()<>[]{}/%':
                    j += 1
                yield 'name', data[i + 1:j].decode('latin-1')
            else:
                word = data[i:j].decode('latin-1')
                try:
                    yield 'n', float(word)
                except ValueError:
                    yield 'o', word
            i = j


def read_objects(qdf):
    """The objects of a file qpdf wrote in its QDF form: number -> (the
    dictionary's text, the stream's bytes or None)."""
    with open(qdf, 'rb') as f:
        data = f.read()
    objects = {}
    for m in re.finditer(rb'(?m)^(\d+) 0 obj\n', data):
        body_start = m.end()
        body_end = data.index(b'\nendobj', body_start)
        body = data[body_start:body_end]
        stream = None
        at = body.find(b'\nstream\n')
        if at >= 0:
            stream = body[at + 8:body.rindex(b'endstream')]
            body = body[:at]
        objects[int(m.group(1))] = (body.decode('latin-1'), stream)
    return objects


def value_of(objects, text, key):
    """The value of `key` in the dictionary `text`, an indirect one taken
    from its object: a dictionary's text, or a reference 'N 0 R'."""
    m = re.search(r'/%s\s*(<<|\d+ 0 R)' % re.escape(key), text)
    if not m:
        return ''
    if m.group(1) != '<<':
        number = int(m.group(1).split()[0])
        body = objects.get(number, ('', None))[0]
        return body if body.lstrip().startswith('<<') else m.group(1)
    depth, i = 0, m.start(1)
    while i < len(text):
        if text.startswith('<<', i):
            depth += 1
            i += 2
        elif text.startswith('>>', i):
            depth -= 1
            i += 2
            if not depth:
                break
        else:
            i += 1
    return text[m.start(1):i]


def shown_glyphs(objects, number, glyphs, resources='', depth=0):
    """The glyphs the stream of object `number` shows, in its own order and
    that of the forms it draws, appended to `glyphs` as (code, adjustment):
    the adjustment before the glyph in whole thousandths, or None for the
    first glyph after a text position or font was set. A page's content
    streams take the page's `resources`, a form its own."""
    body, stream = objects.get(number, ('', None))
    if stream is None or depth > 8:
        return
    resources = value_of(objects, body, 'Resources') or resources
    forms = dict((name, int(ref)) for name, ref in
                 re.findall(r'/([^\s/<>\[\]()]+)\s+(\d+) 0 R', value_of(objects, resources, 'XObject')))
    fresh, operands = True, []
    for kind, value in tokens(stream):
        if kind == 'o':
            if value in ('Td', 'TD', 'Tm', 'T*', 'Tf', 'BT'):
                fresh = True
            elif value in ('TJ', 'Tj'):
                adjustment = 0.0
                for k, v in operands:
                    if k == 'n':
                        adjustment += v
                    elif k == 's':
                        for code in v:
                            glyphs.append((code, None if fresh else round(adjustment)))
                            fresh, adjustment = False, 0.0
            elif value == 'Do' and operands and operands[-1][0] == 'name' and operands[-1][1] in forms:
                shown_glyphs(objects, forms[operands[-1][1]], glyphs, resources, depth + 1)
                fresh = True
            operands = []
            continue
        if kind in ('s', 'n', 'name'):
            operands.append((kind, value))
        elif kind == '[':
            operands = []


def page_glyphs(pdf, qdf):
    """Each page's glyphs (see shown_glyphs)."""
    subprocess.run(['qpdf', '--qdf', '--object-streams=disable', pdf, qdf], check=False)
    out = subprocess.run(['qpdf', '--json', '--json-key=pages', qdf], capture_output=True, text=True)
    try:
        pages = json.loads(out.stdout)['pages']
    except (ValueError, KeyError):
        return []
    objects = read_objects(qdf)
    result = []
    for page in pages:
        glyphs = []
        resources = value_of(objects, objects.get(int(page['object'].split()[0]), ('', None))[0], 'Resources')
        for ref in page['contents']:
            shown_glyphs(objects, int(ref.split()[0]), glyphs, resources)
        result.append(glyphs)
    return result


def compare(ours, theirs, engine_log, oracle):
    """Fails where the pages' glyphs or their adjustments differ."""
    if not sum(len(p) for p in ours):
        fail('the engine wrote no text: ' + engine_log[-2000:])
    if not sum(len(p) for p in theirs):
        fail(oracle + ' wrote no text')
    if len(ours) != len(theirs):
        fail('%d pages against %s\'s %d' % (len(ours), oracle, len(theirs)))
    compared = differing = adjusted = 0
    for number, (mine, ref) in enumerate(zip(ours, theirs), 1):
        if [g[0] for g in mine] != [g[0] for g in ref]:
            fail('page %d: other glyphs than %s\'s (%d against %d)' % (number, oracle, len(mine), len(ref)))
            continue
        for i, (a, b) in enumerate(zip(mine, ref)):
            if a[1] is None or b[1] is None:
                continue
            compared += 1
            adjusted += b[1] != 0
            if a[1] != b[1]:
                differing += 1
                if differing <= 20:
                    context = bytes(g[0] for g in ref[max(0, i - 10):i + 1]).decode('latin-1')
                    fail('page %d, glyph %d (...%s): adjustment %d, %s\'s %d'
                         % (number, i, context, a[1], oracle, b[1]))
    if not adjusted and not failures:
        fail('%s adjusted no glyph: the cases compare nothing' % oracle)
    print('%d glyphs compared (%d of them adjusted by %s), %d with another adjustment'
          % (compared, adjusted, oracle, differing))


def compare_pictures(zktex, d):
    """The document of pictures through zktex's LaTeX format and pdflatex."""
    for tool in ('pdflatex', 'kpsewhich', 'qpdf'):
        if not shutil.which(tool):
            missing(tool)
    if subprocess.run(['kpsewhich', 'tikz.sty'], capture_output=True, cwd='/').returncode != 0:
        missing("pgf's TikZ (texlive-pictures)")
    formats = os.environ.get('ZKTEX_FORMATS', '')
    if not formats or not os.path.exists(os.path.join(formats, 'latex.dgst')):
        missing("the engine's LaTeX format (ZKTEX_FORMATS)")
    zk_dir, tex_dir = os.path.join(d, 'zk'), os.path.join(d, 'tex')
    for folder in (zk_dir, tex_dir):
        os.mkdir(folder)
        with open(os.path.join(folder, 'pictures.tex'), 'w') as f:
            f.write(picture_document())
    zk = subprocess.run([zktex, '--format', 'latex', '--pdf', os.path.join(zk_dir, 'pictures.pdf'), 'pictures.tex'],
                        cwd=zk_dir, capture_output=True, text=True)
    subprocess.run(['pdflatex', '-interaction=nonstopmode', 'pictures.tex'], cwd=tex_dir, capture_output=True)
    ours = page_glyphs(os.path.join(zk_dir, 'pictures.pdf'), os.path.join(d, 'zk-qdf.pdf')) \
        if os.path.exists(os.path.join(zk_dir, 'pictures.pdf')) else []
    theirs = page_glyphs(os.path.join(tex_dir, 'pictures.pdf'), os.path.join(d, 'tex-qdf.pdf')) \
        if os.path.exists(os.path.join(tex_dir, 'pictures.pdf')) else []
    compare(ours, theirs, zk.stdout + zk.stderr, 'pdflatex')


def main():
    args = sys.argv[1:]
    pictures = '--pictures' in args
    args = [a for a in args if a != '--pictures']
    if len(args) != 1:
        print(__doc__)
        sys.exit(2)
    zktex = os.path.abspath(args[0])
    if pictures:
        d = tempfile.mkdtemp()
        try:
            compare_pictures(zktex, d)
        finally:
            shutil.rmtree(d, ignore_errors=True)
        sys.exit(1 if failures else 0)
    for tool in ('pdftex', 'kpsewhich', 'qpdf'):
        if not shutil.which(tool):
            missing(tool)
    d = tempfile.mkdtemp()
    try:
        with open(os.path.join(d, 'drift.tex'), 'w') as f:
            f.write(document())

        def found(name):
            return subprocess.run(['kpsewhich', name], capture_output=True, text=True, cwd='/').stdout.strip()

        plain, hyphen, tfm = found('plain.tex'), found('hyphen.tex'), found('cmr10.tfm')
        if not plain or not hyphen or not tfm:
            missing("TeX Live's plain.tex, hyphen.tex or cmr10.tfm")
        paths = ['--path', os.path.dirname(plain), '--path', os.path.dirname(hyphen), '--path',
                 os.path.dirname(os.path.dirname(os.path.dirname(tfm)))]
        with open(os.path.join(d, 'dumpit.tex'), 'w') as f:
            f.write('\\input plain \\dump\n')
        subprocess.run([zktex, '--ini'] + paths + ['--jobname', 'plain', 'dumpit.tex'], cwd=d,
                       capture_output=True)
        if not os.path.exists(os.path.join(d, 'plain.dgst')):
            fail('zktex wrote no plain format')
            sys.exit(1)
        zk = subprocess.run([zktex, '--fmt', os.path.join(d, 'plain.dgst')] + paths
                            + ['--pdf', os.path.join(d, 'zk.pdf'), 'drift.tex'], cwd=d, capture_output=True, text=True)
        tex_dir = os.path.join(d, 'tex')
        os.mkdir(tex_dir)
        shutil.copy(os.path.join(d, 'drift.tex'), tex_dir)
        subprocess.run(['pdftex', '-interaction=nonstopmode', 'drift.tex'], cwd=tex_dir, capture_output=True)
        ours = page_glyphs(os.path.join(d, 'zk.pdf'), os.path.join(d, 'zk-qdf.pdf')) \
            if os.path.exists(os.path.join(d, 'zk.pdf')) else []
        theirs = page_glyphs(os.path.join(tex_dir, 'drift.pdf'), os.path.join(d, 'tex-qdf.pdf')) \
            if os.path.exists(os.path.join(tex_dir, 'drift.pdf')) else []
        compare(ours, theirs, zk.stderr, 'pdftex')
    finally:
        shutil.rmtree(d, ignore_errors=True)
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
