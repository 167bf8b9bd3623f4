#!/usr/bin/env python3
"""Typesets a LaTeX document twice with zktex --format latex --pdf and with
Debian's pdflatex, and checks what the engine's colour, graphics and
hyperref drivers produce against pdflatex's file:

- qpdf --check finds nothing wrong with the engine's file;
- the link annotations (qpdf --json) are the same: per page, the same kinds
  (GoTo or URI) with the same targets, each with the same rectangle within
  0.05 bp and the same border, highlight and border colour (/Border, /H, /C) (pdfTeX also makes an area for an empty box it meets while a link
  is broken across pages; such areas, which cover nothing, are left out),
  and every word of the engine's text (pdftotext -bbox) whose middle lies in
  a link area lies inside it within 1 bp (words with brackets or
  punctuation at their ends reach beyond their links by design);
- the named destinations are the same names on the same pages, at the same
  points within 0.05 bp;
- every word of pdftotext -bbox has its partner of the same text within
  0.01 bp (BOX_TOLERANCE where a document's test sets another) in
  pdflatex's file (in any order: the turned words of these documents come
  in pdftotext's own order), and the font dictionaries and descriptors are
  pdflatex's field by field (compare-font-objects.py);
- the words the document's "%% words:" lines name lie where pdflatex puts
  them, along their writing direction (-bbox within 0.1 bp);
- the words its "%% colour:" lines name are drawn in their colours
  (pdftoppm pixels of their boxes), and where the line gives no colour, in
  pdflatex's colour; "%% page-colour:" lines give the colour of a page's
  corner;
- the ink of the colour a "%% ink:" line names (pure blue) has the same
  centre within 0.1 bp and the same amount within 2 %.

    compare-specials-with-pdflatex.py ZKTEX DOCUMENT.tex

Exit status 77 (skipped) when an oracle or the engine's LaTeX format is
missing; CI=true (or ZK_REQUIRE_ORACLES=1) turns that into a failure."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from oracle_support import fail, failures, missing, parse_pnm  # noqa: E402

MARGIN = 72 / 72.27  # pdfTeX's link margin, one TeX point


def run(args, cwd=None):
    return subprocess.run(args, cwd=cwd, capture_output=True, text=True)


# ---- qpdf --json

def load(path):
    d = json.loads(run(['qpdf', '--json', path]).stdout)
    objects = {k[4:]: v.get('value') for k, v in d['qpdf'][1].items() if k.startswith('obj:')}
    trailer = d['qpdf'][1]['trailer']['value']

    def deref(v):
        while isinstance(v, str) and v.endswith(' R'):
            v = objects.get(v)
        return v
    pages = [p['object'] for p in d['pages']]
    return pages, objects, trailer, deref


def text_of(v):
    return v[2:] if isinstance(v, str) and v[:2] in ('u:', 'b:') else v


def links(path):
    pages, objects, trailer, deref = load(path)
    out = []
    for n, ref in enumerate(pages, 1):
        for a in deref(deref(ref).get('/Annots', [])) or []:
            a = deref(a)
            if a.get('/Subtype') != '/Link':
                continue
            action = deref(a.get('/A', {})) or {}
            if action.get('/S') == '/URI':
                target = ('uri', text_of(action.get('/URI')))
            else:
                target = ('goto', text_of(action.get('/D', a.get('/Dest'))))
            # How viewers show it: its border, highlight and border colour.
            look = tuple(json.dumps(deref(a.get(key))) for key in ('/Border', '/H', '/C'))
            out.append((n, target, [float(x) for x in deref(a['/Rect'])], look))
    return out


def destinations(path):
    pages, objects, trailer, deref = load(path)
    numbers = {ref: n for n, ref in enumerate(pages, 1)}
    out = {}

    def walk(node):
        node = deref(node)
        names = deref(node.get('/Names', []))
        for k in range(0, len(names) - 1, 2):
            view = deref(names[k + 1])
            if isinstance(view, dict):
                view = deref(view.get('/D'))
            out[text_of(names[k])] = (numbers.get(view[0]), view[1],
                                      [float(x) if x is not None else None for x in view[2:]])
        for kid in deref(node.get('/Kids', [])) or []:
            walk(kid)
    root = deref(trailer['/Root'])
    names = deref(root.get('/Names', {})) or {}
    if '/Dests' in names:
        walk(names['/Dests'])
    return out


# ---- pdftotext -bbox

def words(path):
    xml = run(['pdftotext', '-bbox', path, '-']).stdout
    out, page = [], 0
    for line in xml.splitlines():
        if '<page ' in line:
            page += 1
        m = re.search(r'xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)<', line)
        if m:
            out.append((page, m.group(5), [float(m.group(k)) for k in range(1, 5)]))
    return out


def page_height(path, page):
    info = run(['pdfinfo', '-f', str(page), '-l', str(page), '-box', path]).stdout
    m = re.search(r'Page\s+%d size:\s+([\d.]+) x ([\d.]+)' % page, info)
    return float(m.group(2)) if m else 792.0


# ---- pdftoppm

def render(path, page, dpi, crop=None):
    args = ['pdftoppm', '-f', str(page), '-l', str(page), '-r', str(dpi)]
    if crop:
        x, y, w, h = crop
        args += ['-x', str(x), '-y', str(y), '-W', str(w), '-H', str(h)]
    data = subprocess.run(args + [path], capture_output=True).stdout
    magic, width, height, pixels = parse_pnm(data)
    return width, height, pixels[:width * height * 3]


def ink_colour(path, page, box, background, dpi=288):
    """The colour of the most strongly inked pixels of a word's box."""
    s = dpi / 72.0
    x0, y0, x1, y1 = box
    crop = (int(x0 * s), int(y0 * s), max(1, int((x1 - x0) * s)), max(1, int((y1 - y0) * s)))
    w, h, pixels = render(path, page, dpi, crop)
    bg = [c * 255 for c in background]
    inked = []
    for k in range(0, len(pixels), 3):
        p = pixels[k:k + 3]
        d = sum((p[j] - bg[j]) ** 2 for j in range(3))
        inked.append((d, p))
    if not inked:
        return None
    top = max(d for d, _ in inked)
    if top < 30 ** 2:
        return None
    strong = [p for d, p in inked if d >= 0.9 * top]
    return [sum(p[j] for p in strong) / len(strong) / 255 for j in range(3)]


