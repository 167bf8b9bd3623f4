#include "engine/pdf/PdfBitmapFontPass.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "engine/output/Units.h"
#include "engine/output/platform/PdfAffine.h"
#include "engine/output/platform/PdfContentLexer.h"
#include "engine/pdf/PdfDrawnStreams.h"

namespace zkt {

namespace {

using Affine = PdfAffine;

Affine translation(double x, double y)
{
    return {1, 0, 0, 1, x, y};
}

double rounded(double value, int decimals)
{
    double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

const double powersOfTen[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};

// The value a reader takes from a number written with `decimals`: the
// nearest to the decimal, as a division of two exact numbers gives it.
double valueAsWritten(double value, int decimals)
{
    long long n = 0;
    if (decimalUnits(value, decimals, n))
        return double(n) / powersOfTen[decimals];
    std::string text = decimalText(value, decimals);
    double read = 0;
    std::from_chars(text.data(), text.data() + text.size(), read);
    return read;
}

// The operators the pass follows or rewrites; the others are read past.
enum class ContentOp : uint8_t { q, Q, cm, BT, Tm, Td, TD, TStar, TL, Tf, Tc, Tw, Ts, Tz, Tj, TJ, quote, doubleQuote };

// An operand as the pass reads it: a number, a string's bytes, a name (with
// its "/"), an array (its numbers and strings; other items of kind other),
// or another kind.
struct ContentOperand {
    enum Kind : uint8_t { number, string, name, array, other } kind = other;
    double value = 0;
    std::string bytes;
    std::vector<ContentOperand> items;
    bool isNumber() const { return kind == number; }
    bool isString() const { return kind == string; }
};

// One operator of a content stream that the pass follows, with its operands
// and where they lie (from the first operand to the operator's end).
struct Operation {
    ContentOp op;
    std::vector<ContentOperand> operands;
    size_t start = 0, end = 0;
};

// Reads a content stream's tokens and keeps the operations the pass
// follows. Content that cannot be read for sure (see PdfContentLexer: also
// malformed numbers, a name's stray "#", an inline image whose length is
// not known from its dictionary) stops the reading: read() says false.
class BitmapContentReader {
public:
    explicit BitmapContentReader(std::string_view data) : _lexer(data) {}

    bool read(std::vector<Operation> &operations)
    {
        size_t pos = 0;
        std::vector<Token> pending;
        Token token;
        while (_lexer.next(pos, token)) {
            switch (token.kind) {
            case Token::bad:
            case Token::arrayClose:
            case Token::dictionaryClose: return false;
            case Token::arrayOpen:
            case Token::dictionaryOpen:
                if (!_lexer.skipComposite(pos, token))
                    return false;
                pending.push_back(token);
                break;
            case Token::word: {
                std::string_view word = _lexer.text(token);
                if (word == "true" || word == "false" || word == "null") {
                    pending.push_back(token);
                    break;
                }
                if (word == "BI") {
                    if (!_lexer.skipInlineImage(pos))
                        return false;
                } else if (auto op = operatorOf(word)) {
                    Operation &o = operations.emplace_back();
                    o.op = *op;
                    o.start = pending.empty() ? token.start : pending.front().start;
                    o.end = token.end;
                    o.operands.resize(pending.size());
                    for (size_t i = 0; i < pending.size(); i++)
                        if (!operand(pending[i], o.operands[i]))
                            return false;
                }
                pending.clear();
                break;
            }
            default: pending.push_back(token); break;
            }
        }
        return !_lexer.failed();
    }

private:
    using Token = PdfContentToken;

    static std::optional<ContentOp> operatorOf(std::string_view word)
    {
        // clang-format off
        static const std::pair<std::string_view, ContentOp> known[] = {
            {"q", ContentOp::q},   {"Q", ContentOp::Q},   {"cm", ContentOp::cm}, {"BT", ContentOp::BT}, {"Tm", ContentOp::Tm}, {"Td", ContentOp::Td},
            {"TD", ContentOp::TD}, {"T*", ContentOp::TStar}, {"TL", ContentOp::TL}, {"Tf", ContentOp::Tf}, {"Tc", ContentOp::Tc}, {"Tw", ContentOp::Tw},
            {"Ts", ContentOp::Ts}, {"Tz", ContentOp::Tz}, {"Tj", ContentOp::Tj}, {"TJ", ContentOp::TJ}, {"'", ContentOp::quote}, {"\"", ContentOp::doubleQuote}};
        // clang-format on
        if (word.size() > 2)
            return std::nullopt;
        for (const auto &[name, op] : known)
            if (name == word)
                return op;
        return std::nullopt;
    }

    // The value of an operand token, reading into arrays.
    bool operand(const Token &t, ContentOperand &into)
    {
        std::string_view s = _lexer.text(t);
        switch (t.kind) {
        case Token::number: into.kind = ContentOperand::number; return pdfNumberValue(s, into.value);
        case Token::string: into.kind = ContentOperand::string; return pdfLiteralBytes(s, into.bytes);
        case Token::hexString:
            into.kind = ContentOperand::string;
            pdfHexBytes(s, into.bytes);
            return true;
        case Token::name: into.kind = ContentOperand::name; return pdfNameText(s, into.bytes, true);
        case Token::arrayOpen: {
            into.kind = ContentOperand::array;
            size_t pos = t.start + 1;
            Token item;
            while (_lexer.next(pos, item) && item.kind != Token::arrayClose) {
                ContentOperand &value = into.items.emplace_back();
                if (item.kind == Token::arrayOpen || item.kind == Token::dictionaryOpen) {
                    if (!_lexer.skipComposite(pos, item))
                        return false;
                } else if (item.kind == Token::number || item.kind == Token::string || item.kind == Token::hexString) {
                    if (!operand(item, value))
                        return false;
                }
            }
            return !_lexer.failed();
        }
        default: into.kind = ContentOperand::other; return true;
        }
    }

    PdfContentLexer _lexer;
};

// A Type 3 font of the file as its writer made it, and what its codes are
// learnt to be.
struct FileFont {
    QPDFObjectHandle object;
    QPDFObjGen objGen;
    double fontMatrixX = 1;
    // The matrix's y scale (its x scale when it has none).
    double fontMatrixY = 1;
    long long firstChar = 0;
    std::vector<double> widths;
    // By the file's code: the bitmap font and its code, once learnt.
    std::map<unsigned, std::pair<uint32_t, uint32_t>> codes;
    // Glyphs shown with the font that were, and were not, drawn by the
    // page as glyphs of bitmap fonts: a font of neither kind is another
    // Type 3 font, left as it is.
    size_t matched = 0, unmatched = 0;
    bool ours() const { return matched > 0 && unmatched == 0; }
    double widthOf(unsigned code) const
    {
        long long i = (long long)code - firstChar;
        return i >= 0 && i < (long long)widths.size() ? widths[size_t(i)] * fontMatrixX : 0;
    }
};

// The new font of one bitmap font, as it is written.
struct NewFont {
    bool used = false;
    std::string name;    // resource name, with its "/"
    double size = 0;     // as written
    double scale = 0;    // the font matrix, as written
    double sizeText = 0; // pixel rows over pixel columns
    std::set<uint32_t> codes;
    std::map<uint32_t, double> widths; // glyph units, as written
    QPDFObjectHandle object;
};

// A glyph of a show: where the file puts it and what it is.
struct ShownGlyph {
    unsigned code;
    double x, y; // the page's space
    const PdfBitmapMark *mark = nullptr;
};

class BitmapFontPass {
public:
    BitmapFontPass(const std::vector<PdfBitmapFont> &fonts, const std::vector<std::vector<PdfBitmapMark>> &pages)
        : _fonts(fonts)
    {
        // Each page's marks along x, for looking up.
        _sorted.resize(pages.size());
        for (size_t p = 0; p < pages.size(); p++) {
            for (const auto &mark : pages[p])
                if (mark.font < fonts.size())
                    _sorted[p].push_back(&mark);
            std::sort(_sorted[p].begin(), _sorted[p].end(),
                      [](const PdfBitmapMark *l, const PdfBitmapMark *r) { return l->x < r->x; });
        }
        _new.resize(fonts.size());
        for (size_t i = 0; i < fonts.size(); i++) {
            const PdfBitmapFont &font = fonts[i];
            NewFont &n = _new[i];
            n.size = rounded(font.size, 4);
            if (!(n.size > 0))
                n.size = font.size;
            double exact = 1.0 / (font.pixelsAcross * font.size);
            n.scale = rounded(exact, 5);
            if (!(n.scale > 0))
                n.scale = exact;
            n.sizeText = font.pixelsAcross / font.pixelsUp;
        }
    }

    bool run(QPDF &pdf);

private:
    struct Stream {
        QPDFObjectHandle stream, resources;
        size_t page;
        std::vector<Operation> operations;
        std::string data;
        std::string rewritten;
        // The new fonts the rewritten stream shows.
        std::set<uint32_t> uses;
        // The Type 3 fonts of the file its resources name, by name, once
        // looked up (null: none).
        std::map<std::string, FileFont *> fonts;
    };

    bool usable(const PdfBitmapFont &font) const
    {
        return font.size > 0 && font.pixelsAcross > 0 && font.pixelsUp > 0 && std::isfinite(font.size) &&
               std::isfinite(font.pixelsAcross) && std::isfinite(font.pixelsUp);
    }
    FileFont *fileFont(QPDFObjectHandle resources, const std::string &name);
    FileFont *fileFont(Stream &s, const std::string &name)
    {
        auto [found, added] = s.fonts.try_emplace(name, nullptr);
        if (added)
            found->second = fileFont(s.resources, name);
        return found->second;
    }
    // The marks within reach of (x, y) on the page.
    void candidates(size_t page, double x, double y, double reach, const double across[2], const double up[2],
                    double tolerance, std::vector<const PdfBitmapMark *> &out) const;
    bool learn(Stream &s);
    bool rewrite(Stream &s);
    bool glyphsOfShow(const Stream &s, const Operation &o, FileFont &font, const Affine &tm, double fontSize,
                      const Affine &ctm, std::vector<ShownGlyph> &glyphs, double &advance, bool assign);
    void makeFonts(QPDF &pdf);

    const std::vector<PdfBitmapFont> &_fonts;
    std::vector<std::vector<const PdfBitmapMark *>> _sorted;
    std::map<QPDFObjGen, FileFont> _fileFonts;
    std::vector<NewFont> _new;
    std::vector<Stream> _streams;
    // Votes for what each file code is, from glyphs with one candidate.
    std::map<std::pair<QPDFObjGen, unsigned>, std::map<std::pair<uint32_t, uint32_t>, int>> _votes;
};

FileFont *BitmapFontPass::fileFont(QPDFObjectHandle resources, const std::string &name)
{
    QPDFObjectHandle fonts = resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle();
    QPDFObjectHandle font = fonts.isDictionary() ? fonts.getKey(name) : QPDFObjectHandle();
    if (!font.isDictionary() || !font.isIndirect() || !font.getKey("/Subtype").isNameAndEquals("/Type3"))
        return nullptr;
    auto [found, added] = _fileFonts.try_emplace(font.getObjGen());
    if (added) {
        FileFont &f = found->second;
        f.object = font;
        f.objGen = font.getObjGen();
        QPDFObjectHandle matrix = font.getKey("/FontMatrix");
        bool six = matrix.isArray() && matrix.getArrayNItems() == 6;
        if (six && matrix.getArrayItem(0).isNumber())
            f.fontMatrixX = matrix.getArrayItem(0).getNumericValue();
        f.fontMatrixY =
            six && matrix.getArrayItem(3).isNumber() ? matrix.getArrayItem(3).getNumericValue() : f.fontMatrixX;
        QPDFObjectHandle first = font.getKey("/FirstChar");
        f.firstChar = first.isInteger() ? first.getIntValue() : 0;
        QPDFObjectHandle widths = font.getKey("/Widths");
        if (widths.isArray())
            for (auto &w : widths.getArrayAsVector())
                f.widths.push_back(w.isNumber() ? w.getNumericValue() : 0);
    }
    return &found->second;
}

void BitmapFontPass::candidates(size_t page, double x, double y, double reach, const double across[2],
                                const double up[2], double tolerance, std::vector<const PdfBitmapMark *> &out) const
{
    auto near = [tolerance](const double a[2], const double b[2]) {
        return std::fabs(a[0] - b[0]) <= tolerance && std::fabs(a[1] - b[1]) <= tolerance;
    };
    out.clear();
    if (page >= _sorted.size())
        return;
    const auto &list = _sorted[page];
    auto it = std::lower_bound(list.begin(), list.end(), x - reach,
                               [](const PdfBitmapMark *m, double v) { return m->x < v; });
    for (; it != list.end() && (*it)->x <= x + reach; ++it) {
        double dx = (*it)->x - x, dy = (*it)->y - y;
        if (dx * dx + dy * dy <= reach * reach && near((*it)->across, across) && near((*it)->up, up))
            out.push_back(*it);
    }
}

// The glyphs a show puts down with a font of the file, where it puts them
// and (with `assign`) the marks they are; `advance` is how far the show
// moves the text position.
bool BitmapFontPass::glyphsOfShow(const Stream &s, const Operation &o, FileFont &font, const Affine &tm,
                                  double fontSize, const Affine &ctm, std::vector<ShownGlyph> &glyphs, double &advance,
                                  bool assign)
{
    glyphs.clear();
    const ContentOperand *items = nullptr;
    size_t count = 0;
    if (o.op == ContentOp::Tj && o.operands.size() == 1 && o.operands[0].isString())
        items = &o.operands[0], count = 1;
    else if (o.op == ContentOp::TJ && o.operands.size() == 1 && o.operands[0].kind == ContentOperand::array)
        items = o.operands[0].items.data(), count = o.operands[0].items.size();
    else
        return false;
    Affine m = tm.then(ctm);
    double unit = std::sqrt(std::fabs(m.determinant())) * std::fabs(fontSize);
    if (!(unit > 0) || !std::isfinite(unit))
        return false;
    double u = 0;
    std::vector<const PdfBitmapMark *> near;
    // Where the font's em goes across and up on the page.
    double fy = font.fontMatrixY;
    double across[2] = {font.fontMatrixX * fontSize * m.a, font.fontMatrixX * fontSize * m.b};
    double up[2] = {fy * fontSize * m.c, fy * fontSize * m.d};
    // The writer gives the text's matrix to millionths.
    double tolerance = 1e-4 * (std::hypot(across[0], across[1]) + std::hypot(up[0], up[1])) + 1e-5;
    std::vector<std::pair<uint32_t, uint32_t>> kinds;
    for (size_t i = 0; i < count; i++) {
        const ContentOperand &item = items[i];
        if (item.isNumber()) {
            u -= item.value / 1000 * fontSize;
            continue;
        }
        if (!item.isString())
            return false;
        for (unsigned char byte : item.bytes) {
            ShownGlyph g{byte, 0, 0};
            m.apply(u, 0, g.x, g.y);
            // The writer rounds the text's positions to thousandths of the
            // size; a glyph of the same code is an advance away.
            candidates(s.page, g.x, g.y, 0.02 * unit, across, up, tolerance, near);
            if (!assign) {
                kinds.clear();
                for (const auto *mark : near)
                    kinds.emplace_back(mark->font, mark->code);
                std::sort(kinds.begin(), kinds.end());
                kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
                if (near.empty()) {
                    font.unmatched++;
                    u += font.widthOf(byte) * fontSize;
                    continue;
                }
                font.matched++;
                // A glyph with one candidate counts for more than those
                // drawn over others of the same size at the same place.
                auto &votes = _votes[std::make_pair(font.objGen, unsigned(byte))];
                for (const auto &kind : kinds)
                    votes[kind] += kinds.size() == 1 ? 1000 : 1;
            } else {
                auto learnt = font.codes.find(byte);
                if (learnt == font.codes.end())
                    return false;
                double best = HUGE_VAL;
                for (const auto *mark : near) {
                    if (mark->font != learnt->second.first || mark->code != learnt->second.second)
                        continue;
                    double dx = mark->x - g.x, dy = mark->y - g.y;
                    if (dx * dx + dy * dy < best) {
                        best = dx * dx + dy * dy;
                        g.mark = mark;
                    }
                }
                if (!g.mark)
                    return false;
            }
            glyphs.push_back(g);
            u += font.widthOf(byte) * fontSize;
        }
    }
    advance = u;
    return true;
}

// The text state as the stream sets it, tracked through one pass.
struct TextState {
    Affine ctm;
    std::vector<Affine> saved;
    Affine lineMatrix, textMatrix;
    bool textMatrixKnown = true;
    double leading = 0;
    std::string fontName;
    double fontSize = 0;
};

bool numbers(const Operation &o, size_t n)
{
    if (o.operands.size() != n)
        return false;
    for (auto &operand : o.operands)
        if (!operand.isNumber())
            return false;
    return true;
}

Affine matrixOf(const Operation &o)
{
    return {o.operands[0].value, o.operands[1].value, o.operands[2].value,
            o.operands[3].value, o.operands[4].value, o.operands[5].value};
}

// Follows one operator's effect on the state; false for one that cannot be
// followed (spacing the writer never sets).
bool follow(TextState &t, const Operation &o)
{
    ContentOp op = o.op;
    if (op == ContentOp::q) {
        t.saved.push_back(t.ctm);
    } else if (op == ContentOp::Q) {
        if (!t.saved.empty()) {
            t.ctm = t.saved.back();
            t.saved.pop_back();
        }
    } else if (op == ContentOp::cm) {
        if (!numbers(o, 6))
            return false;
        t.ctm = matrixOf(o).then(t.ctm);
    } else if (op == ContentOp::BT) {
        t.lineMatrix = t.textMatrix = Affine();
        t.textMatrixKnown = true;
    } else if (op == ContentOp::Tm) {
        if (!numbers(o, 6))
            return false;
        t.lineMatrix = t.textMatrix = matrixOf(o);
        t.textMatrixKnown = true;
    } else if (op == ContentOp::Td || op == ContentOp::TD) {
        if (!numbers(o, 2))
            return false;
        double tx = o.operands[0].value, ty = o.operands[1].value;
        t.lineMatrix = t.textMatrix = translation(tx, ty).then(t.lineMatrix);
        t.textMatrixKnown = true;
        if (op == ContentOp::TD)
            t.leading = -ty;
    } else if (op == ContentOp::TStar) {
        t.lineMatrix = t.textMatrix = translation(0, -t.leading).then(t.lineMatrix);
        t.textMatrixKnown = true;
    } else if (op == ContentOp::TL) {
        if (!numbers(o, 1))
            return false;
        t.leading = o.operands[0].value;
    } else if (op == ContentOp::Tf) {
        if (o.operands.size() != 2 || o.operands[0].kind != ContentOperand::name || !o.operands[1].isNumber())
            return false;
        t.fontName = o.operands[0].bytes;
        t.fontSize = o.operands[1].value;
    } else if (op == ContentOp::Tc || op == ContentOp::Tw || op == ContentOp::Ts || op == ContentOp::Tz) {
        double neutral = op == ContentOp::Tz ? 100 : 0;
        if (!numbers(o, 1) || o.operands[0].value != neutral)
            return false;
    }
    return true;
}

bool BitmapFontPass::learn(Stream &s)
{
    TextState t;
    std::vector<ShownGlyph> glyphs;
    for (const Operation &o : s.operations) {
        bool shows = o.op == ContentOp::Tj || o.op == ContentOp::TJ || o.op == ContentOp::quote ||
                     o.op == ContentOp::doubleQuote;
        FileFont *font = shows ? fileFont(s, t.fontName) : nullptr;
        if (font) {
            double advance = 0;
            if (o.op == ContentOp::quote || o.op == ContentOp::doubleQuote || !t.textMatrixKnown ||
                !glyphsOfShow(s, o, *font, t.textMatrix, t.fontSize, t.ctm, glyphs, advance, false))
                return false;
            t.textMatrix = translation(advance, 0).then(t.textMatrix);
            continue;
        }
        if (shows) {
            // Fonts of other kinds move the text position by their own
            // widths, which are not followed here.
            if (o.op == ContentOp::quote || o.op == ContentOp::doubleQuote)
                t.lineMatrix = translation(0, -t.leading).then(t.lineMatrix);
            t.textMatrixKnown = false;
            continue;
        }
        if (!follow(t, o))
            return false;
    }
    return true;
}

bool BitmapFontPass::rewrite(Stream &s)
{
    TextState t;
    std::vector<ShownGlyph> glyphs;
    std::string &out = s.rewritten;
    size_t copied = 0;
    bool changed = false;
    // Where the rewritten text leaves the line matrix and the text matrix
    // elsewhere than the stream's own text expects.
    bool lineMoved = false, textMoved = false;
    auto replace = [&](const Operation &o, const std::string &with) {
        out.append(s.data, copied, o.start - copied);
        out += with;
        copied = o.end;
        changed = true;
    };
    auto insertBefore = [&](const Operation &o, const std::string &text) {
        out.append(s.data, copied, o.start - copied);
        out += text;
        copied = o.start;
        changed = true;
    };
    auto matrixText = [](const Affine &m) {
        std::string text;
        for (double v : {m.a, m.b, m.c, m.d, m.e, m.f}) {
            appendDecimalText(text, v, 6);
            text += ' ';
        }
        return text + "Tm";
    };
    for (const Operation &o : s.operations) {
        bool shows = o.op == ContentOp::Tj || o.op == ContentOp::TJ || o.op == ContentOp::quote ||
                     o.op == ContentOp::doubleQuote;
        FileFont *font = shows ? fileFont(s, t.fontName) : nullptr;
        if (font && !font->ours())
            font = nullptr;
        if (font) {
            double advance = 0;
            if (!t.textMatrixKnown ||
                !glyphsOfShow(s, o, *font, t.textMatrix, t.fontSize, t.ctm, glyphs, advance, true))
                return false;
            // The turn and scale of the file's text, without the size and
            // with the glyph space's y upwards: ems of the file's font are
            // pixels of the new one, scaled by the new font's matrix.
            Affine m = t.textMatrix;
            double size = t.fontSize * font->fontMatrixX;
            double fy = font->fontMatrixY;
            if (!(std::fabs(size) > 0) || !(std::fabs(fy) > 0))
                return false;
            std::string text;
            std::string current;
            size_t open = 0;
            double along = 0; // where the reader stands, in text space units
            Affine line;
            const NewFont *last = nullptr;
            // The new text space's turn and scale for the glyphs of one
            // bitmap font, as written.
            Affine linear;
            uint32_t linearFont = UINT32_MAX;
            for (size_t k = 0; k < glyphs.size(); k++) {
                const PdfBitmapMark &mark = *glyphs[k].mark;
                NewFont &n = _new[mark.font];
                n.used = true;
                s.uses.insert(mark.font);
                n.codes.insert(mark.code);
                // The new text space: the file's glyph space of ems, y
                // upwards, at the new font's size.
                double sx = size / _fonts[mark.font].size, sy = t.fontSize * fy * n.sizeText / _fonts[mark.font].size;
                if (linearFont != mark.font) {
                    linear = {valueAsWritten(m.a * sx, 6),
                              valueAsWritten(m.b * sx, 6),
                              valueAsWritten(m.c * sy, 6),
                              valueAsWritten(m.d * sy, 6),
                              0,
                              0};
                    linearFont = mark.font;
                }
                bool same = last == &n;
                double tx = 0, ty = 0;
                if (same) {
                    Affine placed = line.then(t.ctm);
                    if (!placed.unapply(mark.x, mark.y, tx, ty))
                        return false;
                }
                if (!same || std::fabs(ty) > 1e-6 || linear.a != line.a || linear.b != line.b || linear.c != line.c ||
                    linear.d != line.d) {
                    if (open)
                        text += "]TJ\n";
                    if (!same)
                        text += n.name + " " + decimalText(n.size, 4) + " Tf\n";
                    // The glyph's origin in the stream's space.
                    double ox = 0, oy = 0;
                    if (!t.ctm.unapply(mark.x, mark.y, ox, oy))
                        return false;
                    line = linear;
                    line.e = ox;
                    line.f = oy;
                    text += matrixText(line) + "\n[";
                    // As written.
                    line.e = valueAsWritten(ox, 6);
                    line.f = valueAsWritten(oy, 6);
                    open = 1;
                    along = 0;
                    Affine placed = line.then(t.ctm);
                    if (!placed.unapply(mark.x, mark.y, tx, ty))
                        return false;
                    last = &n;
                }
                double adjustment = rounded((along - tx) * 1000 / n.size, 3);
                if (adjustment != 0) {
                    if (text.back() != '[')
                        text += " ";
                    appendDecimalText(text, adjustment, 3);
                    along -= adjustment / 1000 * n.size;
                }
                const char *digits = "0123456789abcdef";
                char code[4] = {'<', digits[(mark.code >> 4) & 15], digits[mark.code & 15], '>'};
                text.append(code, 4);
                auto width = n.widths.find(mark.code);
                along += (width == n.widths.end() ? 0 : width->second) * n.scale * n.size;
            }
            if (open)
                text += "]TJ";
            replace(o, text);
            t.textMatrix = translation(advance, 0).then(t.textMatrix);
            if (!glyphs.empty())
                lineMoved = textMoved = true;
            continue;
        }
        if (shows) {
            if (o.op == ContentOp::quote || o.op == ContentOp::doubleQuote) {
                if (lineMoved)
                    return false;
                t.lineMatrix = translation(0, -t.leading).then(t.lineMatrix);
            } else if (textMoved) {
                // It goes on from where the file's text left off.
                if (!t.textMatrixKnown)
                    return false;
                insertBefore(o, matrixText(t.textMatrix) + "\n");
                textMoved = false;
                lineMoved = true;
            }
            t.textMatrixKnown = false;
            continue;
        }
        if (!follow(t, o))
            return false;
        FileFont *set = o.op == ContentOp::Tf ? fileFont(s, t.fontName) : nullptr;
        if (set && set->ours()) {
            // Each rewritten show sets its own font.
            replace(o, "");
        } else if (o.op == ContentOp::Tm || o.op == ContentOp::BT) {
            lineMoved = textMoved = false;
        } else if (o.op == ContentOp::Td || o.op == ContentOp::TD || o.op == ContentOp::TStar) {
            if (lineMoved)
                replace(o, matrixText(t.lineMatrix));
            lineMoved = textMoved = false;
        }
    }
    if (!changed) {
        out.clear();
        return true;
    }
    out.append(s.data, copied, std::string::npos);
    return true;
}

void BitmapFontPass::makeFonts(QPDF &pdf)
{
    for (size_t i = 0; i < _new.size(); i++) {
        NewFont &n = _new[i];
        if (!n.used || n.codes.empty())
            continue;
        const PdfBitmapFont &font = _fonts[i];
        uint32_t first = *n.codes.begin(), last = *n.codes.rbegin();
        QPDFObjectHandle procs = QPDFObjectHandle::newDictionary();
        QPDFObjectHandle widths = QPDFObjectHandle::newArray();
        QPDFObjectHandle differences = QPDFObjectHandle::newArray();
        long long box[4] = {0, 0, 0, 0};
        bool boxed = false;
        for (uint32_t code = first; code <= last; code++) {
            bool used = n.codes.count(code) != 0;
            bool usedBefore = code > first && n.codes.count(code - 1) != 0;
            if (!used) {
                widths.appendItem(QPDFObjectHandle::newInteger(0));
                if (usedBefore) {
                    differences.appendItem(QPDFObjectHandle::newInteger(code));
                    differences.appendItem(QPDFObjectHandle::newName("/.notdef"));
                }
                continue;
            }
            std::string name = "/a" + std::to_string(code);
            if (!usedBefore)
                differences.appendItem(QPDFObjectHandle::newInteger(code));
            differences.appendItem(QPDFObjectHandle::newName(name));
            double w = n.widths[code];
            widths.appendItem(QPDFObjectHandle::parse(decimalText(w, 2)));
            auto glyph = font.glyphs.find(code);
            std::string proc;
            if (glyph != font.glyphs.end() && glyph->second.width > 0 && glyph->second.height > 0) {
                const PdfBitmapGlyph &g = glyph->second;
                long long llx = g.left, lly = g.bottom, urx = g.left + g.width + 1, ury = g.bottom + g.height;
                if (!boxed) {
                    box[0] = llx, box[1] = lly, box[2] = urx, box[3] = ury;
                    boxed = true;
                } else {
                    box[0] = std::min(box[0], llx), box[1] = std::min(box[1], lly);
                    box[2] = std::max(box[2], urx), box[3] = std::max(box[3], ury);
                }
                proc = decimalText(w, 2) + " 0 " + std::to_string(llx) + " " + std::to_string(lly) + " " +
                       std::to_string(urx) + " " + std::to_string(ury) + " d1\nq\n" + std::to_string(g.width) +
                       " 0 0 " + std::to_string(g.height) + " " + std::to_string(llx) + " " + std::to_string(lly) +
                       " cm\nBI\n/W " + std::to_string(g.width) + "\n/H " + std::to_string(g.height) +
                       "\n/IM true\n/BPC 1\n/D [1 0]\nID " + g.rows + "\nEI\nQ\n";
            } else {
                proc = decimalText(w, 2) + " 0 0 0 0 0 d1\n";
            }
            procs.replaceKey(name, pdf.makeIndirectObject(QPDFObjectHandle::newStream(&pdf, proc)));
        }
        QPDFObjectHandle encoding = QPDFObjectHandle::newDictionary();
        encoding.replaceKey("/Type", QPDFObjectHandle::newName("/Encoding"));
        encoding.replaceKey("/Differences", differences);
        QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type3"));
        dict.replaceKey("/Name", QPDFObjectHandle::newName(n.name));
        std::string scale = decimalText(n.scale, n.scale >= 1e-5 ? 5 : 12);
        dict.replaceKey("/FontMatrix", QPDFObjectHandle::parse("[" + scale + " 0 0 " + scale + " 0 0]"));
        dict.replaceKey("/FontBBox",
                        QPDFObjectHandle::parse("[" + std::to_string(box[0]) + " " + std::to_string(box[1]) + " " +
                                                std::to_string(box[2]) + " " + std::to_string(box[3]) + "]"));
        dict.replaceKey("/Resources", QPDFObjectHandle::parse("<< /ProcSet [/PDF /ImageB] >>"));
        dict.replaceKey("/FirstChar", QPDFObjectHandle::newInteger(first));
        dict.replaceKey("/LastChar", QPDFObjectHandle::newInteger(last));
        dict.replaceKey("/Widths", pdf.makeIndirectObject(widths));
        dict.replaceKey("/Encoding", pdf.makeIndirectObject(encoding));
        dict.replaceKey("/CharProcs", pdf.makeIndirectObject(procs));
        n.object = pdf.makeIndirectObject(dict);
    }
}

bool BitmapFontPass::run(QPDF &pdf)
{
    for (const auto &font : _fonts)
        if (!usable(font))
            return false;
    // Every content stream the pages draw, with its resources and page.
    forEachDrawnStream(pdf, [&](QPDFObjectHandle stream, QPDFObjectHandle resources, size_t page) {
        _streams.push_back(Stream{stream, resources, page, {}, {}, {}, {}, {}});
    });
    // Only streams that show text of Type 3 fonts are read.
    for (Stream &s : _streams) {
        QPDFObjectHandle fonts = s.resources.isDictionary() ? s.resources.getKey("/Font") : QPDFObjectHandle();
        bool type3 = false;
        if (fonts.isDictionary())
            for (const auto &key : fonts.getKeys())
                type3 = type3 || fonts.getKey(key).getKey("/Subtype").isNameAndEquals("/Type3");
        if (!type3)
            continue;
        std::shared_ptr<Buffer> buffer = s.stream.getStreamData(qpdf_dl_generalized);
        s.data.assign(reinterpret_cast<const char *>(buffer->getBuffer()), buffer->getSize());
        if (!BitmapContentReader(s.data).read(s.operations) || !learn(s))
            return false;
    }
    bool any = false;
    for (const auto &entry : _fileFonts) {
        if (entry.second.matched > 0 && entry.second.unmatched > 0)
            return false;
        any = any || entry.second.ours();
    }
    if (!any)
        return false;
    // Each code of the file's fonts is the bitmap character its glyphs
    // can most often only be; the codes of one font are different
    // characters, so the surest codes choose first.
    std::vector<std::pair<int, std::pair<QPDFObjGen, unsigned>>> order;
    for (auto &[key, votes] : _votes) {
        int most = 0;
        for (const auto &vote : votes)
            most = std::max(most, vote.second);
        order.push_back({-most, key});
    }
    std::sort(order.begin(), order.end());
    std::map<QPDFObjGen, std::set<std::pair<uint32_t, uint32_t>>> chosen;
    for (const auto &entry : order) {
        const auto &key = entry.second;
        const std::pair<uint32_t, uint32_t> *best = nullptr;
        int bestVotes = 0;
        for (const auto &[kind, count] : _votes[key])
            if (count > bestVotes && !chosen[key.first].count(kind)) {
                best = &kind;
                bestVotes = count;
            }
        if (!best)
            return false;
        chosen[key.first].insert(*best);
        _fileFonts[key.first].codes[key.second] = *best;
    }
    // Names for the new fonts, none of them a font name the resources
    // already use.
    std::set<std::string> taken;
    for (Stream &s : _streams) {
        QPDFObjectHandle fonts = s.resources.isDictionary() ? s.resources.getKey("/Font") : QPDFObjectHandle();
        if (fonts.isDictionary())
            for (const auto &key : fonts.getKeys())
                taken.insert(key);
    }
    for (size_t i = 0, k = 1; i < _new.size(); i++) {
        while (taken.count("/F" + std::to_string(k)))
            k++;
        _new[i].name = "/F" + std::to_string(k++);
        // Widths in pixels of the new font as written: the TeX width over
        // the written size and matrix, to hundredths.
        for (const auto &[code, glyph] : _fonts[i].glyphs)
            _new[i].widths[code] = rounded(glyph.advance * _fonts[i].size / (_new[i].scale * _new[i].size), 2);
    }
    for (Stream &s : _streams)
        if (!s.operations.empty() && !rewrite(s))
            return false;
    makeFonts(pdf);
    // The streams take the new fonts in place of the writer's.
    for (Stream &s : _streams) {
        if (s.rewritten.empty())
            continue;
        s.stream.replaceStreamData(s.rewritten, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        QPDFObjectHandle fonts = s.resources.getKey("/Font");
        for (const auto &key : fonts.getKeys()) {
            QPDFObjectHandle font = fonts.getKey(key);
            auto found = font.isIndirect() ? _fileFonts.find(font.getObjGen()) : _fileFonts.end();
            if (found != _fileFonts.end() && found->second.ours())
                fonts.removeKey(key);
        }
        for (uint32_t i : s.uses)
            if (_new[i].object.isInitialized())
                fonts.replaceKey(_new[i].name, _new[i].object);
    }
    return true;
}

} // namespace

PdfFileStep pdfBitmapFontsStep(std::vector<PdfBitmapFont> fonts, std::vector<std::vector<PdfBitmapMark>> pages)
{
    return [fonts = std::move(fonts), pages = std::move(pages)](QPDF &pdf) {
        if (fonts.empty())
            return false;
        BitmapFontPass pass(fonts, pages);
        return pass.run(pdf);
    };
}

} // namespace zkt
