#!/usr/bin/env python3
"""Generates the engine's built-in tables from the published TeX program
with the e-TeX change file:

  engine/tex/TexStrings.h / .cpp   the built-in pool strings, in pool order,
                                   with a name for each (TS::name)
  engine/tex/TexConstants.h        the numeric constants of the program, with
                                   this engine's sizes and layout
  engine/tex/TexPrimitives.cpp     the calls that enter TeX's and e-TeX's
                                   primitives into the hash

Usage: gen_texstrings.py TEX_WEB ETEX_CH OUTPUT_DIR
"""

import os
import re
import sys

import webmerge

# ---------------------------------------------------------------------------
# Built-in strings

# Strings printed only by parts of the program that this engine does not have
# (keyboard interrupts, the system areas of file names, the DVI file and its
# closing report, the preloaded font statistics); each is (string, module)
# so that a later occurrence elsewhere still counts.
DROPPED_STRINGS = {
    'Interruption',
    '[Wizards can fix TFM files using TFtoPL/PLtoTF.]',
    'You might try inserting a different font spec;',
    "e.g., type `I\\font<same font id>=<substitute font name>'.",
    'TeXinputs:', 'TeXfonts:',
    ' TeX output ', '.dvi', 'file name for output',
    ' not loadable: Bad metric (TFM) file',
    ' words of font info for ', ' preloaded font',
}
DROPPED_IN_MODULE = {('Output written on ', 'dvi'), (' page', 'dvi'), (', ', 'dvi'), (' bytes).', 'dvi')}
REPLACED_STRINGS = {'.fmt': '.dgst'}
# Engine primitives whose names stand in the table right after this string.
INSERTED_AFTER = {'fontname': ['pdfstrcmp', 'zktexinspectint']}

PUNCTUATION_NAMES = {
    ' ': '', '!': 'bang', '?': 'q', '.': 'dot', ',': 'comma', '(': 'lp', ')': 'rp',
    '\\': 'bs', '=': 'eq', '-': 'minus', '+': 'plus', ':': 'colon', ';': 'semi',
    '{': 'lb', '}': 'rb', '"': 'dq', "'": 'sq', '`': 'bq', '*': 'star', '&': 'amp',
    '^': 'hat', '#': 'hash', '$': 'dollar', '%': 'pct', '/': 'slash', '<': 'lt',
    '>': 'gt', '[': 'lbk', ']': 'rbk', '@': 'at', '|': 'bar', '~': 'tilde', '_': 'us',
}


def string_name(text, used):
    parts = []
    word = ''
    for ch in text:
        if ch.isalnum():
            word += ch
            continue
        if word:
            parts.append(word)
            word = ''
        p = PUNCTUATION_NAMES.get(ch, 'x%02x' % ord(ch))
        if ch == ' ' and not any(c.isalnum() for c in text):
            p = 'sp'
        if p:
            parts.append(p)
    if word:
        parts.append(word)
    name = '_'.join(parts)[:48].rstrip('_') or 'empty'
    if name[0].isdigit():
        name = 'n' + name
    if name in CPP_RESERVED:
        name = name + '_'
    base = name
    k = 2
    while name in used:
        name = '%s_%d' % (base, k)
        k += 1
    used.add(name)
    return name


def collect_strings(mods):
    dvi_report = None
    result = []
    seen = set()
    for number, text in mods:
        code = webmerge.pascal_parts(text)
        in_report = 'Output written on ' in code and 'dvi_offset' in code
        for kind, value in webmerge.scan_tokens(code):
            if kind != 'str' or len(value) == 1:
                continue
            if value in DROPPED_STRINGS:
                continue
            if in_report and (value, 'dvi') in DROPPED_IN_MODULE:
                continue
            value = REPLACED_STRINGS.get(value, value)
            if value in seen:
                continue
            seen.add(value)
            result.append(value)
            for extra in INSERTED_AFTER.get(value, []):
                seen.add(extra)
                result.append(extra)
    return result


