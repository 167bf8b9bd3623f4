#include "engine/pdf/QpdfFontDescriptors.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <stdexcept>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <zlib.h>

#include "engine/output/platform/PdfAffine.h"
#include "engine/output/platform/PdfContentLexer.h"
#include "engine/pdf/PdfDrawnStreams.h"
#include "engine/pdf/PdfStreamSpool.h"
#include "engine/pdf/PdfTeXFontSplit.h"
#include "engine/pdf/PdfTurnedText.h"
#include "engine/pdf/SideBySide.h"
#include "engine/pdf/SystemFontProgram.h"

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

namespace {

// Appends `value` rounded to three decimals, without trailing zeros; false
// (nothing appended) when it rounds to zero.
bool appendNumber(std::string &out, double value)
{
    double scaled = std::round(value * 1000);
    if (scaled == 0 || !std::isfinite(scaled))
        return false;
    if (std::fabs(scaled) >= 1e15) {
        char text[64];
        std::snprintf(text, sizeof text, "%.0f", scaled / 1000);
        out += text;
        return true;
    }
    long long milli = (long long)scaled;
    if (milli < 0) {
        out.push_back('-');
        milli = -milli;
    }
    char digits[24];
    int n = 0;
    long long whole = milli / 1000;
    do {
        digits[n++] = char('0' + whole % 10);
        whole /= 10;
    } while (whole);
    while (n)
        out.push_back(digits[--n]);
    int fraction = int(milli % 1000);
    if (fraction) {
        out.push_back('.');
        int divisor = 100;
        while (fraction) {
            out.push_back(char('0' + fraction / divisor));
            fraction %= divisor;
            divisor /= 10;
        }
    }
    return true;
}

} // namespace

std::string untaggedBaseFont(QPDFObjectHandle font)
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

std::string formatNumber(double value)
{
    std::string s;
    if (!appendNumber(s, value))
        return "0";
    return s;
}

