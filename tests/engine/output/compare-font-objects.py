#!/usr/bin/env python3
"""Compares the font objects of two PDF files (ours against pdflatex's)
through qpdf --json, field by field, subset tags aside.

Fonts are matched by their kind and base font name (the six-letter subset
tag taken away). For each name:

- descriptor: every field of every font descriptor the font's dictionaries
  name (/Ascent, /CapHeight, /Descent, /XHeight, /Flags, /FontBBox,
  /ItalicAngle, /StemV, /FontName, /CharSet, ...); of the embedded program
  the key it sits under (/FontFile, /FontFile2, /FontFile3 with its
  /Subtype), not its bytes;
- dictionaries: how many font dictionaries use the font, and in each (paired
  in the order of their fields) every field: /Type, /Subtype, /BaseFont,
  /FirstChar, /LastChar, /Widths, /Encoding (a name, or the glyph of each
  code of its /Differences, and its /BaseEncoding), /ToUnicode (the text of
  each code of its character map), and any other; for Type 3 fonts their
  /FontMatrix, /FontBBox, /Resources and the glyph names of /CharProcs; for
  composite fonts the fields of the descendant font (/W, /DW,
  /CIDSystemInfo, /CIDToGIDMap, ...).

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


def plain(pdf, value, depth=0):
    """A value with its references followed (names of fonts untagged),
    streams as their dictionaries and decoded data."""
    value = pdf.deref(value)
    if depth > 8:
        return value
    if isinstance(value, dict) and 'dict' in value and ('data' in value or 'filterable' in value):
        data = pdf.stream_data(value)
        return {'dict': plain(pdf, {k: v for k, v in value['dict'].items() if k not in ('/Length', '/Filter',
                                                                                        '/DecodeParms')},
                              depth + 1),
                'data': data.decode('latin-1') if data is not None else None}
    if isinstance(value, dict):
        return {k: plain(pdf, v, depth + 1) for k, v in value.items()}
    if isinstance(value, list):
        return [plain(pdf, v, depth + 1) for v in value]
    return numbers(value)


def descriptor_of(pdf, font):
    if font.get('/Subtype') == '/Type0':
        kids = pdf.deref(font.get('/DescendantFonts')) or [None]
        font = pdf.deref(kids[0]) or {}
    d = pdf.deref(font.get('/FontDescriptor'))
    if not isinstance(d, dict):
        return None
    fields = {}
    for k, v in d.items():
        if k.startswith('/FontFile'):
            # Where the program sits, and of which kind; not its bytes.
            program = pdf.deref(v)
            kind = program.get('dict', {}).get('/Subtype') if isinstance(program, dict) else None
            fields[k] = 'a program' + (' of subtype %s' % kind if kind else '')
        elif k == '/FontName':
            fields[k] = untagged(v)
        elif k == '/CharSet':
            cs = pdf.deref(v)
            fields[k] = cs[2:] if isinstance(cs, str) and cs.startswith(('u:', 'b:')) else cs
        else:
            fields[k] = plain(pdf, v)
    return fields


def dictionary_of(pdf, font):
    fields = {}
    for key, value in font.items():
        if key == '/FontDescriptor':
            # Compared on its own (descriptor_of).
            fields[key] = 'a descriptor' if value is not None else None
        elif key == '/BaseFont':
            fields[key] = untagged(value)
        elif key == '/Widths':
            widths = pdf.deref(value)
            fields[key] = numbers([pdf.deref(w) for w in widths]) if isinstance(widths, list) else widths
        elif key == '/Encoding':
            fields[key] = encoding_of(pdf, font)
        elif key == '/ToUnicode':
            fields[key] = cmap_of(pdf, font)
        elif key == '/CharProcs':
            procs = pdf.deref(value)
            fields[key] = sorted(procs) if isinstance(procs, dict) else procs
        elif key == '/DescendantFonts':
            kids = pdf.deref(value) or []
            fields[key] = [dictionary_of(pdf, pdf.deref(kid) or {}) for kid in kids]
        elif key == '/Name' and font.get('/Subtype') == '/Type3':
            # pdfTeX's own resource name (/F12): compared as the pages' use.
            continue
        else:
            fields[key] = plain(pdf, value)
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
        # Dictionaries of one font file share one descriptor on both sides:
        # every distinct descriptor is compared.
        da = unique(descriptor_of(a, f) for f in ga[key])
        db = unique(descriptor_of(b, f) for f in gb[key])
        if len(da) != len(db):
            out['descriptor'].append('%s: %d distinct descriptors against pdflatex\'s %d' % (label, len(db), len(da)))
        for xa, xb in zip(da, db):
            if xa == xb:
                continue
            if xa is None or xb is None:
                out['descriptor'].append('%s: descriptor %s against pdflatex\'s %s' % (label, xb, xa))
                continue
            for field in sorted(set(xa) | set(xb)):
                if xa.get(field) != xb.get(field):
                    out['descriptor'].append('%s: %s %s against pdflatex\'s %s'
                                             % (label, field, shorten(xb.get(field, '(none)')),
                                                shorten(xa.get(field, '(none)'))))
        fa = sorted((dictionary_of(a, f) for f in ga[key]), key=lambda d: json.dumps(d, sort_keys=True))
        fb = sorted((dictionary_of(b, f) for f in gb[key]), key=lambda d: json.dumps(d, sort_keys=True))
        if len(fa) != len(fb):
            out['dictionaries'].append('%s: %d font dictionaries against pdflatex\'s %d'
                                       % (label, len(fb), len(fa)))
            continue
        for x, y in zip(fa, fb):
            for field in sorted(set(x) | set(y)):
                if x.get(field) != y.get(field):
                    out['dictionaries'].append('%s: %s %s against pdflatex\'s %s'
                                               % (label, field, shorten(y.get(field, '(none)')),
                                                  shorten(x.get(field, '(none)'))))
    return {kind: lines for kind, lines in out.items() if lines}


def unique(items):
    """The distinct items, in the order of their text."""
    seen = {}
    for item in items:
        seen.setdefault(json.dumps(item, sort_keys=True), item)
    return [seen[k] for k in sorted(seen)]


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