def cpp_string(s):
    out = '"'
    for ch in s:
        if ch in '"\\':
            out += '\\' + ch
        elif 32 <= ord(ch) < 127:
            out += ch
        else:
            out += '\\x%02x""' % ord(ch)
    return out + '"'


# ---------------------------------------------------------------------------
# Constants

CPP_RESERVED = {
    'and', 'or', 'not', 'xor', 'bitand', 'bitor', 'compl', 'delete', 'new', 'this', 'int',
    'float', 'double', 'char', 'short', 'long', 'default', 'switch', 'case', 'if', 'else',
    'while', 'do', 'for', 'return', 'true', 'false', 'class', 'struct', 'union', 'enum',
    'const', 'static', 'void', 'auto', 'register', 'volatile', 'signed', 'unsigned',
    'operator', 'template', 'typename', 'namespace', 'private', 'public', 'protected',
    'virtual', 'friend', 'inline', 'explicit', 'export', 'extern', 'goto', 'try', 'catch',
    'throw', 'sizeof', 'typedef', 'using', 'EOF', 'NULL', 'errno', 'stdin', 'stdout',
    'stderr', 'assert', 'small', 'near', 'far', 'interrupt', 'end', 'begin', 'min', 'max',
    'abs', 'round', 'floor', 'time', 'exit', 'free', 'div', 'mod',
    'continue', 'break', 'mutable', 'typeid', 'alignas', 'alignof', 'bool', 'concept',
    'requires', 'constexpr', 'decltype', 'noexcept', 'nullptr', 'static_assert',
    'thread_local', 'wchar_t', 'char8_t', 'char16_t', 'char32_t', 'co_await', 'co_yield',
    'co_return', 'consteval', 'constinit', 'final', 'override', 'import', 'module',
    'reinterpret_cast', 'static_cast', 'const_cast', 'dynamic_cast', 'asm', 'not_eq',
    'and_eq', 'or_eq', 'xor_eq', 'line', 'index', 'state', 'name', 'text', 'next',
    'start', 'limit', 'loc', 'mode', 'head', 'tail', 'first', 'last',
}

# Sizes, layout and codes of this engine where they differ from the published
# program. Values are expressions over other constants.
CONSTANT_OVERRIDES = {
    'mem_bot': '0', 'mem_min': '0',
    'mem_top': '67108858', 'mem_max': '67108858',
    'min_quarterword': '0', 'max_quarterword': '65535',
    'min_halfword': '0', 'max_halfword': '67108863',
    'buf_size': '100000', 'error_line': '79', 'half_error_line': '50',
    'max_print_line': '2048', 'stack_size': '100000', 'max_in_open': '100',
    'font_max': '9001', 'param_size': '1048576', 'nest_size': '80',
    'save_size': '100000', 'hash_size': '80000', 'hash_prime': '67993',
    'trie_size': '650000', 'trie_op_size': '12000', 'hyph_size': '14983',
    'font_base': '0',
    'box_node_size': '9',
    'single_base': 'active_base+65536',
    'null_cs': 'single_base+65536',
    'undefined_control_sequence': 'frozen_null_font+font_max+1',
    'lc_code_base': 'cat_code_base+65536',
    'uc_code_base': 'lc_code_base+65536',
    'sf_code_base': 'uc_code_base+65536',
    'math_code_base': 'sf_code_base+65536',
    'int_base': 'math_code_base+65536',
    'dimen_base': 'del_code_base+65536',
    'etex_int_base': 'tex_int_pars+20',
    'dimen_pars': '42',
    'eTeX_int': 'badness_code+22',
    'job_name_code': 'etex_convert_codes+20',
    'cs_token_flag': '33554431',
    'left_brace_token': '0x200000', 'left_brace_limit': '0x400000',
    'right_brace_token': '0x400000', 'right_brace_limit': '0x600000',
    'math_shift_token': '0x600000', 'tab_token': '0x800000',
    'out_param_token': '0xA00000', 'space_token': '0x1400020',
    'letter_token': '0x1600000', 'other_token': '0x1800000',
    'match_token': '0x1A00000', 'end_match_token': '0x1C00000',
    'protected_token': 'end_match_token+1',
}
# Constants that depend on the character mode of a run; the core holds them.
MODE_DEPENDENT = {'span_code', 'cr_code', 'cr_cr_code', 'non_char'}
# Constants of the published program that make no sense here.
SKIPPED_CONSTANTS = {'pool_size', 'max_strings', 'string_vacancies', 'dvi_buf_size',
                     'file_name_size', 'font_mem_size', 'pool_name'}

