#include "engine/pdf/SystemFontProgram.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include <hb-subset.h>
#include <hb.h>

namespace zkt {

namespace systemfontdetail {

namespace {

unsigned byteAt(std::string_view s, size_t at)
{
    return at < s.size() ? (unsigned char)s[at] : 0;
}

// An INDEX of a CFF program: its items' places, and where it ends.
struct CffIndex {
    std::vector<std::pair<size_t, size_t>> items; // start, end
    size_t start = 0, end = 0;
};

bool readIndex(std::string_view cff, size_t at, CffIndex &index)
{
    index = CffIndex{};
    index.start = at;
    if (at + 2 > cff.size())
        return false;
    size_t count = byteAt(cff, at) << 8 | byteAt(cff, at + 1);
    if (count == 0) {
        index.end = at + 2;
        return true;
    }
    if (at + 3 > cff.size())
        return false;
    unsigned offSize = byteAt(cff, at + 2);
    if (offSize < 1 || offSize > 4)
        return false;
    size_t offsets = at + 3;
    if (offsets + (count + 1) * offSize > cff.size())
        return false;
    size_t data = offsets + (count + 1) * offSize - 1; // offsets count from 1
    auto offset = [&](size_t k) {
        size_t v = 0;
        for (unsigned b = 0; b < offSize; b++)
            v = v << 8 | byteAt(cff, offsets + k * offSize + b);
        return v;
    };
    size_t previous = offset(0);
    if (previous != 1)
        return false;
    for (size_t k = 1; k <= count; k++) {
        size_t next = offset(k);
        if (next < previous || data + next > cff.size())
            return false;
        index.items.emplace_back(data + previous, data + next);
        previous = next;
    }
    index.end = data + previous;
    return true;
}

// One operator of a DICT with its operands, as bytes and as numbers.
struct DictEntry {
    unsigned op = 0; // 12 x is 1200 + x
    std::vector<double> operands;
    std::string bytes; // operands and operator as they were written
};

bool readDict(std::string_view cff, size_t start, size_t end, std::vector<DictEntry> &entries)
{
    entries.clear();
    DictEntry entry;
    size_t operandsStart = start;
    size_t at = start;
    while (at < end) {
        unsigned b0 = byteAt(cff, at);
        if (b0 <= 21) {
            size_t opEnd = at + 1;
            entry.op = b0;
            if (b0 == 12) {
                if (at + 1 >= end)
                    return false;
                entry.op = 1200 + byteAt(cff, at + 1);
                opEnd = at + 2;
            }
            entry.bytes.assign(cff.substr(operandsStart, opEnd - operandsStart));
            entries.push_back(std::move(entry));
            entry = DictEntry{};
            at = operandsStart = opEnd;
        } else if (b0 == 28) {
            if (at + 3 > end)
                return false;
            entry.operands.push_back(double(int16_t(byteAt(cff, at + 1) << 8 | byteAt(cff, at + 2))));
            at += 3;
        } else if (b0 == 29) {
            if (at + 5 > end)
                return false;
            uint32_t v = uint32_t(byteAt(cff, at + 1)) << 24 | byteAt(cff, at + 2) << 16 | byteAt(cff, at + 3) << 8 |
                         byteAt(cff, at + 4);
            entry.operands.push_back(double(int32_t(v)));
            at += 5;
        } else if (b0 == 30) {
            // A real number, four bits a character.
            std::string text;
            bool done = false;
            for (at++; at < end && !done; at++) {
                unsigned byte = byteAt(cff, at);
                for (unsigned nibble : {byte >> 4, byte & 15u}) {
                    if (done)
                        break;
                    if (nibble <= 9)
                        text.push_back(char('0' + nibble));
                    else if (nibble == 10)
                        text.push_back('.');
                    else if (nibble == 11)
                        text.push_back('E');
                    else if (nibble == 12)
                        text += "E-";
                    else if (nibble == 14)
                        text.push_back('-');
                    else if (nibble == 15)
                        done = true;
                    else
                        return false;
                }
            }
            if (!done)
                return false;
            entry.operands.push_back(std::strtod(text.c_str(), nullptr));
        } else if (b0 >= 32 && b0 <= 246) {
            entry.operands.push_back(double(int(b0) - 139));
            at += 1;
        } else if (b0 >= 247 && b0 <= 254) {
            if (at + 2 > end)
                return false;
            int w = (int(b0) - (b0 <= 250 ? 247 : 251)) * 256 + int(byteAt(cff, at + 1)) + 108;
            entry.operands.push_back(double(b0 <= 250 ? w : -w));
            at += 2;
        } else {
            return false;
        }
    }
    return entry.operands.empty();
}

void putCard16(std::string &out, size_t v)
{
    out.push_back(char((v >> 8) & 0xFF));
    out.push_back(char(v & 0xFF));
}

// An integer operand in five bytes, whatever its value: offsets are written
// before they are known.
void putInt32(std::string &out, long v)
{
    out.push_back(char(29));
    uint32_t u = uint32_t(int32_t(v));
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char((u >> shift) & 0xFF));
}

void putOperator(std::string &out, unsigned op)
{
    if (op >= 1200) {
        out.push_back(char(12));
        out.push_back(char(op - 1200));
    } else {
        out.push_back(char(op));
    }
}

std::string makeIndex(const std::vector<std::string> &items)
{
    std::string out;
    putCard16(out, items.size());
    if (items.empty())
        return out;
    out.push_back(char(4));
    size_t offset = 1;
    auto put32 = [&](size_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(char((v >> shift) & 0xFF));
    };
    put32(offset);
    for (const auto &item : items) {
        offset += item.size();
        put32(offset);
    }
    for (const auto &item : items)
        out += item;
    return out;
}

// The parts of a one-font CFF program.
struct CffParts {
    std::string_view header, names, strings, globalSubrs;
    CffIndex stringIndex, charStrings;
    std::vector<DictEntry> top, privateDict;
    size_t privateStart = 0, privateSize = 0;
    CffIndex localSubrs;
    bool hasLocalSubrs = false;
};

bool readCff(std::string_view cff, CffParts &parts, std::string &error)
{
    if (cff.size() < 4 || byteAt(cff, 0) != 1) {
        error = "not a CFF program of version 1";
        return false;
    }
    size_t headerSize = byteAt(cff, 2);
    CffIndex names, top, strings, globals;
    if (!readIndex(cff, headerSize, names) || !readIndex(cff, names.end, top) || !readIndex(cff, top.end, strings) ||
        !readIndex(cff, strings.end, globals)) {
        error = "the CFF program's indexes cannot be read";
        return false;
    }
    if (names.items.size() != 1 || top.items.size() != 1) {
        error = "the CFF program holds more than one font";
        return false;
    }
    parts.header = cff.substr(0, headerSize);
    parts.names = cff.substr(names.start, names.end - names.start);
    parts.strings = cff.substr(strings.start, strings.end - strings.start);
    parts.stringIndex = strings;
    parts.globalSubrs = cff.substr(globals.start, globals.end - globals.start);
    if (!readDict(cff, top.items[0].first, top.items[0].second, parts.top)) {
        error = "the CFF program's top dictionary cannot be read";
        return false;
    }
    bool hasCharStrings = false;
    for (const DictEntry &e : parts.top) {
        if (e.op == 17 && e.operands.size() == 1) {
            hasCharStrings = readIndex(cff, size_t(e.operands[0]), parts.charStrings);
        } else if (e.op == 18 && e.operands.size() == 2) {
            parts.privateSize = size_t(e.operands[0]);
            parts.privateStart = size_t(e.operands[1]);
            if (parts.privateStart + parts.privateSize > cff.size() ||
                !readDict(cff, parts.privateStart, parts.privateStart + parts.privateSize, parts.privateDict)) {
                error = "the CFF program's private dictionary cannot be read";
                return false;
            }
        }
    }
    if (!hasCharStrings || parts.charStrings.items.empty()) {
        error = "the CFF program has no glyphs";
        return false;
    }
    for (const DictEntry &e : parts.privateDict)
        if (e.op == 19 && e.operands.size() == 1) {
            if (!readIndex(cff, parts.privateStart + size_t(e.operands[0]), parts.localSubrs)) {
                error = "the CFF program's subroutines cannot be read";
                return false;
            }
            parts.hasLocalSubrs = true;
        }
    return true;
}

} // namespace

bool cffStemWidth(std::string_view cff, double &width)
{
    CffParts parts;
    std::string error;
    if (!readCff(cff, parts, error))
        return false;
    for (const DictEntry &e : parts.privateDict)
        if (e.op == 11 && e.operands.size() == 1) {
            width = e.operands[0];
            return true;
        }
    return false;
}

std::string cidKeyedCff(std::string_view cff, std::string &error, const std::vector<unsigned> &cids)
{
    CffParts parts;
    if (!readCff(cff, parts, error))
        return {};
    for (const DictEntry &e : parts.top)
        if (e.op == 1230) // ROS: already CID-keyed
            return std::string(cff);
    size_t glyphs = parts.charStrings.items.size();
    if (!cids.empty() && (cids.size() != glyphs || cids[0] != 0)) {
        error = "the CFF program's glyphs are not those of their CIDs";
        return {};
    }
    size_t cidCount = glyphs;
    for (size_t k = 1; k < cids.size(); k++) {
        if (cids[k] <= cids[k - 1] || cids[k] > 0xFFFF) {
            error = "the CIDs of the CFF program's glyphs are out of order";
            return {};
        }
        cidCount = size_t(cids[k]) + 1;
    }
    // The strings of the program and two more, for the registry and the
    // ordering; the standard strings come first (391 of them).
    std::vector<std::string> strings;
    for (const auto &[from, to] : parts.stringIndex.items)
        strings.emplace_back(cff.substr(from, to - from));
    size_t adobe = 391 + strings.size();
    strings.emplace_back("Adobe");
    size_t identity = 391 + strings.size();
    strings.emplace_back("Identity");
    std::string stringIndex = makeIndex(strings);

    // The top dictionary, with every offset in five bytes: its size is
    // known before the offsets are.
    auto topDict = [&](size_t charset, size_t charStrings, size_t fdArray, size_t fdSelect) {
        std::string d;
        putInt32(d, long(adobe));
        putInt32(d, long(identity));
        d.push_back(char(139)); // 0
        putOperator(d, 1230);
        for (const DictEntry &e : parts.top) {
            // Offsets of the old layout, and the encoding, which a CID-keyed
            // program has none of.
            if (e.op == 15 || e.op == 16 || e.op == 17 || e.op == 18)
                continue;
            d += e.bytes;
        }
        putInt32(d, long(cidCount));
        putOperator(d, 1234); // CIDCount
        putInt32(d, long(charset));
        putOperator(d, 15);
        putInt32(d, long(charStrings));
        putOperator(d, 17);
        putInt32(d, long(fdArray));
        putOperator(d, 1236);
        putInt32(d, long(fdSelect));
        putOperator(d, 1237);
        return d;
    };
    // The CID of each glyph after .notdef: in ranges of consecutive CIDs,
    // or one by one where that is shorter.
    std::string charset;
    if (cids.empty()) {
        charset.push_back(char(2));
        if (glyphs > 1) {
            putCard16(charset, 1);
            putCard16(charset, glyphs - 2);
        }
    } else {
        std::string ranges(1, char(2)), each(1, char(0));
        for (size_t k = 1; k < glyphs; k++) {
            putCard16(each, cids[k]);
            size_t end = k;
            while (end + 1 < glyphs && cids[end + 1] == cids[end] + 1)
                end++;
            putCard16(ranges, cids[k]);
            putCard16(ranges, end - k);
            for (size_t j = k + 1; j <= end; j++)
                putCard16(each, cids[j]);
            k = end;
        }
        charset = ranges.size() < each.size() ? ranges : each;
    }
    // Every glyph takes the one font dictionary.
    std::string fdSelect;
    fdSelect.push_back(char(3));
    putCard16(fdSelect, 1);
    putCard16(fdSelect, 0);
    fdSelect.push_back(char(0));
    putCard16(fdSelect, glyphs);
    // The private dictionary with its subroutines right after it.
    std::string privateDict;
    for (const DictEntry &e : parts.privateDict)
        if (e.op != 19)
            privateDict += e.bytes;
    if (parts.hasLocalSubrs) {
        putInt32(privateDict, long(privateDict.size() + 6));
        putOperator(privateDict, 19);
    }
    std::string_view localSubrs =
        parts.hasLocalSubrs ? cff.substr(parts.localSubrs.start, parts.localSubrs.end - parts.localSubrs.start)
                            : std::string_view();
    std::string_view charStrings = cff.substr(parts.charStrings.start, parts.charStrings.end - parts.charStrings.start);

    std::string header;
    header.push_back(char(1));
    header.push_back(char(0));
    header.push_back(char(4));
    header.push_back(char(4));
    size_t topSize = makeIndex({topDict(0, 0, 0, 0)}).size();
    size_t at = header.size() + parts.names.size() + topSize + stringIndex.size() + parts.globalSubrs.size();
    size_t charStringsAt = at;
    at += charStrings.size();
    size_t charsetAt = at;
    at += charset.size();
    size_t fdSelectAt = at;
    at += fdSelect.size();
    size_t fdArrayAt = at;
    auto fontDict = [&](size_t privateAt) {
        std::string d;
        putInt32(d, long(privateDict.size()));
        putInt32(d, long(privateAt));
        putOperator(d, 18);
        return d;
    };
    size_t fdArraySize = makeIndex({fontDict(0)}).size();
    size_t privateAt = fdArrayAt + fdArraySize;

    std::string out = header;
    out += parts.names;
    out += makeIndex({topDict(charsetAt, charStringsAt, fdArrayAt, fdSelectAt)});
    out += stringIndex;
    out += parts.globalSubrs;
    out += charStrings;
    out += charset;
    out += fdSelect;
    out += makeIndex({fontDict(privateAt)});
    out += privateDict;
    out += localSubrs;
    return out;
}

std::map<unsigned, std::vector<unsigned>> ligatureComponents(std::string_view gsub, const std::set<unsigned> &glyphs)
{
    std::map<unsigned, std::vector<unsigned>> found;
    auto u16 = [&](size_t at) { return at + 2 <= gsub.size() ? byteAt(gsub, at) << 8 | byteAt(gsub, at + 1) : 0u; };
    auto u32 = [&](size_t at) { return size_t(u16(at)) << 16 | u16(at + 2); };
    // The glyphs of a coverage table, in the order of its indexes.
    auto coverage = [&](size_t at) {
        std::vector<unsigned> out;
        unsigned format = u16(at);
        unsigned count = u16(at + 2);
        if (format == 1) {
            for (unsigned k = 0; k < count && at + 6 + 2 * size_t(k) <= gsub.size(); k++)
                out.push_back(u16(at + 4 + 2 * size_t(k)));
        } else if (format == 2) {
            for (unsigned k = 0; k < count && at + 4 + 6 * size_t(k + 1) <= gsub.size(); k++) {
                size_t range = at + 4 + 6 * size_t(k);
                unsigned start = u16(range), end = u16(range + 2), index = u16(range + 4);
                for (unsigned g = start; g <= end && g - start < 0x10000; g++) {
                    if (out.size() <= index + (g - start))
                        out.resize(index + (g - start) + 1, ~0u);
                    out[index + (g - start)] = g;
                }
            }
        }
        return out;
    };
    auto ligatures = [&](size_t table) {
        if (u16(table) != 1)
            return;
        std::vector<unsigned> first = coverage(table + u16(table + 2));
        unsigned sets = u16(table + 4);
        for (unsigned s = 0; s < sets && s < first.size(); s++) {
            size_t set = table + u16(table + 6 + 2 * size_t(s));
            unsigned count = u16(set);
            for (unsigned k = 0; k < count; k++) {
                size_t ligature = set + u16(set + 2 + 2 * size_t(k));
                unsigned glyph = u16(ligature), components = u16(ligature + 2);
                if (!glyphs.count(glyph) || found.count(glyph) || components < 2 ||
                    ligature + 4 + 2 * size_t(components - 1) > gsub.size())
                    continue;
                std::vector<unsigned> parts{first[s]};
                for (unsigned c = 1; c < components; c++)
                    parts.push_back(u16(ligature + 4 + 2 * size_t(c - 1)));
                found.emplace(glyph, std::move(parts));
            }
        }
    };
    if (gsub.size() < 10)
        return found;
    size_t list = u16(8);
    unsigned lookups = u16(list);
    for (unsigned n = 0; n < lookups; n++) {
        size_t lookup = list + u16(list + 2 + 2 * size_t(n));
        unsigned type = u16(lookup), subtables = u16(lookup + 4);
        for (unsigned k = 0; k < subtables; k++) {
            size_t table = lookup + u16(lookup + 6 + 2 * size_t(k));
            if (type == 4)
                ligatures(table);
            else if (type == 7 && u16(table) == 1 && u16(table + 2) == 4)
                ligatures(table + u32(table + 4));
        }
    }
    return found;
}

} // namespace systemfontdetail

