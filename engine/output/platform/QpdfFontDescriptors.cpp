#include "engine/output/platform/QpdfFontDescriptors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <set>
#include <unistd.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace zkt {

namespace pdffontdetail {

std::vector<std::string> type1ProgramEncoding(const std::string &program)
{
    std::vector<std::string> names(256);
    // Only the clear-text part sets up the encoding.
    size_t end = program.find("eexec");
    if (end == std::string::npos)
        end = program.size();
    size_t start = program.find("/Encoding");
    if (start == std::string::npos || start >= end)
        return names;
    size_t at = start;
    while (true) {
        size_t dup = program.find("dup", at);
        if (dup == std::string::npos || dup >= end)
            break;
        at = dup + 3;
        // "dup" CODE "/"NAME "put", separated by white space.
        const char *p = program.c_str() + at;
        const char *limit = program.c_str() + end;
        auto skipSpace = [&] {
            while (p < limit && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
                p++;
        };
        skipSpace();
        char *afterNumber = nullptr;
        long code = std::strtol(p, &afterNumber, 10);
        if (afterNumber == p || afterNumber > limit || code < 0 || code > 255)
            continue;
        p = afterNumber;
        skipSpace();
        if (p >= limit || *p != '/')
            continue;
        const char *name = ++p;
        while (p < limit && !std::strchr(" \t\r\n/[]{}()<>%", *p))
            p++;
        std::string glyph(name, size_t(p - name));
        skipSpace();
        if (glyph.empty() || size_t(limit - p) < 3 || std::strncmp(p, "put", 3) != 0)
            continue;
        names[size_t(code)] = glyph;
        at = size_t(p - program.c_str()) + 3;
    }
    return names;
}

std::string formatNumber(double value)
{
    double rounded = std::round(value * 1000) / 1000;
    if (rounded == 0)
        return "0";
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", rounded);
    std::string s(text);
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s;
}

std::string toUnicodeCMap(const std::vector<std::string> &names, const std::map<std::string, std::u32string> &texts)
{
    std::vector<std::string> entries;
    for (size_t code = 0; code < names.size() && code < 256; code++) {
        auto found = names[code].empty() ? texts.end() : texts.find(names[code]);
        if (found == texts.end() || found->second.empty())
            continue;
        char hex[16];
        std::snprintf(hex, sizeof hex, "<%02X> <", unsigned(code));
        std::string entry = hex;
        for (char32_t c : found->second) {
            if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
                c = 0xFFFD;
            if (c > 0xFFFF) {
                std::snprintf(hex, sizeof hex, "%04X%04X", unsigned(0xD800 + ((c - 0x10000) >> 10)),
                              unsigned(0xDC00 + ((c - 0x10000) & 0x3FF)));
            } else {
                std::snprintf(hex, sizeof hex, "%04X", unsigned(c));
            }
            entry += hex;
        }
        entries.push_back(entry + ">");
    }
    std::string map = "/CIDInit /ProcSet findresource begin\n"
                      "12 dict begin\n"
                      "begincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n"
                      "/CMapType 2 def\n"
                      "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
    // At most a hundred entries to a block.
    for (size_t i = 0; i < entries.size(); i += 100) {
        size_t n = std::min<size_t>(100, entries.size() - i);
        map += std::to_string(n) + " beginbfchar\n";
        for (size_t j = i; j < i + n; j++)
            map += entries[j] + "\n";
        map += "endbfchar\n";
    }
    map += "endcmap\n"
           "CMapName currentdict /CMap defineresource pop\n"
           "end\n"
           "end\n";
    return map;
}

} // namespace pdffontdetail

namespace {

using pdffontdetail::formatNumber;

// The widths of one font dictionary before and after, by code, and the
// exact widths glyphs advance by (the TeX widths, or the widths before for
// glyphs without one).
struct WidthChange {
    std::vector<double> before = std::vector<double>(256, 0.0);
    std::vector<double> after = std::vector<double>(256, 0.0);
    std::vector<double> exact = std::vector<double>(256, 0.0);
    // Set once the widths were read.
    bool known = false;
};

// The PostScript name of a font dictionary without its subset tag.
std::string baseName(QPDFObjectHandle font)
{
    QPDFObjectHandle name = font.getKey("/BaseFont");
    if (!name.isName())
        return {};
    std::string s = name.getName().substr(1);
    // Subsets are named with six capital letters and "+".
    if (s.size() > 7 && s[6] == '+') {
        bool tag = true;
        for (int i = 0; i < 6; i++)
            tag = tag && s[size_t(i)] >= 'A' && s[size_t(i)] <= 'Z';
        if (tag)
            s = s.substr(7);
    }
    return s;
}

// Sets the descriptor's metrics, the widths and the character map of a
// Type 1 font dictionary from `metrics`; fills `change` with how the widths
// moved.
bool applyToFont(QPDF &pdf, QPDFObjectHandle font, const PdfFontMetrics &metrics, WidthChange &change)
{
    bool changed = false;
    QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
    bool isDescriptor = descriptor.isDictionary() && descriptor.getKey("/Type").isNameAndEquals("/FontDescriptor");
    if (isDescriptor && metrics.hasDescriptor) {
        descriptor.replaceKey("/Ascent", QPDFObjectHandle::newReal(metrics.ascent, 3, true));
        descriptor.replaceKey("/Descent", QPDFObjectHandle::newReal(metrics.descent, 3, true));
        descriptor.replaceKey("/CapHeight", QPDFObjectHandle::newReal(metrics.capHeight, 3, true));
        descriptor.replaceKey("/XHeight", QPDFObjectHandle::newReal(metrics.xHeight, 3, true));
        changed = true;
    }
    if ((metrics.widths.empty() && metrics.texts.empty()) || !font.getKey("/Subtype").isNameAndEquals("/Type1"))
        return changed;
    QPDFObjectHandle program = isDescriptor ? descriptor.getKey("/FontFile") : QPDFObjectHandle();
    if (!program.isStream())
        return changed;
    // Which glyph each code shows: the embedded program's own encoding.
    std::shared_ptr<Buffer> bytes = program.getStreamData(qpdf_dl_generalized);
    std::string text(reinterpret_cast<const char *>(bytes->getBuffer()), bytes->getSize());
    std::vector<std::string> names = pdffontdetail::type1ProgramEncoding(text);

    if (!metrics.texts.empty() && !font.getKey("/Encoding").isName()) {
        font.replaceKey("/ToUnicode",
                        QPDFObjectHandle::newStream(&pdf, pdffontdetail::toUnicodeCMap(names, metrics.texts)));
        changed = true;
    }

    QPDFObjectHandle widths = font.getKey("/Widths");
    QPDFObjectHandle first = font.getKey("/FirstChar");
    if (metrics.widths.empty() || !widths.isArray() || !first.isInteger())
        return changed;
    long long firstCode = first.getIntValue();
    std::vector<QPDFObjectHandle> items = widths.getArrayAsVector();
    bool widthsChanged = false;
    change.known = true;
    for (size_t i = 0; i < items.size(); i++) {
        long long code = firstCode + (long long)i;
        if (code < 0 || code > 255 || !items[i].isNumber())
            continue;
        change.before[size_t(code)] = change.after[size_t(code)] = change.exact[size_t(code)] =
            items[i].getNumericValue();
        auto found = metrics.widths.find(names[size_t(code)]);
        if (found == metrics.widths.end() || !std::isfinite(found->second))
            continue;
        change.exact[size_t(code)] = found->second;
        double old = items[i].getNumericValue();
        // Widths to a tenth of a unit, as TeX's own PDF writers give them.
        double now = std::round(found->second * 10) / 10;
        if (std::fabs(now - old) < 0.0005)
            continue;
        change.after[size_t(code)] = now;
        items[i] = QPDFObjectHandle::newReal(now, 3, true);
        widthsChanged = true;
    }
    if (widthsChanged) {
        font.replaceKey("/Widths", QPDFObjectHandle::newArray(items));
        changed = true;
    }
    return changed;
}

// The objects of one content stream with where they lie in its data.
class ContentTokens final : public QPDFObjectHandle::ParserCallbacks {
public:
    struct Token {
        QPDFObjectHandle object;
        size_t offset, length;
    };
    void handleObject(QPDFObjectHandle object, size_t offset, size_t length) override
    {
        tokens.push_back(Token{object, offset, length});
    }
    void handleEOF() override {}
    std::vector<Token> tokens;
};

// Where the glyphs of a line of text lie, in thousandths of the text space
// unit along it from where the line's text position was last set. The
// writer of the file put each glyph with its own widths and adjustments
// rounded to whole thousandths, leaving out adjustments under three: a
// glyph lies within half a unit of where the file puts it when an
// adjustment precedes it, and within two and a half units otherwise.
// Glyphs are taken to follow each other at their exact widths (no kern)
// for as long as every glyph of the run stays within its reach; the run is
// then placed in the middle of where all its glyphs allow it, so that the
// rounding does not build up along a word.
struct TextLine {
    bool valid = false;
    // Where the text position is after the last glyph shown: as the file
    // had it, and as rewritten (the exact position, and the position a
    // reader reaches with the rewritten widths and adjustments).
    double fileEnd = 0;
    double end = 0;
    double readerEnd = 0;
};

// The text of a TJ array that shows `elements` (strings and numbers) with
// the new widths; `line` says where the text position stands and is moved
// past the shown glyphs. Without `recover`, every glyph stays exactly where
// the file put it.
std::string rewrittenShow(std::vector<QPDFObjectHandle> elements, const WidthChange &change, TextLine &line,
                          bool recover)
{
    struct Glyph {
        unsigned char code;
        double placed; // where the file puts it
        double reach;  // how far from there it may truly lie
        double at = 0; // where it goes
    };
    std::vector<Glyph> glyphs;
    double file = line.valid ? line.fileEnd : 0;
    double adjustment = 0;
    for (QPDFObjectHandle element : elements) {
        if (element.isNumber()) {
            adjustment += element.getNumericValue();
            continue;
        }
        if (!element.isString())
            continue;
        for (unsigned char code : element.getStringValue()) {
            double placed = file - adjustment;
            double reach = std::fabs(adjustment) >= 0.0005 ? 0.5 : 2.5;
            if (glyphs.empty() && !line.valid)
                reach = 0; // the text position was set exactly
            glyphs.push_back(Glyph{code, placed, recover ? reach + 0.01 : 0});
            file = placed + change.before[code];
            adjustment = 0;
        }
    }
    // Runs of glyphs at their exact widths from one another.
    size_t start = 0;
    while (start < glyphs.size()) {
        // Where the run's first glyph may lie.
        double low = glyphs[start].placed - glyphs[start].reach;
        double high = glyphs[start].placed + glyphs[start].reach;
        if (start == 0 && line.valid && std::fabs(line.end - glyphs[0].placed) <= glyphs[0].reach)
            low = high = line.end; // it follows the glyph before
        size_t end = start + 1;
        double offset = change.exact[glyphs[start].code];
        for (; end < glyphs.size(); end++) {
            double l = std::max(low, glyphs[end].placed - glyphs[end].reach - offset);
            double h = std::min(high, glyphs[end].placed + glyphs[end].reach - offset);
            if (l > h)
                break;
            low = l;
            high = h;
            offset += change.exact[glyphs[end].code];
        }
        double at = (low + high) / 2;
        for (size_t k = start; k < end; k++) {
            glyphs[k].at = at;
            at += change.exact[glyphs[k].code];
        }
        start = end;
    }

    std::string out = "[";
    std::string pending;
    double reader = line.valid ? line.readerEnd : 0;
    auto addNumber = [&](double n) {
        std::string text = formatNumber(n);
        if (text == "0")
            return;
        if (!pending.empty())
            out += QPDFObjectHandle::newString(pending).unparse();
        pending.clear();
        out += text;
        reader -= std::strtod(text.c_str(), nullptr);
    };
    double at = line.valid ? line.end : 0;
    for (const Glyph &g : glyphs) {
        addNumber(reader - g.at);
        pending.push_back(char(g.code));
        reader += change.after[g.code];
        at = g.at + change.exact[g.code];
    }
    // A closing adjustment moves the position on as it did.
    if (std::fabs(adjustment) >= 0.0005) {
        file -= adjustment;
        at -= adjustment;
        addNumber(reader - at);
    }
    if (!pending.empty())
        out += QPDFObjectHandle::newString(pending).unparse();
    out += "]TJ";
    line.valid = true;
    line.fileEnd = file;
    line.end = at;
    line.readerEnd = reader;
    return out;
}

// Rewrites the text operators of one content stream whose fonts changed.
void rewriteStream(QPDFObjectHandle stream, QPDFObjectHandle resources,
                   const std::map<QPDFObjGen, WidthChange> &changes)
{
    std::map<std::string, const WidthChange *> fonts;
    QPDFObjectHandle fontDict = resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle();
    if (fontDict.isDictionary()) {
        for (const auto &key : fontDict.getKeys()) {
            QPDFObjectHandle font = fontDict.getKey(key);
            auto found = font.isIndirect() ? changes.find(font.getObjGen()) : changes.end();
            if (found != changes.end())
                fonts[key] = &found->second;
        }
    }
    if (fonts.empty())
        return;
    ContentTokens parsed;
    stream.parseAsContents(&parsed);
    std::shared_ptr<Buffer> buffer = stream.getStreamData(qpdf_dl_specialized);
    std::string data(reinterpret_cast<const char *>(buffer->getBuffer()), buffer->getSize());

    std::string out;
    size_t copied = 0;
    const WidthChange *current = nullptr;
    std::vector<const WidthChange *> saved;
    std::vector<size_t> operands;
    TextLine line;
    double fontSize = 0;
    // Spacing the file's writer never sets would make the positions
    // ambiguous: then every glyph only keeps its place.
    bool recover = true;
    for (size_t i = 0; i < parsed.tokens.size(); i++) {
        ContentTokens::Token &token = parsed.tokens[i];
        if (!token.object.isOperator()) {
            operands.push_back(i);
            continue;
        }
        std::string op = token.object.getOperatorValue();
        auto operand = [&](size_t n) { return parsed.tokens[operands[n]].object; };
        std::string replacement;
        bool shows = op == "Tj" || op == "TJ" || op == "'" || op == "\"";
        if (op == "q") {
            saved.push_back(current);
        } else if (op == "Q") {
            if (!saved.empty()) {
                current = saved.back();
                saved.pop_back();
            }
        } else if (op == "Tf") {
            current = nullptr;
            if (operands.size() == 2 && operand(0).isName()) {
                auto found = fonts.find(operand(0).getName());
                if (found != fonts.end())
                    current = found->second;
            }
            double size = operands.size() == 2 && operand(1).isNumber() ? operand(1).getNumericValue() : 0;
            if (size != fontSize)
                line.valid = false;
            fontSize = size;
        } else if (op == "Tc" || op == "Tw" || op == "Tz") {
            double neutral = op == "Tz" ? 100 : 0;
            if (operands.size() != 1 || !operand(0).isNumber() || operand(0).getNumericValue() != neutral)
                recover = false;
        } else if (op == "BT" || op == "ET" || op == "Td" || op == "TD" || op == "Tm" || op == "T*") {
            line.valid = false;
        }
        if (shows && (op == "'" || op == "\""))
            line.valid = false;
        if (shows && !current) {
            line.valid = false;
        } else if (op == "Tj" && operands.size() == 1 && operand(0).isString()) {
            replacement = rewrittenShow({operand(0)}, *current, line, recover);
        } else if (op == "TJ" && operands.size() == 1 && operand(0).isArray()) {
            replacement = rewrittenShow(operand(0).getArrayAsVector(), *current, line, recover);
        } else if (op == "'" && operands.size() == 1 && operand(0).isString()) {
            replacement = "T* " + rewrittenShow({operand(0)}, *current, line, recover);
        } else if (op == "\"" && operands.size() == 3 && operand(0).isNumber() && operand(1).isNumber()
                   && operand(2).isString()) {
            recover = false;
            replacement = operand(0).unparse() + " Tw " + operand(1).unparse() + " Tc T* "
                          + rewrittenShow({operand(2)}, *current, line, recover);
        } else if (shows) {
            line.valid = false;
        }
        if (!replacement.empty()) {
            size_t start = parsed.tokens[operands.front()].offset;
            size_t end = token.offset + token.length;
            if (start >= copied && end <= data.size()) {
                out.append(data, copied, start - copied);
                out += replacement;
                copied = end;
            }
        }
        operands.clear();
    }
    if (copied == 0)
        return;
    out.append(data, copied, std::string::npos);
    stream.replaceStreamData(out, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
}

} // namespace

std::shared_ptr<zkc::BaseError<>> setPdfFontMetrics(const zkc::String &path,
                                                    const std::map<std::string, PdfFontMetrics> &fonts)
{
    if (fonts.empty())
        return nullptr;
    std::string source = path.stdString();
    std::string target = source + ".metrics";
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(source.c_str());
        bool changed = false;
        // Every content stream the pages draw (their own and those of the
        // forms, patterns and soft masks they use, at any depth) with the
        // resources it is drawn with.
        std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> streams;
        std::vector<QPDFObjectHandle> fontObjects;
        std::set<QPDFObjGen> seen;
        std::function<void(QPDFObjectHandle)> visitResources;
        auto visitStream = [&](QPDFObjectHandle stream) {
            if (!stream.isStream() || (stream.isIndirect() && !seen.insert(stream.getObjGen()).second))
                return;
            QPDFObjectHandle resources = stream.getDict().getKey("/Resources");
            streams.emplace_back(stream, resources);
            visitResources(resources);
        };
        visitResources = [&](QPDFObjectHandle resources) {
            if (!resources.isDictionary())
                return;
            QPDFObjectHandle fontDict = resources.getKey("/Font");
            if (fontDict.isDictionary()) {
                for (const auto &key : fontDict.getKeys()) {
                    QPDFObjectHandle font = fontDict.getKey(key);
                    if (font.isDictionary() && font.isIndirect() && seen.insert(font.getObjGen()).second)
                        fontObjects.push_back(font);
                }
            }
            for (const char *kind : {"/XObject", "/Pattern"}) {
                QPDFObjectHandle dict = resources.getKey(kind);
                if (dict.isDictionary())
                    for (const auto &key : dict.getKeys())
                        visitStream(dict.getKey(key));
            }
            QPDFObjectHandle states = resources.getKey("/ExtGState");
            if (states.isDictionary()) {
                for (const auto &key : states.getKeys()) {
                    QPDFObjectHandle mask = states.getKey(key);
                    mask = mask.isDictionary() ? mask.getKey("/SMask") : QPDFObjectHandle();
                    if (mask.isDictionary())
                        visitStream(mask.getKey("/G"));
                }
            }
        };
        for (QPDFPageObjectHelper page : QPDFPageDocumentHelper(pdf).getAllPages()) {
            QPDFObjectHandle resources = page.getAttribute("/Resources", false);
            QPDFObjectHandle contents = page.getObjectHandle().getKey("/Contents");
            std::vector<QPDFObjectHandle> parts =
                contents.isArray() ? contents.getArrayAsVector() : std::vector<QPDFObjectHandle>{contents};
            for (QPDFObjectHandle part : parts)
                if (part.isStream() && (!part.isIndirect() || seen.insert(part.getObjGen()).second))
                    streams.emplace_back(part, resources);
            visitResources(resources);
        }

        std::map<QPDFObjGen, WidthChange> changes;
        for (QPDFObjectHandle font : fontObjects) {
            auto found = fonts.find(baseName(font));
            if (found == fonts.end())
                continue;
            WidthChange change;
            if (!applyToFont(pdf, font, found->second, change))
                continue;
            changed = true;
            if (change.known)
                changes.emplace(font.getObjGen(), std::move(change));
        }
        if (!changed)
            return nullptr;
        if (!changes.empty())
            for (auto &[stream, resources] : streams)
                rewriteStream(stream, resources, changes);

        QPDFWriter writer(pdf, target.c_str());
        writer.setStaticID(false);
        writer.setObjectStreamMode(qpdf_o_preserve);
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setCompressStreams(true);
        writer.write();
    } catch (const std::exception &e) {
        ::unlink(target.c_str());
        return zkc::makeError(zkc::String("setPdfFontMetrics: ") + zkc::String(e.what()));
    }
    if (std::rename(target.c_str(), source.c_str()) != 0) {
        ::unlink(target.c_str());
        return zkc::makeError(zkc::String("setPdfFontMetrics: cannot replace ") + path);
    }
    return nullptr;
}

} // namespace zkt
