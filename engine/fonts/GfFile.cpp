#include "engine/fonts/GfFile.h"

#include "core/base/Reader.h"
#include "engine/fonts/FontFileReader.h"

namespace zkt {

namespace {

// Rasters larger than this many pixels are refused: no font of METAFONT
// comes near it, and a damaged box must not exhaust memory.
constexpr uint64_t maximumGlyphPixels = uint64_t(1) << 26;

} // namespace

std::shared_ptr<GfGlyph> GfFile::glyphForCharacter(uint64_t code) const
{
    auto found = glyphs.find(code);
    return found == glyphs.end() ? nullptr : found->second;
}

std::shared_ptr<zkc::BaseError<>> GfFile::initWithReader(zkc::Reader &source)
{
    FontFileReader r(source);
    largestWidth = 0;
    largestHeight = 0;
    if (r.readByte() != 247)
        return zkc::makeError("Did not find preamble at beginning of file");
    if (r.readByte() != 131)
        return zkc::makeError("identification byte wrong");
    uint32_t k = r.readByte();
    for (uint32_t i = 0; i < k && !r.readPastEnd(); i++)
        r.readByte();

    bool inCharacter = false, black = false;
    int64_t m = 0, n = 0, minM = 0, maxM = 0, minN = 0, maxN = 0;
    uint64_t code = 0, width = 0, height = 0;
    std::vector<bool> bits;

    auto paint = [&](uint64_t d) {
        if (inCharacter && d > 0) {
            // Pixels outside the character's box are dropped.
            for (uint64_t i = 0; i < d; i++) {
                int64_t column = m + int64_t(i);
                if (column < minM || column > maxM || n < minN || n > maxN)
                    continue;
                bits[uint64_t(n - minN) * width + uint64_t(column - minM)] = black;
            }
        }
        m += int64_t(d);
        black = !black;
    };
    auto beginCharacter = [&](uint64_t c, int64_t a, int64_t b, int64_t lo, int64_t hi) -> bool {
        if (b < a || hi < lo)
            return false;
        uint64_t w = uint64_t(b - a + 1), h = uint64_t(hi - lo + 1);
        if (w > maximumGlyphPixels || h > maximumGlyphPixels || w * h > maximumGlyphPixels)
            return false;
        code = c;
        minM = a;
        maxM = b;
        minN = lo;
        maxN = hi;
        width = w;
        height = h;
        bits.assign(w * h, false);
        m = minM;
        n = maxN;
        black = false;
        inCharacter = true;
        return true;
    };

    while (!r.atEnd()) {
        uint32_t op = r.readByte();
        if (op <= 63) {
            paint(op);
        } else if (op <= 66) {
            uint64_t d = op == 64 ? r.readByte() : op == 65 ? r.readUnsigned16() : r.readUnsigned24();
            paint(d);
        } else if (op == 67) {
            uint64_t c = r.readUnsigned32();
            r.readSigned32();
            int64_t a = r.readSigned32(), b = r.readSigned32(), lo = r.readSigned32(), hi = r.readSigned32();
            if (r.readPastEnd())
                break;
            if (!beginCharacter(c, a, b, lo, hi))
                return zkc::makeError("bad character box");
        } else if (op == 68) {
            uint64_t c = r.readByte();
            int64_t delM = r.readByte(), b = r.readByte(), delN = r.readByte(), hi = r.readByte();
            if (r.readPastEnd())
                break;
            if (!beginCharacter(c, b - delM, b, hi - delN, hi))
                return zkc::makeError("bad character box");
        } else if (op == 69) {
            if (inCharacter) {
                auto glyph = std::make_shared<GfGlyph>(bits, minM, minN, maxM, maxN);
                if (height > largestHeight)
                    largestHeight = height;
                if (width > largestWidth)
                    largestWidth = width;
                glyphs[code] = glyph;
                inCharacter = false;
            }
        } else if (op == 70 || (op >= 71 && op <= 73)) {
            uint64_t skip = 0;
            if (op == 71)
                skip = r.readByte() + 1;
            else if (op == 72)
                skip = r.readUnsigned16() + 1;
            else if (op == 73)
                skip = r.readUnsigned24() + 1;
            else
                skip = 1;
            n -= int64_t(skip);
            m = minM;
            black = false;
        } else if (op >= 74 && op <= 238) {
            n -= 1;
            m = minM + int64_t(op - 74);
            black = true;
        } else if (op >= 239 && op <= 242) {
            uint64_t len = op == 239   ? r.readByte()
                           : op == 240 ? r.readUnsigned16()
                           : op == 241 ? r.readUnsigned24()
                                       : r.readUnsigned32();
            for (uint64_t i = 0; i < len && !r.readPastEnd(); i++)
                r.readByte();
        } else if (op == 243) {
            r.readUnsigned32();
        } else if (op == 244) {
        } else if (op == 245) {
            uint8_t c = uint8_t(r.readByte());
            int32_t dx = r.readSigned32(), dy = r.readSigned32(), w = r.readSigned32();
            r.readUnsigned32();
            horizontalEscapements[c] = dx / 65536.0;
            verticalEscapements[c] = dy / 65536.0;
            tfmWidths[c] = w / 1048576.0;
        } else if (op == 246) {
            uint8_t c = uint8_t(r.readByte());
            uint32_t dm = r.readByte();
            int32_t w = r.readSigned32();
            r.readUnsigned32();
            horizontalEscapements[c] = dm;
            verticalEscapements[c] = 0;
            tfmWidths[c] = w / 1048576.0;
        } else if (op == 247) {
            return zkc::makeError("misplaced preamble");
        } else if (op == 248) {
            for (auto &word : postamble)
                word = r.readUnsigned32();
        } else if (op == 249) {
            while (!r.atEnd())
                r.readByte();
        } else {
            return zkc::makeError("unknown command");
        }
        if (r.readPastEnd())
            break;
    }
    return nullptr;
}

} // namespace zkt