namespace {

struct Table {
    hb_blob_t *blob = nullptr;
    std::string_view bytes;
    Table(hb_face_t *face, hb_tag_t tag)
    {
        blob = hb_face_reference_table(face, tag);
        unsigned length = 0;
        const char *data = hb_blob_get_data(blob, &length);
        if (data)
            bytes = std::string_view(data, length);
    }
    ~Table() { hb_blob_destroy(blob); }
    Table(const Table &) = delete;
    Table &operator=(const Table &) = delete;
    bool has(size_t end) const { return bytes.size() >= end; }
    unsigned u16(size_t at) const
    {
        return at + 2 <= bytes.size() ? unsigned((unsigned char)bytes[at]) << 8 | (unsigned char)bytes[at + 1] : 0;
    }
    int s16(size_t at) const { return int(int16_t(u16(at))); }
    uint32_t u32(size_t at) const { return uint32_t(u16(at)) << 16 | u16(at + 2); }
};

struct FaceHolder {
    hb_blob_t *blob = nullptr;
    hb_face_t *face = nullptr;
    ~FaceHolder()
    {
        if (face)
            hb_face_destroy(face);
        if (blob)
            hb_blob_destroy(blob);
    }
};

// xdvipdfmx's unit: thousandths of the em, rounded to the nearest whole.
int thousandths(double units, unsigned unitsPerEm)
{
    return int(std::floor(units * 1000.0 / unitsPerEm + 0.5));
}

} // namespace

