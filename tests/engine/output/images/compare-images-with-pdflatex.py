#!/usr/bin/env python3
"""Included images: typesets one LaTeX document that includes a PDF file of
several pages (a rotated page, a cropped page, a page turned upside down,
viewports and trims, with and without clipping), PNG files with alpha (one
of them at one pixel per inch, far larger than it is drawn), a
grey JPEG and a CMYK JPEG, with zktex --format latex --pdf and with
Debian's pdflatex, all fixtures made here (Python, pnmtojpeg, pdflatex,
Ghostscript's jpegcmyk device), and checks the engine's file against
pdflatex's:

- qpdf --check finds nothing wrong;
- pdfinfo gives the same number of pages and the same page sizes;
- pdfimages -list gives the same images per page: kind, pixel size,
  colour space, components and bits per component; the JPEG files are in
  the PDF byte for byte (pdfimages -j); PNG files without transparency
  (colour, 1-bit grey, 4-bit palette, over several image data chunks)
  keep their colour space and depth, and their compressed rows are in the
  PDF as in the file;
- every word of the included PDF's pages (pdftotext -bbox) lies where
  pdflatex puts it: the same centre and length along its line within
  0.5 bp (the box heights follow the fonts' descriptors, which pdfTeX
  replaces with its own in included pages);
- pdftoppm -r 100 pages differ in fewer than 1% of their pixels;
- \\MarqelTeXGetPdfPageCount gives pdfinfo's page count.

Then a second document, typeset by zktex only, includes files that cannot
be included (a truncated PNG and JPEG, a PDF without pages, a PDF with a
password, a PNG that claims 60000 x 60000 pixels, a folder, a name outside
the project, a page the PDF does not have, an EPS file twice) between two
good images: the job must write its PDF with both good images and report
each bad file exactly once.

    compare-images-with-pdflatex.py ZKTEX

Exit status 77 (skipped) when an oracle or the engine's LaTeX format is
missing; CI=true (or ZK_REQUIRE_ORACLES=1) turns that into a failure."""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from oracle_support import fail, failures, missing, parse_pnm  # noqa: E402


def run(args, cwd=None, **kw):
    return subprocess.run(args, cwd=cwd, capture_output=True, **kw)


# ---- fixtures

def png(path, width, height, pixel, alpha=True, dpi=None, claimed=None):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixel(x, y))

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)
    w, h = claimed or (width, height)
    out = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6 if alpha else 2, 0, 0, 0))
    if dpi:
        ppm = round(dpi / 0.0254)
        out += chunk(b'pHYs', struct.pack('>IIB', ppm, ppm, 1))
    out += chunk(b'IDAT', zlib.compress(bytes(raw))) + chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(out)


def packed_png(path, width, height, colour_type, depth, sample, palette=None, pieces=1):
    """A PNG file of `depth`-bit samples (colour type 0 grey, 2 colour, 3
    palette), its rows filtered with each of PNG's five filters in turn, its
    compressed data cut into `pieces` chunks. Returns the compressed data."""
    channels = 3 if colour_type == 2 else 1
    line = (width * channels * depth + 7) // 8
    raw, previous = bytearray(), bytes(line)
    step = max(1, channels * depth // 8)
    for y in range(height):
        bits, count, row = 0, 0, bytearray()
        for x in range(width):
            for value in sample(x, y):
                bits = (bits << depth) | value
                count += depth
                if count >= 8:
                    count -= 8
                    row.append((bits >> count) & 0xFF)
        if count:
            row.append((bits << (8 - count)) & 0xFF)
        kind = y % 5
        out = bytearray()
        for i, v in enumerate(row):
            a = row[i - step] if i >= step else 0
            b = previous[i]
            c = previous[i - step] if i >= step else 0
            if kind == 0:
                p = 0
            elif kind == 1:
                p = a
            elif kind == 2:
                p = b
            elif kind == 3:
                p = (a + b) // 2
            else:
                e = a + b - c
                pa, pb, pc = abs(e - a), abs(e - b), abs(e - c)
                p = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
            out.append((v - p) & 0xFF)
        raw.append(kind)
        raw.extend(out)
        previous = bytes(row)

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)
    data = zlib.compress(bytes(raw), 9)
    out = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, depth, colour_type, 0, 0, 0))
    if palette:
        out += chunk(b'PLTE', b''.join(bytes(c) for c in palette))
    size = (len(data) + pieces - 1) // pieces
    for k in range(0, len(data), size):
        out += chunk(b'IDAT', data[k:k + size])
    out += chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(out)
    return data


