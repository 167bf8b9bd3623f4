#!/usr/bin/env python3
"""The boxes of included images, to the scaled point: typesets one LaTeX
document that includes each row of a table of images and options in a box
of its own, with zktex --format latex --pdf --synctex and with Debian's
pdflatex -synctex=1, all fixtures made here, and checks, row by row:

- the box's width, height and depth (\\the\\wd, \\ht, \\dp) are pdflatex's;
- \\showbox gives the same boxes, glue and kerns inside it, every size to
  the scaled point (the drivers' own nodes aside: pdfTeX's image and form
  nodes and pdf literals, the engine's specials and the kern that holds an
  image's width after its special);

and, for the whole document:

- the SyncTeX files hold the same records page by page, every place and
  size to the scaled point (files by name, the drivers' files as one; form
  numbers by their order; the "!" byte counts aside);
- pdftoppm -r 100 pages differ in fewer than 0.5% of their pixels (the
  images drawn larger than the page at one dot per inch differ most, along
  their pixels' edges).

The table's images: PNG files with and without pHYs (in pixels per metre
that are not whole dots per inch, two resolutions, aspect only, one dot per
inch), JPEG files with and without JFIF density (dots per inch,
dots per centimetre, aspect only, two resolutions), and pages of a PDF file
whose boxes are fractional bp: a media box away from the origin, crop boxes
inside and beyond it, /Rotate 90, 270, -90 and 180. Its options: scale,
width, height, totalheight, keepaspectratio, angle (0, 360 and others),
viewport and trim with and without clip, and these together.

    compare-image-boxes-with-pdflatex.py ZKTEX

Exit status 77 (skipped) when an oracle or the engine's LaTeX format is
missing; CI=true (or ZK_REQUIRE_ORACLES=1) turns that into a failure."""
import difflib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from oracle_support import fail, failures, missing, parse_pnm, synctex_pages  # noqa: E402

# (file, \includegraphics options)
CASES = [
    ('plain.png', ''), ('p300.png', ''), ('p96.png', ''), ('pxy.png', ''), ('paspect.png', ''), ('p1.png', ''),
    ('jnone.jpg', ''), ('jaspect.jpg', ''), ('j300.jpg', ''), ('jcm.jpg', ''), ('jxy.jpg', ''), ('j1.jpg', ''),
    ('pages.pdf', ''), ('pages.pdf', 'page=2'), ('pages.pdf', 'page=3'), ('pages.pdf', 'page=4'),
    ('pages.pdf', 'page=5'), ('pages.pdf', 'page=6'), ('pages.pdf', 'page=7'), ('pages.pdf', 'page=8,scale=0.1'),
    ('p300.png', 'scale=0.37'), ('jcm.jpg', 'scale=1.7'), ('pages.pdf', 'scale=0.33'),
    ('p96.png', 'width=3.3cm'), ('jxy.jpg', 'height=2.7cm'), ('pages.pdf', 'page=7,width=77.7bp'),
    ('pxy.png', 'width=3cm,height=2cm'), ('pxy.png', 'width=3cm,height=2cm,keepaspectratio'),
    ('pages.pdf', 'page=4,width=3cm,height=5cm,keepaspectratio'), ('pages.pdf', 'page=2,totalheight=1.1in'),
    ('p300.png', 'angle=30'), ('pages.pdf', 'angle=90'), ('jcm.jpg', 'angle=-45,width=2cm'),
    ('pages.pdf', 'page=4,angle=17,scale=0.8'), ('p300.png', 'angle=0'), ('p300.png', 'angle=360'),
    ('jcm.jpg', 'angle=180'), ('p96.png', 'width=2cm,angle=75,height=1cm'),
    ('pages.pdf', 'viewport=10.3 5.7 90.1 60.9'), ('pages.pdf', 'viewport=10.3 5.7 90.1 60.9,clip'),
    ('pages.pdf', 'viewport=10.123456 5.987654 90 60'), ('pages.pdf', 'viewport=10.123456 5.987654 90 60,clip'),
    ('pages.pdf', 'page=7,trim=3.3 4.4 5.5 6.6'), ('pages.pdf', 'page=7,trim=3.3 4.4 5.5 6.6,clip,width=3cm'),
    ('p96.png', 'viewport=2 3 30 25,clip'), ('p96.png', 'trim=1.5 0 2.25 3'),
    ('pages.pdf', 'page=2,viewport=0 0 20 15'), ('pages.pdf', 'page=2,viewport=-3 -4 20 15,clip'),
    ('jxy.jpg', 'viewport=1 1 10 9,angle=60'), ('plain.png', 'clip'), ('pages.pdf', 'clip,width=2cm'),
]

