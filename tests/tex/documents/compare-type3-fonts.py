#!/usr/bin/env python3
"""Compares the Type 3 fonts of two PDF files, read with qpdf --json: the
same number of fonts, and font by font (in the order of their size, the
font matrix) the same /FontMatrix, /FontBBox, /FirstChar, /LastChar,
/Resources, /Encoding and glyph names of /CharProcs, the same keys, and
/Widths within 0.01 of a pixel. Also the d1 line and image size of each
glyph procedure.
  compare-type3-fonts.py EXPECTED.pdf ACTUAL.pdf
"""
import json
import re
import subprocess
import sys


def objects(path):
    data = json.loads(subprocess.run(['qpdf', '--json', '--json-key=qpdf', '--decode-level=generalized', path],
                                     check=True, capture_output=True).stdout)
    return data['qpdf'][1]


def resolve(objs, value):
    if isinstance(value, str) and re.fullmatch(r'\d+ \d+ R', value):
        entry = objs.get('obj:' + value, {})
        return entry.get('value', entry.get('stream', {}).get('dict'))
    return value


def glyph_proc(path, objs, ref):
    """The d1 line and the image's /W and /H of a glyph procedure."""
    number = ref.split()[0]
    data = subprocess.run(['qpdf', '--show-object=' + number, '--filtered-stream-data', path],
                          check=True, capture_output=True).stdout
    head = data.split(b'ID', 1)[0].decode('latin-1')
    d1 = re.search(r'^(.*) d1', head, re.M)
    size = re.findall(r'/([WH]) (\d+)', head)
    return (d1.group(1).split() if d1 else None, sorted(size))


def type3_fonts(path):
    objs = objects(path)
    fonts = []
    for key, entry in objs.items():
        value = entry.get('value')
        if not isinstance(value, dict) or value.get('/Subtype') != '/Type3':
            continue
        font = {}
        for k, v in value.items():
            font[k] = resolve(objs, v)
        procs = font.get('/CharProcs') or {}
        font['/CharProcs'] = {name: glyph_proc(path, objs, ref) for name, ref in procs.items()}
        fonts.append(font)
    fonts.sort(key=lambda f: [-x for x in f.get('/FontMatrix', [0])])
    return fonts


def main():
    expected, actual = type3_fonts(sys.argv[1]), type3_fonts(sys.argv[2])
    faults = []
    if not expected:
        faults.append('the expected file has no Type 3 font')
    if len(expected) != len(actual):
        faults.append('%d Type 3 fonts where %d are expected' % (len(actual), len(expected)))
    for n, (e, a) in enumerate(zip(expected, actual)):
        where = 'font %d (%s)' % (n, e.get('/FontMatrix'))
        # The font's name in the resources is TeX's font number in pdfTeX's
        # file; only its presence is compared.
        if sorted(e.keys()) != sorted(a.keys()):
            faults.append('%s: keys %s, expected %s' % (where, sorted(a.keys()), sorted(e.keys())))
        for key in ('/FontMatrix', '/FontBBox', '/FirstChar', '/LastChar', '/Resources', '/Encoding', '/Type'):
            if e.get(key) != a.get(key):
                faults.append('%s: %s is %s, expected %s' % (where, key, a.get(key), e.get(key)))
        we, wa = e.get('/Widths') or [], a.get('/Widths') or []
        if len(we) != len(wa) or any(abs(x - y) > 0.0101 for x, y in zip(we, wa)):
            faults.append('%s: /Widths %s, expected %s' % (where, wa, we))
        pe, pa = e['/CharProcs'], a['/CharProcs']
        if sorted(pe) != sorted(pa):
            faults.append('%s: glyphs %s, expected %s' % (where, sorted(pa), sorted(pe)))
        for name in sorted(set(pe) & set(pa)):
            (de, se), (da, sa) = pe[name], pa[name]
            if se != sa or de is None or da is None or de[1:] != da[1:] or abs(float(de[0]) - float(da[0])) > 0.0101:
                faults.append('%s: glyph %s is %s %s, expected %s %s' % (where, name, da, sa, de, se))
    for line in faults:
        print('FAIL: ' + line)
    if not faults:
        print('%d Type 3 fonts made as pdfTeX makes them' % len(actual))
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