DEF_RE = re.compile(r'^(?:@ )?@d\s*([A-Za-z_][A-Za-z0-9_]*)\s*(==|=)\s*(.*)$')


def collect_definitions(lines):
    defs = {}
    order = []
    for line in lines:
        m = DEF_RE.match(line)
        if not m:
            continue
        name, _, body = m.groups()
        body = re.sub(r'\{.*', '', body).strip().rstrip(';').strip()
        body = re.sub(r'@[!/|#,]', '', body).strip()
        if name not in defs:
            order.append(name)
        defs[name] = body
    return defs, order


def expression_tokens(body):
    toks = webmerge.scan_tokens(body)
    py = []
    for kind, value in toks:
        if kind == 'num':
            py.append(str(value))
        elif kind == 'str' and len(value) == 1:
            py.append(str(ord(value)))
        elif kind == 'id':
            if value == 'div':
                py.append('//')
            elif value == 'mod':
                py.append('%')
            else:
                py.append(('id', value))
        elif kind == 'sym' and value in '+-*()':
            py.append(value)
        else:
            return None
    return py


def evaluate_constants(defs, order):
    values = {}
    pending = {}
    for name in order:
        if name in MODE_DEPENDENT or name in SKIPPED_CONSTANTS:
            continue
        body = CONSTANT_OVERRIDES.get(name, defs[name])
        if body.startswith('0x'):
            values[name] = int(body, 16)
            continue
        toks = expression_tokens(body)
        if toks:
            pending[name] = toks
    for name, body in CONSTANT_OVERRIDES.items():
        if name not in values and name not in pending:
            pending[name] = [str(int(body, 16))] if body.startswith('0x') else expression_tokens(body)
    changed = True
    while changed:
        changed = False
        for name in list(pending):
            toks = pending[name]
            ids = [t[1] for t in toks if isinstance(t, tuple)]
            if any(i not in values for i in ids):
                continue
            expr = ''.join(str(values[t[1]]) if isinstance(t, tuple) else t for t in toks)
            values[name] = int(eval(expr))
            del pending[name]
            changed = True
    return values


# ---------------------------------------------------------------------------
# Primitives

