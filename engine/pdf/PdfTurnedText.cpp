#include "engine/pdf/PdfTurnedText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

#include "engine/output/PdfTextRaster.h"
#include "engine/output/platform/PdfAffine.h"
#include "engine/output/platform/PdfContentLexer.h"

namespace zkt::pdffontdetail {

// The helpers have a namespace of their own: the engine's sources are built
// in unity files, where other files' anonymous helpers are seen too.
namespace turnedtext {

constexpr double scaledPerBigPoint = 65781.76;
constexpr int64_t hundredBigPoints = 6578176;
// pdfTeX moves its origin only by a thousandth of a big point or more.
constexpr int64_t leastMove = 66;
// A TJ number moves the text position only below this many thousandths.
constexpr int64_t largestMove = 32768;

int64_t divide(int64_t s, int64_t m, int digits, int64_t &taken)
{
    return pdfTeXDivide(s, m, digits, taken);
}

// Thousandths as pdfTeX prints them: up to three decimals, no trailing
// zeros, no leading zero ("-.5").
void appendThousandths(std::string &out, int64_t thousandths)
{
    if (thousandths < 0) {
        out += '-';
        thousandths = -thousandths;
    }
    int64_t whole = thousandths / 1000, part = thousandths % 1000;
    if (whole != 0 || part == 0)
        out += std::to_string(whole);
    if (part != 0) {
        char digits[8];
        std::snprintf(digits, sizeof digits, ".%03d", int(part));
        std::string d = digits;
        while (d.back() == '0')
            d.pop_back();
        out += d;
    }
}

// A number of the driver's matrix as its normalised text has it: no
// leading zero, no trailing zeros ("0.49998" is ".49998", "-1.0" is "-1").
std::string matrixNumber(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.10f", value);
    std::string s = text;
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    bool negative = !s.empty() && s[0] == '-';
    std::string digits = negative ? s.substr(1) : s;
    size_t zeros = 0;
    while (zeros < digits.size() && digits[zeros] == '0')
        zeros++;
    digits.erase(0, zeros);
    if (digits.empty())
        return "0";
    return negative ? "-" + digits : digits;
}

std::string sixDecimals(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    std::string s = text;
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    if (s == "-0")
        s = "0";
    return s;
}

// One glyph of a run: its font as the stream sets it, its code, its width
// in the file and where it lies in the turned box's space (big points from
// the pivot, y upwards).
struct RunGlyph {
    const std::string *font;
    const std::string *sizeText;
    double size;
    unsigned char code;
    double width;
    double u, v;
};

// The place of `turn` within a thousandth of a big point of (x, y).
bool placeOf(const PdfDriverTurn &turn, double x, double y, std::pair<double, double> &place)
{
    constexpr double reach = 1e-3;
    auto from = std::lower_bound(turn.glyphs.begin(), turn.glyphs.end(), std::make_pair(x - reach, -HUGE_VAL));
    for (auto p = from; p != turn.glyphs.end() && p->first <= x + reach; ++p)
        if (std::fabs(p->second - y) <= reach) {
            place = *p;
            return true;
        }
    return false;
}

// Whether the text space `m` is upright in the box space of `turn`: its
// matrix times a size. The size in big points goes to `size`.
bool uprightIn(const PdfDriverTurn &turn, const PdfAffine &m, double &size)
{
    PdfAffine box{turn.xx, turn.yx, turn.xy, turn.yy, 0, 0};
    double boxDet = box.determinant(), det = m.determinant();
    if (boxDet == 0 || !std::isfinite(det) || det / boxDet <= 0)
        return false;
    size = std::sqrt(det / boxDet);
    double tolerance = 1e-5 * size;
    return std::fabs(m.a - size * box.a) <= tolerance && std::fabs(m.b - size * box.b) <= tolerance &&
           std::fabs(m.c - size * box.c) <= tolerance && std::fabs(m.d - size * box.d) <= tolerance;
}

// Writes the run's glyphs as pdfTeX's text object in the turn.
void appendPdfTeXText(std::string &out, const std::vector<PdfDriverTurn> &turns, size_t turn,
                      const std::vector<RunGlyph> &glyphs, const std::vector<std::pair<size_t, std::string>> &between)
{
    const PdfDriverTurn &t = turns[turn];
    std::vector<size_t> chain;
    for (int32_t n = int32_t(turn); n >= 0; n = turns[size_t(n)].parent)
        chain.push_back(size_t(n));
    std::reverse(chain.begin(), chain.end());
    // pdfTeX's origin, in scaled points from the page's lower left corner.
    int64_t originX = 0, originY = 0;
    auto setOrigin = [&](int64_t x, int64_t y) {
        if (std::llabs(x - originX) < leastMove && std::llabs(y - originY) < leastMove)
            return;
        int64_t takenX = 0, takenY = 0;
        int64_t dx = divide(x - originX, hundredBigPoints, 5, takenX);
        int64_t dy = divide(y - originY, hundredBigPoints, 5, takenY);
        originX += takenX;
        originY += takenY;
        out += "1 0 0 1 ";
        appendThousandths(out, dx);
        out += ' ';
        appendThousandths(out, dy);
        out += " cm\n";
    };
    out += "q 1 0 0 -1 0 " + sixDecimals(t.pageHeight) + " cm\n";
    for (size_t n : chain) {
        const PdfDriverTurn &level = turns[n];
        setOrigin(level.pivotX, level.pivotY);
        out += "q\n";
        for (double v : level.matrix)
            out += matrixNumber(v) + " ";
        // A picture's move, to the thousandth of a big point pdfTeX moves
        // its origin by.
        appendThousandths(out, std::llround(level.shiftX * 1000));
        out += ' ';
        appendThousandths(out, std::llround(level.shiftY * 1000));
        out += " cm\n";
    }
    setOrigin(0, 0);
    out += "BT\n";
    const std::string *font = nullptr;
    double size = 0;
    // Where the text position was last set, for the reader (thousandths of
    // a big point) and for pdfTeX across the line (scaled points); where
    // the reader expects the next glyph.
    int64_t lineX = 0, lineY = 0, baseline = 0;
    double expected = 0;
    bool open = false, inString = false;
    bool first = true;
    auto setting = between.begin();
    for (size_t k = 0; k < glyphs.size(); k++) {
        const RunGlyph &g = glyphs[k];
        // What the stream set here goes inside the text object, ending the
        // show; the text position stays.
        for (; setting != between.end() && setting->first == k; ++setting) {
            if (inString)
                out += ')';
            if (open)
                out += "]TJ\n";
            open = inString = false;
            out += setting->second;
        }
        // The reader's place across the page (the pivot's unturned place
        // in the page's space, from an origin 72bp in) and pdfTeX's up it.
        double x = double(t.pivotX - pdfTeXTrueInch) / scaledPerBigPoint + 72 + g.u;
        int64_t y = t.pivotY + std::llround(g.v * scaledPerBigPoint);
        bool fontChanged = font != g.font && (!font || *font != *g.font || size != g.size);
        bool restart = first || fontChanged || std::llabs(y - baseline) >= leastMove;
        int64_t kern = 0;
        if (!restart) {
            kern = std::llround((expected - x) * 1000 / g.size);
            restart = std::llabs(kern) >= largestMove;
        }
        if (restart) {
            if (inString)
                out += ')';
            if (open)
                out += "]TJ\n";
            open = inString = false;
            if (first || fontChanged) {
                out += *g.font + " " + *g.sizeText + " Tf ";
                font = g.font;
                size = g.size;
            }
            int64_t dx = std::llround(x * 1000) - lineX;
            int64_t takenY = 0;
            int64_t dy = divide(y - lineY, hundredBigPoints, 5, takenY);
            lineX += dx;
            lineY += takenY;
            appendThousandths(out, dx);
            out += ' ';
            appendThousandths(out, dy);
            out += " Td [";
            open = true;
            expected = double(lineX) / 1000;
            baseline = y;
            first = false;
        } else if (!open) {
            out += '[';
            open = true;
        }
        if (!restart && kern != 0) {
            if (inString)
                out += ')';
            inString = false;
            out += std::to_string(kern);
            expected -= double(kern) * g.size / 1000;
        }
        if (!inString)
            out += '(';
        inString = true;
        unsigned char c = g.code;
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 32 || c >= 127) {
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", unsigned(c));
            out += octal;
        } else {
            out += char(c);
        }
        expected += g.width * g.size / 1000;
    }
    if (inString)
        out += ')';
    if (open)
        out += "]TJ";
    out += "\nET\n";
    for (auto n = chain.rbegin(); n != chain.rend(); ++n) {
        setOrigin(turns[*n].pivotX, turns[*n].pivotY);
        out += "Q\n";
    }
    out += "Q\n";
}

} // namespace turnedtext

