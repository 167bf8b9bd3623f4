// gen-k2u: writes one surrogate map ("<tfm>.k2u") for every TeX font that
// pdfTeX's font map draws with a Type 1 file of the installed TeX Live.
//
//   gen-k2u --map pdftex.map --glyphlist glyphtounicode.tex --glyphlist glyphlist.txt
//           [--unicode-glyphlist FILE...] --out DIR ROOT...
//
// Each ROOT is walked for .pfb, .pfa and .enc files. A map file is:
//   line 1        the absolute path of the font file
//   lines 2..257  for character code 0..255: "<unicode> <glyph name>", the
//                 code point the glyph stands for in text (0: none) and the
//                 name under which the font file holds the glyph ("-": the
//                 code has no glyph)
//   line 258      "effects <slant> <extend>" from the map's SlantFont and
//                 ExtendFont instructions
//   then          "encoding <file>" when the glyph names come from the map's
//                 encoding file, and "text <code> <hex>" for each code whose
//                 text in pdfTeX's character maps is not the code point of
//                 its line: UTF-16 in hexadecimal digits, "-" for none;
//                 with --unicode-glyphlist, "utext <code> <hex>" for each
//                 code whose text in xdvipdfmx's character maps (read from
//                 those lists, see GlyphListTexts) is not the code point of
//                 its line
// The glyph names come from the map's encoding file or, without one, from
// the font's own encoding. A name's code point comes from the glyph lists,
// the first that knows the name: Adobe's "NAME;XXXX" lines or pdfTeX's
// "\pdfglyphtounicode{NAME}{XXXX}" lines (names that stand for several
// code points are left to the next list); "uniXXXX" and "uXXXX[XX]" names
// are read as such; a name no list knows stands for its character code, as
// PDF readers take it. pdfTeX's entries for one font ("tfm:FONT/NAME") come
// before all others.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TYPE1_TABLES_H

#include "engine/fonts/GlyphListTexts.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The 256 glyph names of a PostScript encoding vector file.
bool readEncoding(const fs::path &path, std::vector<std::string> &names)
{
    std::string text = readFile(path), clean;
    bool comment = false;
    for (char c : text) {
        if (c == '%')
            comment = true;
        else if (c == '\n' || c == '\r')
            comment = false;
        if (!comment)
            clean.push_back(c);
        else if (c == '\n')
            clean.push_back(' ');
    }
    size_t open = clean.find('['), close = clean.find(']', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos)
        return false;
    names.clear();
    std::string body = clean.substr(open + 1, close - open - 1);
    size_t i = 0;
    while (i < body.size()) {
        if (body[i] == '/') {
            size_t j = i + 1;
            while (j < body.size() && !std::isspace((unsigned char)body[j]) && body[j] != '/')
                j++;
            names.push_back(body.substr(i + 1, j - i - 1));
            i = j;
        } else {
            i++;
        }
    }
    names.resize(256, ".notdef");
    return true;
}

// The font's own encoding, through FreeType's view of the font.
bool readBuiltinEncoding(FT_Library library, const fs::path &path, std::vector<std::string> &names)
{
    FT_Face face;
    if (FT_New_Face(library, path.c_str(), 0, &face))
        return false;
    names.assign(256, ".notdef");
    bool found = false;
    for (FT_Encoding e : {FT_ENCODING_ADOBE_CUSTOM, FT_ENCODING_ADOBE_STANDARD, FT_ENCODING_ADOBE_EXPERT}) {
        if (FT_Select_Charmap(face, e) == 0) {
            found = true;
            break;
        }
    }
    if (found && FT_HAS_GLYPH_NAMES(face)) {
        for (unsigned code = 0; code < 256; code++) {
            FT_UInt glyph = FT_Get_Char_Index(face, code);
            if (!glyph)
                continue;
            char name[128];
            if (FT_Get_Glyph_Name(face, glyph, name, sizeof name) == 0)
                names[code] = name;
        }
    }
    FT_Done_Face(face);
    return found;
}

struct Entry {
    std::string tfm;
    std::string fontFile;
    std::string encodingFile;
    double slant = 0;
    double extend = 1;
};