# Statements that follow a primitive in the published program, in C++.
AFTER_PRIMITIVE = {
    'endgroup': 'text(frozen_end_group) = str(TS::endgroup); eqtb[frozen_end_group] = eqtb[cur_val];',
    'relax': 'text(frozen_relax) = str(TS::relax); eqtb[frozen_relax] = eqtb[cur_val];',
    'par': 'par_loc = cur_val; par_token = cs_token_flag + par_loc;',
    'fi': 'text(frozen_fi) = str(TS::fi); eqtb[frozen_fi] = eqtb[cur_val];',
    'nullfont': 'text(frozen_null_font) = str(TS::nullfont); eqtb[frozen_null_font] = eqtb[cur_val];',
    'cr': 'text(frozen_cr) = str(TS::cr); eqtb[frozen_cr] = eqtb[cur_val];',
    'crcr': ('text(frozen_end_template) = str(TS::endtemplate); text(frozen_endv) = str(TS::endtemplate);\n'
             '    eq_type(frozen_endv) = endv; equiv(frozen_endv) = null_list;\n'
             '    eq_level(frozen_endv) = level_one;\n'
             '    eqtb[frozen_end_template] = eqtb[frozen_endv];\n'
             '    eq_type(frozen_end_template) = end_template;'),
    'right': 'text(frozen_right) = str(TS::right); eqtb[frozen_right] = eqtb[cur_val];',
    'write': 'write_loc = cur_val;',
}
# Where the parameters and commands that the driver adds go.
DRIVER_HOOKS = {
    'errorcontextlines': 'generateDriverIntegerParameters();',
    'emergencystretch': 'generateDriverDimensionParameters();',
    'badness': 'generateDriverReadonlyCommands();',
    'jobname': 'generateDriverExpandingCommands();',
}
# Modifiers that depend on the character mode.
MODIFIER_OVERRIDES = {'relax': 'tooBigCharacter()', 'par': 'tooBigCharacter()'}

PRIM_RE = re.compile(r'primitive\("((?:[^"]|"")*)",\s*([a-z_A-Z]+)\s*,\s*([^;]*?)\);', re.S)


def collect_primitives(mods):
    tex, etex = [], []
    for number, text in mods:
        m = re.search(r"@<Put each[^\n]*?@>=|@<Generate all \\eTeX[^\n]*?@>=", text)
        if not m:
            continue
        target = tex if 'Put each' in m.group(0) else etex
        code = text[m.end():]
        code = re.sub(r'@[\^.:]((?!@>).)*@>', '', code)
        code = re.sub(r'@[|/!#+;]', '', code)
        for m in PRIM_RE.finditer(code):
            name = m.group(1).replace('""', '"')
            modifier = re.sub(r'@[!/]', '', m.group(3)).strip()
            target.append((name, m.group(2), modifier, number))
    return tex, etex


def cpp_name(name):
    return name + '_' if name in CPP_RESERVED else name


def cpp_modifier(expr):
    out = ''
    for kind, value in webmerge.scan_tokens(expr):
        if kind == 'num':
            out += str(value)
        elif kind == 'str' and len(value) == 1:
            out += str(ord(value))
        elif kind == 'id':
            out += {'div': '/', 'mod': '%'}.get(value, cpp_name(value))
        else:
            out += value
    return out


def primitive_call(name, cmd, modifier, used_names, string_names):
    mod = MODIFIER_OVERRIDES.get(name, cpp_modifier(modifier))
    if len(name) == 1:
        arg = str(ord(name))
    else:
        arg = 'str(TS::%s)' % string_names[name]
    lines = ['    primitive(%s, %s, %s);' % (arg, cpp_name(cmd), mod)]
    if name in AFTER_PRIMITIVE:
        lines.append('    ' + AFTER_PRIMITIVE[name])
    if name in DRIVER_HOOKS:
        lines.append('    ' + DRIVER_HOOKS[name])
    return lines


# ---------------------------------------------------------------------------
# Field accessors: the published program's one-argument access macros over
# mem and eqtb, as inline member functions of the core.

BASE_ACCESSORS = {'link', 'info', 'type', 'subtype', 'eq_level', 'eq_type', 'equiv',
                  'int_par', 'dimen_par'}
MEM_FIELDS = {'hh.rh': 'hh.rh', 'hh.lh': 'hh.lh', 'hh.b0': 'hh.b0', 'hh.b1': 'hh.b1',
              'int': 'cint', 'sc': 'sc', 'gr': 'gr', 'qqqq': 'qqqq',
              'hh': 'hh'}