bool makeSystemFontProgram(const uint8_t *bytes, size_t length, int index, const std::set<unsigned> &glyphs,
                           SystemFontProgram &out, std::string &error)
{
    out = SystemFontProgram{};
    FaceHolder source;
    if (!bytes || length == 0 || length > UINT_MAX) {
        error = "no font file";
        return false;
    }
    source.blob = hb_blob_create_or_fail(reinterpret_cast<const char *>(bytes), unsigned(length),
                                         HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    if (!source.blob) {
        error = "out of memory";
        return false;
    }
    if (index < 0 || unsigned(index) >= hb_face_count(source.blob)) {
        error = "the font file has no face " + std::to_string(index);
        return false;
    }
    source.face = hb_face_create(source.blob, unsigned(index));
    unsigned glyphCount = hb_face_get_glyph_count(source.face);
    Table head(source.face, HB_TAG('h', 'e', 'a', 'd'));
    Table hhea(source.face, HB_TAG('h', 'h', 'e', 'a'));
    Table hmtx(source.face, HB_TAG('h', 'm', 't', 'x'));
    Table post(source.face, HB_TAG('p', 'o', 's', 't'));
    Table os2(source.face, HB_TAG('O', 'S', '/', '2'));
    unsigned unitsPerEm = head.u16(18);
    if (glyphCount == 0 || !head.has(54) || !hhea.has(36) || !post.has(16) || unitsPerEm == 0) {
        error = "the font file lacks the tables of an OpenType font";
        return false;
    }
    for (unsigned g : glyphs)
        if (g >= glyphCount) {
            error = "the font file has no glyph " + std::to_string(g);
            return false;
        }
    {
        Table cff(source.face, HB_TAG('C', 'F', 'F', ' '));
        Table glyf(source.face, HB_TAG('g', 'l', 'y', 'f'));
        out.cff = !cff.bytes.empty();
        // Variable CFF outlines (CFF2) and fonts of bitmaps only have
        // neither.
        if (!out.cff && glyf.bytes.empty()) {
            error = "the font file has neither CFF nor TrueType outlines";
            return false;
        }
    }

    // Advances from the horizontal metrics: the last one stands for the
    // glyphs after it.
    unsigned metrics = hhea.u16(34);
    out.advances.assign(glyphCount, 0);
    for (unsigned g = 0; g < glyphCount; g++) {
        unsigned k = std::min(g, metrics ? metrics - 1 : 0);
        out.advances[g] = double(hmtx.u16(size_t(k) * 4)) * 1000.0 / unitsPerEm;
    }

    // The descriptor's values, as xdvipdfmx reads them.
    out.boundingBox[0] = thousandths(head.s16(36), unitsPerEm);
    out.boundingBox[1] = thousandths(head.s16(38), unitsPerEm);
    out.boundingBox[2] = thousandths(head.s16(40), unitsPerEm);
    out.boundingBox[3] = thousandths(head.s16(42), unitsPerEm);
    out.italicAngle = double(int32_t(post.u32(4))) / 65536.0;
    bool fixedPitch = post.u32(12) != 0;
    int flags = 0;
    if (os2.has(78)) {
        unsigned version = os2.u16(0);
        out.ascent = thousandths(os2.s16(68), unitsPerEm);
        out.descent = thousandths(os2.s16(70), unitsPerEm);
        out.stemV = int(std::pow(os2.u16(4) / 65.0, 2) + 50);
        if (version == 2 && os2.has(90)) {
            out.capHeight = thousandths(os2.s16(88), unitsPerEm);
            out.hasXHeight = true;
            out.xHeight = thousandths(os2.s16(86), unitsPerEm);
        } else {
            out.capHeight = out.ascent;
        }
        if (os2.s16(2) != 0)
            out.averageWidth = thousandths(os2.s16(2), unitsPerEm);
        out.panose.assign(os2.bytes.substr(30, 12));
        unsigned selection = os2.u16(62);
        unsigned familyClass = os2.u16(30) >> 8;
        if (selection & 1)
            flags |= 64; // italic
        if (selection & 32)
            flags |= 1 << 18; // bold
        if (familyClass != 8)
            flags |= 2; // serif
        if (familyClass == 10)
            flags |= 8; // script
    } else {
        out.ascent = thousandths(hhea.s16(4), unitsPerEm);
        out.descent = thousandths(hhea.s16(6), unitsPerEm);
        out.capHeight = out.ascent;
        out.stemV = int(std::pow(400 / 65.0, 2) + 50);
    }
    if (fixedPitch)
        flags |= 1;
    out.flags = flags | 4; // symbolic

    // The texts of ligatures, from their components' characters.
    {
        Table gsub(source.face, HB_TAG('G', 'S', 'U', 'B'));
        std::map<unsigned, std::vector<unsigned>> ligatures = systemfontdetail::ligatureComponents(gsub.bytes, glyphs);
        if (!ligatures.empty()) {
            std::map<unsigned, char32_t> character;
            hb_set_t *unicodes = hb_set_create();
            hb_face_collect_unicodes(source.face, unicodes);
            hb_font_t *font = hb_font_create(source.face);
            for (hb_codepoint_t u = HB_SET_VALUE_INVALID; hb_set_next(unicodes, &u);) {
                hb_codepoint_t g = 0;
                if (hb_font_get_nominal_glyph(font, u, &g))
                    character.try_emplace(g, char32_t(u));
            }
            hb_font_destroy(font);
            hb_set_destroy(unicodes);
            for (const auto &[glyph, parts] : ligatures) {
                std::u32string text;
                for (unsigned part : parts) {
                    auto found = character.find(part);
                    if (found == character.end()) {
                        text.clear();
                        break;
                    }
                    text.push_back(found->second);
                }
                if (!text.empty())
                    out.ligatureTexts.emplace(glyph, text);
            }
        }
    }

    // The program: the glyphs at their own places, and .notdef.
    hb_subset_input_t *input = hb_subset_input_create_or_fail();
    if (!input) {
        error = "out of memory";
        return false;
    }
    hb_set_t *keep = hb_subset_input_set(input, HB_SUBSET_SETS_GLYPH_INDEX);
    hb_set_add(keep, 0);
    for (unsigned g : glyphs)
        hb_set_add(keep, g);
    // A TrueType program keeps every glyph's place (xdvipdfmx's glyphs are
    // found by their CIDs as they are); a CFF program holds only the glyphs,
    // and says their CIDs itself.
    hb_subset_input_set_flags(input, (out.cff ? 0 : HB_SUBSET_FLAGS_RETAIN_GIDS) | HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
    // Only the tables that draw the glyphs, and those that describe the
    // font, stay.
    // clang-format off
    static const hb_tag_t kept[] = {
        HB_TAG('O', 'S', '/', '2'), HB_TAG('c', 'v', 't', ' '), HB_TAG('f', 'p', 'g', 'm'),
        HB_TAG('g', 'l', 'y', 'f'), HB_TAG('h', 'e', 'a', 'd'), HB_TAG('h', 'h', 'e', 'a'),
        HB_TAG('h', 'm', 't', 'x'), HB_TAG('l', 'o', 'c', 'a'), HB_TAG('m', 'a', 'x', 'p'),
        HB_TAG('n', 'a', 'm', 'e'), HB_TAG('p', 'r', 'e', 'p'), HB_TAG('C', 'F', 'F', ' ')};
    // clang-format on
    hb_set_t *dropped = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
    hb_tag_t tags[64];
    for (unsigned start = 0;;) {
        unsigned count = 64;
        unsigned total = hb_face_get_table_tags(source.face, start, &count, tags);
        for (unsigned k = 0; k < count; k++) {
            bool keepIt = false;
            for (hb_tag_t t : kept)
                keepIt = keepIt || t == tags[k];
            if (!keepIt)
                hb_set_add(dropped, tags[k]);
        }
        start += count;
        if (count == 0 || start >= total)
            break;
    }
    hb_subset_plan_t *plan = hb_subset_plan_create_or_fail(source.face, input);
    hb_subset_input_destroy(input);
    hb_face_t *subset = plan ? hb_subset_plan_execute_or_fail(plan) : nullptr;
    // The font file's number of each glyph of the program.
    std::vector<unsigned> numbers;
    if (subset) {
        const hb_map_t *oldNumbers = hb_subset_plan_new_to_old_glyph_mapping(plan);
        numbers.resize(hb_map_get_population(oldNumbers));
        for (unsigned k = 0; k < numbers.size(); k++)
            numbers[k] = hb_map_get(oldNumbers, k);
    }
    if (plan)
        hb_subset_plan_destroy(plan);
    if (!subset) {
        error = "the font file cannot be subset";
        return false;
    }
    if (out.cff) {
        Table cff(subset, HB_TAG('C', 'F', 'F', ' '));
        out.program = systemfontdetail::cidKeyedCff(cff.bytes, error, numbers);
        double stem = 0;
        if (!out.program.empty() && systemfontdetail::cffStemWidth(cff.bytes, stem))
            out.stemV = int(std::floor(stem + 0.5));
    } else {
        hb_blob_t *whole = hb_face_reference_blob(subset);
        unsigned length = 0;
        const char *data = hb_blob_get_data(whole, &length);
        if (data && length)
            out.program.assign(data, length);
        else
            error = "the font file cannot be subset";
        hb_blob_destroy(whole);
    }
    hb_face_destroy(subset);
    if (out.program.empty())
        return false;

    return true;
}

} // namespace zkt
