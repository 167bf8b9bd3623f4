"""Reads a WEB program together with its change file and splits the merged
text into its modules, so that the generators can walk the Pascal parts."""

import re


def apply_changes(master_lines, change_lines):
    """Returns the master lines with every @x/@y/@z change applied."""
    changes = []
    i = 0
    n = len(change_lines)
    while i < n:
        if change_lines[i].startswith('@x'):
            old, new = [], []
            i += 1
            while not change_lines[i].startswith('@y'):
                old.append(change_lines[i])
                i += 1
            i += 1
            while not change_lines[i].startswith('@z'):
                new.append(change_lines[i])
                i += 1
            changes.append((old, new))
        i += 1
    out = []
    pos = 0
    for old, new in changes:
        first = old[0].rstrip()
        while True:
            if pos >= len(master_lines):
                raise SystemExit('change not found: %r' % first)
            if master_lines[pos].rstrip() == first and all(
                    master_lines[pos + k].rstrip() == old[k].rstrip() for k in range(len(old))):
                break
            out.append(master_lines[pos])
            pos += 1
        out.extend(new)
        pos += len(old)
    out.extend(master_lines[pos:])
    return out


def read_program(web_path, change_path):
    with open(web_path, encoding='latin-1') as f:
        master = f.read().split('\n')
    with open(change_path, encoding='latin-1') as f:
        change = f.read().split('\n')
    return apply_changes(master, change)


MODULE_START = re.compile(r'^@[ *\t]|^@$')


def modules(lines):
    """Yields (number, text) for every module; module 0 is the limbo."""
    number = 0
    current = []
    for line in lines:
        if MODULE_START.match(line):
            yield number, '\n'.join(current)
            number += 1
            current = []
        current.append(line)
    yield number, '\n'.join(current)


def pascal_parts(text):
    """The definition and code parts of one module (everything from the first
    @d, @f, @p or module definition onwards), as one string."""
    m = re.search(r'^@[dDfFpP]|@<[^\n]*?@>\s*=', text, re.M)
    if not m:
        return ''
    return text[m.start():]


def scan_tokens(code):
    """Splits Pascal code of a WEB module into a coarse list of tokens:
    ('str', text) for double-quoted strings (already unescaped),
    ('id', name), ('num', value), ('sym', text). Comments, Pascal
    character strings, module names and control texts are skipped."""
    i = 0
    n = len(code)
    toks = []
    while i < n:
        c = code[i]
        if c == '@' and i + 1 < n:
            d = code[i + 1]
            if d == '<':
                j = code.index('@>', i + 2)
                i = j + 2
                toks.append(('mod', ''))
                continue
            if d in '^.:t=':
                j = code.index('@>', i + 2)
                i = j + 2
                continue
            if d == "'":
                j = i + 2
                while j < n and code[j] in '01234567':
                    j += 1
                toks.append(('num', int(code[i + 2:j], 8)))
                i = j
                continue
            if d == '"':
                j = i + 2
                while j < n and code[j] in '0123456789ABCDEFabcdef':
                    j += 1
                toks.append(('num', int(code[i + 2:j], 16)))
                i = j
                continue
            if d in 'dD':
                toks.append(('def', ''))
            elif d in 'pP':
                toks.append(('code', ''))
            i += 2
            continue
        if c == '{':
            depth = 1
            j = i + 1
            while j < n and depth:
                if code[j] in '@\\' and j + 1 < n:
                    j += 2
                    continue
                if code[j] == '{':
                    depth += 1
                elif code[j] == '}':
                    depth -= 1
                j += 1
            i = j
            continue
        if c == "'":
            j = i + 1
            while True:
                if code[j] == "'" and j + 1 < n and code[j + 1] == "'":
                    j += 2
                    continue
                if code[j] == "'":
                    break
                j += 1
            toks.append(('pstr', code[i + 1:j]))
            i = j + 1
            continue
        if c == '"':
            j = i + 1
            s = []
            while True:
                if code[j] == '"' and j + 1 < n and code[j + 1] == '"':
                    s.append('"')
                    j += 2
                    continue
                if code[j] == '"':
                    break
                if code[j] == '@' and code[j + 1] == '@':
                    s.append('@')
                    j += 2
                    continue
                s.append(code[j])
                j += 1
            toks.append(('str', ''.join(s)))
            i = j + 1
            continue
        if c.isalpha() or c == '_':
            j = i
            while j < n and (code[j].isalnum() or code[j] == '_'):
                j += 1
            toks.append(('id', code[i:j]))
            i = j
            continue
        if c.isdigit():
            j = i
            while j < n and code[j].isdigit():
                j += 1
            toks.append(('num', int(code[i:j])))
            i = j
            continue
        if c.isspace():
            i += 1
            continue
        if code.startswith(':=', i) or code.startswith('==', i) or code.startswith('<>', i) \
                or code.startswith('<=', i) or code.startswith('>=', i) or code.startswith('..', i):
            toks.append(('sym', code[i:i + 2]))
            i += 2
            continue
        toks.append(('sym', c))
        i += 1
    return toks