namespace {

// A ToUnicode character map of codes of `codeBytes` bytes (one or two),
// each code given with its text, in rising order of code.
std::string unicodeCMap(const std::vector<std::pair<unsigned, std::u32string>> &texts, int codeBytes)
{
    std::vector<std::string> entries;
    for (const auto &[code, text] : texts) {
        if (text.empty())
            continue;
        char hex[24];
        std::snprintf(hex, sizeof hex, codeBytes == 1 ? "<%02X> <" : "<%04X> <", code);
        std::string entry = hex;
        for (char32_t c : text) {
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
                      "/CMapType 2 def\n";
    map += codeBytes == 1 ? "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n"
                          : "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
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

} // namespace

std::string toUnicodeCMap(const std::vector<std::u32string> &texts)
{
    std::vector<std::pair<unsigned, std::u32string>> codes;
    for (size_t code = 0; code < texts.size() && code < 256; code++)
        codes.emplace_back(unsigned(code), texts[code]);
    return unicodeCMap(codes, 1);
}

std::string toUnicodeCMap(const std::vector<std::string> &names, const std::map<std::string, std::u32string> &texts)
{
    std::vector<std::u32string> byCode(std::min<size_t>(names.size(), 256));
    for (size_t code = 0; code < byCode.size(); code++) {
        auto found = names[code].empty() ? texts.end() : texts.find(names[code]);
        if (found != texts.end())
            byCode[code] = found->second;
    }
    return toUnicodeCMap(byCode);
}

} // namespace pdffontdetail

namespace pdffontdetail {

namespace {

void appendString(std::string &out, const std::string &bytes)
{
    appendPdfString(out, bytes);
}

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
// the new widths, appended to `out`; `line` says where the text position
// stands and is moved past the shown glyphs. Without `recover`, every glyph
// stays exactly where the file put it. False (and nothing appended) when a
// string is not made of whole codes.
// Finds the exact place of a glyph of `code` that the file puts at
// `placed` (thousandths along the line); false when none is known.
using ExactPlace = std::function<bool(unsigned code, double placed, double &at)>;

// How far a glyph may be left from its exact place rather than be given an
// adjustment of its own: a twentieth of a thousandth of the size, and never
// more than half a thousandth of a big point. A line of glyphs whose widths
// in the file differ from their exact ones by a few millionths of the size
// (a text matrix at the exact size of a font whose widths are pdfTeX's)
// then takes an adjustment every few words instead of one per glyph.
constexpr double glyphDriftUnits = 0.05;
constexpr double glyphDriftBigPoints = 0.0005;

// The number of fewest decimals (none, one or two) less than `slack` from
// `n`, else `otherwise`.
inline double shortestWithin(double n, double slack, double otherwise)
{
    for (double scale : {1.0, 10.0, 100.0}) {
        double r = std::round(n * scale) / scale;
        if (r != 0 && std::fabs(n - r) < slack)
            return r;
    }
    return otherwise;
}

// `unitBigPoints` is the length of a thousandth of the text space along
// the line in big points of the drawing (0 when not known: then every
// difference of a thousandth of a unit gets its adjustment).
// With `shown`, the strings and numbers of the array written are put there
// too, as a reader of `out` finds them.
bool rewrittenShow(std::string &out, const std::vector<PdfContentObject::Element> &elements,
                   const FontWidthChange &change, TextLine &line, bool recover, const ExactPlace &exact = nullptr,
                   double unitBigPoints = 0, bool placesOnly = false,
                   std::vector<PdfContentObject::Element> *shown = nullptr)
{
    struct Glyph {
        unsigned code;
        double placed; // where the file puts it
        double reach;  // how far from there it may truly lie
        double at = 0; // where it goes
    };
    thread_local std::vector<Glyph> glyphs;
    glyphs.clear();
    size_t bytes = change.codeBytes == 2 ? 2 : 1;
    double file = line.valid ? line.fileEnd : 0;
    double adjustment = 0;
    for (const PdfContentObject::Element &element : elements) {
        if (element.isNumber) {
            adjustment += element.value;
            continue;
        }
        if (element.bytes.size() % bytes != 0)
            return false;
        for (size_t i = 0; i < element.bytes.size(); i += bytes) {
            unsigned code = (unsigned char)element.bytes[i];
            if (bytes == 2)
                code = code * 256 + (unsigned char)element.bytes[i + 1];
            if (!change.recode.empty() &&
                (code >= change.recode.size() || change.recode[code] == FontWidthChange::noCode))
                return false;
            double placed = file - adjustment;
            double reach = std::fabs(adjustment) >= 0.0005 ? 0.5 : 2.5;
            if (glyphs.empty() && !line.valid)
                reach = 0; // the text position was set exactly
            double at = 0;
            if (recover && exact && exact(code, placed, at))
                glyphs.push_back(Glyph{code, at, 0}); // where the page drew it
            else
                glyphs.push_back(Glyph{code, placed, recover ? reach + 0.01 : 0});
            file = placed + change.beforeOf(code);
            adjustment = 0;
        }
    }
    if (placesOnly) {
        // Only where the file puts the glyphs was wanted.
        line.valid = true;
        line.fileEnd = line.end = line.readerEnd = file - adjustment;
        return true;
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
        double offset = change.exactOf(glyphs[start].code);
        for (; end < glyphs.size(); end++) {
            double l = std::max(low, glyphs[end].placed - glyphs[end].reach - offset);
            double h = std::min(high, glyphs[end].placed + glyphs[end].reach - offset);
            if (l > h)
                break;
            low = l;
            high = h;
            offset += change.exactOf(glyphs[end].code);
        }
        double at = (low + high) / 2;
        for (size_t k = start; k < end; k++) {
            glyphs[k].at = at;
            at += change.exactOf(glyphs[k].code);
        }
        start = end;
    }

    out += "[";
    thread_local std::string pending;
    pending.clear();
    double reader = line.valid ? line.readerEnd : 0;
    auto addNumber = [&](double n) {
        double milli = std::round(n * 1000);
        if (milli == 0 || !std::isfinite(milli))
            return;
        // A difference no reader can see is carried on to the next glyph,
        // whose own difference then includes it; a difference that is
        // written is written as the shortest number that leaves the glyph
        // as near.
        double written = milli / 1000;
        if (unitBigPoints > 0) {
            double slack = std::min(glyphDriftUnits, glyphDriftBigPoints / unitBigPoints);
            if (std::fabs(n) < slack)
                return;
            written = shortestWithin(n, slack, written);
        }
        if (!pending.empty()) {
            appendString(out, pending);
            if (shown)
                shown->push_back({false, 0, pending});
        }
        pending.clear();
        // Numbers after a number need a space between them.
        if (!out.empty() && out.back() != '[' && out.back() != ')' && out.back() != '>')
            out.push_back(' ');
        size_t number = out.size();
        appendNumber(out, written);
        if (shown) {
            // The number as written (only a huge one is written otherwise
            // than to the thousandth).
            double value = written;
            if (std::fabs(written) >= 1e12)
                pdfNumberValue(std::string_view(out).substr(number), value);
            shown->push_back({true, value, {}});
        }
        reader -= written;
    };
    double at = line.valid ? line.end : 0;
    for (const Glyph &g : glyphs) {
        addNumber(reader - g.at);
        if (!change.recode.empty()) {
            unsigned shown = change.recode[g.code];
            pending.push_back(char((shown >> 8) & 0xFF));
            pending.push_back(char(shown & 0xFF));
        } else {
            if (bytes == 2)
                pending.push_back(char(g.code >> 8));
            pending.push_back(char(g.code & 0xFF));
        }
        reader += change.afterOf(g.code);
        at = g.at + change.exactOf(g.code);
    }
    // A closing adjustment moves the position on as it did.
    if (std::fabs(adjustment) >= 0.0005) {
        file -= adjustment;
        at -= adjustment;
        addNumber(reader - at);
    }
    if (!pending.empty()) {
        appendString(out, pending);
        if (shown)
            shown->push_back({false, 0, pending});
    }
    out += "]TJ";
    line.valid = true;
    line.fileEnd = file;
    line.end = at;
    line.readerEnd = reader;
    return true;
}

} // namespace

using Affine = PdfAffine;

namespace {

// A line's text position set by a move from the line before ("Td") that
// lands a hair off the baseline another text matrix of the stream sets
// exactly: the writer of the file gives the move in units of the text
// space, six decimals of them, and a reader that multiplies them out
// lands a few millionths of a big point beside the words that the other
// matrix puts on the same baseline, which is enough for text extractors
// to order the words of the line otherwise. Such a move is written as a
// text matrix on that very baseline (the other matrix's own number).
struct LineMove {
    // Where its text is in the rewritten stream, and how long it is.
    size_t at = 0, length = 0;
    PdfAffine ctm;
    PdfAffine line;
    double y = 0;
    std::string_view a, b, c, d;
};
struct MatrixBaseline {
    PdfAffine ctm;
    double y = 0;
    std::string_view f;
};

// The baselines within this many big points of each other are one.
constexpr double sameBaseline = 2e-4;

bool sameMap(const PdfAffine &x, const PdfAffine &y)
{
    return x.a == y.a && x.b == y.b && x.c == y.c && x.d == y.d && x.e == y.e && x.f == y.f;
}

std::string sixDecimals(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    std::string s = text;
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.')
            s.pop_back();
    }
    if (s == "-0")
        s = "0";
    return s;
}

// The moves of `moves` that land beside a baseline of `baselines` under
// the same transformation, written in `out` as text matrices on it (from
// the last, so that the places of the others stay); true when one was.
bool putMovesOnBaselines(std::string &out, const std::vector<LineMove> &moves,
                         const std::vector<MatrixBaseline> &baselines)
{
    bool changed = false;
    for (auto move = moves.rbegin(); move != moves.rend(); ++move) {
        const MatrixBaseline *nearest = nullptr;
        double best = sameBaseline;
        for (const MatrixBaseline &b : baselines) {
            double d = std::fabs(b.y - move->y);
            if (d > 0 && d <= best && sameMap(b.ctm, move->ctm)) {
                best = d;
                nearest = &b;
            }
        }
        if (!nearest || move->at + move->length > out.size())
            continue;
        std::string text = std::string(move->a) + " " + std::string(move->b) + " " + std::string(move->c) + " " +
                           std::string(move->d) + " " + sixDecimals(move->line.e) + " " + std::string(nearest->f) +
                           " Tm";
        out.replace(move->at, move->length, text);
        changed = true;
    }
    return changed;
}

} // namespace

std::string rewriteTextShows(std::string_view data, const std::map<std::string, const FontWidthChange *> &fonts,
                             const PdfPageGlyphs *glyphs, const ShownGlyph *learn, bool *unread, bool learnOnly,
                             PdfContentFollower *follower)
{
    if (learnOnly)
        follower = nullptr;
    if (fonts.empty())
        return follower ? follower->rewrite(data) : std::string();
    // The text upright in the driver's turns is written from the rewritten
    // stream as a whole, which the follower then reads.
    std::vector<PdfDriverTurn> turns;
    if (glyphs && !glyphs->empty() && !learnOnly)
        turns = driverTurns(*glyphs);
    if (follower && !turns.empty()) {
        std::string out = rewriteTextShows(data, fonts, glyphs, learn, unread);
        std::string followed = follower->rewrite(out.empty() ? data : std::string_view(out));
        return followed.empty() ? out : followed;
    }
    std::vector<LineMove> moves;
    std::vector<MatrixBaseline> baselines;
    std::string_view matrixText[4] = {"1", "0", "0", "1"};
    auto source = [&](const PdfContentObject &o) { return data.substr(o.start, o.end - o.start); };
    // Where the stream draws: its transformation and the text line's, for
    // finding the exact places of the glyphs it shows.
    PdfTransformStack transforms;
    const Affine &ctm = transforms.ctm;
    Affine lineMatrix;
    double leading = 0;
    bool plainText = true; // no rise or horizontal scaling
    auto number = [](const PdfContentObject &t) { return t.value; };
    ExactPlace exact;
    const FontWidthChange *exactFont = nullptr;
    double exactSize = 0;
    using PlaceList = std::vector<std::pair<double, double>>;
    const PlaceList none;
    std::unordered_map<const FontWidthChange *, std::vector<const PlaceList *>> placesOfCodes;
    const FontWidthChange *lookupFont = nullptr;
    std::vector<const PlaceList *> *lookupTable = nullptr;
    // Where the line of the show being rewritten lies in the drawing, and
    // the size of a unit of it there: the same for each of its glyphs.
    Affine exactLine;
    double exactDet = 0, exactScale = 0;
    auto placeLine = [&] {
        exactLine = lineMatrix.then(ctm);
        exactDet = exactLine.a * exactLine.d - exactLine.b * exactLine.c;
        exactScale = std::sqrt(std::fabs(exactDet)) * std::fabs(exactSize);
    };
    if (glyphs && !glyphs->empty()) {
        exact = [&](unsigned code, double placed, double &at) {
            if (!exactFont || !plainText || exactFont->glyphKeyPrefix.empty() || code >= exactFont->names.size() ||
                exactSize == 0)
                return false;
            const Affine &m = exactLine;
            double u = placed / 1000 * exactSize;
            double x = m.a * u + m.e, y = m.b * u + m.f;
            double det = exactDet;
            double scale = exactScale;
            if (!(scale > 0) || !std::isfinite(scale))
                return false;
            if (exactFont->names[code].empty() && learn && exactFont->learnsNames)
                (*learn)(*exactFont, code, x, y, scale);
            if (exactFont->names[code].empty() || learnOnly)
                return false;
            // The places of each code's glyph, looked up once; the font's
            // table is kept at hand while the font stays the same.
            if (lookupFont != exactFont) {
                lookupFont = exactFont;
                lookupTable = &placesOfCodes[exactFont];
                if (lookupTable->empty())
                    lookupTable->assign(exactFont->names.size(), nullptr);
            }
            auto &lookup = *lookupTable;
            if (!lookup[code]) {
                auto found = glyphs->find(exactFont->glyphKeyPrefix + exactFont->names[code]);
                lookup[code] = found == glyphs->end() ? &none : &found->second;
            }
            const auto &places = *lookup[code];
            if (places.empty())
                return false;
            // The writer's rounding leaves a glyph a few thousandths of the
            // size away; a glyph of the same name is a whole advance away.
            // Cairo keeps a system font's glyphs within three thousandths.
            double reach = exactFont->learnsNames ? 0.01 * scale : std::min(1.0, 0.1 * scale);
            double best = reach * reach;
            const std::pair<double, double> *nearest = nullptr;
            // The first place at or right of x - reach (the places are in
            // increasing order, by x first).
            auto from = std::lower_bound(places.begin(), places.end(), x - reach,
                                         [](const std::pair<double, double> &p, double v) { return p.first < v; });
            for (auto p = from; p != places.end() && p->first <= x + reach; ++p) {
                double dx = p->first - x, dy = p->second - y;
                double d = dx * dx + dy * dy;
                if (d <= best) {
                    best = d;
                    nearest = &*p;
                }
            }
            if (!nearest)
                return false;
            double px = nearest->first - m.e, py = nearest->second - m.f;
            double along = (px * m.d - py * m.c) / det;
            double across = (m.a * py - m.b * px) / det;
            // Only a glyph on this very line.
            if (std::fabs(across) * scale / std::fabs(exactSize) > 0.02)
                return false;
            at = along / exactSize * 1000;
            return std::isfinite(at);
        };
    }
    PdfContentScanner scanner(data);
    // The operands before the current operator; tokens are reused.
    std::vector<PdfContentObject> operands(4);
    size_t count = 0;
    std::string out;
    size_t copied = 0;
    const FontWidthChange *current = nullptr;
    PdfSavedStates<const FontWidthChange *> saved;
    TextLine line;
    double fontSize = 0;
    // Spacing the file's writer never sets would make the positions
    // ambiguous: then every glyph only keeps its place.
    bool recover = true;
    std::string replacement;
    // What the follower is given of a rewritten show: the operations the
    // show became, each with its own text, and what it makes of them.
    std::vector<PdfContentObject::Element> shownElements;
    std::vector<PdfContentObject> followed(3);
    std::string followedText, followerText, fused;
    size_t prefixLength = 0;
    // Passes the operation in `followedText` (its operator `op` after
    // `count` operands already in `followed`) to the follower, and appends
    // what stands for it to `fused`.
    auto follow = [&](size_t operandCount, const char *op, size_t opStart) {
        PdfContentObject &o = followed[operandCount];
        o.kind = PdfContentObject::operation;
        o.text = op;
        o.op = pdfOperatorOf(o.text);
        o.start = opStart;
        o.end = opStart + o.text.size();
        if (follower->follow(followed, operandCount, followedText, followerText)) {
            fused += followerText;
            fused.append(followedText, o.end, std::string::npos);
        } else {
            fused += followedText;
        }
    };
    auto numberOperand = [&](const PdfContentObject &from, const char *op) {
        std::string_view text = source(from);
        followedText.assign(text);
        followedText += ' ';
        PdfContentObject &o = followed[0];
        o.kind = PdfContentObject::number;
        o.op = PdfOperator::other;
        o.value = from.value;
        o.start = 0;
        o.end = text.size();
        size_t at = followedText.size();
        followedText += op;
        followedText += ' ';
        follow(1, op, at);
    };
    while (scanner.nextOperation(operands, count)) {
        const PdfContentObject &token = operands[count];
        const PdfOperator op = token.op;
        auto operand = [&](size_t n) -> const PdfContentObject & { return operands[n]; };
        auto isNumber = [&](size_t n) { return operands[n].kind == PdfContentObject::number; };
        auto isString = [&](size_t n) { return operands[n].kind == PdfContentObject::string; };
        replacement.clear();
        bool rewritten = false;
        bool shows = op == PdfOperator::Tj || op == PdfOperator::TJ || op == PdfOperator::quote ||
                     op == PdfOperator::doubleQuote;
        transforms.follow(op, operands, count);
        saved.follow(op, current);
        if (op == PdfOperator::BT) {
            lineMatrix = Affine();
            matrixText[0] = matrixText[3] = "1";
            matrixText[1] = matrixText[2] = "0";
        } else if (op == PdfOperator::Tm && count == 6) {
            bool numbers = true;
            for (size_t k = 0; k < 6; k++)
                numbers = numbers && isNumber(k);
            if (numbers) {
                lineMatrix = Affine{number(operand(0)), number(operand(1)), number(operand(2)),
                                    number(operand(3)), number(operand(4)), number(operand(5))};
                for (size_t k = 0; k < 4; k++)
                    matrixText[k] = source(operand(k));
                if (ctm.b == 0 && ctm.c == 0)
                    baselines.push_back(MatrixBaseline{ctm, lineMatrix.then(ctm).f, source(operand(5))});
            }
        } else if ((op == PdfOperator::Td || op == PdfOperator::TD) && count == 2 && isNumber(0) && isNumber(1)) {
            lineMatrix = Affine{1, 0, 0, 1, number(operand(0)), number(operand(1))}.then(lineMatrix);
            if (op == PdfOperator::TD)
                leading = -number(operand(1));
            // Copied as it is up to the next rewritten show: its place in
            // the rewritten stream is known now.
            if (op == PdfOperator::Td && ctm.b == 0 && ctm.c == 0 && lineMatrix.b == 0 && lineMatrix.c == 0 &&
                operand(0).start >= copied)
                moves.push_back(LineMove{out.size() + (operand(0).start - copied), token.end - operand(0).start, ctm,
                                         lineMatrix, lineMatrix.then(ctm).f, matrixText[0], matrixText[1],
                                         matrixText[2], matrixText[3]});
        } else if (op == PdfOperator::nextLine || op == PdfOperator::quote || op == PdfOperator::doubleQuote) {
            lineMatrix = Affine{1, 0, 0, 1, 0, -leading}.then(lineMatrix);
        } else if (op == PdfOperator::TL && count == 1 && isNumber(0)) {
            leading = number(operand(0));
        } else if (op == PdfOperator::Ts || op == PdfOperator::Tz) {
            double neutral = op == PdfOperator::Tz ? 100 : 0;
            plainText = count == 1 && isNumber(0) && operand(0).value == neutral;
        }
        if (op == PdfOperator::Tf) {
            current = nullptr;
            if (count == 2 && operand(0).kind == PdfContentObject::name) {
                auto found = fonts.find(operand(0).text);
                if (found != fonts.end())
                    current = found->second;
            }
            double size = count == 2 && isNumber(1) ? operand(1).value : 0;
            if (size != fontSize)
                line.valid = false;
            fontSize = size;
        } else if (op == PdfOperator::Tc || op == PdfOperator::Tw || op == PdfOperator::Tz) {
            double neutral = op == PdfOperator::Tz ? 100 : 0;
            if (count != 1 || !isNumber(0) || operand(0).value != neutral)
                recover = false;
        } else if (op == PdfOperator::BT || op == PdfOperator::ET || op == PdfOperator::Td || op == PdfOperator::TD ||
                   op == PdfOperator::Tm || op == PdfOperator::nextLine) {
            line.valid = false;
        }
        if (shows && (op == PdfOperator::quote || op == PdfOperator::doubleQuote))
            line.valid = false;
        exactFont = current;
        exactSize = fontSize;
        if (shows && exact)
            placeLine();
        prefixLength = 0;
        shownElements.clear();
        std::vector<PdfContentObject::Element> *shownOf = follower && shows ? &shownElements : nullptr;
        // The length of a thousandth of the text space along the line, for
        // lines along the page's edges: turned text keeps its glyphs exactly
        // where they were drawn, as text extractors decide where its words
        // end from the slightest differences.
        double unitBigPoints = 0;
        if (shows && plainText) {
            Affine m = lineMatrix.then(ctm);
            double along = std::sqrt(std::fabs(m.determinant())) * std::fabs(fontSize) / 1000;
            if (m.b == 0 && m.c == 0 && std::isfinite(along))
                unitBigPoints = along;
        }
        if (shows && !current) {
            line.valid = false;
        } else if (op == PdfOperator::Tj && count == 1 && isString(0)) {
            std::vector<PdfContentObject::Element> one{{false, 0, operand(0).text}};
            rewritten =
                rewrittenShow(replacement, one, *current, line, recover, exact, unitBigPoints, learnOnly, shownOf);
        } else if (op == PdfOperator::TJ && count == 1 && operand(0).kind == PdfContentObject::array &&
                   operand(0).plain) {
            rewritten = rewrittenShow(replacement, operand(0).elements, *current, line, recover, exact, unitBigPoints,
                                      learnOnly, shownOf);
        } else if (op == PdfOperator::quote && count == 1 && isString(0)) {
            replacement = "T* ";
            prefixLength = replacement.size();
            std::vector<PdfContentObject::Element> one{{false, 0, operand(0).text}};
            rewritten =
                rewrittenShow(replacement, one, *current, line, recover, exact, unitBigPoints, learnOnly, shownOf);
        } else if (op == PdfOperator::doubleQuote && count == 3 && isNumber(0) && isNumber(1) && isString(2)) {
            recover = false;
            replacement = std::string(data.substr(operand(0).start, operand(0).end - operand(0).start)) + " Tw " +
                          std::string(data.substr(operand(1).start, operand(1).end - operand(1).start)) + " Tc T* ";
            prefixLength = replacement.size();
            std::vector<PdfContentObject::Element> one{{false, 0, operand(2).text}};
            rewritten =
                rewrittenShow(replacement, one, *current, line, recover, exact, unitBigPoints, learnOnly, shownOf);
        }
        if (shows && !rewritten) {
            line.valid = false;
            if (unread && current && !current->recode.empty())
                *unread = true;
        }
        if (rewritten && follower) {
            // The show as rewritten, an operation at a time: the moves
            // before it, then its array.
            fused.clear();
            if (op == PdfOperator::quote) {
                followedText = "T* ";
                follow(0, "T*", 0);
            } else if (op == PdfOperator::doubleQuote) {
                numberOperand(operand(0), "Tw");
                numberOperand(operand(1), "Tc");
                followedText = "T* ";
                follow(0, "T*", 0);
            }
            followedText.assign(replacement, prefixLength, std::string::npos);
            PdfContentObject &array = followed[0];
            array.kind = PdfContentObject::array;
            array.op = PdfOperator::other;
            array.plain = true;
            array.elements.swap(shownElements);
            array.start = 0;
            array.end = followedText.size() - 2;
            follow(1, "TJ", followedText.size() - 2);
            array.elements.swap(shownElements);
            replacement.swap(fused);
        } else if (follower && follower->follow(operands, count, data, followerText)) {
            size_t start = count ? operand(0).start : token.start;
            if (start >= copied) {
                if (out.empty())
                    out.reserve(data.size() + data.size() / 8);
                out.append(data, copied, start - copied);
                out += followerText;
                copied = token.end;
            }
        }
        if (rewritten && !learnOnly) {
            size_t start = operand(0).start;
            size_t end = token.end;
            if (start >= copied && end <= data.size()) {
                if (out.empty())
                    out.reserve(data.size() + data.size() / 8);
                out.append(data, copied, start - copied);
                out += replacement;
                copied = end;
            }
        }
    }
    if (scanner.failed) {
        for (const auto &entry : fonts)
            if (unread && !entry.second->recode.empty())
                *unread = true;
        if (follower)
            follower->unreadable();
        return {};
    }
    if (learnOnly)
        return {};
    out.append(data, copied, std::string::npos);
    bool moved = putMovesOnBaselines(out, moves, baselines);
    bool changed = copied != 0 || moved;
    // The text upright in the driver's turns, as pdfTeX writes it.
    if (glyphs && !glyphs->empty()) {
        if (!turns.empty()) {
            std::string turned = writeTurnedText(changed ? std::string_view(out) : data, turns, fonts);
            if (!turned.empty())
                return turned;
        }
    }
    if (!changed)
        return {};
    return out;
}

} // namespace pdffontdetail

namespace {

using pdffontdetail::FontWidthChange;
using pdffontdetail::formatNumber;
using pdffontdetail::untaggedBaseFont;

// Widths to a tenth of a unit, as TeX's own PDF writers give them.
double roundedWidth(double w)
{
    return std::round(w * 10) / 10;
}

// Streams of content are inflated here with one state, reset between
// streams, rather than set up afresh for every stream.
class Flate {
public:
    ~Flate()
    {
        if (_inflating)
            inflateEnd(&_in);
    }