# (media box, crop box or None, /Rotate)
PAGES = [
    ((12.5, -7.25, 180.125, 95.0625), None, 0),
    ((0, 0, 99.99, 55.55), (-10, 5, 50, 40), 0),
    ((0, 0, 99.99, 55.55), (-10, 5.5, 120, 300), 270),
    ((3.3, 4.4, 77.7, 88.8), (10.01, 20.02, 60.06, 70.07), 90),
    ((0, 0, 100.123456, 50.987654), None, -90),
    ((0, 0, 33.333333, 44.444444), None, 180),
    ((0, 0, 123.456, 78.901), None, 0),
    ((0, 0, 595.276, 841.89), None, 0),  # A4 as pdfTeX writes it
]


def run(args, cwd=None):
    return subprocess.run(args, cwd=cwd, capture_output=True)


def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)


def png(path, width, height, phys=None):
    """An RGB PNG file; phys is (x, y, unit) for a pHYs chunk."""
    raw = b''.join(b'\x00' + bytes(v for x in range(width) for v in ((x * 7 + y * 3) % 256, (x * y) % 256, 90))
                   for y in range(height))
    out = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
    if phys:
        out += chunk(b'pHYs', struct.pack('>IIB', *phys))
    out += chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(out)


def jpeg(folder, name, width, height, density=None):
    """A grey JPEG file by pnmtojpeg; density is (unit, x, y) for its JFIF
    header, or 'none' for a file without one."""
    pgm = b'P5 %d %d 255\n' % (width, height) + bytes((x * 5 + y * 3) % 256 for y in range(height)
                                                     for x in range(width))
    data = subprocess.run(['pnmtojpeg', '-quality=90'], input=pgm, capture_output=True).stdout
    if data[2:4] != b'\xff\xe0' or data[6:11] != b'JFIF\0':
        fail('pnmtojpeg wrote no JFIF header first')
        return
    if density == 'none':
        length = struct.unpack('>H', data[4:6])[0]
        data = data[:2] + data[4 + length:]
    elif density:
        data = data[:13] + struct.pack('>BHH', *density) + data[18:]
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def pdf(path):
    """A PDF file of PAGES, each with a rectangle inside its media box."""
    objects = ['<< /Type /Catalog /Pages 2 0 R >>', None]
    kids = []
    for media, crop, rotate in PAGES:
        x0, y0, x1, y1 = media
        content = '0.2 0.4 0.8 rg %g %g %g %g re f' % (x0 + 2, y0 + 3, (x1 - x0) / 2, (y1 - y0) / 3)
        objects.append('<< /Length %d >>\nstream\n%s\nendstream' % (len(content), content))
        page = '<< /Type /Page /Parent 2 0 R /MediaBox [%s] /Contents %d 0 R' % (
            ' '.join('%g' % v for v in media), len(objects))
        if crop:
            page += ' /CropBox [%s]' % ' '.join('%g' % v for v in crop)
        if rotate:
            page += ' /Rotate %d' % rotate
        objects.append(page + ' >>')
        kids.append('%d 0 R' % len(objects))
    objects[1] = '<< /Type /Pages /Kids [%s] /Count %d >>' % (' '.join(kids), len(kids))
    out = b'%PDF-1.4\n'
    offsets = []
    for k, body in enumerate(objects):
        offsets.append(len(out))
        out += b'%d 0 obj\n%s\nendobj\n' % (k + 1, body.encode())
    xref = len(out)
    out += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objects) + 1)
    out += b''.join(b'%010d 00000 n \n' % o for o in offsets)
    out += b'trailer << /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objects) + 1, xref)
    with open(path, 'wb') as f:
        f.write(out)