def blue_ink(path, page, dpi=144):
    """Centre (bp from the top left corner) and amount of pure blue ink."""
    w, h, pixels = render(path, page, dpi)
    total = sx = sy = 0.0
    for y in range(h):
        row = y * w * 3
        for x in range(w):
            k = row + 3 * x
            r, g, b = pixels[k], pixels[k + 1], pixels[k + 2]
            if b > r and abs(int(r) - int(g)) < 8:
                weight = (b - r) / 255.0
                total += weight
                sx += weight * (x + 0.5)
                sy += weight * (y + 0.5)
    if total == 0:
        return None
    scale = 72.0 / dpi
    return sx / total * scale, sy / total * scale, total * scale * scale


def cmyk(c, m, y, k):
    return [(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)]


def parse_colour(text):
    text = text.strip()
    if not text:
        return None
    model, _, values = text.partition(' ')
    numbers = [float(v) for v in values.split()]
    if model == 'rgb':
        return numbers
    if model == 'gray':
        return numbers * 3
    if model == 'cmyk':
        return cmyk(*numbers)
    raise ValueError('unknown colour ' + text)


# ---- the checks

def check_links(ours, theirs, our_words, their_words):
    def key(item):
        return (item[0], item[1])
    # Areas of empty boxes pdfTeX makes while a link is broken: no height.
    theirs = [t for t in theirs if t[2][3] - t[2][1] > 2 * MARGIN + 0.05]
    if sorted(key(a) for a in ours) != sorted(key(a) for a in theirs):
        fail('links differ:\n  ours     %s\n  pdflatex %s' % (sorted(key(a) for a in ours),
                                                             sorted(key(a) for a in theirs)))
        return
    remaining = list(theirs)
    for page, target, rect, look in ours:
        best = min((t for t in remaining if key(t) == (page, target)),
                   key=lambda t: max(abs(a - b) for a, b in zip(t[2], rect)))
        remaining.remove(best)
        delta = max(abs(a - b) for a, b in zip(best[2], rect))
        if delta > 0.05:
            fail('link %s on page %d: rectangle %s, pdflatex %s' % (target, page, rect, best[2]))
        if look != best[3]:
            fail('link %s on page %d: /Border, /H and /C are %s, pdflatex %s' % (target, page, look, best[3]))
        # The words in the area: their extent along the line is ours; their
        # height and depth are those of the fonts as pdflatex's file gives
        # them (the engine's font descriptors are not compared here).
        height = page_height_cache[page]
        for wpage, text, (x0, y0, x1, y1) in our_words:
            if wpage != page:
                continue
            cx, cy = (x0 + x1) / 2, height - (y0 + y1) / 2
            if not (rect[0] <= cx <= rect[2] and rect[1] <= cy <= rect[3]):
                continue
            # Brackets and punctuation next to a link's words (a citation's
            # "[1,") do not belong to the link.
            if text[:1] in '([' or text[-1:] in '.,;:)]':
                continue
            same = [w for w in their_words if w[0] == page and w[1] == text]
            if not same:
                fail('link %s on page %d: the word "%s" is not in pdflatex\'s file' % (target, page, text))
                continue
            y0, y1 = min(same, key=lambda w: abs(w[2][0] - x0) + abs(w[2][1] + w[2][3] - 2 * (height - cy)))[2][1::2]
            if (x0 < rect[0] - 1 or x1 > rect[2] + 1 or height - y1 < rect[1] - 1
                    or height - y0 > rect[3] + 1):
                fail('link %s on page %d: the word "%s" %s is not inside %s'
                     % (target, page, text, [x0, y0, x1, y1], rect))
    print('links: %d areas as pdflatex makes them' % len(ours))