    bool inflateAll(const std::string &source, std::string &target)
    {
        if (source.size() > UINT_MAX)
            return false;
        if (!_inflating) {
            if (inflateInit(&_in) != Z_OK)
                return false;
            _inflating = true;
        } else if (inflateReset(&_in) != Z_OK) {
            return false;
        }
        target.resize(std::max<size_t>(source.size() * 4, 4096));
        _in.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(source.data()));
        _in.avail_in = uInt(source.size());
        size_t produced = 0;
        while (true) {
            if (produced == target.size())
                target.resize(target.size() * 2);
            size_t room = std::min<size_t>(target.size() - produced, UINT_MAX);
            _in.next_out = reinterpret_cast<Bytef *>(&target[produced]);
            _in.avail_out = uInt(room);
            int status = inflate(&_in, Z_NO_FLUSH);
            produced += room - _in.avail_out;
            if (status == Z_STREAM_END)
                break;
            if (status != Z_OK && !(status == Z_BUF_ERROR && _in.avail_out == 0))
                return false;
        }
        target.resize(produced);
        return true;
    }

private:
    z_stream _in{};
    bool _inflating = false;
};

// The advance widths of an embedded font program, in thousandths of the
// font size, read with FreeType.
class ProgramWidths {
public:
    ProgramWidths()
    {
        if (FT_Init_FreeType(&_library) != 0)
            _library = nullptr;
    }
    ~ProgramWidths()
    {
        close();
        if (_library)
            FT_Done_FreeType(_library);
    }

    bool open(QPDFObjectHandle program)
    {
        close();
        if (!_library || !program.isStream())
            return false;
        std::shared_ptr<Buffer> bytes = program.getStreamData(qpdf_dl_generalized);
        _bytes.assign(reinterpret_cast<const char *>(bytes->getBuffer()), bytes->getSize());
        if (FT_New_Memory_Face(_library, reinterpret_cast<const FT_Byte *>(_bytes.data()), FT_Long(_bytes.size()), 0,
                               &_face) != 0) {
            _face = nullptr;
            return false;
        }
        if (_face->units_per_EM == 0) {
            close();
            return false;
        }
        return true;
    }

    // The width of a glyph by index (a CID for CID-keyed programs), or NaN.
    double glyphWidth(FT_UInt glyph)
    {
        FT_Fixed advance = 0;
        if (!_face || (glyph >= FT_UInt(_face->num_glyphs) && !(_face->face_flags & FT_FACE_FLAG_CID_KEYED)))
            return std::nan("");
        if (FT_Get_Advance(_face, glyph, FT_LOAD_NO_SCALE, &advance) != 0)
            return std::nan("");
        return double(advance) * 1000.0 / double(_face->units_per_EM);
    }

    // The width of the glyph a simple font's code shows, or NaN: through the
    // program's symbol or Macintosh character map (as the writer makes them
    // for subsets), its own encoding, or its Unicode map for the text the
    // code stands for in the Windows encoding.
    double codeWidth(unsigned code)
    {
        if (!_face)
            return std::nan("");
        for (int k = 0; k < _face->num_charmaps; k++) {
            FT_CharMap map = _face->charmaps[k];
            FT_UInt glyph = 0;
            if (map->platform_id == 3 && map->encoding_id == 0) {
                FT_Set_Charmap(_face, map);
                glyph = FT_Get_Char_Index(_face, 0xF000 + code);
                if (!glyph)
                    glyph = FT_Get_Char_Index(_face, code);
            } else if ((map->platform_id == 1 && map->encoding_id == 0) || map->encoding == FT_ENCODING_ADOBE_CUSTOM ||
                       map->encoding == FT_ENCODING_ADOBE_STANDARD) {
                FT_Set_Charmap(_face, map);
                glyph = FT_Get_Char_Index(_face, code);
            }
            if (glyph)
                return glyphWidth(glyph);
        }
        if (FT_Select_Charmap(_face, FT_ENCODING_UNICODE) == 0) {
            if (FT_UInt glyph = FT_Get_Char_Index(_face, windowsCharacter(code)))
                return glyphWidth(glyph);
        }
        return std::nan("");
    }

private:
    void close()
    {
        if (_face)
            FT_Done_Face(_face);
        _face = nullptr;
    }