def make_fixtures(folder):
    for name, width, height, phys in (
            ('plain.png', 37, 23, None),
            ('p300.png', 101, 67, (11811, 11811, 1)),  # 299.9994 dpi
            ('p96.png', 53, 41, (3780, 3780, 1)),      # 96.012 dpi
            ('pxy.png', 45, 31, (2835, 5905, 1)),      # 72.009 by 149.987 dpi
            ('paspect.png', 29, 19, (3, 2, 0)),        # an aspect ratio only
            ('p1.png', 13, 7, (39, 39, 1))):           # 0.99 dpi: one
        png(os.path.join(folder, name), width, height, phys)
    for name, width, height, density in (
            ('jnone.jpg', 47, 33, 'none'),
            ('jaspect.jpg', 41, 29, (0, 1, 1)),
            ('j300.jpg', 61, 43, (1, 300, 300)),
            ('jcm.jpg', 59, 37, (2, 118, 118)),        # 299.72 dpi
            ('jxy.jpg', 43, 31, (1, 150, 96)),
            ('j1.jpg', 17, 11, (1, 1, 1))):
        jpeg(folder, name, width, height, density)
    pdf(os.path.join(folder, 'pages.pdf'))


def document():
    rows = []
    for k, (name, options) in enumerate(CASES):
        rows.append('\\setbox0\\hbox{\\includegraphics[%s]{%s}}%%\n'
                    '\\typeout{CASE %d: \\the\\wd0\\space\\the\\ht0\\space\\the\\dp0}\\showbox0\n'
                    '\\noindent\\copy0\\par' % (options, name, k))
    return ('\\documentclass{article}\n\\usepackage{graphicx}\n'
            '\\showboxdepth=100 \\showboxbreadth=10000 \\tracingonline=0\n'
            '\\begin{document}\n' + '\n'.join(rows) + '\n\\end{document}\n')


# ---- reading the logs and SyncTeX files

DRIVER_NODE = re.compile(r'^\.*\\(pdfrefximage|pdfrefxform|pdfsave|pdfrestore|pdfsetmatrix|pdfliteral|special)')


def cases_of(log):
    """{case: (sizes, [lines of its \\showbox])} from a log."""
    text = open(log, encoding='latin-1').read()
    sizes = dict(re.findall(r'^CASE (\d+): (.*)$', text, re.M))
    boxes = []
    current, after_image = None, False
    for line in text.splitlines():
        if line.startswith('> \\box0='):
            current = []
            boxes.append(current)
            continue
        if current is None:
            continue
        if line.startswith('!') or not line.strip():
            current = None
            continue
        # The engine's image special is followed, where the image is moved,
        # by a kern of its width, the width pdfTeX's image node has.
        if re.match(r'^\.*\\special\{zkteximage', line):
            after_image = True
            continue
        if after_image and re.match(r'^\.*\\kern', line):
            after_image = False
            continue
        after_image = False
        if not DRIVER_NODE.match(line):
            current.append(line)
    return {int(k): (v.strip(), boxes[int(k)] if int(k) < len(boxes) else None) for k, v in sizes.items()}