def check_destinations(ours, theirs):
    if sorted(ours) != sorted(theirs):
        fail('destinations differ: ours %s, pdflatex %s' % (sorted(ours), sorted(theirs)))
        return
    for name, (page, kind, values) in ours.items():
        tpage, tkind, tvalues = theirs[name]
        if page != tpage:
            fail('destination %s on page %s, pdflatex %s' % (name, page, tpage))
            continue
        # pdfTeX's destinations of hyperref name the top left corner; only
        # the coordinates both give are compared.
        for a, b in zip(values, tvalues):
            if a is not None and b is not None and abs(a - b) > 0.05:
                fail('destination %s at %s, pdflatex %s %s' % (name, values, tkind, tvalues))
    print('destinations: %d names as pdflatex makes them' % len(ours))


def find_word(word_list, text, nth=0):
    found = [w for w in word_list if w[1].rstrip('.,;:') == text]
    return found[nth] if len(found) > nth else None


def check_words_and_fonts(ours, theirs, work):
    here = os.path.dirname(os.path.abspath(__file__))
    boxes = []
    for path, name in ((theirs, 'theirs.html'), (ours, 'ours.html')):
        boxes.append(os.path.join(work, name))
        with open(boxes[-1], 'wb') as f:
            f.write(subprocess.run(['pdftotext', '-bbox', path, '-'], capture_output=True).stdout)
    result = subprocess.run([sys.executable, os.path.join(here, 'compare-bboxes.py'), boxes[0], boxes[1],
                             os.environ.get('BOX_TOLERANCE', '0.01'),
                             '--any-order'], capture_output=True, text=True)
    if result.returncode != 0:
        fail('word boxes:\n' + result.stdout[-1500:])
    else:
        print('words: ' + result.stdout.strip())
    result = subprocess.run([sys.executable, os.path.join(here, 'compare-font-objects.py'), ours, theirs],
                            capture_output=True, text=True)
    if result.returncode != 0:
        fail('font objects:\n' + (result.stdout + result.stderr)[-3000:])
    else:
        print(result.stdout.strip())


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    zktex, doc = sys.argv[1], os.path.abspath(sys.argv[2])
    for tool in ('pdflatex', 'qpdf', 'pdfinfo', 'pdftotext', 'pdftoppm'):
        if not shutil.which(tool):
            missing(tool)
    source = open(doc, encoding='utf-8').read()
    stem = os.path.splitext(os.path.basename(doc))[0]
    work = tempfile.mkdtemp()
    try:
        for sub in ('zk', 'tex'):
            os.mkdir(os.path.join(work, sub))
            shutil.copy(doc, os.path.join(work, sub, stem + '.tex'))
            # The document's figures beside it.
            for name in os.listdir(os.path.dirname(doc)):
                if os.path.splitext(name)[1] in ('.pdf', '.png', '.jpg'):
                    shutil.copy(os.path.join(os.path.dirname(doc), name), os.path.join(work, sub, name))
        for _ in range(2):
            zk = run([zktex, '--format', 'latex', '--pdf', stem + '.pdf', stem + '.tex'],
                     cwd=os.path.join(work, 'zk'))
            run(['pdflatex', '-interaction=nonstopmode', stem + '.tex'], cwd=os.path.join(work, 'tex'))
        if 'cannot read the format' in zk.stderr:
            missing("the engine's LaTeX format")
        ours = os.path.join(work, 'zk', stem + '.pdf')
        theirs = os.path.join(work, 'tex', stem + '.pdf')
        if not os.path.exists(ours) or os.path.getsize(ours) == 0:
            print(zk.stderr)
            fail('zktex wrote no PDF')
            return 1
        if not os.path.exists(theirs):
            fail('pdflatex wrote no PDF')
            return 1
        if zk.returncode != 0:
            fail('zktex ended with status %d:\n%s' % (zk.returncode, zk.stderr))
        if 'does not understand' in zk.stderr:
            fail('zktex met a special it does not understand:\n' + zk.stderr)

        check = run(['qpdf', '--check', ours])
        if check.returncode != 0 or 'WARNING' in check.stdout + check.stderr:
            fail('qpdf --check:\n' + check.stdout + check.stderr)

        global page_height_cache
        our_words, their_words = words(ours), words(theirs)
        pages = max([w[0] for w in our_words] + [1])
        page_height_cache = {p: page_height(ours, p) for p in range(1, pages + 1)}

        check_links(links(ours), links(theirs), our_words, their_words)
        check_words_and_fonts(ours, theirs, work)
        check_destinations(destinations(ours), destinations(theirs))

        for line in re.findall(r'^%% words: (.*)$', source, re.M):
            for text in line.split():
                a, b = find_word(our_words, text), find_word(their_words, text)
                if not a or not b:
                    fail('the word %s is missing (ours %s, pdflatex %s)' % (text, a, b))
                    continue
                if a[0] != b[0]:
                    fail('the word %s is on page %d, pdflatex %d' % (text, a[0], b[0]))
                    continue
                horizontal = (a[2][3] - a[2][1]) < 1.5 * (a[2][2] - a[2][0])
                along = (0, 2) if horizontal else (1, 3)
                delta = max(abs(a[2][k] - b[2][k]) for k in along)
                if delta > 0.1:
                    fail('the word %s at %s, pdflatex %s' % (text, a[2], b[2]))
            print('words: placed as pdflatex places them: ' + line)

        page_colours = {int(p): parse_colour(c)
                        for p, c in re.findall(r'^%% page-colour: (\d+) (.*)$', source, re.M)}
        for page, colour in page_colours.items():
            for path, name in ((ours, 'ours'), (theirs, 'pdflatex')):
                w, h, pixels = render(path, page, 18)
                corner = [c / 255 for c in pixels[:3]]
                if max(abs(a - b) for a, b in zip(corner, colour)) > 0.02:
                    fail('page %d of %s has the colour %s, not %s' % (page, name, corner, colour))
            print('page %d has the colour %s' % (page, colour))
        for text, declared in re.findall(r'^%% colour: (\S+) ?(.*)$', source, re.M):
            a, b = find_word(our_words, text), find_word(their_words, text)
            if not a or not b:
                fail('the coloured word %s is missing' % text)
                continue
            background = page_colours.get(a[0], [1, 1, 1])
            # The box across the line is ours, its height pdflatex's (the
            # engine's font descriptors are not what is checked here).
            box = [a[2][0], b[2][1], a[2][2], b[2][3]]
            mine = ink_colour(ours, a[0], box, background)
            expected = parse_colour(declared) if declared.strip() else ink_colour(theirs, b[0], b[2], background)
            if mine is None or expected is None:
                fail('the word %s shows no ink (ours %s, expected %s)' % (text, mine, expected))
                continue
            if max(abs(x - y) for x, y in zip(mine, expected)) > 0.06:
                fail('the word %s is drawn in %s, not %s' % (text, [round(x, 3) for x in mine],
                                                               [round(x, 3) for x in expected]))
            else:
                print('the word %s is drawn in %s' % (text, [round(x, 3) for x in mine]))
        for page in re.findall(r'^%% ink: (\d+)', source, re.M):
            a, b = blue_ink(ours, int(page)), blue_ink(theirs, int(page))
            if not a or not b:
                fail('no blue ink on page %s (ours %s, pdflatex %s)' % (page, a, b))
                continue
            if abs(a[0] - b[0]) > 0.1 or abs(a[1] - b[1]) > 0.1 or abs(a[2] - b[2]) > 0.02 * b[2]:
                fail('blue ink on page %s: centre %.3f %.3f, amount %.1f; pdflatex %.3f %.3f, %.1f'
                     % ((page,) + a + b))
            else:
                print('blue ink on page %s: centre %.3f %.3f, amount %.1f; pdflatex %.3f %.3f, %.1f'
                      % ((page,) + a + b))
    finally:
        if os.environ.get('KEEP'):
            print('kept ' + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


page_height_cache = {}

if __name__ == '__main__':
    sys.exit(main())