    static unsigned windowsCharacter(unsigned code)
    {
        static const unsigned high[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                          0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
        return code >= 128 && code < 160 ? high[code - 128] : code;
    }

    FT_Library _library = nullptr;
    FT_Face _face = nullptr;
    std::string _bytes;
};

// A width read from the program stands for the file's when the file's is
// that width cut to a whole unit: a program that answers otherwise is not
// the one the file measured. The writer placed the glyphs with the exact
// widths all the same, and left the difference to build up along each line
// in a reader: the text is read with the exact widths, and they are
// written to the font (to a thousandth of a unit).
bool agrees(double exact, double file)
{
    return std::isfinite(exact) && std::fabs(exact - file) <= 1.0;
}

double programWidth(double w)
{
    return std::round(w * 1000) / 1000;
}

// Sets the widths of a simple font to the exact advances of its embedded
// program; fills `change` (false when the font cannot be read) and says
// whether the widths changed.
bool applyProgramWidthsToSimpleFont(QPDFObjectHandle font, QPDFObjectHandle descriptor, ProgramWidths &program,
                                    FontWidthChange &change, bool &changed)
{
    changed = false;
    QPDFObjectHandle file = descriptor.getKey("/FontFile2");
    if (!file.isStream())
        file = descriptor.getKey("/FontFile3");
    QPDFObjectHandle widths = font.getKey("/Widths");
    QPDFObjectHandle first = font.getKey("/FirstChar");
    if (!widths.isArray() || !first.isInteger() || !program.open(file))
        return false;
    long long firstCode = first.getIntValue();
    std::vector<QPDFObjectHandle> items = widths.getArrayAsVector();
    change.codeBytes = 1;
    change.before.assign(256, 0.0);
    change.after = change.exact = change.before;
    for (size_t i = 0; i < items.size(); i++) {
        long long code = firstCode + (long long)i;
        if (code < 0 || code > 255 || !items[i].isNumber())
            continue;
        double old = items[i].getNumericValue();
        change.before[size_t(code)] = change.after[size_t(code)] = change.exact[size_t(code)] = old;
        if (old == 0)
            continue; // no glyph
        double exact = program.codeWidth(unsigned(code));
        if (!agrees(exact, old))
            continue;
        double now = programWidth(exact);
        change.before[size_t(code)] = change.exact[size_t(code)] = exact;
        if (std::fabs(now - old) < 0.0005)
            continue;
        change.after[size_t(code)] = now;
        items[i] = QPDFObjectHandle::newReal(now, 3, true);
        changed = true;
    }
    if (changed)
        font.replaceKey("/Widths", QPDFObjectHandle::newArray(items));
    return true;
}

// Sets the widths of a composite font (CIDs shown by two-byte codes) to the
// exact advances of its embedded program; fills `change` (false when the
// font cannot be read) and says whether the widths changed.
bool applyProgramWidthsToCompositeFont(QPDFObjectHandle font, ProgramWidths &program, FontWidthChange &change,
                                       bool &changed)
{
    changed = false;
    if (!font.getKey("/Encoding").isNameAndEquals("/Identity-H"))
        return false;
    QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
    if (!descendants.isArray() || descendants.getArrayNItems() != 1)
        return false;
    QPDFObjectHandle cidFont = descendants.getArrayItem(0);
    QPDFObjectHandle map = cidFont.getKey("/CIDToGIDMap");
    if (!cidFont.isDictionary() || !(map.isNull() || map.isNameAndEquals("/Identity")))
        return false;
    QPDFObjectHandle descriptor = cidFont.getKey("/FontDescriptor");
    QPDFObjectHandle file = descriptor.isDictionary() ? descriptor.getKey("/FontFile2") : QPDFObjectHandle();
    if (!file.isStream() && descriptor.isDictionary())
        file = descriptor.getKey("/FontFile3");
    QPDFObjectHandle widths = cidFont.getKey("/W");
    if (!widths.isArray() || !program.open(file))
        return false;
    // The widths by CID: "c [w1 w2 ...]" and "c1 c2 w".
    std::map<unsigned, double> byCid;
    std::vector<QPDFObjectHandle> items = widths.getArrayAsVector();
    const unsigned limit = 65535;
    for (size_t i = 0; i + 1 < items.size();) {
        if (!items[i].isInteger())
            return false;
        long long c = items[i].getIntValue();
        if (items[i + 1].isArray()) {
            std::vector<QPDFObjectHandle> run = items[i + 1].getArrayAsVector();
            for (size_t k = 0; k < run.size(); k++)
                if (c + (long long)k >= 0 && c + (long long)k <= limit && run[k].isNumber())
                    byCid[unsigned(c + (long long)k)] = run[k].getNumericValue();
            i += 2;
        } else if (i + 2 < items.size() && items[i + 1].isInteger() && items[i + 2].isNumber()) {
            long long last = items[i + 1].getIntValue();
            if (last - c > limit)
                return false;
            for (long long k = std::max(c, 0LL); k <= last && k <= limit; k++)
                byCid[unsigned(k)] = items[i + 2].getNumericValue();
            i += 3;
        } else {
            return false;
        }
    }
    if (byCid.empty())
        return false;
    double fallback = cidFont.getKey("/DW").isNumber() ? cidFont.getKey("/DW").getNumericValue() : 1000.0;
    size_t size = size_t(byCid.rbegin()->first) + 1;
    change.codeBytes = 2;
    change.before.assign(size, fallback);
    change.after = change.exact = change.before;
    for (auto &[cid, width] : byCid) {
        change.before[cid] = change.after[cid] = change.exact[cid] = width;
        double exact = program.glyphWidth(FT_UInt(cid));
        if (!agrees(exact, width))
            continue;
        double now = programWidth(exact);
        change.before[cid] = change.exact[cid] = exact;
        if (std::fabs(now - width) < 0.0005)
            continue;
        change.after[cid] = width = now;
        changed = true;
    }
    if (!changed)
        return true;
    // Consecutive CIDs go into one run.
    QPDFObjectHandle rewritten = QPDFObjectHandle::newArray();
    for (auto it = byCid.begin(); it != byCid.end();) {
        unsigned start = it->first;
        QPDFObjectHandle run = QPDFObjectHandle::newArray();
        unsigned next = start;
        while (it != byCid.end() && it->first == next) {
            run.appendItem(QPDFObjectHandle::newReal(it->second, 3, true));
            ++it;
            ++next;
        }
        rewritten.appendItem(QPDFObjectHandle::newInteger(start));
        rewritten.appendItem(run);
    }
    cidFont.replaceKey("/W", rewritten);
    return true;
}

// Sets the descriptor's metrics, the widths and the character map of a
// font dictionary from `metrics`; fills `change` with how the widths moved,
// and sets `widthsChanged` when the text that shows the font is to be
// placed again with them.
// With `characterMaps`, a font's new character map is not made here: the
// font and the map's bytes are added there, for the caller to make.
bool applyToFont(QPDF &pdf, QPDFObjectHandle font, const PdfFontMetrics &metrics, ProgramWidths &program,
                 bool placesKnown, FontWidthChange &change, bool &widthsChanged,
                 std::vector<std::pair<QPDFObjectHandle, std::string>> *characterMaps = nullptr)
{
    bool changed = false;
    widthsChanged = false;
    QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
    bool isDescriptor = descriptor.isDictionary() && descriptor.getKey("/Type").isNameAndEquals("/FontDescriptor");
    if (isDescriptor && metrics.hasDescriptor) {
        descriptor.replaceKey("/Ascent", QPDFObjectHandle::newReal(metrics.ascent, 3, true));
        descriptor.replaceKey("/Descent", QPDFObjectHandle::newReal(metrics.descent, 3, true));
        descriptor.replaceKey("/CapHeight", QPDFObjectHandle::newReal(metrics.capHeight, 3, true));
        descriptor.replaceKey("/XHeight", QPDFObjectHandle::newReal(metrics.xHeight, 3, true));
        changed = true;
    }
    if (isDescriptor && metrics.hasProgramDescription) {
        if (metrics.hasBoundingBox) {
            std::vector<QPDFObjectHandle> box;
            for (int v : metrics.boundingBox)
                box.push_back(QPDFObjectHandle::newInteger(v));
            descriptor.replaceKey("/FontBBox", QPDFObjectHandle::newArray(box));
        }
        if (metrics.hasItalicAngle)
            descriptor.replaceKey("/ItalicAngle", QPDFObjectHandle::newInteger(metrics.italicAngle));
        if (metrics.hasStemWidth)
            descriptor.replaceKey("/StemV", QPDFObjectHandle::newInteger(metrics.stemWidth));
        descriptor.removeKey("/StemH");
        changed = true;
    }
    bool composite = font.getKey("/Subtype").isNameAndEquals("/Type0");
    // A Type 1 program of the same name is a TeX font's, measured by its
    // metrics.
    if (metrics.widthsFromProgram && (composite || (isDescriptor && !descriptor.getKey("/FontFile").isStream()))) {
        bool read = composite ? applyProgramWidthsToCompositeFont(font, program, change, widthsChanged)
                              : applyProgramWidthsToSimpleFont(font, descriptor, program, change, widthsChanged);
        changed = changed || widthsChanged;
        if (read && placesKnown) {
            // The text is placed again where the pages drew it, even
            // where the widths stay.
            change.glyphKeyPrefix = untaggedBaseFont(font) + "/";
            change.learnsNames = true;
            change.names.assign(change.before.size(), std::string());
            widthsChanged = true;
        }
        return changed;
    }
    if ((metrics.widths.empty() && metrics.texts.empty()) || !font.getKey("/Subtype").isNameAndEquals("/Type1"))
        return changed;
    QPDFObjectHandle file = isDescriptor ? descriptor.getKey("/FontFile") : QPDFObjectHandle();
    if (!file.isStream())
        return changed;
    // Which glyph each code shows: the embedded program's own encoding.
    std::shared_ptr<Buffer> bytes = file.getStreamData(qpdf_dl_generalized);
    std::string text(reinterpret_cast<const char *>(bytes->getBuffer()), bytes->getSize());
    std::vector<std::string> names = pdffontdetail::type1ProgramEncoding(text);

    if (!metrics.texts.empty() && !font.getKey("/Encoding").isName()) {
        std::string map = pdffontdetail::toUnicodeCMap(names, metrics.texts);
        if (characterMaps)
            characterMaps->emplace_back(font, std::move(map));
        else
            font.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&pdf, map));
        changed = true;
    }

    QPDFObjectHandle widths = font.getKey("/Widths");
    QPDFObjectHandle first = font.getKey("/FirstChar");
    if (metrics.widths.empty() || !widths.isArray() || !first.isInteger())
        return changed;
    long long firstCode = first.getIntValue();
    std::vector<QPDFObjectHandle> items = widths.getArrayAsVector();
    change.codeBytes = 1;
    change.before.assign(256, 0.0);
    change.after = change.exact = change.before;
    change.glyphKeyPrefix = untaggedBaseFont(font) + "/";
    change.names = names;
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
        double now = roundedWidth(found->second);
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
    // The text is placed again with the exact widths even where the
    // rounded ones stay.
    widthsChanged = true;
    return changed;
}

// Whether a stream's data is one deflated block (read and written here
// without qpdf's filters).
bool plainlyDeflated(QPDFObjectHandle stream)
{
    QPDFObjectHandle dict = stream.getDict();
    QPDFObjectHandle filter = dict.getKey("/Filter");
    QPDFObjectHandle parms = dict.getKey("/DecodeParms");
    if (!(parms.isNull() || (parms.isArray() && parms.getArrayNItems() == 1 && parms.getArrayItem(0).isNull())))
        return false;
    if (filter.isArray() && filter.getArrayNItems() == 1)
        filter = filter.getArrayItem(0);
    return filter.isNameAndEquals("/FlateDecode");
}

// The fonts of `resources` whose widths changed, by resource name.
std::map<std::string, const FontWidthChange *> changedFonts(QPDFObjectHandle resources,
                                                            const std::map<QPDFObjGen, FontWidthChange> &changes)
{
    std::map<std::string, const FontWidthChange *> fonts;
    QPDFObjectHandle fontDict = resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle();
    if (fontDict.isDictionary()) {
        for (const auto &key : fontDict.getKeys()) {
            QPDFObjectHandle font = fontDict.getKey(key);
            auto found = font.isIndirect() ? changes.find(font.getObjGen()) : changes.end();
            if (found != changes.end())
                fonts[key] = &found->second;
        }
    }
    return fonts;
}