FIGURE = r'''\documentclass{article}
\usepackage{xcolor}
\pagestyle{empty}
\setlength{\parindent}{0pt}
\begin{document}
\pdfpagewidth=300bp \pdfpageheight=200bp
\hoffset=-1in \voffset=-1in \topmargin=0pt \headheight=0pt \headsep=0pt
\oddsidemargin=20bp \textwidth=260bp
\vbox to 150bp{\vskip 20bp {\color{red}\rule{100bp}{40bp}}\par
Alpha words on the first page\par {\Large Bravo} and {\color{blue}Charlie}\vfill}
\newpage
\pdfpagewidth=200bp \pdfpageheight=300bp
\pdfpageattr{/Rotate 90}
\vbox to 150bp{\vskip 30bp Delta turned page\par {\color{teal}\rule{120bp}{30bp}}\vfill}
\newpage
\pdfpagewidth=250bp \pdfpageheight=250bp
\pdfpageattr{/CropBox [20 30 220 230]}
\vbox to 150bp{\vskip 40bp Echo cropped page\par {\color{orange}\rule{150bp}{80bp}}\vfill}
\newpage
\pdfpagewidth=220bp \pdfpageheight=160bp
\pdfpageattr{/Rotate 180}
\vbox to 100bp{\vskip 20bp Foxtrot upside down\par {\color{violet}\rule{90bp}{20bp}}\vfill}
\end{document}
'''

DOCUMENT = r'''\documentclass{article}
\usepackage{graphicx,color}
\pagestyle{empty}
\setlength{\parindent}{0pt}
\begin{document}
\typeout{PAGECOUNT=\ifdefined\MarqelTeXGetPdfPageCount\MarqelTeXGetPdfPageCount{figure.pdf}\else none\fi}
\includegraphics{figure.pdf}

\includegraphics[page=2]{figure.pdf}\quad
\includegraphics[page=3,width=5cm]{figure}
\newpage
\includegraphics[page=4,height=3cm]{figure.pdf}

\includegraphics[viewport=20 20 180 120,clip,width=6cm]{figure.pdf}\quad
\includegraphics[trim=30 40 60 20,clip]{figure.pdf}

\includegraphics[trim=30 40 60 20]{figure.pdf}
\newpage
Bitmaps: \includegraphics{alpha.png}\quad
\includegraphics[width=4cm]{grey.jpg}\quad
\includegraphics[height=2cm]{cmyk.jpg}

\includegraphics[scale=2]{alpha}\quad\includegraphics[angle=30,width=3cm]{grey}

\includegraphics[width=3cm]{colour.png}\quad\includegraphics[width=2cm]{bits.png}\quad
\includegraphics[width=2cm]{palette.png}\quad\includegraphics[width=1cm]{colour}\quad
\includegraphics[width=2cm]{inches.png}
\newpage
Parts of bitmaps: \includegraphics[viewport=10 5 40 25]{colour.png}\quad
\includegraphics[viewport=10 5 40 25,clip]{colour.png}\quad
\includegraphics[trim=5 0 10 6,width=3cm]{colour.png}\quad
\includegraphics[trim=5 4 10 6,clip,width=3cm]{alpha.png}

\includegraphics[viewport=0 8 20 31]{palette.png}\quad
\includegraphics[viewport=-5 -5 30 20]{bits.png}\quad
\includegraphics[viewport=6 3 20 12,angle=30]{palette.png}
\newpage
% A page that sets no colour takes the colour of the text around it.
\includegraphics{plain.pdf}

\textcolor{red}{\includegraphics{plain.pdf}}\quad\textcolor{blue}{\includegraphics[width=3cm]{plain}}
\end{document}
'''

