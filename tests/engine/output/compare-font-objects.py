#!/usr/bin/env python3
"""Compares the font objects of two PDF files (ours against pdflatex's)
through qpdf --json, field by field, subset tags aside.

Fonts are matched by their kind and base font name (the six-letter subset
tag taken away). For each name:

- descriptor: every field of the font descriptor (/Ascent, /CapHeight,
  /Descent, /XHeight, /Flags, /FontBBox, /ItalicAngle, /StemV, /FontName,
  ...) but the embedded program itself (/FontFile*) and /CharSet;
- dictionaries: how many font dictionaries use the font, and in each (paired
  in the order of their first codes) /FirstChar, /LastChar, /Widths,
  /Encoding (a name, or the glyph of each code of its /Differences) and
  /ToUnicode (the text of each code of its character map); for Type 3
  fonts also /FontMatrix and /FontBBox.

    compare-font-objects.py OURS.pdf THEIRS.pdf [--only descriptor,dictionaries]

prints each difference and exits with status 1 when one of the chosen kinds
differs. As a module: differences(ours, theirs) gives {kind: [lines]}."""
import base64
import json
import re
import subprocess
import sys

TAG = re.compile(r'^/[A-Z]{6}\+')
KINDS = ('descriptor', 'dictionaries')


def load(path):
    result = subprocess.run(['qpdf', '--json', '--json-stream-data=inline', '--decode-level=generalized', path],
                            capture_output=True)
    if not result.stdout:
        raise RuntimeError('qpdf cannot read %s: %s' % (path, result.stderr.decode('utf-8', 'replace')[:300]))
    return json.loads(result.stdout)['qpdf'][1]


class File:
    def __init__(self, path):
        self.objects = load(path)

    def deref(self, value):
        seen = 0
        while isinstance(value, str) and value.endswith(' R') and seen < 32:
            o = self.objects.get('obj:' + value)
            if o is None:
                return None
            value = o['value'] if 'value' in o else o['stream']
            seen += 1
        return value

    def stream_data(self, value):
        s = self.deref(value)
        if isinstance(s, dict) and 'data' in s:
            return base64.b64decode(s['data'])
        return None

    def fonts(self):
        for key, o in self.objects.items():
            v = o.get('value')
            if isinstance(v, dict) and v.get('/Type') == '/Font' and v.get('/Subtype') != '/Type0':
                yield key[4:], v
            elif isinstance(v, dict) and v.get('/Type') == '/Font':
                # A composite font: its descendant carries the descriptor.
                yield key[4:], v


def untagged(name):
    return TAG.sub('/', name) if isinstance(name, str) else name


def numbers(value):
    if isinstance(value, list):
        return [numbers(v) for v in value]
    if isinstance(value, float) and value == int(value):
        return int(value)
    return value


def encoding_of(pdf, font):
    enc = pdf.deref(font.get('/Encoding'))
    if enc is None:
        return 'none (the program\'s own)'
    if isinstance(enc, str):
        return enc
    codes = {}
    code = 0
    for item in enc.get('/Differences', []):
        if isinstance(item, (int, float)):
            code = int(item)
        else:
            codes[code] = item
            code += 1
    base = enc.get('/BaseEncoding')
    return ('base %s, ' % base if base else '') + 'differences ' + json.dumps(codes, sort_keys=True)


def cmap_of(pdf, font):
    data = pdf.stream_data(font.get('/ToUnicode'))
    if data is None:
        return 'none'
    text = data.decode('latin-1')
    codes = {}
    for block in re.findall(r'beginbfchar(.*?)endbfchar', text, re.S):
        for code, dest in re.findall(r'<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]*)>', block):
            codes[int(code, 16)] = dest.upper()
    for block in re.findall(r'beginbfrange(.*?)endbfrange', text, re.S):
        for first, last, dest in re.findall(r'<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>\s*(<[0-9A-Fa-f]*>|\[[^\]]*\])',
                                            block):
            a, b = int(first, 16), int(last, 16)
            if dest.startswith('['):
                for k, d in enumerate(re.findall(r'<([0-9A-Fa-f]*)>', dest)):
                    codes[a + k] = d.upper()
            else:
                value = int(dest[1:-1], 16)
                width = len(dest) - 2
                for k in range(b - a + 1):
                    codes[a + k] = ('%0*X' % (width, value + k))
    return json.dumps(codes, sort_keys=True)


