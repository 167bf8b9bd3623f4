#!/usr/bin/env python3
"""Writes a TeX transcript with every character code below 256 that TeX's
^^ notation covers in that notation: codes 0 to 31 as ^^@ to ^^_, 127 as ^^?,
128 to 255 as ^^80 to ^^ff; line ends stay.

    caret-notation.py bytes|utf-8 TRANSCRIPT
    caret-notation.py --each bytes|utf-8 TRANSCRIPT...

The second form writes each TRANSCRIPT's conversion to TRANSCRIPT.caret.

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
    args = sys.argv[1:]
    each = args[:1] == ['--each']
    if each:
        args = args[1:]
    if (len(args) < 2 if each else len(args) != 2) or args[0] not in ('bytes', 'utf-8'):
        sys.stderr.write('usage: caret-notation.py [--each] bytes|utf-8 TRANSCRIPT...\n')
        return 2
    if not each:
        sys.stdout.buffer.write(converted(args[0], args[1]))
        return 0
    for transcript in args[1:]:
        with open(transcript + '.caret', 'wb') as f:
            f.write(converted(args[0], transcript))
    return 0


def converted(mode, transcript):
    with open(transcript, 'rb') as f:
        data = f.read()
    if mode == 'bytes':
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
    return ''.join(out).encode('utf-8')


if __name__ == '__main__':
    sys.exit(main())