// One line of the map: words, a quoted instruction string, "<" files.
bool parseMapLine(const std::string &line, Entry &entry)
{
    if (line.empty() || std::strchr("%#;*", line[0]))
        return false;
    std::vector<std::string> words;
    std::string instructions;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (std::isspace((unsigned char)c)) {
            i++;
        } else if (c == '"') {
            size_t j = line.find('"', i + 1);
            if (j == std::string::npos)
                j = line.size();
            instructions += " " + line.substr(i + 1, j - i - 1);
            i = j + 1;
        } else {
            size_t j = i;
            while (j < line.size() && !std::isspace((unsigned char)line[j]) && line[j] != '"')
                j++;
            words.push_back(line.substr(i, j - i));
            i = j;
        }
    }
    if (words.empty())
        return false;
    entry = Entry();
    entry.tfm = words[0];
    for (size_t k = 1; k < words.size(); k++) {
        std::string w = words[k];
        if (w[0] != '<')
            continue;
        while (!w.empty() && (w[0] == '<' || w[0] == '['))
            w.erase(0, 1);
        if (w.empty() && k + 1 < words.size())
            w = words[++k];
        if (w.size() > 4 && w.substr(w.size() - 4) == ".enc")
            entry.encodingFile = w;
        else if (!w.empty())
            entry.fontFile = w;
    }
    std::istringstream s(instructions);
    std::vector<std::string> tokens;
    for (std::string t; s >> t;)
        tokens.push_back(t);
    for (size_t k = 1; k < tokens.size(); k++) {
        if (tokens[k] == "SlantFont")
            entry.slant = std::atof(tokens[k - 1].c_str());
        else if (tokens[k] == "ExtendFont")
            entry.extend = std::atof(tokens[k - 1].c_str());
    }
    return !entry.fontFile.empty();
}

// Whether `digits` are upper-case hexadecimal digits naming Unicode
// characters as pdfTeX accepts them in glyph names: one code point of four
// to six digits, or (`several`) four digits to each; `units` gets them as
// UTF-16 in hexadecimal digits.
bool pdftexCodePoints(const std::string &digits, bool several, std::string &units)
{
    size_t n = digits.size();
    if (n == 0 || (several && n % 4 != 0) || (!several && (n < 4 || n > 6)))
        return false;
    for (char c : digits)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    if (several) {
        for (size_t i = 0; i < n; i += 4) {
            long v = std::strtol(digits.substr(i, 4).c_str(), nullptr, 16);
            if (v >= 0xD800 && v <= 0xDFFF)
                return false;
        }
        units = digits;
        return true;
    }
    long v = std::strtol(digits.c_str(), nullptr, 16);
    if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF)
        return false;
    char hex[16];
    if (v > 0xFFFF)
        std::snprintf(hex, sizeof hex, "%04lX%04lX", 0xD800 + ((v - 0x10000) >> 10), 0xDC00 + ((v - 0x10000) & 0x3FF));
    else
        std::snprintf(hex, sizeof hex, "%04lX", v);
    units = hex;
    return true;
}

// The text pdfTeX's character maps give a glyph name (UTF-16 in
// hexadecimal digits, empty for none): a suffix from the first "." is left
// out; names joined by "_" give their texts one after the other; then the
// name's entry in pdfTeX's table, or the digits of "uniXXXX..." and
// "uXXXX[XX]" names.
std::string pdftexText(const std::map<std::string, std::string> &table, std::string name)
{
    if (name.empty() || name == ".notdef")
        return {};
    size_t dot = name.find('.');
    if (dot != std::string::npos)
        name.erase(dot);
    if (name.empty())
        return {};
    if (name.find('_') != std::string::npos) {
        std::string joined;
        size_t at = 0;
        while (at <= name.size()) {
            size_t end = name.find('_', at);
            if (end == std::string::npos)
                end = name.size();
            joined += pdftexText(table, name.substr(at, end - at));
            at = end + 1;
        }
        return joined;
    }
    auto found = table.find(name);
    if (found != table.end())
        return found->second;
    std::string units;
    if (name.compare(0, 3, "uni") == 0)
        return pdftexCodePoints(name.substr(3), true, units) ? units : std::string();
    if (name[0] == 'u' && pdftexCodePoints(name.substr(1), false, units))
        return units;
    return {};
}