def descriptor_of(pdf, font):
    if font.get('/Subtype') == '/Type0':
        kids = pdf.deref(font.get('/DescendantFonts')) or [None]
        font = pdf.deref(kids[0]) or {}
    d = pdf.deref(font.get('/FontDescriptor'))
    if not isinstance(d, dict):
        return None
    return {k: untagged(numbers(v)) if k == '/FontName' else numbers(pdf.deref(v) if k != '/FontFile' else v)
            for k, v in d.items() if not k.startswith('/FontFile') and k != '/CharSet'}


def dictionary_of(pdf, font):
    fields = {}
    for key in ('/FirstChar', '/LastChar'):
        fields[key] = font.get(key)
    widths = pdf.deref(font.get('/Widths'))
    fields['/Widths'] = numbers([pdf.deref(w) for w in widths]) if isinstance(widths, list) else widths
    fields['/Encoding'] = encoding_of(pdf, font)
    fields['/ToUnicode'] = cmap_of(pdf, font)
    if font.get('/Subtype') == '/Type3':
        for key in ('/FontMatrix', '/FontBBox'):
            fields[key] = numbers(pdf.deref(font.get(key)))
    return fields


def grouped(pdf):
    groups = {}
    for ref, font in pdf.fonts():
        name = untagged(font.get('/BaseFont', '/' + font.get('/Name', ref)))
        if font.get('/Subtype') == '/Type3':
            # pdfTeX names its Type 3 fonts by their metric files; their
            # dictionaries are compared by their first codes.
            name = '(Type 3)'
        groups.setdefault((font.get('/Subtype'), name), []).append(font)
    return groups


def shorten(value, limit=160):
    text = value if isinstance(value, str) else json.dumps(value)
    return text if len(text) <= limit else text[:limit] + '...'


def differences(ours, theirs):
    """{kind: [lines]} for the kinds that differ."""
    a, b = File(theirs), File(ours)
    ga, gb = grouped(a), grouped(b)
    out = {kind: [] for kind in KINDS}
    for key in sorted(set(ga) | set(gb), key=str):
        kind, name = key
        label = '%s %s' % (kind, name)
        if key not in gb:
            out['dictionaries'].append('%s: pdflatex\'s only (%d dictionaries)' % (label, len(ga[key])))
            continue
        if key not in ga:
            out['dictionaries'].append('%s: ours only (%d dictionaries)' % (label, len(gb[key])))
            continue
        da = [descriptor_of(a, f) for f in ga[key]]
        db = [descriptor_of(b, f) for f in gb[key]]
        # Dictionaries of one font file share one descriptor on both sides.
        xa, xb = da[0], db[0]
        if xa != xb:
            if xa is None or xb is None:
                out['descriptor'].append('%s: descriptor %s against pdflatex\'s %s' % (label, xb, xa))
            else:
                for field in sorted(set(xa) | set(xb)):
                    if xa.get(field) != xb.get(field):
                        out['descriptor'].append('%s: %s %s against pdflatex\'s %s'
                                                 % (label, field, shorten(xb.get(field)), shorten(xa.get(field))))
        fa = sorted((dictionary_of(a, f) for f in ga[key]), key=lambda d: json.dumps(d, sort_keys=True))
        fb = sorted((dictionary_of(b, f) for f in gb[key]), key=lambda d: json.dumps(d, sort_keys=True))
        if len(fa) != len(fb):
            out['dictionaries'].append('%s: %d font dictionaries against pdflatex\'s %d'
                                       % (label, len(fb), len(fa)))
            continue
        for x, y in zip(fa, fb):
            for field in x:
                if x[field] != y.get(field):
                    out['dictionaries'].append('%s: %s %s against pdflatex\'s %s'
                                               % (label, field, shorten(y.get(field)), shorten(x[field])))
    return {kind: lines for kind, lines in out.items() if lines}


def fields_of(lines):
    """The fields named in difference lines, with how often each differs."""
    counts = {}
    for line in lines:
        m = re.search(r': (/\w+|\d+ font dictionaries|pdflatex\'s only|ours only)', line)
        field = m.group(1) if m else line
        if 'font dictionaries' in field:
            field = 'number of dictionaries'
        counts[field] = counts.get(field, 0) + 1
    return counts


def main():
    args = [a for a in sys.argv[1:] if not a.startswith('--only')]
    only = [a.split('=', 1)[1] if '=' in a else None for a in sys.argv[1:] if a.startswith('--only')]
    if len(args) != 2:
        print(__doc__)
        return 2
    chosen = set(only[0].split(',')) if only and only[0] else set(KINDS)
    found = differences(args[0], args[1])
    for kind, lines in found.items():
        for line in lines:
            print('%s: %s' % (kind, line))
    if not found:
        print('font objects: the same')
    return 1 if chosen & set(found) else 0


if __name__ == '__main__':
    sys.exit(main())