BAD = r'''\documentclass{article}
\usepackage{graphicx}
\begin{document}
First \includegraphics[width=2cm]{alpha.png}

\includegraphics{truncated.png}
\includegraphics{truncated.jpg}
\includegraphics{nopages.pdf}
\includegraphics{locked.pdf}
\includegraphics[width=3cm]{huge.png}
\includegraphics{folder.png}
\includegraphics{../outside.png}
\includegraphics[page=9]{figure.pdf}
\includegraphics{drawing.eps}
\includegraphics{drawing.eps}

Last \includegraphics[width=2cm]{grey.jpg}
\end{document}
'''

BAD_ISSUES = [
    ('truncated.png', 'PNG'),
    ('truncated.jpg', 'JPEG'),
    ('nopages.pdf', 'no pages'),
    ('locked.pdf', 'password'),
    ('huge.png', 'too large'),
    ('folder.png', 'cannot be read'),
    ('../outside.png', 'inside the project'),
    ('figure.pdf', 'has no page 9'),
    ('.eps files', 'Cloud Typesetters'),
]


def make_fixtures(folder):
    with open(os.path.join(folder, 'figure.tex'), 'w') as f:
        f.write(FIGURE)
    r = run(['pdflatex', '-interaction=nonstopmode', 'figure.tex'], cwd=folder)
    if not os.path.exists(os.path.join(folder, 'figure.pdf')):
        fail('pdflatex did not make the figure:\n' + r.stdout.decode(errors='replace')[-2000:])
        return False
    # A page that sets no colour of its own: black where it is drawn alone.
    with open(os.path.join(folder, 'plain.tex'), 'w') as f:
        f.write('\\documentclass{article}\\pagestyle{empty}\\begin{document}\\noindent'
                '\\rule{200bp}{100bp}\\end{document}\n')
    run(['pdflatex', '-interaction=nonstopmode', 'plain.tex'], cwd=folder)
    if not os.path.exists(os.path.join(folder, 'plain.pdf')):
        fail('pdflatex did not make plain.pdf')
        return False
    png(os.path.join(folder, 'alpha.png'), 60, 40,
        lambda x, y: (x * 4 % 256, y * 6 % 256, 128, (x * y * 3) % 256), dpi=144)
    # One pixel per inch: its natural size (30 in) is a length TeX holds,
    # ten times it is not.
    png(os.path.join(folder, 'inches.png'), 30, 20, lambda x, y: (x * 8, y * 12, 200, 128 + x), dpi=1)
    global PACKED
    PACKED = {
        'colour.png': packed_png(os.path.join(folder, 'colour.png'), 45, 31, 2, 8,
                                 lambda x, y: ((x * 5) % 256, (y * 7) % 256, (x * y) % 256), pieces=3),
        'bits.png': packed_png(os.path.join(folder, 'bits.png'), 37, 21, 0, 1, lambda x, y: ((x // 3 + y) % 2,)),
        'palette.png': packed_png(os.path.join(folder, 'palette.png'), 23, 17, 3, 4, lambda x, y: ((x + y) % 5,),
                                  palette=[(255, 0, 0), (0, 128, 0), (0, 0, 255), (250, 200, 0), (90, 90, 90)]),
    }
    with open(os.path.join(folder, 'grey.pgm'), 'wb') as f:
        f.write(b'P5 50 30 255\n' + bytes((x * 5 + y * 3) % 256 for y in range(30) for x in range(50)))
    with open(os.path.join(folder, 'grey.jpg'), 'wb') as f:
        r = subprocess.run(['pnmtojpeg', '-quality=90', os.path.join(folder, 'grey.pgm')], stdout=f)
    r = run(['gs', '-q', '-dSAFER', '-dBATCH', '-dNOPAUSE', '-sDEVICE=jpegcmyk', '-r24', '-dFirstPage=1',
             '-dLastPage=1', '-sOutputFile=cmyk.jpg', 'figure.pdf'], cwd=folder)
    if r.returncode != 0 or not os.path.exists(os.path.join(folder, 'cmyk.jpg')):
        fail('Ghostscript did not make the CMYK JPEG: ' + r.stderr.decode(errors='replace'))
        return False
    return True


def make_bad_fixtures(folder):
    def cut(name, target):
        data = open(os.path.join(folder, name), 'rb').read()
        with open(os.path.join(folder, target), 'wb') as f:
            f.write(data[:len(data) // 2])
    cut('alpha.png', 'truncated.png')
    cut('grey.jpg', 'truncated.jpg')
    body = b'%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n'
    xref = len(body)
    body += b'xref\n0 3\n0000000000 65535 f \n%010d 00000 n \n%010d 00000 n \n' % (9, body.index(b'2 0 obj'))
    body += b'trailer << /Size 3 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % xref
    with open(os.path.join(folder, 'nopages.pdf'), 'wb') as f:
        f.write(body)
    r = run(['qpdf', '--encrypt', 'secret', 'owner', '256', '--', 'figure.pdf', 'locked.pdf'], cwd=folder)
    if r.returncode != 0:
        fail('qpdf could not encrypt: ' + r.stderr.decode(errors='replace'))
    png(os.path.join(folder, 'huge.png'), 4, 4, lambda x, y: (1, 2, 3), alpha=False, claimed=(60000, 60000))
    os.mkdir(os.path.join(folder, 'folder.png'))
    png(os.path.join(os.path.dirname(folder), 'outside.png'), 4, 4, lambda x, y: (1, 2, 3), alpha=False)
    with open(os.path.join(folder, 'drawing.eps'), 'w') as f:
        f.write('%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 50 50\nnewpath 0 0 moveto 50 50 lineto stroke\n')


# ---- reading the files

def pdfinfo_pages(path):
    out = run(['pdfinfo', '-f', '1', '-l', '999', path]).stdout.decode(errors='replace')
    count = int(re.search(r'^Pages:\s+(\d+)', out, re.M).group(1))
    sizes = re.findall(r'^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+)', out, re.M)
    return count, [(float(w), float(h)) for w, h in sizes]


def image_list(path):
    out = run(['pdfimages', '-list', path]).stdout.decode(errors='replace').splitlines()[2:]
    rows = []
    for line in out:
        f = line.split()
        if len(f) >= 8:
            rows.append((int(f[0]), f[2], int(f[3]), int(f[4]), f[5], int(f[6]), int(f[7])))
    return sorted(rows)


def words(path):
    out = run(['pdftotext', '-bbox', path, '-']).stdout.decode(errors='replace')
    result, page = [], 0
    for line in out.splitlines():
        if '<page ' in line:
            page += 1
        m = re.search(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>', line)
        if m:
            result.append((page, m.group(5), tuple(float(m.group(k)) for k in range(1, 5))))
    return result


def read_pgm(path):
    magic, width, height, pixels = parse_pnm(open(path, 'rb').read())
    return width, height, pixels


def pixel_difference(ours, theirs, page, work):
    shares = []
    for name, path in (('zk', ours), ('tex', theirs)):
        prefix = os.path.join(work, 'ppm-%s-%d' % (name, page))
        run(['pdftoppm', '-f', str(page), '-l', str(page), '-r', '100', '-gray', '-singlefile', path, prefix])
        shares.append(prefix + '.pgm')
    a, b = read_pgm(shares[0]), read_pgm(shares[1])
    if a[:2] != b[:2]:
        return 1.0
    differing = sum(1 for x, y in zip(a[2], b[2]) if abs(x - y) > 48)
    return differing / max(1, len(a[2]))


PACKED = {}

FIGURE_WORDS = {'Alpha', 'Bravo', 'Charlie', 'Delta', 'Echo', 'Foxtrot', 'words', 'turned', 'cropped', 'upside'}


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    zktex = sys.argv[1]
    for tool in ('pdflatex', 'qpdf', 'pdfinfo', 'pdfimages', 'pdftotext', 'pdftoppm', 'pnmtojpeg', 'gs'):
        if not shutil.which(tool):
            missing(tool)
    base = tempfile.mkdtemp()
    work = os.path.join(base, 'project')
    os.mkdir(work)
    try:
        if not make_fixtures(work):
            return 1
        for sub in ('zk', 'tex'):
            os.mkdir(os.path.join(work, sub))
            for name in ('figure.pdf', 'plain.pdf', 'alpha.png', 'grey.jpg', 'cmyk.jpg', 'colour.png', 'bits.png', 'palette.png', 'inches.png'):
                shutil.copy(os.path.join(work, name), os.path.join(work, sub, name))
            with open(os.path.join(work, sub, 'doc.tex'), 'w') as f:
                f.write(DOCUMENT)
        zk = run([zktex, '--format', 'latex', '--pdf', 'doc.pdf', 'doc.tex'], cwd=os.path.join(work, 'zk'))
        zk_err = zk.stderr.decode(errors='replace')
        if 'cannot read the format' in zk_err:
            missing("the engine's LaTeX format")
        run(['pdflatex', '-interaction=nonstopmode', 'doc.tex'], cwd=os.path.join(work, 'tex'))
        ours = os.path.join(work, 'zk', 'doc.pdf')
        theirs = os.path.join(work, 'tex', 'doc.pdf')
        if not os.path.exists(ours) or os.path.getsize(ours) == 0:
            fail('zktex wrote no PDF:\n' + zk_err)
            return 1
        if not os.path.exists(theirs):
            fail('pdflatex wrote no PDF')
            return 1
        if zk.returncode != 0:
            fail('zktex ended with status %d:\n%s' % (zk.returncode, zk_err))
        if 'zktex: MarqelTeX' in zk_err or 'Marqel\'s internal' in zk_err:
            fail('zktex reported issues:\n' + zk_err)

        check = run(['qpdf', '--check', ours])
        text = (check.stdout + check.stderr).decode(errors='replace')
        if check.returncode != 0 or 'WARNING' in text:
            fail('qpdf --check:\n' + text)

        our_pages, their_pages = pdfinfo_pages(ours), pdfinfo_pages(theirs)
        if our_pages[0] != their_pages[0]:
            fail('pages: %d, pdflatex %d' % (our_pages[0], their_pages[0]))
        for k, (a, b) in enumerate(zip(our_pages[1], their_pages[1])):
            if abs(a[0] - b[0]) > 0.01 or abs(a[1] - b[1]) > 0.01:
                fail('page %d size %s, pdflatex %s' % (k + 1, a, b))

        ours_images, theirs_images = image_list(ours), image_list(theirs)
        if not theirs_images:
            fail('pdflatex\'s file has no images')
        if ours_images != theirs_images:
            fail('pdfimages -list differs:\n  ours    %s\n  pdflatex %s' % (ours_images, theirs_images))

        # The JPEG files go into the PDF as they are (DCT, not decoded and
        # encoded again): pdfimages -j gives back their bytes.
        extracted = os.path.join(work, 'extracted')
        os.mkdir(extracted)
        run(['pdfimages', '-j', ours, os.path.join(extracted, 'img')])
        found = set()
        for name in os.listdir(extracted):
            if name.endswith('.jpg'):
                found.add(open(os.path.join(extracted, name), 'rb').read())
        for name in ('grey.jpg', 'cmyk.jpg'):
            if open(os.path.join(work, name), 'rb').read() not in found:
                fail(name + ' is not in the PDF byte for byte')

        # PNG files without transparency: their compressed rows as they are
        # in the file (qpdf shows the streams' raw data).
        shown = run(['qpdf', '--stream-data=preserve', '--object-streams=disable', ours, '-'])
        for name, data in PACKED.items():
            if data not in shown.stdout:
                fail(name + '\'s compressed rows are not in the PDF as in the file')

        # Words of the included pages, in order of appearance per word.
        our_words = [w for w in words(ours) if w[1] in FIGURE_WORDS]
        their_words = [w for w in words(theirs) if w[1] in FIGURE_WORDS]
        if not their_words:
            fail('pdflatex\'s file has no words of the figure')
        if [(p, t) for p, t, _ in our_words] != [(p, t) for p, t, _ in their_words]:
            fail('the figure\'s words differ:\n  ours    %s\n  pdflatex %s'
                 % ([(p, t) for p, t, _ in our_words], [(p, t) for p, t, _ in their_words]))
        else:
            for (page, word, a), (_, _, b) in zip(our_words, their_words):
                # The centre, and the length along the line: pdfTeX gives
                # the fonts of included pages its own descriptors, whose
                # ascent and descent (and so the box's height) differ.
                def shape(box):
                    w, h = box[2] - box[0], box[3] - box[1]
                    return ((box[0] + box[2]) / 2, (box[1] + box[3]) / 2, max(w, h))
                worst = max(abs(x - y) for x, y in zip(shape(a), shape(b)))
                if worst > 0.5:
                    fail('"%s" on page %d lies at %s, pdflatex %s' % (word, page, a, b))

        for page in range(1, their_pages[0] + 1):
            share = pixel_difference(ours, theirs, page, work)
            print('page %d: %.3f%% of pixels differ' % (page, share * 100))
            if share >= 0.01:
                fail('page %d: %.2f%% of its pixels differ from pdflatex\'s' % (page, share * 100))

        log = open(os.path.join(work, 'zk', 'doc.log'), encoding='latin-1').read()
        m = re.search(r'PAGECOUNT=(\S+)', log)
        if not m or m.group(1) != str(their_pages[0] and pdfinfo_pages(os.path.join(work, 'figure.pdf'))[0]):
            fail('\\MarqelTeXGetPdfPageCount gave %s, pdfinfo %d'
                 % (m.group(1) if m else 'nothing', pdfinfo_pages(os.path.join(work, 'figure.pdf'))[0]))

        # ---- files that cannot be included
        bad = os.path.join(work, 'bad')
        os.mkdir(bad)
        for name in ('figure.pdf', 'alpha.png', 'grey.jpg'):
            shutil.copy(os.path.join(work, name), os.path.join(bad, name))
        make_bad_fixtures(bad)
        with open(os.path.join(bad, 'bad.tex'), 'w') as f:
            f.write(BAD)
        r = run([zktex, '--format', 'latex', '--pdf', 'bad.pdf', 'bad.tex'], cwd=bad)
        err = r.stderr.decode(errors='replace')
        # The job's issues (zktex also prints the lines the engine logs).
        issues = [line for line in err.splitlines()
                  if line.startswith('zktex: MarqelTeX: ') or line.startswith("zktex: Marqel's internal")]
        pdf = os.path.join(bad, 'bad.pdf')
        if not os.path.exists(pdf) or os.path.getsize(pdf) == 0:
            fail('the document with bad images was not typeset:\n' + err)
        else:
            rows = image_list(pdf)
            kinds = sorted((row[2], row[3], row[4]) for row in rows if row[1] == 'image')
            if kinds != sorted([(60, 40, 'rgb'), (50, 30, 'gray')]):
                fail('the good images around the bad ones: %s' % rows)
            check = run(['qpdf', '--check', pdf])
            if check.returncode != 0:
                fail('qpdf --check of the document with bad images:\n' + check.stdout.decode(errors='replace'))
        for name, reason in BAD_ISSUES:
            matching = [line for line in issues if name in line and reason in line]
            if len(matching) != 1:
                fail('expected one issue for %s (%s), got %d:\n%s' % (name, reason, len(matching), '\n'.join(issues)))
        if len(issues) != len(BAD_ISSUES):
            fail('expected %d issues, got:\n%s' % (len(BAD_ISSUES), '\n'.join(issues)))
    finally:
        if not failures:
            shutil.rmtree(base, ignore_errors=True)
        else:
            print('files kept in ' + base)
    if failures:
        print('%d failures' % len(failures))
        return 1
    print('included images match pdflatex')
    return 0


if __name__ == '__main__':
    sys.exit(main())