std::string writeTurnedText(std::string_view data, const std::vector<PdfDriverTurn> &turns,
                            const std::map<std::string, const FontWidthChange *> &fonts)
{
    using namespace turnedtext;
    if (turns.empty())
        return {};
    PdfContentScanner scanner(data);
    std::vector<PdfContentObject> operands(8);
    size_t count = 0;
    std::string out;
    size_t copied = 0;
    PdfTransformStack transforms;
    const PdfAffine &ctm = transforms.ctm;
    PdfAffine lineMatrix, textMatrix;
    // The font the stream set: its resource name, its size as written and
    // its value; and those of each saved state.
    struct FontState {
        std::string name, sizeText;
        double size = 0;
    };
    FontState font;
    PdfSavedStates<FontState> savedFonts;
    bool inText = false;
    // The run being read: where it begins (its text matrix), the font set
    // when it began, its turn (-1: not known yet), its glyphs, and whether
    // it can still be rewritten.
    bool inRun = false, runGood = false;
    size_t runStart = 0;
    FontState runFont;
    int64_t runTurn = -1;
    std::vector<RunGlyph> glyphs;
    // Fonts and sizes the glyphs of a run point to, kept while it lasts.
    std::vector<std::unique_ptr<FontState>> runFonts;
    // The rewritten text of one turn, run after run, while only changes of
    // colour lie between them (pdfTeX sets colours inside its text object,
    // which the writer of the file ends for them): where it begins and
    // ends, its glyphs, what is set between them (before the glyph of each
    // index) and the fonts set when it began and where it ends.
    struct Block {
        int64_t turn = -1;
        size_t start = 0, end = 0;
        std::vector<RunGlyph> glyphs;
        std::vector<std::pair<size_t, std::string>> between;
        FontState startFont, endFont;
        std::vector<std::unique_ptr<FontState>> fonts;
    };
    Block block;
    // What the stream sets between the block and the next run: colours
    // alone let the block go on.
    std::string settings;
    auto flush = [&] {
        if (block.turn >= 0 && block.start >= copied) {
            out.append(data, copied, block.start - copied);
            out += "ET\n";
            appendPdfTeXText(out, turns, size_t(block.turn), block.glyphs, block.between);
            // What was set inside the saved state is the stream's from
            // here on.
            out += "BT\n";
            for (const auto &entry : block.between)
                out += entry.second;
            if (block.endFont.name != block.startFont.name || block.endFont.sizeText != block.startFont.sizeText)
                out += block.endFont.name + " " + block.endFont.sizeText + " Tf\n";
            copied = block.end;
        }
        block = Block();
        settings.clear();
    };
    auto endRun = [&](size_t end) {
        if (inRun && runGood && runTurn >= 0 && !glyphs.empty() && end >= copied && runStart >= copied) {
            if (block.turn == runTurn) {
                if (!settings.empty())
                    block.between.emplace_back(block.glyphs.size(), settings);
            } else {
                flush();
                block.turn = runTurn;
                block.start = runStart;
                block.startFont = runFont;
            }
            block.glyphs.insert(block.glyphs.end(), glyphs.begin(), glyphs.end());
            for (auto &f : runFonts)
                block.fonts.push_back(std::move(f));
            block.end = end;
            block.endFont = font;
            settings.clear();
        } else {
            flush();
        }
        inRun = false;
        glyphs.clear();
        runFonts.clear();
        runTurn = -1;
    };
    auto isNumbers = [&](size_t n) { return operandsAreNumbers(operands, count, n); };
    while (scanner.nextOperation(operands, count)) {
        const PdfContentObject &token = operands[count];
        const std::string &op = token.text;
        size_t start = count ? operands[0].start : token.start;
        bool showing = op == "TJ" || op == "Tj";
        if (inRun && !(showing || op == "Tf" || op == "Td")) {
            // Only a run the stream's next text matrix or the end of its
            // text object follows: what else follows it may need the text
            // position the run left.
            if (op != "Tm" && op != "ET")
                runGood = false;
            endRun(start);
        } else if (!inRun && block.turn >= 0 && op != "Tm") {
            static const std::set<std::string> colours{"g",  "G",  "rg", "RG", "k",   "K",
                                                       "cs", "CS", "sc", "SC", "scn", "SCN"};
            if (colours.count(op))
                settings += std::string(data.substr(start, token.end - start)) + "\n";
            else if (op != "BT" && op != "ET")
                flush();
        }
        transforms.follow(op, operands, count);
        savedFonts.follow(op, font);
        if (op == "BT") {
            inText = true;
            lineMatrix = textMatrix = PdfAffine();
        } else if (op == "ET") {
            inText = false;
        } else if (op == "Tf") {
            if (count == 2 && operands[0].kind == PdfContentObject::name &&
                operands[1].kind == PdfContentObject::number) {
                font.name = operands[0].text;
                font.sizeText = std::string(data.substr(operands[1].start, operands[1].end - operands[1].start));
                font.size = operands[1].value;
            } else {
                runGood = false;
            }
        } else if (op == "Tm" && isNumbers(6)) {
            lineMatrix = textMatrix = PdfAffine{operands[0].value, operands[1].value, operands[2].value,
                                                operands[3].value, operands[4].value, operands[5].value};
            // The glyphs' places are in the stream's own space.
            bool plainSpace = ctm.a == 1 && ctm.b == 0 && ctm.c == 0 && ctm.d == 1 && ctm.e == 0 && ctm.f == 0;
            if (inText) {
                inRun = true;
                runGood = plainSpace;
                runStart = start;
                runFont = font;
            }
        } else if (op == "Td" && isNumbers(2)) {
            lineMatrix = PdfAffine{1, 0, 0, 1, operands[0].value, operands[1].value}.then(lineMatrix);
            textMatrix = lineMatrix;
        } else if (op == "Td" || op == "Tm") {
            runGood = false;
        } else if (showing && inRun && runGood) {
            auto found = fonts.find(font.name);
            const FontWidthChange *widths = found == fonts.end() ? nullptr : found->second;
            bool readable = widths && widths->codeBytes == 1 && count == 1 && font.size != 0 &&
                            ((op == "Tj" && operands[0].kind == PdfContentObject::string) ||
                             (op == "TJ" && operands[0].kind == PdfContentObject::array && operands[0].plain));
            if (!readable) {
                runGood = false;
                continue;
            }
            runFonts.push_back(std::make_unique<FontState>(font));
            const FontState *shown = runFonts.back().get();
            PdfAffine m = textMatrix.then(ctm);
            double unit = 0;
            // Its first glyph tells the run's turn.
            double at = 0;
            auto glyph = [&](unsigned char code) {
                double x = 0, y = 0;
                m.apply(at / 1000 * font.size, 0, x, y);
                if (runTurn < 0) {
                    for (size_t n = 0; n < turns.size() && runTurn < 0; n++) {
                        std::pair<double, double> place;
                        double size = 0;
                        if (placeOf(turns[n], x, y, place) && uprightIn(turns[n], m, size))
                            runTurn = int64_t(n);
                    }
                    if (runTurn < 0)
                        return false;
                }
                const PdfDriverTurn &t = turns[size_t(runTurn)];
                std::pair<double, double> place;
                if (unit == 0 && !uprightIn(t, m, unit))
                    return false;
                if (!placeOf(t, x, y, place))
                    return false;
                PdfAffine box{t.xx, t.yx, t.xy, t.yy, t.x0, t.y0};
                double u = 0, v = 0;
                if (!box.unapply(place.first, place.second, u, v))
                    return false;
                // pdfTeX's size of the font: the size drawn, on the raster
                // of its Tf operators.
                double drawn = unit * font.size;
                auto exact = int64_t(std::llround(drawn * scaledPerBigPoint));
                double pdfSize = double(pdfTeXDivide(exact, hundredBigPoints, 6)) / 10000;
                if (!(pdfSize > 0))
                    return false;
                char sizeText[32];
                std::snprintf(sizeText, sizeof sizeText, "%.4f", pdfSize);
                std::string sized = sizeText;
                while (sized.back() == '0')
                    sized.pop_back();
                if (sized.back() == '.')
                    sized.pop_back();
                auto &held = runFonts.emplace_back(std::make_unique<FontState>(*shown));
                held->sizeText = sized;
                held->size = pdfSize;
                glyphs.push_back(RunGlyph{&held->name, &held->sizeText, pdfSize, code, widths->afterOf(code), u, v});
                return true;
            };
            auto element = [&](const PdfContentObject::Element &e) {
                if (e.isNumber) {
                    at -= e.value;
                    return true;
                }
                for (unsigned char c : e.bytes) {
                    if (!glyph(c))
                        return false;
                    at += widths->afterOf(c);
                }
                return true;
            };
            bool ok = true;
            if (op == "Tj")
                ok = element(PdfContentObject::Element{false, 0, operands[0].text});
            else
                for (const auto &e : operands[0].elements)
                    if (!(ok = element(e)))
                        break;
            if (!ok)
                runGood = false;
            textMatrix = PdfAffine{1, 0, 0, 1, at / 1000 * font.size, 0}.then(textMatrix);
        }
    }
    if (scanner.failed)
        return {};
    flush();
    if (copied == 0)
        return {};
    out.append(data, copied, std::string::npos);
    return out;
}

} // namespace zkt::pdffontdetail