// The decoded data of a content stream: inflated into `data`, or, for a
// stream without a filter (the pages as the file's writer leaves them), its
// bytes in `held`, read once and looked at where they are.
std::string_view readStream(QPDFObjectHandle stream, Flate &flate, std::string &data, std::string &packed,
                            std::shared_ptr<Buffer> &held)
{
    held.reset();
    QPDFObjectHandle dict = stream.getDict();
    if (dict.getKey("/Filter").isNull() && dict.getKey("/DecodeParms").isNull()) {
        held = stream.getRawStreamData();
        if (held)
            return std::string_view(reinterpret_cast<const char *>(held->getBuffer()), held->getSize());
    }
    bool deflated = plainlyDeflated(stream);
    if (deflated) {
        std::shared_ptr<Buffer> raw = stream.getRawStreamData();
        packed.assign(reinterpret_cast<const char *>(raw->getBuffer()), raw->getSize());
        if (!flate.inflateAll(packed, data))
            deflated = false;
    }
    if (!deflated) {
        std::shared_ptr<Buffer> buffer = stream.getStreamData(qpdf_dl_specialized);
        data.assign(reinterpret_cast<const char *>(buffer->getBuffer()), buffer->getSize());
    }
    return data;
}

// Which glyph each code of a system font shows. The writer of the file
// numbers a subset's glyphs anew and may put some of them in a font of
// their own; the glyph a code shows is the one the page drew nearest to
// where the file first puts the code (the writer's rounding leaves it a few
// thousandths of the size away).
class GlyphsOfCodes {
public:
    explicit GlyphsOfCodes(std::map<QPDFObjGen, FontWidthChange> &changes)
    {
        for (auto &entry : changes)
            if (entry.second.learnsNames)
                _fonts[&entry.second] = &entry.second;
    }

    // The places of page `number`, whose text is read next. The page is
    // known by its number, not by where its places are held: a page read
    // back from a spool lands where the one before it was.
    void setPage(const PdfPageGlyphs &page, size_t number)
    {
        if (_page == &page && _pageNumber == number)
            return;
        _page = &page;
        _pageNumber = number;
        _marks.clear();
        _indexed = false;
    }

    void learn(const FontWidthChange &shown, unsigned code, double x, double y, double size)
    {
        auto font = _fonts.find(&shown);
        if (font == _fonts.end() || !_page || code >= font->second->names.size())
            return;
        index();
        auto found = _marks.find(shown.glyphKeyPrefix);
        if (found == _marks.end())
            return;
        double reach = 0.01 * size;
        const auto &list = found->second;
        auto it =
            std::lower_bound(list.begin(), list.end(), x - reach, [](const Mark &m, double v) { return m.x < v; });
        double best = reach * reach;
        const std::string *name = nullptr;
        for (; it != list.end() && it->x <= x + reach; ++it) {
            double dx = it->x - x, dy = it->y - y;
            if (dx * dx + dy * dy <= best) {
                best = dx * dx + dy * dy;
                name = it->name;
            }
        }
        if (name)
            font->second->names[code] = name->substr(shown.glyphKeyPrefix.size());
    }

private:
    struct Mark {
        double x, y;
        const std::string *name; // the whole key
    };

    // The page's glyphs of system fonts, by font and along the page.
    void index()
    {
        if (_indexed)
            return;
        _indexed = true;
        for (const auto &[key, places] : *_page) {
            size_t slash = key.rfind("/#");
            if (slash == std::string::npos)
                continue;
            auto &list = _marks[key.substr(0, slash + 1)];
            for (const auto &p : places)
                list.push_back(Mark{p.first, p.second, &key});
        }
        for (auto &entry : _marks)
            std::sort(entry.second.begin(), entry.second.end(), [](const Mark &a, const Mark &b) { return a.x < b.x; });
    }

    std::map<const FontWidthChange *, FontWidthChange *> _fonts;
    const PdfPageGlyphs *_page = nullptr;
    size_t _pageNumber = SIZE_MAX;
    bool _indexed = false;
    std::unordered_map<std::string, std::vector<Mark>> _marks;
};

