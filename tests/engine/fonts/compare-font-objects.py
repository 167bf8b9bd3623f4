#!/usr/bin/env python3
"""Compares the font objects of two PDF files field by field.

    compare-font-objects.py XETEX.pdf ZKTEX.pdf

Each file is read through qpdf's JSON (qpdf --json=2, streams decoded).
Every font its pages use must be one composite (Type0) font per PostScript
name in both, and every field a reader takes from it must be the same: the
Type0 font's encoding and character map (each CID's text), the CID font's
subtype, character collection, default width, widths by CID and CID to
glyph map, and its descriptor's flags, angle, heights, stem, average width,
bounding box, style, set of CIDs and kind of font program. Subset tags are
left aside. Prints what it compared and each difference; exit status 1 when
one is found or either file has no fonts.
"""
import base64
import json
import re
import subprocess
import sys

# Fields whose values come from a rule of xdvipdfmx's that this comparison
# does not hold zktex to: (font name or '*', field) -> why. None yet.
KNOWN = {}


def load(path):
    out = subprocess.run(['qpdf', '--json=2', '--json-key=qpdf', '--json-stream-data=inline',
                          '--decode-level=generalized', path, '-'],
                         check=True, capture_output=True).stdout
    objects = json.loads(out)['qpdf'][1]
    return objects


class Pdf:
    def __init__(self, path):
        self.objects = load(path)

    def get(self, value):
        """The value of an object, its reference followed."""
        while isinstance(value, str) and re.fullmatch(r'\d+ \d+ R', value):
            entry = self.objects.get('obj:' + value, {})
            value = entry.get('value', entry.get('stream'))
        return value

    def data(self, value):
        entry = self.objects.get('obj:' + value, {}) if isinstance(value, str) else {}
        stream = entry.get('stream')
        return base64.b64decode(stream['data']) if stream and 'data' in stream else None

    def dict_of(self, value):
        v = self.get(value)
        if isinstance(v, dict) and 'dict' in v:
            return v['dict']
        return v if isinstance(v, dict) else {}

    def fonts(self):
        """Every font the pages use, in their forms too: reference -> dictionary."""
        found = {}
        seen = set()

        def walk(resources):
            resources = self.dict_of(resources)
            for ref in self.dict_of(resources.get('/Font')).values():
                found[ref] = self.dict_of(ref)
            for ref in self.dict_of(resources.get('/XObject')).values():
                if ref not in seen:
                    seen.add(ref)
                    walk(self.dict_of(ref).get('/Resources'))

        for key, entry in self.objects.items():
            v = entry.get('value')
            if isinstance(v, dict) and v.get('/Type') == '/Page':
                walk(v.get('/Resources'))
        return found


def untagged(name):
    name = name.lstrip('/')
    return name[7:] if re.match(r'[A-Z]{6}\+', name) else name


def cmap_texts(data):
    """CID -> text of a ToUnicode CMap (bfchar and bfrange entries)."""
    text = data.decode('latin-1')
    texts = {}

    def utf16(h):
        return bytes.fromhex(h).decode('utf-16-be', errors='replace')

    for block in re.findall(r'beginbfchar(.*?)endbfchar', text, re.S):
        for code, target in re.findall(r'<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]*)>', block):
            texts[int(code, 16)] = utf16(target)
    for block in re.findall(r'beginbfrange(.*?)endbfrange', text, re.S):
        for low, high, rest in re.findall(r'<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>\s*(<[0-9A-Fa-f]*>|\[[^\]]*\])', block):
            low, high = int(low, 16), int(high, 16)
            if rest.startswith('['):
                for k, target in enumerate(re.findall(r'<([0-9A-Fa-f]*)>', rest)):
                    texts[low + k] = utf16(target)
            else:
                base = utf16(rest[1:-1])
                for k in range(high - low + 1):
                    texts[low + k] = base[:-1] + chr(ord(base[-1]) + k)
    return texts


def widths(pdf, w):
    out = {}
    items = pdf.get(w) or []
    items = [pdf.get(i) for i in items]
    k = 0
    while k + 1 < len(items):
        if isinstance(items[k + 1], list):
            for n, width in enumerate(items[k + 1]):
                out[items[k] + n] = pdf.get(width)
            k += 2
        else:
            for c in range(items[k], items[k + 1] + 1):
                out[c] = items[k + 2]
            k += 3
    return out


def cid_set(data):
    return {8 * i + b for i, byte in enumerate(data) for b in range(8) if byte & (0x80 >> b)}


