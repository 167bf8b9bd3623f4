"""What the output comparisons with pdflatex share: reporting a missing
oracle, collecting failures, reading pdftoppm's PNM images and the records
of SyncTeX files."""
import gzip
import os
import re
import sys

failures = []


def missing(what):
    """A missing outside program: a skip (77), or a failure where every
    oracle must be installed (CI=true or ZK_REQUIRE_ORACLES=1)."""
    print('missing: ' + what)
    strict = os.environ.get('CI') == 'true' or os.environ.get('ZK_REQUIRE_ORACLES') == '1'
    sys.exit(1 if strict else 77)


def fail(message):
    failures.append(message)
    print('FAIL: ' + message)


def parse_pnm(data):
    """(magic, width, height, pixel bytes) of a binary PGM or PPM."""
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    return fields[0], int(fields[1]), int(fields[2]), data[pos + 1:]


DRIVER_FILE = re.compile(r'(pdftex|marqeltex)[^/]*\.def$')


def synctex_pages(path):
    """Each page's records, the file tags given as names (the drivers' as
    one), form numbers by their order, without the byte counts."""
    names, forms, pages, current = {}, {}, [], None
    with gzip.open(path, 'rt', encoding='utf-8', errors='replace') as f:
        for line in f:
            line = line.rstrip('\n')
            if line.startswith('Input:'):
                _, tag, name = line.split(':', 2)
                base = os.path.basename(os.path.normpath(name))
                names[tag] = 'driver' if DRIVER_FILE.search(base) else base
            elif line.startswith('{'):
                current = []
                pages.append(current)
            elif line.startswith('}'):
                current = None
            elif current is not None and not line.startswith('!'):
                m = re.match(r'^f(\d+)(:.*)$', line)
                if m:
                    line = 'f%d%s' % (forms.setdefault(m.group(1), len(forms) + 1), m.group(2))
                m = re.match(r'^([\[\(vhgk$xr])(\d+),(.*)$', line)
                if m:
                    line = '%s%s,%s' % (m.group(1), names.get(m.group(2), '?'), m.group(3))
                current.append(line)
    return pages
