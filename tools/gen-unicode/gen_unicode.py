#!/usr/bin/env python3
"""Writes core/text/UnicodeTables.{h,cpp} from the Unicode character database
that Debian's unicode-data package installs in /usr/share/unicode.

Tables written:
- alphanumericRanges: (first, count) pairs of the codepoints that Unicode 5.2
  assigned as letters (L*), marks (M*) or non-decimal numbers (Nl, No), plus
  U+06DE; the five ideograph/syllable blocks that the database gives by first
  and last codepoint stop one codepoint before their last.
- seven equivalence tables of ordered pairs (x, y) of different BMP codepoints
  between U+0041 and U+FFDC, each closed under swapping. The case, diacritics
  and width tables hold the pairs that compare equal when that one property
  is ignored, canonically equivalent pairs (x and y with the same canonical
  decomposition) included. A table of two or three properties holds only the
  pairs that become equal when all of its properties are ignored together and
  not when any smaller group of them is: the lookup consults the tables of the
  smaller groups as well, so a pair is never kept twice.

Usage: gen_unicode.py [--data /usr/share/unicode] [--out <repository>/core/text]
"""

import argparse
import itertools
import os
import sys

LOW, HIGH = 0x41, 0xFFDC


def read_unicode_data(path):
    """codepoint -> (category, combining class, decomposition string)."""
    data = {}
    first = None
    with open(path, encoding='utf-8') as f:
        for line in f:
            fields = line.rstrip('\n').split(';')
            cp = int(fields[0], 16)
            name, cat, ccc, decomp = fields[1], fields[2], int(fields[3]), fields[5]
            if name.endswith(', First>'):
                first = cp
                continue
            if name.endswith(', Last>'):
                for c in range(first, cp + 1):
                    data[c] = (cat, ccc, '')
                first = None
                continue
            data[cp] = (cat, ccc, decomp)
    return data


def read_ages(path):
    """List of (first, last, (major, minor))."""
    ages = []
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.split('#')[0].strip()
            if not line:
                continue
            span, age = [x.strip() for x in line.split(';')]
            major, minor = (int(x) for x in age.split('.'))
            if '..' in span:
                a, b = (int(x, 16) for x in span.split('..'))
            else:
                a = b = int(span, 16)
            ages.append((a, b, (major, minor)))
    return ages


def read_case_folding(path):
    """Simple case folding (statuses C and S): codepoint -> codepoint."""
    fold = {}
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.split('#')[0].strip()
            if not line:
                continue
            code, status, mapping = [x.strip() for x in line.split(';')[:3]]
            if status in ('C', 'S'):
                fold[int(code, 16)] = int(mapping, 16)
    return fold


def alphanumeric_ranges(data, ages):
    wanted_categories = {'Lu', 'Ll', 'Lt', 'Lm', 'Lo', 'Mn', 'Mc', 'Me', 'Nl', 'No'}
    old_enough = set()
    for a, b, age in ages:
        if age <= (5, 2):
            old_enough.update(range(a, b + 1))
    members = {c for c in old_enough if c in data and data[c][0] in wanted_categories}
    members.add(0x06DE)
    # Blocks given by first and last codepoint (as Unicode 5.2 had them) end
    # one codepoint early.
    for last in (0x4DB5, 0x9FCB, 0xD7A3, 0x2A6D6, 0x2B734):
        members.discard(last)
    ranges = []
    for c in sorted(members):
        if ranges and ranges[-1][0] + ranges[-1][1] == c:
            ranges[-1][1] += 1
        else:
            ranges.append([c, 1])
    return ranges


class Keys:
    def __init__(self, data, fold):
        self.data = data
        self.fold = fold
        self._nfd = {}

    def canonical(self, c):
        """Full canonical decomposition of one codepoint, as a tuple."""
        if c in self._nfd:
            return self._nfd[c]
        entry = self.data.get(c)
        result = (c,)
        if entry and entry[2] and not entry[2].startswith('<'):
            parts = [int(x, 16) for x in entry[2].split()]
            result = tuple(itertools.chain.from_iterable(self.canonical(p) for p in parts))
        self._nfd[c] = result
        return result

    def nfd(self, seq):
        out = list(itertools.chain.from_iterable(self.canonical(c) for c in seq))
        # Canonical ordering of combining marks.
        changed = True
        while changed:
            changed = False
            for i in range(len(out) - 1):
                a = self.ccc(out[i])
                b = self.ccc(out[i + 1])
                if a > b > 0:
                    out[i], out[i + 1] = out[i + 1], out[i]
                    changed = True
        return tuple(out)

    def ccc(self, c):
        entry = self.data.get(c)
        return entry[1] if entry else 0

    def is_mark(self, c):
        entry = self.data.get(c)
        return bool(entry) and (entry[1] != 0 or entry[0] in ('Mn', 'Me'))

    def width(self, seq):
        out = []
        for c in seq:
            entry = self.data.get(c)
            if entry and (entry[2].startswith('<wide>') or entry[2].startswith('<narrow>')):
                out.extend(int(x, 16) for x in entry[2].split()[1:])
            else:
                out.append(c)
        return self.nfd(out)

    def case(self, seq):
        return self.nfd([self.fold.get(c, c) for c in seq])

    def diacritics(self, seq):
        return tuple(c for c in seq if not self.is_mark(c))

    def key(self, c, relax):
        seq = self.nfd((c,))
        if 'width' in relax:
            seq = self.width(seq)
        if 'case' in relax:
            seq = self.case(seq)
        if 'diacritics' in relax:
            seq = self.diacritics(seq)
        return seq