def fields(pdf, font):
    """Name and the fields of a composite font, or (name, None) for another."""
    name = untagged(font.get('/BaseFont', ''))
    if font.get('/Subtype') != '/Type0':
        return name, None
    if name.endswith('-Identity-H'):
        name = name[:-len('-Identity-H')]
    f = {'Type0 /BaseFont': 'name-Identity-H' if font['/BaseFont'].endswith('-Identity-H') else 'name',
         'Type0 /Encoding': font.get('/Encoding')}
    f['/ToUnicode'] = cmap_texts(pdf.data(font['/ToUnicode'])) if '/ToUnicode' in font else None
    cid = pdf.dict_of(pdf.get(font['/DescendantFonts'])[0])
    f['CIDFont /Subtype'] = cid.get('/Subtype')
    f['CIDFont /BaseFont'] = untagged(cid.get('/BaseFont', ''))
    f['/CIDSystemInfo'] = {k: v for k, v in pdf.dict_of(cid.get('/CIDSystemInfo')).items()}
    dw = pdf.get(cid.get('/DW', 1000))
    f['/DW'] = dw
    f['/W'] = widths(pdf, cid.get('/W'))
    f['/CIDToGIDMap'] = pdf.get(cid.get('/CIDToGIDMap', '/Identity'))
    d = pdf.dict_of(cid.get('/FontDescriptor'))
    f['/FontName'] = untagged(d.get('/FontName', ''))
    for key in ('/Flags', '/ItalicAngle', '/Ascent', '/Descent', '/CapHeight', '/XHeight', '/StemV',
                '/AvgWidth', '/FontBBox', '/Leading', '/MaxWidth', '/MissingWidth', '/StemH'):
        v = pdf.get(d.get(key))
        if isinstance(v, list):
            v = [pdf.get(x) for x in v]
        if isinstance(v, float):
            v = round(v, 6)
        f[key] = v
    f['/Style'] = pdf.get(pdf.dict_of(d.get('/Style')).get('/Panose')) if '/Style' in d else None
    f['/CIDSet'] = sorted(cid_set(pdf.data(d['/CIDSet']))) if '/CIDSet' in d else None
    kind = [k for k in ('/FontFile', '/FontFile2', '/FontFile3') if k in d]
    f['font program'] = ' '.join(kind + [pdf.dict_of(d[k]).get('/Subtype', '') for k in kind]).strip()
    return name, f


def describe(value):
    if isinstance(value, (dict, list)) and len(value) > 8:
        items = list(value.items() if isinstance(value, dict) else value)
        return '%d entries: %s ... %s' % (len(items), items[:3], items[-3:])
    return repr(value)


def main():
    xe, zk = Pdf(sys.argv[1]), Pdf(sys.argv[2])
    status = 0
    sides = {}
    for label, pdf in (('xetex', xe), ('zktex', zk)):
        by_name = {}
        for ref, font in pdf.fonts().items():
            name, f = fields(pdf, font)
            by_name.setdefault(name, []).append(f)
        if not by_name:
            print('%s: no fonts' % label)
            return 1
        sides[label] = by_name
    for name in sorted(set(sides['xetex']) | set(sides['zktex'])):
        a, b = sides['xetex'].get(name, []), sides['zktex'].get(name, [])
        if len(a) != 1 or len(b) != 1 or a[0] is None or b[0] is None:
            print('FAIL %s: xetex has %d font(s) of it, zktex %d; each must be one composite font' %
                  (name, len(a), len(b)))
            status = 1
            continue
        a, b = a[0], b[0]
        same = []
        for key in a.keys() | b.keys():
            if a.get(key) == b.get(key):
                same.append(key)
                continue
            why = KNOWN.get((name, key)) or KNOWN.get(('*', key))
            if why:
                print('known %s %s: %s' % (name, key, why))
                continue
            status = 1
            va, vb = a.get(key), b.get(key)
            if isinstance(va, dict) and isinstance(vb, dict):
                keys = sorted(va.keys() | vb.keys())
                diff = [(k, va.get(k), vb.get(k)) for k in keys if va.get(k) != vb.get(k)]
                print('FAIL %s %s: %d differ, first %s' % (name, key, len(diff), diff[:4]))
            else:
                print('FAIL %s %s: xetex %s, zktex %s' % (name, key, describe(va), describe(vb)))
        print('%s: %d fields the same' % (name, len(same)))
    return status


if __name__ == '__main__':
    sys.exit(main())