long codePointForName(const std::map<std::string, long> &list, const std::string &name)
{
    auto found = list.find(name);
    if (found != list.end())
        return found->second;
    auto hex = [](const std::string &digits, long &value) {
        if (digits.empty())
            return false;
        for (char c : digits)
            if (!std::isxdigit((unsigned char)c) || std::islower((unsigned char)c))
                return false;
        value = std::strtol(digits.c_str(), nullptr, 16);
        return true;
    };
    long value;
    if (name.size() == 7 && name.compare(0, 3, "uni") == 0 && hex(name.substr(3), value))
        return value;
    if ((name.size() == 5 || name.size() == 6 || name.size() == 7) && name[0] == 'u' && hex(name.substr(1), value))
        return value;
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    std::string mapPath, outDir;
    std::vector<std::string> glyphLists, unicodeGlyphLists, roots;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--map" && i + 1 < argc)
            mapPath = argv[++i];
        else if (a == "--glyphlist" && i + 1 < argc)
            glyphLists.push_back(argv[++i]);
        else if (a == "--unicode-glyphlist" && i + 1 < argc)
            unicodeGlyphLists.push_back(readFile(argv[++i]));
        else if (a == "--out" && i + 1 < argc)
            outDir = argv[++i];
        else
            roots.push_back(a);
    }
    if (mapPath.empty() || outDir.empty()) {
        std::cerr << "usage: gen-k2u --map FILE --glyphlist FILE... --out DIR ROOT...\n";
        return 2;
    }
    std::map<std::string, long> list;
    std::shared_ptr<const zkt::GlyphListTexts> unicodeTexts;
    if (!unicodeGlyphLists.empty()) {
        std::vector<std::string_view> views(unicodeGlyphLists.begin(), unicodeGlyphLists.end());
        unicodeTexts = zkt::GlyphListTexts::fromTexts(views);
    }
    // pdfTeX's own table as it reads it: the code points of each name with
    // the spaces between them left out, four digits to each.
    std::map<std::string, std::string> pdftexTable;
    for (const auto &g : glyphLists) {
        std::istringstream in(readFile(g));
        static const std::string command = "\\pdfglyphtounicode{";
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#' || line[0] == '%')
                continue;
            std::string name, value;
            bool single = false;
            if (line.compare(0, command.size(), command) == 0) {
                single = true;
                size_t close = line.find('}', command.size());
                if (close == std::string::npos || line.compare(close, 2, "}{") != 0)
                    continue;
                size_t end = line.find('}', close + 2);
                if (end == std::string::npos)
                    continue;
                name = line.substr(command.size(), close - command.size());
                value = line.substr(close + 2, end - close - 2);
                std::string digits, units;
                for (char c : value)
                    if (c != ' ')
                        digits.push_back(c);
                if (value.find(' ') != std::string::npos) {
                    // Digits with spaces between them are written as
                    // they stand, whatever they are: TeX Live's table has
                    // "Digamma" as "D875 DFCB", and pdfTeX writes that.
                    bool hex = !digits.empty() && digits.size() % 4 == 0;
                    for (char &c : digits) {
                        hex = hex && std::isxdigit((unsigned char)c);
                        c = char(std::toupper((unsigned char)c));
                    }
                    if (hex)
                        pdftexTable[name] = digits;
                } else if (pdftexCodePoints(digits, true, units)) {
                    pdftexTable[name] = units;
                }
            } else {
                size_t semi = line.find(';');
                if (semi == std::string::npos)
                    continue;
                name = line.substr(0, semi);
                value = line.substr(semi + 1);
            }
            // One code point, in hexadecimal digits.
            size_t digits = 0;
            while (digits < value.size() && std::isxdigit((unsigned char)value[digits]))
                digits++;
            if (digits == 0 || (single && value.find_first_not_of(" \r", digits) != std::string::npos))
                continue;
            if (!list.count(name))
                list[name] = std::strtol(value.c_str(), nullptr, 16);
        }
    }
    std::map<std::string, fs::path> files;
    for (const auto &root : roots) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (ec)
                break;
            if (!it->is_regular_file(ec))
                continue;
            std::string ext = it->path().extension().string();
            if (ext == ".pfb" || ext == ".pfa" || ext == ".enc")
                files.emplace(it->path().filename().string(), it->path());
        }
    }
    FT_Library library;
    if (FT_Init_FreeType(&library)) {
        std::cerr << "gen-k2u: FreeType did not start\n";
        return 1;
    }
    fs::create_directories(outDir);
    std::map<std::string, std::vector<std::string>> encodings;
    std::istringstream mapText(readFile(mapPath));
    int written = 0, skipped = 0;
    std::map<std::string, bool> seen;
    for (std::string line; std::getline(mapText, line);) {
        Entry entry;
        if (!parseMapLine(line, entry) || seen.count(entry.tfm))
            continue;
        seen[entry.tfm] = true;
        auto font = files.find(entry.fontFile);
        if (font == files.end()) {
            skipped++;
            continue;
        }
        std::vector<std::string> names;
        bool fromEncodingFile = false;
        if (!entry.encodingFile.empty()) {
            auto cached = encodings.find(entry.encodingFile);
            if (cached == encodings.end()) {
                auto encoding = files.find(entry.encodingFile);
                std::vector<std::string> read;
                if (encoding == files.end() || !readEncoding(encoding->second, read))
                    read.clear();
                cached = encodings.emplace(entry.encodingFile, read).first;
            }
            names = cached->second;
            fromEncodingFile = true;
        } else if (!readBuiltinEncoding(library, font->second, names)) {
            names.clear();
        }
        if (names.size() != 256) {
            skipped++;
            continue;
        }
        std::string out = fs::absolute(font->second).string() + "\n";
        std::string texts;
        for (unsigned code = 0; code < 256; code++) {
            const std::string &name = names[code];
            if (name == ".notdef" || name.empty()) {
                out += "0 -\n";
                continue;
            }
            // pdfTeX's text of the code, where it is not the line's.
            auto tfmText = pdftexTable.find("tfm:" + entry.tfm + "/" + name);
            std::string text = tfmText != pdftexTable.end() ? tfmText->second : pdftexText(pdftexTable, name);
            // pdfTeX's table may name a glyph of one font ("tfm:FONT/NAME").
            auto own = list.find("tfm:" + entry.tfm + "/" + name);
            long u = own != list.end() ? own->second : codePointForName(list, name);
            if (u < 0)
                u = code;
            out += std::to_string(u) + " " + name + "\n";
            char hex[32];
            if (u > 0xFFFF)
                std::snprintf(hex, sizeof hex, "%04lX%04lX", 0xD800 + ((u - 0x10000) >> 10),
                              0xDC00 + ((u - 0x10000) & 0x3FF));
            else
                std::snprintf(hex, sizeof hex, "%04lX", u);
            std::string lineText = u > 0 ? hex : "";
            if (text != lineText)
                texts += "text " + std::to_string(code) + " " + (text.empty() ? "-" : text) + "\n";
            if (unicodeTexts) {
                std::string utf16;
                for (char32_t c : unicodeTexts->text(name)) {
                    if (c > 0xFFFF)
                        std::snprintf(hex, sizeof hex, "%04X%04X", unsigned(0xD800 + ((c - 0x10000) >> 10)),
                                      unsigned(0xDC00 + ((c - 0x10000) & 0x3FF)));
                    else
                        std::snprintf(hex, sizeof hex, "%04X", unsigned(c));
                    utf16 += hex;
                }
                if (utf16 != lineText)
                    texts += "utext " + std::to_string(code) + " " + (utf16.empty() ? "-" : utf16) + "\n";
            }
        }
        char effects[64];
        std::snprintf(effects, sizeof effects, "effects %g %g\n", entry.slant, entry.extend);
        out += effects;
        if (fromEncodingFile)
            out += "encoding " + entry.encodingFile + "\n";
        out += texts;
        std::string target = (fs::path(outDir) / (entry.tfm + ".k2u")).string();
        std::string existing = readFile(target);
        if (existing != out) {
            std::ofstream o(target, std::ios::binary | std::ios::trunc);
            o << out;
        }
        written++;
    }
    FT_Done_FreeType(library);
    std::ofstream(fs::path(outDir) / "k2u.stamp") << written << " maps, " << skipped << " without files\n";
    return 0;
}
