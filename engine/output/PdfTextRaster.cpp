#include "engine/output/PdfTextRaster.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace zkt {

namespace {

constexpr double scaledPerBigPoint = 65781.76;
constexpr int64_t hundredBigPoints = 6578176; // in scaled points
// The text position moves by a TJ number only below this many thousandths.
constexpr int64_t largestMove = 32768;
// pdfTeX moves its origin only for a move of this many scaled points or
// more (across or up).
constexpr int64_t smallestOriginMove = 66;
// 72bp less one inch as TeX reads "1in", in scaled points.
constexpr double pageOriginDifference = 72 * scaledPerBigPoint - 4736286;

// `s / m` in units of 10^-digits, rounded half away from zero, the way
// pdfTeX divides scaled values; `taken` is the part of `s` the quotient
// stands for (what pdfTeX moves its own position by).
int64_t divideScaled(int64_t s, int64_t m, int digits, int64_t &taken)
{
    int sign = 1;
    if (s < 0) {
        sign = -sign;
        s = -s;
    }
    if (m < 0) {
        sign = -sign;
        m = -m;
    }
    if (m == 0) {
        taken = 0;
        return 0;
    }
    int64_t q = s / m, r = s % m, power = 1;
    for (int i = 0; i < digits; i++) {
        q = 10 * q + (10 * r) / m;
        r = (10 * r) % m;
        power *= 10;
    }
    if (2 * r >= m) {
        q++;
        r -= m;
    }
    taken = sign * (s - r / power);
    return sign * q;
}

} // namespace

// Out of the anonymous namespace: the raster's state, which the header
// declares, holds these.
namespace raster_fonts {

// One TeX font as pdfTeX writes it.
struct Sized {
    const RasterFont *font = nullptr;
    double sizeBp = 0;  // the size of its Tf operators
    int64_t sizeSp = 0; // the same in scaled points
    int64_t tenThousandths(uint32_t code, int64_t &advance) const
    {
        advance = 0;
        if (!font->widths || code >= font->widths->size() || !std::isfinite((*font->widths)[code]))
            return 0;
        // A page sets the same few hundred codes over and over: each code's
        // width is worked out once, for a font that sets more than a line
        // or so (a document of hundreds of sizes sets a few words in most).
        if (code < cachedCodes && (widthsAsked >= uncachedAsks || ++widthsAsked == uncachedAsks)) {
            if (code >= widths.size())
                widths.resize(size_t(code) + 1);
            Width &known = widths[code];
            if (known.advance == unknown) {
                int64_t taken = 0;
                int64_t value = exactTenThousandths(code, taken);
                // Kept only when it fits (any width of a TeX font does).
                if (value < INT32_MIN || value > INT32_MAX || taken <= INT32_MIN || taken > INT32_MAX) {
                    advance = taken;
                    return value;
                }
                known.value = int32_t(value);
                known.advance = int32_t(taken);
            }
            advance = known.advance;
            return known.value;
        }
        return exactTenThousandths(code, advance);
    }

private:
    // Codes whose widths are kept, for the fonts of many sizes a document
    // may load: a few bytes each.
    static constexpr uint32_t cachedCodes = 256;
    static constexpr uint32_t uncachedAsks = 256;
    mutable uint32_t widthsAsked = 0;
    static constexpr int32_t unknown = INT32_MIN;
    struct Width {
        int32_t value = 0, advance = unknown;
    };
    mutable std::vector<Width> widths;

    int64_t exactTenThousandths(uint32_t code, int64_t &advance) const
    {
        double exactSize = font->size * scaledPerBigPoint;
        auto width = int64_t(std::llround((*font->widths)[code] * exactSize / 1000.0));
        return divideScaled(width, sizeSp, 4, advance);
    }
};

} // namespace raster_fonts

using raster_fonts::Sized;

int64_t pdfTeXDivide(int64_t s, int64_t m, int digits)
{
    int64_t taken = 0;
    return divideScaled(s, m, digits, taken);
}

int64_t pdfTeXDivide(int64_t s, int64_t m, int digits, int64_t &taken)
{
    return divideScaled(s, m, digits, taken);
}

int64_t pdfTeXFontSize(int64_t sizeSp)
{
    int64_t size = 0;
    divideScaled(sizeSp, hundredBigPoints, 6, size);
    return size;
}

double pdfTeXWidth(double sizeBp, double thousandths)
{
    int64_t sizeSp = std::llround(sizeBp * scaledPerBigPoint);
    int64_t pdfSize = pdfTeXFontSize(sizeSp);
    if (pdfSize <= 0 || !std::isfinite(thousandths))
        return std::nan("");
    auto width = int64_t(std::llround(thousandths * sizeBp * scaledPerBigPoint / 1000.0));
    int64_t taken = 0;
    return double(divideScaled(width, pdfSize, 4, taken)) / 10.0;
}

struct PdfTeXRaster::State {
    std::function<const RasterFont *(uint32_t)> font;
    std::unordered_map<uint32_t, Sized> sized;
    // The file's widths of each TFM name: those of the size drawn first.
    std::unordered_map<std::string, uint32_t> firstOfName;

    const Sized *sizedFont(uint32_t n)
    {
        auto found = sized.find(n);
        if (found == sized.end()) {
            Sized s;
            s.font = font(n);
            if (s.font && s.font->size > 0 && std::isfinite(s.font->size)) {
                int64_t exact = std::llround(s.font->size * scaledPerBigPoint);
                int64_t tf = divideScaled(exact, hundredBigPoints, 6, s.sizeSp);
                s.sizeBp = double(tf) / 10000.0;
            } else {
                s.font = nullptr;
            }
            found = sized.emplace(n, s).first;
        }
        return found->second.font && found->second.sizeSp > 0 ? &found->second : nullptr;
    }
};

