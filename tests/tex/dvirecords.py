#!/usr/bin/env python3
"""Lists what a DVI file puts on its pages, one line per item, in the
coordinates of dvitype (DVI units, h rightwards and v downwards from the
1in,1in origin):

    page N                        before each page, N its \\count0
    char FONT SIZE CODE H V       character CODE of font FONT at SIZE
    rule H V HEIGHT WIDTH         a rule whose lower left corner is at H V
    special H V TEXT              a \\special

    dvirecords.py FILE.dvi            read the DVI file itself
    dvirecords.py --dvitype < OUT     read what `dvitype FILE.dvi` printed
    dvirecords.py --each FILE.dvi...  each FILE.dvi read into FILE.rec
    dvirecords.py --each-dvitype FILE.dvitype...
                                      each listing FILE.dvitype of dvitype
                                      read into FILE.rec

Rules whose height or width is not positive draw nothing and are left out.
"""

import re
import struct
import sys


def signed(data, pos, n):
    value = int.from_bytes(data[pos:pos + n], "big", signed=True)
    return value, pos + n


def unsigned(data, pos, n):
    value = int.from_bytes(data[pos:pos + n], "big", signed=False)
    return value, pos + n


def text_of(raw):
    return raw.decode("latin-1")


def fonts_from_postamble(data):
    """The font definitions of the postamble: number -> (name, size)."""
    end = len(data) - 1
    while end > 0 and data[end] == 223:
        end -= 1
    post_post = end - 5
    if data[post_post] != 249:
        raise ValueError("no post_post at the end of the file")
    post, _ = unsigned(data, post_post + 1, 4)
    pos = post + 29
    fonts = {}
    while data[pos] != 249:
        op = data[pos]
        pos += 1
        if op == 138:
            continue
        if not 243 <= op <= 246:
            raise ValueError("unexpected command %d in the postamble" % op)
        number, pos = unsigned(data, pos, op - 242)
        pos += 4
        size, pos = unsigned(data, pos, 4)
        pos += 4
        a, l = data[pos], data[pos + 1]
        pos += 2
        name = text_of(data[pos + a:pos + a + l])
        pos += a + l
        fonts[number] = (name, size)
    return fonts


def records_from_dvi(data):
    if data[0] != 247:
        raise ValueError("not a DVI file")
    fonts = fonts_from_postamble(data)
    out = []
    pos = 15 + data[14]
    h = v = w = x = y = z = 0
    stack = []
    font = None

    def char(code):
        name, size = fonts[font]
        out.append("char %s %d %d %d %d" % (name, size, code, h, v))

    def rule(height, width):
        if height > 0 and width > 0:
            out.append("rule %d %d %d %d" % (h, v, height, width))

    while True:
        op = data[pos]
        pos += 1
        if op <= 127:
            char(op)
            h += char_width(fonts, font, op)
        elif 128 <= op <= 131:
            code, pos = unsigned(data, pos, op - 127)
            char(code)
            h += char_width(fonts, font, code)
        elif op == 132 or op == 137:
            height, pos = signed(data, pos, 4)
            width, pos = signed(data, pos, 4)
            rule(height, width)
            if op == 132:
                h += width
        elif 133 <= op <= 136:
            code, pos = unsigned(data, pos, op - 132)
            char(code)
        elif op == 138:
            pass
        elif op == 139:
            counts = struct.unpack(">10i", data[pos:pos + 40])
            pos += 44
            h = v = w = x = y = z = 0
            stack = []
            font = None
            out.append("page %d" % counts[0])
        elif op == 140:
            pass
        elif op == 141:
            stack.append((h, v, w, x, y, z))
        elif op == 142:
            h, v, w, x, y, z = stack.pop()
        elif 143 <= op <= 146:
            d, pos = signed(data, pos, op - 142)
            h += d
        elif op == 147:
            h += w
        elif 148 <= op <= 151:
            w, pos = signed(data, pos, op - 147)
            h += w
        elif op == 152:
            h += x
        elif 153 <= op <= 156:
            x, pos = signed(data, pos, op - 152)
            h += x
        elif 157 <= op <= 160:
            d, pos = signed(data, pos, op - 156)
            v += d
        elif op == 161:
            v += y
        elif 162 <= op <= 165:
            y, pos = signed(data, pos, op - 161)
            v += y
        elif op == 166:
            v += z
        elif 167 <= op <= 170:
            z, pos = signed(data, pos, op - 166)
            v += z
        elif 171 <= op <= 234:
            font = op - 171
        elif 235 <= op <= 238:
            font, pos = unsigned(data, pos, op - 234)
        elif 239 <= op <= 242:
            n, pos = unsigned(data, pos, op - 238)
            out.append("special %d %d %s" % (h, v, text_of(data[pos:pos + n])))
            pos += n
        elif 243 <= op <= 246:
            pos += op - 242 + 12
            a, l = data[pos], data[pos + 1]
            pos += 2 + a + l
        elif op == 248:
            break
        else:
            raise ValueError("unexpected command %d at byte %d" % (op, pos - 1))
    return out


_widths = {}


def char_width(fonts, font, code):
    """The width of a character in DVI units, from the font's TFM file
    scaled to its size as TeX does it."""
    name, size = fonts[font]
    key = (name, size)
    if key not in _widths:
        _widths[key] = tfm_widths(name, size)
    return _widths[key].get(code, 0)