def pixel_share(ours, theirs, page, work):
    shots = []
    for name, path in (('zk', ours), ('tex', theirs)):
        prefix = os.path.join(work, 'page-%s-%d' % (name, page))
        run(['pdftoppm', '-f', str(page), '-l', str(page), '-r', '100', '-gray', '-singlefile', path, prefix])
        shots.append(parse_pnm(open(prefix + '.pgm', 'rb').read()))
    (_, w1, h1, a), (_, w2, h2, b) = shots
    if (w1, h1) != (w2, h2):
        return 1.0
    return sum(1 for x, y in zip(a, b) if abs(x - y) > 48) / max(1, len(a))


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    zktex = sys.argv[1]
    for tool in ('pdflatex', 'pdftoppm', 'pnmtojpeg', 'pdfinfo'):
        if not shutil.which(tool):
            missing(tool)
    work = tempfile.mkdtemp()
    try:
        folders = {sub: os.path.join(work, sub) for sub in ('zk', 'tex')}
        for folder in folders.values():
            os.mkdir(folder)
            make_fixtures(folder)
            with open(os.path.join(folder, 'doc.tex'), 'w') as f:
                f.write(document())
        zk = run([zktex, '--format', 'latex', '--pdf', 'doc.pdf', '--synctex', 'doc.tex'], cwd=folders['zk'])
        zk_err = zk.stderr.decode(errors='replace')
        if 'cannot read the format' in zk_err:
            missing("the engine's LaTeX format")
        run(['pdflatex', '-synctex=1', '-interaction=nonstopmode', 'doc.tex'], cwd=folders['tex'])
        files = {sub: {kind: os.path.join(folders[sub], 'doc.' + kind) for kind in ('pdf', 'log', 'synctex.gz')}
                 for sub in folders}
        for sub, who in (('zk', 'zktex'), ('tex', 'pdflatex')):
            for kind, path in files[sub].items():
                if not os.path.exists(path) or os.path.getsize(path) == 0:
                    fail('%s wrote no %s\n%s' % (who, kind, zk_err if sub == 'zk' else ''))
        if failures:
            return 1
        if 'zktex: MarqelTeX' in zk_err or "Marqel's internal" in zk_err:
            fail('zktex reported issues:\n' + zk_err)

        ours, theirs = cases_of(files['zk']['log']), cases_of(files['tex']['log'])
        if len(theirs) != len(CASES):
            fail('pdflatex\'s log shows %d of the %d rows' % (len(theirs), len(CASES)))
        for k, (name, options) in enumerate(CASES):
            row = '%s [%s]' % (name, options)
            if k not in theirs:
                continue
            if k not in ours:
                fail('%s: zktex\'s log does not show it' % row)
                continue
            (our_size, our_box), (their_size, their_box) = ours[k], theirs[k]
            if our_size != their_size:
                fail('%s: the box is %s, pdflatex\'s %s' % (row, our_size, their_size))
            if our_box != their_box:
                fail('%s: \\showbox differs from pdflatex\'s:\n%s' % (row, '\n'.join(
                    difflib.unified_diff(their_box or [], our_box or [], 'pdflatex', 'zktex', lineterm='', n=1))))

        our_pages, their_pages = synctex_pages(files['zk']['synctex.gz']), synctex_pages(files['tex']['synctex.gz'])
        if len(our_pages) != len(their_pages):
            fail('SyncTeX pages: %d, pdflatex %d' % (len(our_pages), len(their_pages)))
        for k, (a, b) in enumerate(zip(our_pages, their_pages)):
            if a != b:
                fail('SyncTeX records of page %d differ from pdflatex\'s:\n%s' % (k + 1, '\n'.join(
                    list(difflib.unified_diff(b, a, 'pdflatex', 'zktex', lineterm='', n=2))[:60])))

        count = int(re.search(r'^Pages:\s+(\d+)', run(['pdfinfo', files['tex']['pdf']]).stdout.decode(),
                              re.M).group(1))
        for page in range(1, count + 1):
            share = pixel_share(files['zk']['pdf'], files['tex']['pdf'], page, work)
            print('page %d: %.3f%% of pixels differ' % (page, share * 100))
            if share >= 0.005:
                fail('page %d: %.2f%% of its pixels differ from pdflatex\'s' % (page, share * 100))
    finally:
        if not failures:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print('files kept in ' + work)
    if failures:
        print('%d failures' % len(failures))
        return 1
    print('%d image boxes and their SyncTeX records match pdflatex' % len(CASES))
    return 0


if __name__ == '__main__':
    sys.exit(main())