// Rewrites the text operators of one content stream whose fonts changed;
// whether it did.
// With `split`, the text of the fonts it splits is shown with the metric
// files' dictionaries in the same rewriting (the stream is drawn on `page`).
bool rewriteStream(QPDFObjectHandle stream, QPDFObjectHandle resources,
                   const std::map<QPDFObjGen, FontWidthChange> &changes, Flate &flate, std::string &data,
                   std::string &packed, const PdfPageGlyphs *glyphs, const pdffontdetail::ShownGlyph *learn,
                   bool *unread = nullptr, PdfTeXFontSplit *split = nullptr, size_t page = 0)
{
    std::map<std::string, const FontWidthChange *> fonts = changedFonts(resources, changes);
    std::unique_ptr<PdfTeXFontSplit::Stream> follower = split ? split->stream(resources, page) : nullptr;
    if (fonts.empty() && !follower)
        return false;
    std::shared_ptr<Buffer> held;
    std::string out = pdffontdetail::rewriteTextShows(readStream(stream, flate, data, packed, held), fonts, glyphs,
                                                      learn, unread, false, follower.get());
    if (follower)
        split->give(*follower);
    if (out.empty())
        return false;
    // Plainly: the font dictionaries' step reads it again, and the file
    // pass deflates it once before the file is written.
    stream.replaceStreamData(out, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    return true;
}

// The glyph places of the pages: how many pages have them, and those of
// one page (null for none). The pages are asked for in their order; the
// places of the page asked for last may be let go when another is asked for.
struct PagePlaces {
    size_t pages = 0;
    std::function<const PdfPageGlyphs *(size_t)> page;
    // The places of one page put into a map of the caller's own, which
    // stays as it is while other pages are read.
    std::function<void(size_t, PdfPageGlyphs &)> take;
};

// Threads that rewrite the text of several streams at a time.
constexpr unsigned maxRewriters = 4;
// The decoded bytes of the streams read before their text is rewritten
// together: a long document's pages are not all held at once.
constexpr size_t rewrittenTogetherBytes = size_t(1) << 20;
constexpr size_t rewrittenPerThreadBytes = size_t(256) << 10;
// The same for the glyph places of the streams' pages, read from the spool
// beside them: a page's places take several times its text (some 25 KB a
// page of a book), and two batches are held at once.
constexpr size_t placesTogetherBytes = size_t(1) << 20;

// About what the places of a page take in memory.
size_t placesBytes(const PdfPageGlyphs &page)
{
    size_t bytes = 0;
    for (const auto &[key, places] : page)
        bytes += 64 + key.size() + places.capacity() * sizeof(places[0]);
    return bytes;
}

// Rewrites the text of `streams` (each with its resources and the page it
// was found on) a few at a time on several threads: the streams are read
// from the file and given their new data one after another, as qpdf
// allows, and only the rewriting itself, which reads nothing but the
// stream's bytes, the changes and the page's places, runs side by side.
// The changes must not learn names from the pages (what one stream learns
// would be read by the next).
//
// Batches may be rewritten while this thread does other work on the
// document, as the streams are found (overlap); the rest is rewritten by
// finish.
class TextRewriting {
public:
    // With `split`, the text of the fonts it splits is shown with the
    // metric files' dictionaries in the same rewriting.
    TextRewriting(const std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> &streams,
                  const std::vector<size_t> &streamPages, const std::map<QPDFObjGen, FontWidthChange> &changes,
                  const PagePlaces &glyphs, PdfTeXFontSplit *split = nullptr)
        : _streams(streams), _streamPages(streamPages), _changes(changes), _glyphs(glyphs), _split(split)
    {}
    TextRewriting(const TextRewriting &) = delete;
    TextRewriting &operator=(const TextRewriting &) = delete;
    // Only when the step failed meanwhile: the batch being rewritten is not
    // given its text.
    ~TextRewriting()
    {
        if (_helper.joinable())
            _helper.join();
    }

    // The first `known` streams have the changes of all their fonts: when
    // no batch is being rewritten meanwhile, and a few dozen of them are
    // not yet read, those are read (up to a batch) and rewritten on a
    // thread of its own while this thread goes on with other work on the
    // document, which must leave the streams read and their fonts as they
    // are. Returns at once.
    void overlap(size_t known)
    {
        if (_helper.joinable()) {
            if (!_helperDone.load(std::memory_order_acquire))
                return;
            _helper.join();
            give(_batches[_current]);
        }
        // A batch no thread could be started for waits for the rest.
        Batch &batch = _batches[_current];
        if (!batch.items.empty() || known < _k + overlapStreams)
            return;
        fill(batch, _k, nullptr, known);
        if (batch.items.empty())
            return;
        _next.store(0);
        _helperDone.store(false);
        try {
            _helper = std::thread([this, &batch] {
                rewrite(batch, _next);
                _helperDone.store(true, std::memory_order_release);
            });
        } catch (const std::system_error &) {
            // Rewritten with the rest.
        }
    }

    // Rewrites the streams not yet rewritten; whether a stream changed.
    bool finish(bool *unread)
    {
        if (_helper.joinable()) {
            // This thread takes its share of the streams the other began.
            rewrite(_batches[_current], _next);
            _helper.join();
            give(_batches[_current]);
        }
        // While the streams of one batch are rewritten, those of the next
        // are read from the file here.
        while (_k < _streams.size() || !_batches[_current].items.empty()) {
            Batch &batch = _batches[_current];
            if (batch.items.empty()) {
                fill(batch, _k, nullptr, _streams.size());
                continue;
            }
            std::atomic<size_t> next{0};
            // A thread for each quarter of a megabyte of text and places: a
            // short document's few streams are rewritten here, without the
            // heaps of other threads.
            size_t work = batch.bytes + batch.placesBytes;
            unsigned threads =
                std::min<unsigned>({maxRewriters, availableProcessors(), unsigned(1 + work / rewrittenPerThreadBytes)});
            Batch &following = _batches[1 - _current];
            runSideBySide(
                threads, [&] { rewrite(batch, next); }, [&] { fill(following, _k, &batch, _streams.size()); });
            give(batch);
            _current = 1 - _current;
        }
        if (_anyUnread && unread)
            *unread = true;
        return _changed;
    }

private:
    // The streams rewritten beside other work: a few dozen at least, so
    // that a short document's are rewritten together at the end.
    static constexpr size_t overlapStreams = 64;

    struct Item {
        QPDFObjectHandle stream;
        std::map<std::string, const FontWidthChange *> fonts;
        std::unique_ptr<PdfTeXFontSplit::Stream> follower;
        std::shared_ptr<Buffer> held;
        std::string data;
        std::string_view text;
        const PdfPageGlyphs *places = nullptr;
        std::string out;
        // The text rewritten in its final form is deflated as it is made
        // (then `packed`): a long document's pages are not all held plain
        // until the file is written.
        bool pack = false;
        std::string packed;
        bool unread = false;
    };
    // The streams read together. Deques: an item's text may lie in its own
    // string, and a page's places are pointed at, so neither may move as
    // more are added.
    struct Batch {
        std::deque<Item> items;
        std::deque<PdfPageGlyphs> pages;
        std::set<QPDFObjGen> streams;
        size_t bytes = 0;
        size_t placesBytes = 0;
    };

    // Reads the streams from the `k`th on (before `end`) into `batch`, up
    // to one that `busy` (the streams being rewritten meanwhile) or the
    // batch holds already: a stream met again is rewritten from what the
    // first rewriting gave it, and a stream drawn with the font dictionary
    // of one of them once the made fonts that one named are in it.
    void fill(Batch &batch, size_t &k, const Batch *busy, size_t end)
    {
        batch.items.clear();
        batch.pages.clear();
        batch.streams.clear();
        batch.bytes = 0;
        batch.placesBytes = 0;
        size_t heldPage = SIZE_MAX;
        for (; k < end && batch.bytes < rewrittenTogetherBytes && batch.placesBytes < placesTogetherBytes; k++) {
            const auto &[stream, resources] = _streams[k];
            if (stream.isIndirect()) {
                QPDFObjGen gen = stream.getObjGen();
                if ((busy && busy->streams.count(gen)) || !batch.streams.insert(gen).second)
                    break;
            }
            std::map<std::string, const FontWidthChange *> fonts = changedFonts(resources, _changes);
            std::unique_ptr<PdfTeXFontSplit::Stream> follower =
                _split ? _split->stream(resources, _streamPages[k]) : nullptr;
            if (fonts.empty() && !follower)
                continue;
            if (follower && (sharesFonts(batch, resources) || (busy && sharesFonts(*busy, resources)))) {
                if (stream.isIndirect())
                    batch.streams.erase(stream.getObjGen());
                break;
            }
            Item &item = batch.items.emplace_back();
            item.stream = stream;
            item.fonts = std::move(fonts);
            item.follower = std::move(follower);
            item.pack = _split != nullptr;
            item.text = readStream(stream, _flate, item.data, _packed, item.held);
            batch.bytes += item.text.size();
            size_t page = _streamPages[k];
            if (page < _glyphs.pages) {
                if (page != heldPage) {
                    _glyphs.take(page, batch.pages.emplace_back());
                    batch.placesBytes += placesBytes(batch.pages.back());
                    heldPage = page;
                }
                item.places = &batch.pages.back();
            }
        }
    }

    static bool sharesFonts(const Batch &batch, QPDFObjectHandle resources)
    {
        for (const Item &item : batch.items)
            if (item.follower && PdfTeXFontSplit::sharesFonts(*item.follower, resources))
                return true;
        return false;
    }

    // Rewrites the items of `batch` that `next` gives out; reads nothing
    // but the items and the changes.
    static void rewrite(Batch &batch, std::atomic<size_t> &next)
    {
        for (size_t n = next++; n < batch.items.size(); n = next++) {
            Item &item = batch.items[n];
            item.out = pdffontdetail::rewriteTextShows(item.text, item.fonts, item.places, nullptr, &item.unread, false,
                                                       item.follower.get());
            if (item.pack && !item.out.empty() &&
                (!deflateStreamBytes(reinterpret_cast<const unsigned char *>(item.out.data()), item.out.size(),
                                     item.packed) ||
                 item.packed.size() >= item.out.size()))
                std::string().swap(item.packed);
        }
    }

    // Gives the streams of `batch` their new text, in their order, and
    // empties it.
    void give(Batch &batch)
    {
        for (Item &item : batch.items) {
            if (item.unread)
                _anyUnread = true;
            if (item.follower)
                _split->give(*item.follower);
            if (item.out.empty())
                continue;
            _changed = true;
            if (!item.packed.empty()) {
                // Put aside until the file is written, and read back
                // from there whenever it is asked for.
                if (!_spool && !_noSpool) {
                    _spool = PdfStreamSpool::make();
                    _noSpool = !_spool;
                }
                QPDFObjectHandle flate = QPDFObjectHandle::newName("/FlateDecode");
                if (!_spool || !_spool->replace(item.stream, item.packed, flate))
                    item.stream.replaceStreamData(item.packed, flate, QPDFObjectHandle::newNull());
                continue;
            }
            // Plainly: the font dictionaries' step reads it again, and the
            // file pass deflates it once before the file is written.
            item.stream.replaceStreamData(item.out, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        }
        batch.items.clear();
        batch.pages.clear();
    }

    const std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> &_streams;
    const std::vector<size_t> &_streamPages;
    const std::map<QPDFObjGen, FontWidthChange> &_changes;
    const PagePlaces &_glyphs;
    PdfTeXFontSplit *_split;
    Flate _flate;
    std::string _packed;
    std::shared_ptr<PdfStreamSpool> _spool;
    bool _noSpool = false;
    Batch _batches[2];
    size_t _current = 0;
    // The next stream to read.
    size_t _k = 0;
    bool _changed = false;
    bool _anyUnread = false;
    // The thread that rewrites a batch beside other work: it rewrites
    // `_batches[_current]`, taking its items from `_next`.
    std::thread _helper;
    std::atomic<size_t> _next{0};
    std::atomic<bool> _helperDone{false};
};

// The codes a font of the file defines: those of a simple font's widths
// that show a glyph, and the CIDs of a composite font's widths but 0.
std::vector<unsigned> codesOfFont(QPDFObjectHandle font)
{
    std::vector<unsigned> codes;
    if (font.getKey("/Subtype").isNameAndEquals("/Type0")) {
        QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
        if (!descendants.isArray() || descendants.getArrayNItems() != 1)
            return codes;
        QPDFObjectHandle widths = descendants.getArrayItem(0).getKey("/W");
        if (!widths.isArray())
            return codes;
        std::vector<QPDFObjectHandle> items = widths.getArrayAsVector();
        for (size_t i = 0; i + 1 < items.size();) {
            if (!items[i].isInteger())
                break;
            long long c = items[i].getIntValue();
            if (items[i + 1].isArray()) {
                int n = items[i + 1].getArrayNItems();
                for (long long k = 0; k < n; k++)
                    if (c + k > 0 && c + k <= 0xFFFF)
                        codes.push_back(unsigned(c + k));
                i += 2;
            } else if (i + 2 < items.size() && items[i + 1].isInteger()) {
                for (long long k = std::max(c, 1LL); k <= items[i + 1].getIntValue() && k <= 0xFFFF; k++)
                    codes.push_back(unsigned(k));
                i += 3;
            } else {
                break;
            }
        }
        return codes;
    }
    QPDFObjectHandle widths = font.getKey("/Widths");
    QPDFObjectHandle first = font.getKey("/FirstChar");
    if (!widths.isArray() || !first.isInteger())
        return codes;
    std::vector<QPDFObjectHandle> items = widths.getArrayAsVector();
    for (size_t i = 0; i < items.size(); i++) {
        long long code = first.getIntValue() + (long long)i;
        if (code >= 0 && code <= 255 && items[i].isNumber() && items[i].getNumericValue() != 0)
            codes.push_back(unsigned(code));
    }
    return codes;
}

// The text of each code of a font's character map (its ToUnicode), read
// from its bfchar and bfrange entries.
std::map<unsigned, std::u32string> codeTexts(QPDFObjectHandle font)
{
    std::map<unsigned, std::u32string> texts;
    QPDFObjectHandle map = font.getKey("/ToUnicode");
    if (!map.isStream())
        return texts;
    std::shared_ptr<Buffer> buffer = map.getStreamData(qpdf_dl_generalized);
    std::string_view text(reinterpret_cast<const char *>(buffer->getBuffer()), buffer->getSize());
    // Tokens: hexadecimal strings (as their bytes), brackets and words.
    struct Token {
        char kind; // 'h', '[', ']', 'w'
        std::string value;
    };
    std::vector<Token> tokens;
    for (size_t at = 0; at < text.size();) {
        char c = text[at];
        if (c == '<' && at + 1 < text.size() && text[at + 1] == '<') {
            at += 2; // a dictionary
        } else if (c == '<') {
            size_t end = text.find('>', at);
            if (end == std::string_view::npos)
                break;
            std::string bytes;
            int nibbles = 0;
            unsigned value = 0;
            for (size_t k = at + 1; k < end; k++) {
                char h = text[k];
                int d = h >= '0' && h <= '9'   ? h - '0'
                        : h >= 'a' && h <= 'f' ? h - 'a' + 10
                        : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                               : -1;
                if (d < 0)
                    continue;
                value = value * 16 + unsigned(d);
                if (++nibbles == 2) {
                    bytes.push_back(char(value));
                    nibbles = 0;
                    value = 0;
                }
            }
            tokens.push_back(Token{'h', bytes});
            at = end + 1;
        } else if (c == '[' || c == ']') {
            tokens.push_back(Token{c, {}});
            at++;
        } else if (std::isalpha((unsigned char)c)) {
            size_t end = at;
            while (end < text.size() && std::isalpha((unsigned char)text[end]))
                end++;
            tokens.push_back(Token{'w', std::string(text.substr(at, end - at))});
            at = end;
        } else {
            at++;
        }
    }
    auto number = [](const std::string &bytes) {
        unsigned v = 0;
        for (char b : bytes)
            v = v << 8 | (unsigned char)b;
        return v;
    };
    auto utf16 = [](const std::string &bytes) {
        std::u32string out;
        for (size_t k = 0; k + 1 < bytes.size(); k += 2) {
            char32_t u = char32_t((unsigned char)bytes[k] << 8 | (unsigned char)bytes[k + 1]);
            if (u >= 0xD800 && u < 0xDC00 && k + 3 < bytes.size()) {
                char32_t low = char32_t((unsigned char)bytes[k + 2] << 8 | (unsigned char)bytes[k + 3]);
                u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                k += 2;
            }
            out.push_back(u);
        }
        return out;
    };
    enum { none, chars, ranges } section = none;
    for (size_t k = 0; k < tokens.size();) {
        const Token &t = tokens[k];
        if (t.kind == 'w') {
            section = t.value == "beginbfchar" ? chars : t.value == "beginbfrange" ? ranges : none;
            k++;
        } else if (section == chars && t.kind == 'h' && k + 1 < tokens.size() && tokens[k + 1].kind == 'h') {
            texts.try_emplace(number(t.value), utf16(tokens[k + 1].value));
            k += 2;
        } else if (section == ranges && t.kind == 'h' && k + 2 < tokens.size() && tokens[k + 1].kind == 'h') {
            unsigned low = number(t.value), high = number(tokens[k + 1].value);
            if (tokens[k + 2].kind == 'h') {
                std::u32string base = utf16(tokens[k + 2].value);
                for (unsigned c = low; c <= high && c - low < 0x10000 && !base.empty(); c++) {
                    std::u32string s = base;
                    s.back() += char32_t(c - low);
                    texts.try_emplace(c, s);
                }
                k += 3;
            } else if (tokens[k + 2].kind == '[') {
                size_t j = k + 3;
                for (unsigned c = low; j < tokens.size() && tokens[j].kind == 'h'; j++, c++)
                    texts.try_emplace(c, utf16(tokens[j].value));
                k = j + 1;
            } else {
                k += 3;
            }
        } else {
            k++;
        }
    }
    return texts;
}

// A character map giving each CID (two bytes) its text.
std::string cidToUnicodeCMap(const std::map<unsigned, std::u32string> &texts)
{
    return pdffontdetail::unicodeCMap({texts.begin(), texts.end()}, 2);
}

// Six capital letters that tag a subset of `name` with `glyphs`, the same
// for the same glyphs.
std::string subsetTag(const std::string &name, const std::set<unsigned> &glyphs)
{
    uint64_t h = 14695981039346656037ull;
    auto mix = [&](uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    for (char c : name)
        mix((unsigned char)c);
    for (unsigned g : glyphs)
        mix(g);
    std::string tag;
    for (int k = 0; k < 6; k++) {
        tag.push_back(char('A' + h % 26));
        h /= 26;
    }
    return tag;
}

// The composite font's default width, which the glyphs of that width are
// left out of its widths for: that of .notdef for a CFF program, and for a
// TrueType program the width most of its other glyphs have (the smallest of
// those that tie), as xdvipdfmx chooses them.
int defaultWidth(const std::map<unsigned, int> &widths, bool cff)
{
    if (cff)
        return widths.count(0) ? widths.at(0) : 1000;
    std::map<int, size_t> count;
    for (const auto &entry : widths)
        if (entry.first != 0)
            count[entry.second]++;
    int best = 1000;
    size_t most = 0;
    for (const auto &[width, n] : count)
        if (n > most) {
            most = n;
            best = width;
        }
    return best;
}

// The composite font of a system font's glyphs `widths` (by glyph, in whole
// thousandths of the em) with the texts `texts` (by glyph).
QPDFObjectHandle makeCompositeFont(QPDF &pdf, const std::string &name, const SystemFontProgram &program,
                                   const std::map<unsigned, int> &widths, int dw,
                                   const std::map<unsigned, std::u32string> &texts)
{
    std::set<unsigned> glyphs;
    for (const auto &entry : widths)
        glyphs.insert(entry.first);
    std::string tagged = subsetTag(name, glyphs) + "+" + name;
    auto integer = [](long long v) { return QPDFObjectHandle::newInteger(v); };

    QPDFObjectHandle descriptor = QPDFObjectHandle::newDictionary();
    descriptor.replaceKey("/Type", QPDFObjectHandle::newName("/FontDescriptor"));
    descriptor.replaceKey("/FontName", QPDFObjectHandle::newName("/" + tagged));
    descriptor.replaceKey("/Flags", integer(program.flags));
    std::vector<QPDFObjectHandle> box;
    for (int v : program.boundingBox)
        box.push_back(integer(v));
    descriptor.replaceKey("/FontBBox", QPDFObjectHandle::newArray(box));
    if (program.italicAngle == std::floor(program.italicAngle))
        descriptor.replaceKey("/ItalicAngle", integer((long long)program.italicAngle));
    else
        descriptor.replaceKey("/ItalicAngle", QPDFObjectHandle::newReal(program.italicAngle, 8, true));
    descriptor.replaceKey("/Ascent", integer(program.ascent));
    descriptor.replaceKey("/Descent", integer(program.descent));
    descriptor.replaceKey("/CapHeight", integer(program.capHeight));
    if (program.hasXHeight)
        descriptor.replaceKey("/XHeight", integer(program.xHeight));
    descriptor.replaceKey("/StemV", integer(program.stemV));
    if (program.averageWidth)
        descriptor.replaceKey("/AvgWidth", integer(program.averageWidth));
    if (program.panose.size() == 12) {
        QPDFObjectHandle style = QPDFObjectHandle::newDictionary();
        style.replaceKey("/Panose", QPDFObjectHandle::newString(program.panose));
        descriptor.replaceKey("/Style", style);
    }
    // The CIDs the program has glyphs for, one bit each: those of a CFF
    // program and .notdef; every one after .notdef up to the last of a
    // TrueType program, whose glyphs keep their places (those not asked for
    // empty), as xdvipdfmx marks them.
    unsigned last = *glyphs.rbegin();
    std::string cidSet(size_t(last / 8 + 1), '\0');
    auto mark = [&](unsigned g) { cidSet[g / 8] = char((unsigned char)cidSet[g / 8] | (0x80 >> (g % 8))); };
    if (program.cff) {
        mark(0);
        for (unsigned g : glyphs)
            mark(g);
    } else {
        for (unsigned g = 1; g <= last; g++)
            mark(g);
    }
    descriptor.replaceKey("/CIDSet", QPDFObjectHandle::newStream(&pdf, cidSet));
    QPDFObjectHandle file = QPDFObjectHandle::newStream(&pdf, program.program);
    if (program.cff) {
        file.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/CIDFontType0C"));
        descriptor.replaceKey("/FontFile3", file);
    } else {
        file.getDict().replaceKey("/Length1", integer((long long)program.program.size()));
        descriptor.replaceKey("/FontFile2", file);
    }

    QPDFObjectHandle cidFont = QPDFObjectHandle::newDictionary();
    cidFont.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
    cidFont.replaceKey("/Subtype", QPDFObjectHandle::newName(program.cff ? "/CIDFontType0" : "/CIDFontType2"));
    cidFont.replaceKey("/BaseFont", QPDFObjectHandle::newName("/" + tagged));
    QPDFObjectHandle info = QPDFObjectHandle::newDictionary();
    info.replaceKey("/Registry", QPDFObjectHandle::newString("Adobe"));
    info.replaceKey("/Ordering", QPDFObjectHandle::newString("Identity"));
    info.replaceKey("/Supplement", integer(0));
    cidFont.replaceKey("/CIDSystemInfo", info);
    cidFont.replaceKey("/FontDescriptor", pdf.makeIndirectObject(descriptor));
    cidFont.replaceKey("/DW", integer(dw));
    // Runs of consecutive CIDs whose widths are not the default; .notdef,
    // which no text shows, is left out.
    QPDFObjectHandle w = QPDFObjectHandle::newArray();
    for (auto it = widths.begin(); it != widths.end();) {
        if (it->second == dw || it->first == 0) {
            ++it;
            continue;
        }
        unsigned start = it->first, next = start;
        QPDFObjectHandle run = QPDFObjectHandle::newArray();
        while (it != widths.end() && it->first == next && it->second != dw) {
            run.appendItem(integer(it->second));
            ++it;
            ++next;
        }
        w.appendItem(integer(start));
        w.appendItem(run);
    }
    if (w.getArrayNItems() > 0)
        cidFont.replaceKey("/W", pdf.makeIndirectObject(w));
    if (!program.cff)
        cidFont.replaceKey("/CIDToGIDMap", QPDFObjectHandle::newName("/Identity"));

    QPDFObjectHandle font = QPDFObjectHandle::newDictionary();
    font.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
    font.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type0"));
    font.replaceKey("/BaseFont", QPDFObjectHandle::newName("/" + tagged + (program.cff ? "-Identity-H" : "")));
    font.replaceKey("/Encoding", QPDFObjectHandle::newName("/Identity-H"));
    font.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({pdf.makeIndirectObject(cidFont)}));
    font.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&pdf, cidToUnicodeCMap(texts)));
    return pdf.makeIndirectObject(font);
}