PdfTeXRaster::PdfTeXRaster(std::function<const RasterFont *(uint32_t)> font) : _state(std::make_unique<State>())
{
    _state->font = std::move(font);
}

PdfTeXRaster::~PdfTeXRaster() = default;

void PdfTeXRaster::placePage(std::vector<RasterGlyph> &page, const std::vector<RasterLiteral> &literals)
{
    State &state = *_state;
    // pdfTeX's page origin (scaled points from the lower left corner) and
    // where the reader has it, the sum of the cm operators' thousandths of
    // a big point across.
    int64_t originX = 0, originY = 0, readerOriginX = 0;
    auto moveOrigin = [&](int64_t x, int64_t y) {
        if (std::llabs(x - originX) < smallestOriginMove && std::llabs(y - originY) < smallestOriginMove)
            return;
        int64_t takenX = 0, takenY = 0;
        readerOriginX += divideScaled(x - originX, hundredBigPoints, 5, takenX);
        divideScaled(y - originY, hundredBigPoints, 5, takenY);
        originX += takenX;
        originY += takenY;
    };
    size_t nextLiteral = 0;
    // A literal ends the text object; the next one begins by bringing the
    // origin back to the corner.
    bool literalSince = false, begun = false;
    uint64_t begunObject = 0;
    // Whether the state below is pdfTeX's: false before the first glyph of
    // a text object.
    bool inText = false, valid = false;
    uint32_t current = 0;
    uint64_t textObject = 0;
    double baseline = 0;
    // Where the text position was last set, as pdfTeX has it (scaled
    // points) and as the reader does (the sum of the Td operators'
    // thousandths of a big point).
    int64_t lineStart = 0;
    double readerLineStart = 0;
    int64_t own = 0;   // pdfTeX's own position, in scaled points
    double reader = 0; // the reader's, in big points
    // The sizes of the last font looked up: a run of glyphs of one font
    // finds them at once.
    uint32_t lastFont = 0;
    bool lastKnown = false;
    const Sized *lastSized = nullptr, *lastFirst = nullptr;
    for (size_t i = 0; i < page.size(); i++) {
        RasterGlyph &g = page[i];
        for (; nextLiteral < literals.size() && literals[nextLiteral].before <= i; nextLiteral++) {
            moveOrigin(literals[nextLiteral].x, literals[nextLiteral].y);
            literalSince = true;
        }
        bool newObject = literalSince || !begun || g.textObject != begunObject;
        if (newObject) {
            moveOrigin(0, 0);
            begun = true;
            begunObject = g.textObject;
            literalSince = false;
        }
        if (g.upright && (!lastKnown || g.font != lastFont)) {
            lastKnown = true;
            lastFont = g.font;
            lastSized = state.sizedFont(g.font);
            lastFirst = nullptr;
            if (lastSized)
                lastFirst = state.sizedFont(state.firstOfName.try_emplace(lastSized->font->name, g.font).first->second);
            if (!lastFirst)
                lastFirst = lastSized;
        }
        const Sized *f = g.upright ? lastSized : nullptr;
        if (!f) {
            // Drawn otherwise: what pdfTeX did around it is not known.
            inText = valid = false;
            continue;
        }
        const Sized *first = lastFirst;
        // TeX's place in scaled points from the left edge: pages are drawn
        // from an origin exactly 72bp in, where pdfTeX's is \pdfhorigin,
        // "1 true in", which TeX reads as 4736286sp.
        int64_t at = std::llround(g.x * scaledPerBigPoint - pageOriginDifference);
        if (!inText || g.textObject != textObject || newObject) {
            // A new text object starts at the page's origin.
            inText = true;
            valid = false;
            textObject = g.textObject;
            lineStart = originX;
            readerLineStart = double(readerOriginX) / 1000.0;
        }
        int64_t move = 0, taken = 0;
        bool restart = !valid || g.font != current || std::fabs(g.y - baseline) * scaledPerBigPoint >= 66;
        if (!restart) {
            move = divideScaled(at - own, f->sizeSp, 3, taken);
            restart = std::llabs(move) >= largestMove;
        }
        if (restart) {
            // Td, in thousandths of a big point from the last one.
            int64_t thousandths = divideScaled(at - lineStart, hundredBigPoints, 5, taken);
            lineStart += taken;
            readerLineStart += double(thousandths) / 1000.0;
            valid = true;
            current = g.font;
            baseline = g.y;
            own = lineStart;
            reader = readerLineStart;
        } else if (move != 0) {
            own += taken;
            reader += double(move) * f->sizeBp / 1000.0;
        }
        g.x = reader;
        int64_t advance = 0, unused = 0;
        f->tenThousandths(g.code, advance);
        // The reader moves on by the file's width, written for the first
        // size of the name.
        int64_t width = first->tenThousandths(g.code, unused);
        own += advance;
        reader += double(width) * f->sizeBp / 10000.0;
    }
}

void placeGlyphsOnPdfTeXRaster(std::vector<std::vector<RasterGlyph>> &pages,
                               const std::function<const RasterFont *(uint32_t)> &font)
{
    PdfTeXRaster raster(font);
    for (auto &page : pages)
        raster.placePage(page);
}

} // namespace zkt
