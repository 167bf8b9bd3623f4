#include "engine/output/platform/FontTableCheck.h"

#include <map>
#include <vector>

namespace zkt {

namespace {

uint32_t be16(const uint8_t *p)
{
    return uint32_t(p[0]) << 8 | p[1];
}
uint32_t be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

struct Table {
    const uint8_t *data = nullptr;
    size_t length = 0;
};

// A CFF INDEX at `at` of the table: its objects' bounds, and where it ends.
struct CffIndex {
    std::vector<std::pair<size_t, size_t>> objects; // start and end inside the table
    size_t end = 0;
};

bool readIndex(const Table &cff, size_t at, CffIndex &index)
{
    index.objects.clear();
    if (at + 2 > cff.length)
        return false;
    uint32_t count = be16(cff.data + at);
    if (count == 0) {
        index.end = at + 2;
        return true;
    }
    if (at + 3 > cff.length)
        return false;
    uint32_t offSize = cff.data[at + 2];
    if (offSize < 1 || offSize > 4)
        return false;
    size_t offsets = at + 3;
    if (offsets + size_t(count + 1) * offSize > cff.length)
        return false;
    size_t base = offsets + size_t(count + 1) * offSize - 1;
    auto offset = [&](uint32_t k) {
        uint32_t v = 0;
        for (uint32_t b = 0; b < offSize; b++)
            v = v << 8 | cff.data[offsets + size_t(k) * offSize + b];
        return size_t(v);
    };
    if (offset(0) != 1)
        return false;
    size_t previous = 1;
    for (uint32_t k = 1; k <= count; k++) {
        size_t next = offset(k);
        if (next < previous || base + next > cff.length)
            return false;
        index.objects.emplace_back(base + previous, base + next);
        previous = next;
    }
    index.end = base + previous;
    return true;
}

// A DICT's operators with their operands (numbers; reals read as 0).
using Dict = std::multimap<int, std::vector<double>>;

bool readDict(const Table &cff, size_t start, size_t end, Dict &dict)
{
    std::vector<double> operands;
    size_t p = start;
    while (p < end) {
        uint8_t b = cff.data[p];
        if (b <= 21) {
            int op = b;
            p++;
            if (b == 12) {
                if (p >= end)
                    return false;
                op = 1200 + cff.data[p++];
            }
            dict.emplace(op, operands);
            operands.clear();
        } else if (b == 28) {
            if (p + 3 > end)
                return false;
            operands.push_back(int16_t(be16(cff.data + p + 1)));
            p += 3;
        } else if (b == 29) {
            if (p + 5 > end)
                return false;
            operands.push_back(int32_t(be32(cff.data + p + 1)));
            p += 5;
        } else if (b == 30) {
            p++;
            while (p < end && (cff.data[p] & 0x0F) != 0x0F && (cff.data[p] & 0xF0) != 0xF0)
                p++;
            if (p >= end)
                return false;
            p++;
            operands.push_back(0);
        } else if (b >= 32 && b <= 246) {
            operands.push_back(int(b) - 139);
            p++;
        } else if (b >= 247 && b <= 250) {
            if (p + 2 > end)
                return false;
            operands.push_back((int(b) - 247) * 256 + cff.data[p + 1] + 108);
            p += 2;
        } else if (b >= 251 && b <= 254) {
            if (p + 2 > end)
                return false;
            operands.push_back(-(int(b) - 251) * 256 - cff.data[p + 1] - 108);
            p += 2;
        } else {
            return false;
        }
        if (operands.size() > 48)
            return false;
    }
    return operands.empty();
}

const std::vector<double> *operandsOf(const Dict &dict, int op)
{
    auto it = dict.find(op);
    return it == dict.end() ? nullptr : &it->second;
}

std::string checkCff(const Table &cff, uint32_t glyphCount)
{
    if (cff.length < 4 || cff.data[0] != 1)
        return "the CFF table has no version 1 header";
    size_t header = cff.data[2];
    if (header < 4 || header > cff.length)
        return "the CFF table's header is damaged";
    CffIndex names, tops, strings, globals;
    if (!readIndex(cff, header, names) || names.objects.size() != 1)
        return "the CFF table's name index is damaged";
    if (!readIndex(cff, names.end, tops) || tops.objects.size() != 1)
        return "the CFF table's top dictionary index is damaged";
    if (!readIndex(cff, tops.end, strings))
        return "the CFF table's string index is damaged";
    if (!readIndex(cff, strings.end, globals))
        return "the CFF table's global subroutines are damaged";
    Dict top;
    if (!readDict(cff, tops.objects[0].first, tops.objects[0].second, top))
        return "the CFF table's top dictionary is damaged";
    // Every string the top dictionary names exists.
    const double stringLimit = 391.0 + double(strings.objects.size());
    for (int op : {0, 1, 2, 3, 4, 1200, 1221, 1222, 1230, 1238}) {
        auto range = top.equal_range(op);
        for (auto it = range.first; it != range.second; ++it) {
            size_t count = op == 1230 ? 2 : 1;
            if (it->second.size() < count)
                return "the CFF table's top dictionary lacks an operand";
            for (size_t k = 0; k < count; k++)
                if (it->second[k] < 0 || it->second[k] >= stringLimit)
                    return "the CFF table's top dictionary names a string it does not have";
        }
    }
    auto offsetOperand = [&](int op, double &value) {
        const std::vector<double> *v = operandsOf(top, op);
        if (!v || v->empty())
            return false;
        value = v->back();
        return true;
    };
    double charStrings = 0;
    if (!offsetOperand(17, charStrings) || charStrings < 1 || charStrings >= double(cff.length))
        return "the CFF table's glyph programs are missing";
    CffIndex glyphs;
    if (!readIndex(cff, size_t(charStrings), glyphs) || glyphs.objects.size() != glyphCount || glyphCount == 0)
        return "the CFF table's glyph programs do not match the glyph count";
    // The private dictionary and its subroutines.
    if (const std::vector<double> *priv = operandsOf(top, 18)) {
        if (priv->size() < 2 || (*priv)[0] < 0 || (*priv)[1] < 0 || (*priv)[1] + (*priv)[0] > double(cff.length))
            return "the CFF table's private dictionary lies outside it";
        size_t start = size_t((*priv)[1]), end = start + size_t((*priv)[0]);
        Dict privateDict;
        if (!readDict(cff, start, end, privateDict))
            return "the CFF table's private dictionary is damaged";
        if (const std::vector<double> *subrs = operandsOf(privateDict, 19)) {
            CffIndex local;
            if (subrs->empty() || subrs->back() < 0 || double(start) + subrs->back() >= double(cff.length) ||
                !readIndex(cff, start + size_t(subrs->back()), local))
                return "the CFF table's local subroutines are damaged";
        }
    }
    // The glyph names: every string of the character set exists.
    double charset = 0;
    if (offsetOperand(15, charset) && charset > 2) {
        if (charset >= double(cff.length))
            return "the CFF table's character set lies outside it";
        size_t p = size_t(charset);
        uint8_t format = cff.data[p++];
        uint32_t covered = 1;
        auto sidFits = [&](uint32_t sid) { return double(sid) < stringLimit; };
        bool cid = operandsOf(top, 1230) != nullptr;
        while (covered < glyphCount) {
            if (format == 0) {
                if (p + 2 > cff.length || (!cid && !sidFits(be16(cff.data + p))))
                    return "the CFF table's character set is damaged";
                p += 2;
                covered++;
            } else if (format == 1 || format == 2) {
                size_t size = format == 1 ? 3 : 4;
                if (p + size > cff.length)
                    return "the CFF table's character set is damaged";
                uint32_t first = be16(cff.data + p);
                uint32_t left = format == 1 ? cff.data[p + 2] : be16(cff.data + p + 2);
                if (!cid && !sidFits(first + left))
                    return "the CFF table's character set is damaged";
                p += size;
                covered += left + 1;
            } else {
                return "the CFF table's character set is damaged";
            }
        }
    }
    // A CID-keyed font: its font dictionaries and which glyph uses which.
    if (operandsOf(top, 1230)) {
        double fdArray = 0, fdSelect = 0;
        CffIndex fonts;
        if (!offsetOperand(1236, fdArray) || fdArray < 1 || fdArray >= double(cff.length) ||
            !readIndex(cff, size_t(fdArray), fonts) || fonts.objects.empty())
            return "the CFF table's font dictionaries are damaged";
        for (const auto &[start, end] : fonts.objects) {
            Dict fd;
            if (!readDict(cff, start, end, fd))
                return "the CFF table's font dictionaries are damaged";
            if (const std::vector<double> *priv = operandsOf(fd, 18))
                if (priv->size() < 2 || (*priv)[0] < 0 || (*priv)[1] < 0 ||
                    (*priv)[1] + (*priv)[0] > double(cff.length))
                    return "the CFF table's private dictionary lies outside it";
        }
        if (!offsetOperand(1237, fdSelect) || fdSelect < 1 || fdSelect >= double(cff.length))
            return "the CFF table's font selection is missing";
        size_t p = size_t(fdSelect);
        uint8_t format = cff.data[p++];
        if (format == 0) {
            if (p + glyphCount > cff.length)
                return "the CFF table's font selection is damaged";
            for (uint32_t g = 0; g < glyphCount; g++)
                if (cff.data[p + g] >= fonts.objects.size())
                    return "the CFF table's font selection is damaged";
        } else if (format == 3) {
            if (p + 2 > cff.length)
                return "the CFF table's font selection is damaged";
            uint32_t ranges = be16(cff.data + p);
            p += 2;
            if (ranges == 0 || p + size_t(ranges) * 3 + 2 > cff.length)
                return "the CFF table's font selection is damaged";
            for (uint32_t r = 0; r < ranges; r++)
                if (cff.data[p + r * 3 + 2] >= fonts.objects.size())
                    return "the CFF table's font selection is damaged";
        } else {
            return "the CFF table's font selection is damaged";
        }
    }
    return {};
}

} // namespace

std::string checkFontTables(const uint8_t *bytes, size_t length, int32_t index)
{
    if (!bytes || length < 12)
        return "the file is too short to be a font";
    size_t start = 0;
    if (be32(bytes) == 0x74746366) { // 'ttcf'
        if (length < 12)
            return "the collection's header is damaged";
        uint32_t faces = be32(bytes + 8);
        if (index < 0 || uint32_t(index) >= faces || 12 + size_t(faces) * 4 > length)
            return "the collection has no such face";
        start = be32(bytes + 12 + size_t(index) * 4);
    }
    if (start + 12 > length)
        return "the table directory lies outside the file";
    uint32_t count = be16(bytes + start + 4);
    if (start + 12 + size_t(count) * 16 > length)
        return "the table directory lies outside the file";
    std::map<uint32_t, Table> tables;
    for (uint32_t k = 0; k < count; k++) {
        const uint8_t *entry = bytes + start + 12 + size_t(k) * 16;
        uint32_t offset = be32(entry + 8), size = be32(entry + 12);
        if (uint64_t(offset) + size > length)
            return "a table lies outside the file";
        tables[be32(entry)] = Table{bytes + offset, size};
    }
    auto table = [&](const char *tag) -> const Table * {
        auto it = tables.find(be32(reinterpret_cast<const uint8_t *>(tag)));
        return it == tables.end() ? nullptr : &it->second;
    };
    const Table *maxp = table("maxp"), *head = table("head"), *hhea = table("hhea"), *hmtx = table("hmtx");
    if (!maxp || maxp->length < 6)
        return "the maxp table is missing or damaged";
    uint32_t glyphs = be16(maxp->data + 4);
    if (glyphs == 0)
        return "the font has no glyphs";
    if (!head || head->length < 54 || be32(head->data + 12) != 0x5F0F3CF5)
        return "the head table is missing or damaged";
    if (hhea) {
        if (hhea->length < 36)
            return "the hhea table is damaged";
        uint32_t metrics = be16(hhea->data + 34);
        if (metrics == 0 || metrics > glyphs || !hmtx ||
            hmtx->length < size_t(metrics) * 4 + size_t(glyphs - metrics) * 2)
            return "the horizontal metrics do not cover the glyphs";
    }
    if (const Table *cff = table("CFF "))
        return checkCff(*cff, glyphs);
    if (const Table *glyf = table("glyf")) {
        const Table *loca = table("loca");
        uint32_t format = be16(head->data + 50);
        if (!loca || format > 1)
            return "the glyph locations are missing or damaged";
        size_t entry = format == 0 ? 2 : 4;
        if (loca->length < (size_t(glyphs) + 1) * entry)
            return "the glyph locations do not cover the glyphs";
        size_t previous = 0;
        for (uint32_t g = 0; g <= glyphs; g++) {
            size_t at = format == 0 ? size_t(be16(loca->data + g * 2)) * 2 : size_t(be32(loca->data + g * 4));
            if (at < previous || at > glyf->length)
                return "the glyph locations are damaged";
            // A composite glyph names only glyphs the font has, inside its
            // own bytes.
            if (g > 0 && at - previous >= 10 && int16_t(be16(glyf->data + previous)) < 0) {
                size_t p = previous + 10;
                for (;;) {
                    if (p + 4 > at)
                        return "a composite glyph is damaged";
                    uint32_t flags = be16(glyf->data + p), component = be16(glyf->data + p + 2);
                    if (component >= glyphs)
                        return "a composite glyph names a glyph the font does not have";
                    p += 4 + ((flags & 1) ? 4 : 2);
                    if (flags & 8)
                        p += 2;
                    else if (flags & 0x40)
                        p += 4;
                    else if (flags & 0x80)
                        p += 8;
                    if (!(flags & 0x20))
                        break;
                }
            }
            previous = at;
        }
    }
    return {};
}

} // namespace zkt