def tfm_widths(name, size):
    import subprocess
    path = subprocess.run(["kpsewhich", name + ".tfm"], capture_output=True, text=True).stdout.strip()
    with open(path, "rb") as f:
        tfm = f.read()
    lf, lh, bc, ec, nw = struct.unpack(">5H", tfm[0:10])
    char_base = 24 + lh * 4
    width_base = char_base + (ec - bc + 1) * 4
    widths = {}
    for c in range(bc, ec + 1):
        index = tfm[char_base + (c - bc) * 4]
        if index == 0:
            continue
        fix = int.from_bytes(tfm[width_base + index * 4:width_base + index * 4 + 4], "big", signed=True)
        widths[c] = scale_fix_word(fix, size)
    return widths


def scale_fix_word(fix, z):
    """TeX's store_scaled: a fix_word times the size z, as in tftopl and
    TeX's read_font_info."""
    alpha = 16
    while z >= 0o40000000:
        z //= 2
        alpha += alpha
    beta = 256 // alpha
    alpha *= z
    b = [(fix >> 24) & 255, (fix >> 16) & 255, (fix >> 8) & 255, fix & 255]
    sw = (((b[3] * z) // 0o400 + b[2] * z) // 0o400 + b[1] * z) // beta
    if b[0] == 0:
        return sw
    if b[0] == 255:
        return sw - alpha
    raise ValueError("bad fix_word")


def records_from_dvitype(text):
    """The same records from dvitype's listing at output level 4."""
    out = []
    fonts = {}
    for m in re.finditer(r"^Font (\d+): (\S+?)(?: scaled \d+)?---loaded at size (\d+) DVI units", text, re.M):
        fonts[int(m.group(1))] = (m.group(2), int(m.group(3)))
    h = v = 0
    font = None
    lines = text.splitlines()
    last_op = None
    for line in lines:
        m = re.match(r"^\d+: beginning of page (-?\d+)", line)
        if m:
            out.append("page %s" % m.group(1))
            h = v = 0
            continue
        m = re.match(r"^level \d+:\(h=(-?\d+),v=(-?\d+),", line)
        if m:
            if last_op == "pop":
                h, v = int(m.group(1)), int(m.group(2))
            continue
        m = re.match(r"^\d+: (\w+)(.*)$", line)
        if m:
            op, rest = m.group(1), m.group(2)
            last_op = op
            fm = re.match(r"^ current font is (\S+)", rest)
            if op.startswith("fntnum") or (op.startswith("fnt") and fm and not op.startswith("fntdef")):
                if op.startswith("fntnum"):
                    font = int(op[6:])
                else:
                    font = int(rest.split()[0]) if rest.split()[0].isdigit() else font
                continue
            if op.startswith("setchar") or op.startswith("set1") or op.startswith("set2") \
                    or op.startswith("put1") or op.startswith("put2"):
                if op.startswith("setchar"):
                    code = int(op[7:])
                else:
                    code = int(rest.split()[0])
                name, size = fonts[font]
                out.append("char %s %d %d %d %d" % (name, size, code, h, v))
                hm = re.search(r"h:=(-?\d+)[-+]+(-?\d+)=(-?\d+)", rest)
                if hm:
                    h = int(hm.group(3))
                continue
            if op in ("setrule", "putrule"):
                rm = re.match(r"^ height (-?\d+), width (-?\d+)", rest)
                height, width = int(rm.group(1)), int(rm.group(2))
                if height > 0 and width > 0:
                    out.append("rule %d %d %d %d" % (h, v, height, width))
                continue
            if op == "xxx":
                sm = re.match(r"^ '(.*)'\s*$", rest)
                out.append("special %d %d %s" % (h, v, sm.group(1)))
                continue
            hm = re.search(r"\bh:=(-?\d+)[-+]+(-?\d+)=(-?\d+)", rest)
            if hm:
                h = int(hm.group(3))
            vm = re.search(r"\bv:=(-?\d+)[-+]+(-?\d+)=(-?\d+)", rest)
            if vm:
                v = int(vm.group(3))
            continue
        # The movement after a setrule comes on a line of its own.
        hm = re.match(r"^ h:=(-?\d+)[-+]+(-?\d+)=(-?\d+)", line)
        if hm:
            h = int(hm.group(3))
    return out


def write_records(path, records):
    with open(path, "w", encoding="latin-1") as out:
        for line in records:
            out.write(line + "\n")


def each(paths, suffix, read):
    """Reads every file of `paths` (named ...`suffix`) into a file .rec
    beside it; a file that cannot be read is reported and the others are
    still read. Exit status 1 when any could not be read."""
    status = 0
    for path in paths:
        if not path.endswith(suffix):
            sys.stderr.write("%s: not a %s file\n" % (path, suffix))
            status = 1
            continue
        try:
            records = read(path)
        except Exception as error:  # a broken file is reported, not fatal
            sys.stderr.write("%s: %s\n" % (path, error))
            status = 1
            continue
        write_records(path[:-len(suffix)] + ".rec", records)
    return status


def read_dvi(path):
    with open(path, "rb") as f:
        return records_from_dvi(f.read())


def read_dvitype(path):
    with open(path, encoding="latin-1") as f:
        return records_from_dvitype(f.read())


def main(argv):
    if len(argv) == 2 and argv[1] == "--dvitype":
        records = records_from_dvitype(sys.stdin.read())
    elif len(argv) >= 2 and argv[1] == "--each":
        return each(argv[2:], ".dvi", read_dvi)
    elif len(argv) >= 2 and argv[1] == "--each-dvitype":
        return each(argv[2:], ".dvitype", read_dvitype)
    elif len(argv) == 2:
        records = read_dvi(argv[1])
    else:
        sys.stderr.write("usage: dvirecords.py FILE.dvi | dvirecords.py --dvitype < LISTING\n"
                         "       dvirecords.py --each FILE.dvi... | dvirecords.py --each-dvitype FILE.dvitype...\n")
        return 2
    for line in records:
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
