"""What the output comparisons with pdflatex share: reporting a missing
oracle, collecting failures, and reading pdftoppm's PNM images."""
import os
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