// Makes one composite font, as xdvipdfmx writes it, of the fonts the file's
// writer made of each system font that carries its font file (in `fonts`):
// their changes (in `changes`, whose glyphs are learnt from the pages) then
// move their text to the composite font's codes and widths, every glyph
// where the page drew it, and `unified` gives each of them its composite
// font. The fonts of a system font whose codes are not all known stay as
// they are.
void unifySystemFonts(QPDF &pdf, const std::map<std::string, PdfFontMetrics> &fonts,
                      std::map<QPDFObjGen, FontWidthChange> &changes, std::map<QPDFObjGen, QPDFObjectHandle> &unified)
{
    std::map<std::string, std::vector<QPDFObjGen>> writersFonts;
    for (const auto &[og, change] : changes) {
        if (!change.learnsNames || change.glyphKeyPrefix.size() < 2)
            continue;
        std::string name = change.glyphKeyPrefix.substr(0, change.glyphKeyPrefix.size() - 1);
        auto found = fonts.find(name);
        if (found != fonts.end() && found->second.programBytes)
            writersFonts[name].push_back(og);
    }
    for (const auto &[name, list] : writersFonts) {
        const PdfFontMetrics &metrics = fonts.at(name);
        std::set<unsigned> used;
        std::map<QPDFObjGen, std::vector<unsigned>> glyphOfCode;
        std::map<unsigned, std::u32string> texts;
        bool complete = true;
        for (const QPDFObjGen &og : list) {
            QPDFObjectHandle font = pdf.getObjectByObjGen(og);
            const FontWidthChange &change = changes.at(og);
            std::vector<unsigned> &glyph = glyphOfCode[og];
            glyph.assign(change.names.size(), FontWidthChange::noCode);
            for (unsigned code : codesOfFont(font)) {
                // The pages' keys of a system font's glyphs are "#" and the
                // glyph's number.
                const std::string *key = code < change.names.size() ? &change.names[code] : nullptr;
                char *end = nullptr;
                unsigned long g = 0;
                if (key && key->size() > 1 && (*key)[0] == '#')
                    g = std::strtoul(key->c_str() + 1, &end, 10);
                if (!end || *end || g > 0xFFFF) {
                    complete = false;
                    break;
                }
                glyph[code] = unsigned(g);
                used.insert(unsigned(g));
            }
            if (!complete)
                break;
            for (const auto &[code, text] : codeTexts(font))
                if (code < glyph.size() && glyph[code] != FontWidthChange::noCode)
                    texts.try_emplace(glyph[code], text);
        }
        if (!complete || used.empty())
            continue;
        SystemFontProgram program;
        std::string error;
        if (!makeSystemFontProgram(metrics.programBytes->bytes(), metrics.programBytes->length(), metrics.programIndex,
                                   used, program, error))
            continue;
        // A glyph whose text is a presentation form or a character for
        // private use (a ligature's, as the font's character map gives it)
        // takes the characters of the ligature's components instead.
        auto presentation = [](const std::u32string &t) {
            return t.size() == 1 &&
                   ((t[0] >= 0xFB00 && t[0] <= 0xFB4F) || (t[0] >= 0xE000 && t[0] <= 0xF8FF) || t[0] >= 0xF0000);
        };
        for (const auto &[glyph, text] : program.ligatureTexts) {
            auto found = texts.find(glyph);
            if (found == texts.end() || presentation(found->second))
                texts[glyph] = text;
        }
        std::map<unsigned, int> widths;
        widths[0] = int(std::floor(program.advances[0] + 0.5));
        for (unsigned g : used)
            widths[g] = int(std::floor(program.advances[g] + 0.5));
        int dw = defaultWidth(widths, program.cff);
        QPDFObjectHandle font = makeCompositeFont(pdf, name, program, widths, dw, texts);
        for (const QPDFObjGen &og : list) {
            // The text keeps its places from the file's widths to the exact
            // ones, and is read with the composite font's.
            FontWidthChange &change = changes.at(og);
            change.recode = glyphOfCode[og];
            change.after = change.before;
            for (size_t code = 0; code < change.recode.size() && code < change.after.size(); code++)
                if (change.recode[code] != FontWidthChange::noCode)
                    change.after[code] = widths[change.recode[code]];
            unified.emplace(og, font);
        }
    }
}

// Whether every code the fonts of `changes` that learn their glyphs define
// has its glyph; `codes` holds each such font's codes, found once.
bool allLearnt(QPDF &pdf, const std::map<QPDFObjGen, FontWidthChange> &changes,
               std::map<QPDFObjGen, std::vector<unsigned>> &codes)
{
    for (const auto &entry : changes) {
        const QPDFObjGen &og = entry.first;
        const FontWidthChange &change = entry.second;
        if (!change.learnsNames)
            continue;
        auto found = codes.find(og);
        if (found == codes.end())
            found = codes.emplace(og, codesOfFont(pdf.getObjectByObjGen(og))).first;
        std::vector<unsigned> &left = found->second;
        left.erase(std::remove_if(left.begin(), left.end(),
                                  [&](unsigned c) { return c < change.names.size() && !change.names[c].empty(); }),
                   left.end());
        if (!left.empty())
            return false;
    }
    return true;
}

// The font dictionaries of the metric files to be made in the same pass
// over the pages' text (see pdfTeXFontDictionariesStep).
struct DictionariesToMake {
    const std::vector<PdfTeXFontObject> &objects;
    const PdfTeXGlyphOwners &owners;
};

