#!/usr/bin/env python3
"""Writes a TeX transcript with every character code below 256 that TeX's
^^ notation covers in that notation: codes 0 to 31 as ^^@ to ^^_, 127 as ^^?,
128 to 255 as ^^80 to ^^ff; line ends stay.

    caret-notation.py bytes|utf-8 TRANSCRIPT

"bytes" reads the transcript one character per byte (etex's); "utf-8" reads
it as UTF-8 (zktex's in Unicode mode, which prints every character as
itself). A byte that is not part of well-formed UTF-8 is written as
<invalid byte XX>, so that it never passes for a character.
"""
import sys


def caret(code):
    if code < 32:
        return '^^' + chr(code + 64)
    if code == 127:
        return '^^?'
    if 128 <= code < 256:
        return '^^%02x' % code
    return None


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ('bytes', 'utf-8'):
        sys.stderr.write('usage: caret-notation.py bytes|utf-8 TRANSCRIPT\n')
        return 2
    with open(sys.argv[2], 'rb') as f:
        data = f.read()
    if sys.argv[1] == 'bytes':
        text = data.decode('latin-1')
    else:
        text = data.decode('utf-8', errors='surrogateescape')
    out = []
    for ch in text:
        code = ord(ch)
        if ch == '\n':
            out.append(ch)
        elif 0xDC80 <= code <= 0xDCFF:
            out.append('<invalid byte %02X>' % (code - 0xDC00))
        else:
            out.append(caret(code) or ch)
    sys.stdout.buffer.write(''.join(out).encode('utf-8'))
    return 0


if __name__ == '__main__':
    sys.exit(main())