PARAM_DEF_RE = re.compile(r'^(?:@ )?@d\s*([A-Za-z_][A-Za-z0-9_]*)\(#\)\s*==\s*(.*)$')
ALIAS_DEF_RE = re.compile(r'^(?:@ )?@d\s*([A-Za-z_][A-Za-z0-9_]*)\s*==\s*([A-Za-z_][A-Za-z0-9_]*)\s*(\{.*)?$')
SKIPPED_ACCESSORS = {'loc', 'length', 'qi', 'qo', 'hi', 'ho', 'char_info', 'char_width',
                     'char_height', 'char_depth', 'char_italic', 'char_kern', 'char_exists'}


def arg_expr(text, constants):
    """Translates '#', '#+X', 'X+#' with X a constant expression; None otherwise."""
    text = text.strip()
    if text == '#':
        return 'p'
    m = re.fullmatch(r'#\s*([+-])\s*([A-Za-z0-9_+ ]+)', text)
    if m and all(t in constants or t.isdigit() for t in re.split(r'\s*\+\s*', m.group(2).strip())):
        return 'p %s %s' % (m.group(1), m.group(2).strip())
    m = re.fullmatch(r'([A-Za-z0-9_]+)\s*\+\s*#', text)
    if m and (m.group(1) in constants or m.group(1).isdigit()):
        return '%s + p' % m.group(1)
    return None


def collect_accessors(lines, constants):
    known = set(BASE_ACCESSORS)
    arithmetic = set()
    out = []
    seen = set()
    entries = []
    for line in lines:
        m = PARAM_DEF_RE.match(line)
        if m:
            body = re.sub(r'\{.*', '', m.group(2)).strip().rstrip(';').strip()
            entries.append(('param', m.group(1), body))
            continue
        m = ALIAS_DEF_RE.match(line)
        if m:
            entries.append(('alias', m.group(1), m.group(2)))
    latest = {}
    for e in entries:
        latest[e[1]] = e
    changed = True
    while changed:
        changed = False
        for kind, name, body in entries:
            if latest[name] != (kind, name, body) or name in seen or name in SKIPPED_ACCESSORS \
                    or name in CPP_RESERVED or name in constants:
                continue
            code = None
            if kind == 'alias':
                if body in known:
                    if body in arithmetic:
                        code = 'static constexpr int32_t %s(int32_t p) { return %s(p); }' % (name, body)
                        arithmetic.add(name)
                    else:
                        code = 'auto &%s(int32_t p) { return %s(p); }' % (name, body)
            else:
                m = re.fullmatch(r'mem\[(.*)\]\.([a-z.0-9]+)', body)
                if m and m.group(2) in MEM_FIELDS:
                    a = arg_expr(m.group(1), constants)
                    if a:
                        code = 'auto &%s(int32_t p) { return mem(%s).%s; }' % (name, a, MEM_FIELDS[m.group(2)])
                m = re.fullmatch(r'([A-Za-z_][A-Za-z0-9_]*)\((.*)\)', body)
                if code is None and m and m.group(1) in known and m.group(1) not in arithmetic:
                    a = arg_expr(m.group(2), constants)
                    if a:
                        code = 'auto &%s(int32_t p) { return %s(%s); }' % (name, m.group(1), a)
                if code is None and body.startswith('#'):
                    a = arg_expr(body, constants)
                    if a and a != 'p':
                        code = 'static constexpr int32_t %s(int32_t p) { return %s; }' % (name, a)
                        arithmetic.add(name)
            if code:
                seen.add(name)
                known.add(name)
                out.append(code)
                changed = True
    return out


def collect_parameters(lines, constants):
    out = []
    for line in lines:
        m = re.match(r'^(?:@ )?@d\s*([a-z_A-Z][A-Za-z0-9_]*)\s*==\s*(int_par|dimen_par|glue_par|equiv)\(([A-Za-z_0-9]+)\)', line)
        if m and m.group(3) in constants and m.group(1) not in constants and m.group(1) not in CPP_RESERVED:
            out.append('auto &%s() { return %s(%s); }' % (m.group(1), m.group(2), m.group(3)))
    return out