bool applyFontMetrics(QPDF &pdf, const std::map<std::string, PdfFontMetrics> &fonts, const PagePlaces &glyphs,
                      const DictionariesToMake *dictionaries = nullptr)
{
    if (fonts.empty() && !dictionaries)
        return false;
    bool changed = false;
    // Every content stream the pages draw (their own and those of the
    // forms, patterns and soft masks they use, at any depth) with the
    // resources it is drawn with.
    std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> streams;
    // The page each stream was first found on.
    std::vector<size_t> streamPages;
    std::vector<QPDFObjectHandle> fontObjects;
    std::set<QPDFObjGen> seenFonts;
    std::map<QPDFObjGen, FontWidthChange> changes;
    ProgramWidths program;
    // Without a font whose widths are its program's (which may learn its
    // glyphs from the pages, or is made anew), the text of the pages found
    // is rewritten while the later ones are read from the file, and the
    // fonts' new character maps are made once the pages are all read.
    // The dictionaries are made once every font has its widths, before any
    // text is rewritten.
    bool rewriteEarly = !dictionaries && glyphs.take && std::none_of(fonts.begin(), fonts.end(), [](const auto &entry) {
        return entry.second.widthsFromProgram;
    });
    std::vector<QPDFObjectHandle> resourceList;
    std::vector<std::pair<QPDFObjectHandle, std::string>> characterMaps;
    // The fonts' changes, in the order the fonts are found.
    size_t fontsChanged = 0;
    auto changeFonts = [&] {
        for (; fontsChanged < fontObjects.size(); fontsChanged++) {
            QPDFObjectHandle font = fontObjects[fontsChanged];
            auto found = fonts.find(untaggedBaseFont(font));
            if (found == fonts.end())
                continue;
            FontWidthChange change;
            bool widthsChanged = false;
            if (applyToFont(pdf, font, found->second, program, glyphs.pages > 0, change, widthsChanged,
                            rewriteEarly ? &characterMaps : nullptr))
                changed = true;
            if (widthsChanged)
                changes.emplace(font.getObjGen(), std::move(change));
        }
    };
    std::optional<TextRewriting> rewriting;
    if (rewriteEarly)
        rewriting.emplace(streams, streamPages, changes, glyphs);
    size_t pageFound = 0;
    forEachDrawnStream(
        pdf,
        [&](QPDFObjectHandle stream, QPDFObjectHandle resources, size_t page) {
            if (rewriting && page != pageFound) {
                // The pages before this one have been read, and their
                // fonts with them.
                pageFound = page;
                changeFonts();
                rewriting->overlap(streams.size());
            }
            streams.emplace_back(stream, resources);
            streamPages.push_back(page);
        },
        [&](QPDFObjectHandle resources) {
            if (dictionaries)
                resourceList.push_back(resources);
            QPDFObjectHandle fontDict = resources.getKey("/Font");
            if (!fontDict.isDictionary())
                return;
            for (const auto &key : fontDict.getKeys()) {
                QPDFObjectHandle font = fontDict.getKey(key);
                if (font.isDictionary() && font.isIndirect() && seenFonts.insert(font.getObjGen()).second)
                    fontObjects.push_back(font);
            }
        });
    changeFonts();
    if (rewriting) {
        // The first object made reads every object of the file not read
        // yet: meanwhile more text is rewritten.
        rewriting->overlap(streams.size());
        for (auto &[font, map] : characterMaps)
            font.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&pdf, map));
    }
    bool learning = false;
    for (const auto &entry : changes)
        learning = learning || entry.second.learnsNames;
    if (changes.empty() && !dictionaries)
        return changed;
    if (learning) {
        // The glyphs of the system fonts' codes, from where the pages drew
        // them, up to the stream that shows the last code not yet known.
        Flate flate;
        std::string data, packed;
        GlyphsOfCodes learner(changes);
        pdffontdetail::ShownGlyph learn = [&](const FontWidthChange &font, unsigned code, double x, double y,
                                              double size) { learner.learn(font, code, x, y, size); };
        std::map<QPDFObjGen, std::vector<unsigned>> left;
        for (size_t k = 0; k < streams.size() && !allLearnt(pdf, changes, left); k++) {
            auto &[stream, resources] = streams[k];
            const PdfPageGlyphs *placed = streamPages[k] < glyphs.pages ? glyphs.page(streamPages[k]) : nullptr;
            if (!placed)
                continue;
            learner.setPage(*placed, streamPages[k]);
            std::map<std::string, const FontWidthChange *> shown = changedFonts(resources, changes);
            if (shown.empty())
                continue;
            std::shared_ptr<Buffer> held;
            std::string_view text = readStream(stream, flate, data, packed, held);
            pdffontdetail::rewriteTextShows(text, shown, placed, &learn, nullptr, true);
        }
    }
    std::map<QPDFObjGen, QPDFObjectHandle> unified;
    if (learning)
        unifySystemFonts(pdf, fonts, changes, unified);
    std::unique_ptr<PdfTeXFontSplit> split;
    if (dictionaries) {
        split = PdfTeXFontSplit::prepare(pdf, dictionaries->objects, dictionaries->owners, resourceList);
        if (split)
            changed = true;
        else if (changes.empty())
            return changed;
    }
    // Every text shown with a system font that became a composite font is
    // shown with it; one that cannot be read fails the step, which then
    // leaves the file as its writer made it.
    bool unread = false;
    // Side by side where no font learns its glyphs from the pages; a
    // document of system fonts one stream after another, which holds less
    // (the rewriting threads' heaps take some megabytes).
    if (!rewriting && glyphs.take && !learning)
        rewriting.emplace(streams, streamPages, changes, glyphs, split.get());
    if (rewriting) {
        if (rewriting->finish(&unread))
            changed = true;
    } else {
        Flate flate;
        std::string data, packed;
        for (size_t k = 0; k < streams.size(); k++) {
            auto &[stream, resources] = streams[k];
            const PdfPageGlyphs *placed = streamPages[k] < glyphs.pages ? glyphs.page(streamPages[k]) : nullptr;
            if (rewriteStream(stream, resources, changes, flate, data, packed, placed, nullptr, &unread, split.get(),
                              streamPages[k]))
                changed = true;
        }
    }
    if (unread)
        throw std::runtime_error("a text of a system font cannot be shown with its composite font");
    if (!unified.empty()) {
        changed = true;
        std::set<QPDFObjGen> seen;
        for (auto &[stream, resources] : streams) {
            QPDFObjectHandle fontDict = resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle();
            if (!fontDict.isDictionary() || (fontDict.isIndirect() && !seen.insert(fontDict.getObjGen()).second))
                continue;
            for (const auto &key : fontDict.getKeys()) {
                QPDFObjectHandle font = fontDict.getKey(key);
                auto found = font.isIndirect() ? unified.find(font.getObjGen()) : unified.end();
                if (found != unified.end())
                    fontDict.replaceKey(key, found->second);
            }
        }
    }
    if (split)
        split->finish();
    return changed;
}

} // namespace

namespace {

// The places of `glyphs`, read from it a page at a time; `current` holds
// the page read last.
PagePlaces spooledPlaces(const std::shared_ptr<PdfGlyphPlaceSpool> &glyphs, PdfPageGlyphs &current, size_t &currentPage)
{
    PagePlaces places;
    places.pages = glyphs ? glyphs->pages() : 0;
    places.page = [&glyphs, &current, &currentPage](size_t k) -> const PdfPageGlyphs * {
        if (k != currentPage) {
            currentPage = k;
            if (!glyphs->readPage(k, current))
                current.clear();
        }
        return &current;
    };
    places.take = [&glyphs](size_t k, PdfPageGlyphs &into) {
        if (!glyphs->readPage(k, into))
            into.clear();
    };
    return places;
}

} // namespace

PdfFileStep pdfFontMetricsStep(std::map<std::string, PdfFontMetrics> fonts, std::vector<PdfPageGlyphs> glyphs)
{
    // The places of each glyph along the page, as they are looked up.
    for (auto &page : glyphs)
        for (auto &entry : page)
            std::sort(entry.second.begin(), entry.second.end());
    return [fonts = std::move(fonts), glyphs = std::move(glyphs)](QPDF &pdf) mutable {
        PagePlaces places{glyphs.size(), [&](size_t k) { return &glyphs[k]; },
                          [&](size_t k, PdfPageGlyphs &into) { into = glyphs[k]; }};
        bool changed = applyFontMetrics(pdf, fonts, places);
        // The places are the largest thing the pass holds (some 30 KB a
        // page of a long document): they go once they have been used, and
        // the later steps' objects and the writer take their room. Should a
        // later step fail, the pass runs again without it, and the text
        // then keeps the places the file's writer gave it.
        std::vector<PdfPageGlyphs>().swap(glyphs);
        return changed;
    };
}

PdfFileStep pdfFontMetricsStep(std::map<std::string, PdfFontMetrics> fonts, std::shared_ptr<PdfGlyphPlaceSpool> glyphs)
{
    return [fonts = std::move(fonts), glyphs = std::move(glyphs)](QPDF &pdf) mutable {
        // One page's places at a time: the streams come page by page.
        PdfPageGlyphs current;
        size_t currentPage = SIZE_MAX;
        PagePlaces places = spooledPlaces(glyphs, current, currentPage);
        bool changed = applyFontMetrics(pdf, fonts, places);
        // Should a later step fail, the pass runs again without it, and the
        // text then keeps the places the file's writer gave it.
        glyphs.reset();
        return changed;
    };
}

std::pair<PdfFileStep, PdfFileStep> pdfFontMetricsAndDictionariesSteps(std::map<std::string, PdfFontMetrics> fonts,
                                                                       std::shared_ptr<PdfGlyphPlaceSpool> glyphs,
                                                                       std::vector<PdfTeXFontObject> objects,
                                                                       PdfTeXGlyphOwners owners)
{
    struct Dictionaries {
        std::vector<PdfTeXFontObject> objects;
        PdfTeXGlyphOwners owners;
        // Whether the first step made them in this run of the pass.
        bool made = false;
    };
    auto shared = std::make_shared<Dictionaries>(Dictionaries{std::move(objects), std::move(owners)});
    PdfFileStep both = [fonts = std::move(fonts), glyphs = std::move(glyphs), shared](QPDF &pdf) mutable {
        shared->made = false;
        PdfPageGlyphs current;
        size_t currentPage = SIZE_MAX;
        PagePlaces places = spooledPlaces(glyphs, current, currentPage);
        DictionariesToMake dictionaries{shared->objects, shared->owners};
        bool changed = applyFontMetrics(pdf, fonts, places, &dictionaries);
        // Should a later step fail, the pass runs again without it, and the
        // text then keeps the places the file's writer gave it.
        glyphs.reset();
        shared->made = true;
        return changed;
    };
    PdfFileStep alone = [shared](QPDF &pdf) {
        // The file's text as its writer made it, when the first step failed.
        if (shared->made)
            return false;
        return pdfTeXFontDictionariesStep(shared->objects, shared->owners)(pdf);
    };
    return {std::move(both), std::move(alone)};
}

std::shared_ptr<zkc::BaseError<>> setPdfFontMetrics(const zkc::String &path,
                                                    const std::map<std::string, PdfFontMetrics> &fonts)
{
    if (fonts.empty())
        return nullptr;
    return rewritePdfFile(path, {pdfFontMetricsStep(fonts)});
}

} // namespace zkt