def equivalent_under(data, keys, relax):
    candidates = [c for c in range(LOW, HIGH + 1)
                  if c in data and not (0xD800 <= c <= 0xDFFF) and data[c][0] not in ('Co', 'Cs', 'Cn')]
    pairs = set()
    for key_of in (lambda c: keys.nfd((c,)), lambda c: keys.key(c, relax)):
        classes = {}
        for c in candidates:
            k = key_of(c)
            if not k:
                continue  # a lone mark that the comparison strips away entirely
            classes.setdefault(k, []).append(c)
        for members in classes.values():
            for x in members:
                for y in members:
                    if x != y:
                        pairs.add((x, y))
    return pairs


TABLES = [
    ('caseEquivalents', ('case',)),
    ('diacriticsEquivalents', ('diacritics',)),
    ('widthEquivalents', ('width',)),
    ('caseDiacriticsEquivalents', ('case', 'diacritics')),
    ('caseWidthEquivalents', ('case', 'width')),
    ('diacriticsWidthEquivalents', ('diacritics', 'width')),
    ('allEquivalents', ('case', 'diacritics', 'width')),
]

HEADER = '''// Generated by tools/gen-unicode/gen_unicode.py from the Unicode character
// database {version}. Do not edit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zkc::unicodetables {{

// (first codepoint, count) pairs, ended by (-1, -1).
extern const int32_t alphanumericRanges[];

// Pairs (x << 16 | y) of different codepoints, sorted, each table closed
// under swapping. The case, diacritics and width tables hold the pairs that
// compare equal when that one property is ignored (canonically equivalent
// pairs included); a table of several properties holds only the pairs that
// need all of them ignored together, not those of a smaller group.
{declarations}
}} // namespace zkc::unicodetables
'''


def format_numbers(values, per_line, fmt):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append('    ' + ', '.join(fmt(v) for v in values[i:i + per_line]) + ',')
    return '\n'.join(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--data', default='/usr/share/unicode')
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument('--out', default=os.path.join(here, '..', '..', 'core', 'text'))
    args = parser.parse_args()

    data = read_unicode_data(os.path.join(args.data, 'UnicodeData.txt'))
    ages = read_ages(os.path.join(args.data, 'DerivedAge.txt'))
    fold = read_case_folding(os.path.join(args.data, 'CaseFolding.txt'))
    with open(os.path.join(args.data, 'DerivedAge.txt'), encoding='utf-8') as f:
        version = f.readline().strip('# \n').replace('DerivedAge-', '').replace('.txt', '')

    ranges = alphanumeric_ranges(data, ages)
    keys = Keys(data, fold)

    declarations = []
    bodies = []
    full = {relax: equivalent_under(data, keys, relax) for _, relax in TABLES}
    for name, relax in TABLES:
        pairs = set(full[relax])
        for _, smaller in TABLES:
            if len(smaller) < len(relax) and set(smaller) <= set(relax):
                pairs -= full[smaller]
        pairs = sorted(pairs)
        values = [(x << 16) | y for x, y in pairs]
        declarations.append('extern const uint32_t %s[];\nextern const size_t %sCount;\n' % (name, name))
        bodies.append('const uint32_t %s[] = {\n%s\n};\nconst size_t %sCount = %d;\n'
                      % (name, format_numbers(values, 8, lambda v: '0x%08X' % v), name, len(values)))
        print('%s: %d pairs' % (name, len(values)), file=sys.stderr)
    print('alphanumericRanges: %d ranges' % len(ranges), file=sys.stderr)

    with open(os.path.join(args.out, 'UnicodeTables.h'), 'w', encoding='utf-8') as f:
        f.write(HEADER.format(version=version, declarations='\n'.join(declarations)))
    flat = list(itertools.chain.from_iterable(ranges)) + [-1, -1]
    with open(os.path.join(args.out, 'UnicodeTables.cpp'), 'w', encoding='utf-8') as f:
        f.write('// Generated by tools/gen-unicode/gen_unicode.py from the Unicode character\n')
        f.write('// database %s. Do not edit.\n' % version)
        f.write('#include "core/text/UnicodeTables.h"\n\nnamespace zkc::unicodetables {\n\n')
        f.write('const int32_t alphanumericRanges[] = {\n%s\n};\n\n'
                % format_numbers(flat, 8, lambda v: str(v) if v < 0 else '0x%X' % v))
        f.write('\n'.join(bodies))
        f.write('\n} // namespace zkc::unicodetables\n')


if __name__ == '__main__':
    main()