HEADER = '// Generated by tools/gen-texstrings/gen_texstrings.py from the published\n' \
         '// TeX program and its e-TeX change file. Do not edit.\n'


def main():
    web, change, outdir = sys.argv[1:4]
    lines = webmerge.read_program(web, change)
    mods = list(webmerge.modules(lines))

    strings = collect_strings(mods)
    used = set()
    names = [string_name(s, used) for s in strings]
    by_text = dict(zip(strings, names))

    with open(os.path.join(outdir, 'TexStrings.h'), 'w') as f:
        f.write(HEADER + '#pragma once\n\n#include <cstdint>\n\nnamespace zkt {\n\n')
        f.write('// The built-in strings, numbered as in a run in 8-bit mode; the core adds\n'
                '// its Unicode offset (ZKTexCore::str).\n')
        f.write('enum class TS : int32_t {\n')
        for i, (s, n) in enumerate(zip(strings, names)):
            f.write('    %s = %d, // %s\n' % (n, 256 + i, cpp_string(s)))
        f.write('};\n\n')
        f.write('inline constexpr int32_t kBuiltinStringCount = %d;\n\n' % len(strings))
        f.write('struct BuiltinString {\n    const char *text;\n    int32_t length;\n};\n\n')
        f.write('// The texts in table order (entry i is string 256 + i in 8-bit mode).\n')
        f.write('extern const BuiltinString kBuiltinStrings[kBuiltinStringCount];\n\n')
        f.write('} // namespace zkt\n')
    with open(os.path.join(outdir, 'TexStrings.cpp'), 'w') as f:
        f.write(HEADER + '#include "engine/tex/TexStrings.h"\n\nnamespace zkt {\n\n')
        f.write('const BuiltinString kBuiltinStrings[kBuiltinStringCount] = {\n')
        for s in strings:
            f.write('    {%s, %d},\n' % (cpp_string(s), len(s)))
        f.write('};\n\n} // namespace zkt\n')

    defs, order = collect_definitions(lines)
    values = evaluate_constants(defs, order)
    with open(os.path.join(outdir, 'TexConstants.h'), 'w') as f:
        f.write(HEADER + '#pragma once\n\n#include <cstdint>\n\nnamespace zkt {\n\n')
        emitted = set()
        for name in order + sorted(CONSTANT_OVERRIDES):
            if name in values and name not in emitted:
                emitted.add(name)
                f.write('inline constexpr int32_t %s = %d;\n' % (cpp_name(name), values[name]))
        f.write('\n} // namespace zkt\n')

    with open(os.path.join(outdir, 'TexAccessors.inc'), 'w') as f:
        f.write(HEADER + '// Included inside the class ZKTexCore.\n\n')
        f.write('// Fields of nodes and table entries.\n')
        for line in collect_accessors(lines, values):
            f.write(line + '\n')
        f.write('\n// Parameters in the table of equivalents.\n')
        for line in collect_parameters(lines, values):
            f.write(line + '\n')

    tex, etex = collect_primitives(mods)
    with open(os.path.join(outdir, 'TexPrimitives.cpp'), 'w') as f:
        f.write(HEADER + '#include "engine/tex/ZKTexCore.h"\n\nnamespace zkt {\n\n')
        f.write('void ZKTexCore::generateTeXPrimitives()\n{\n')
        for name, cmd, mod, _ in tex:
            f.write('\n'.join(primitive_call(name, cmd, mod, used, by_text)) + '\n')
        f.write('}\n\nvoid ZKTexCore::generateETeXPrimitives()\n{\n')
        for name, cmd, mod, _ in etex:
            f.write('\n'.join(primitive_call(name, cmd, mod, used, by_text)) + '\n')
        f.write('}\n\n} // namespace zkt\n')
    print('%d strings, %d constants, %d + %d primitives' % (len(strings), len(values), len(tex), len(etex)))


if __name__ == '__main__':
    main()
