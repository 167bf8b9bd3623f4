#include "engine/fonts/PkFile.h"

#include "core/base/Reader.h"
#include "engine/fonts/FontFileReader.h"

#include <algorithm>

namespace zkt {

namespace {

// As for GF files: no METAFONT raster comes near this many pixels.
constexpr uint64_t maximumPkRasterPixels = uint64_t(1) << 26;

// The nybbles of a character's packed raster.
class PkNybbles {
public:
    PkNybbles(const std::vector<uint8_t> &bytes, int dynF) : _bytes(bytes), _dynF(dynF) {}

    bool failed() const { return _failed; }
    uint32_t next()
    {
        if (_at / 2 >= _bytes.size()) {
            _failed = true;
            return 0;
        }
        uint8_t b = _bytes[_at / 2];
        uint32_t n = (_at % 2 == 0) ? (b >> 4) : (b & 15);
        _at++;
        return n;
    }
    // A run count; a repeat count met on the way is left in `repeat`.
    uint64_t packedNumber(uint64_t &repeat)
    {
        for (int guard = 0; guard < 4 && !_failed; guard++) {
            uint32_t i = next();
            if (i == 0) {
                uint64_t j = 0;
                int zeros = 0;
                do {
                    j = next();
                    zeros++;
                } while (j == 0 && !_failed && zeros < 16);
                // As many nybbles again as were read to find the first
                // non-zero one.
                for (int k = 0; k < zeros; k++)
                    j = j * 16 + next();
                return j - 15 + uint64_t(13 - _dynF) * 16 + uint64_t(_dynF);
            }
            if (int(i) <= _dynF)
                return i;
            if (i < 14)
                return uint64_t(i - uint32_t(_dynF) - 1) * 16 + next() + uint64_t(_dynF) + 1;
            uint64_t ignored = 0;
            repeat = i == 14 ? packedNumber(ignored) : 1;
        }
        _failed = true;
        return 0;
    }

private:
    const std::vector<uint8_t> &_bytes;
    int _dynF;
    size_t _at = 0;
    bool _failed = false;
};

} // namespace

std::shared_ptr<zkc::BaseError<>> readPkFile(zkc::Reader &source, GfFile &font)
{
    FontFileReader r(source);
    if (r.readByte() != 247)
        return zkc::makeError("Did not find the PK preamble at the beginning of the file");
    if (r.readByte() != 89)
        return zkc::makeError("the PK identification byte is wrong");
    r.readString(r.readByte());
    uint32_t designSize = r.readUnsigned32();
    uint32_t checksum = r.readUnsigned32();
    uint32_t hppp = r.readUnsigned32();
    uint32_t vppp = r.readUnsigned32();
    GfFile result;
    result.postamble = {0, designSize, checksum, hppp, vppp, 0, 0, 0, 0};
    while (true) {
        if (r.readPastEnd())
            return zkc::makeError("the PK file ends before its postamble");
        uint32_t flag = r.readByte();
        if (flag >= 240) {
            switch (flag) {
            case 240:
            case 241:
            case 242:
            case 243: {
                uint64_t length = 0;
                for (uint32_t k = 0; k <= flag - 240; k++)
                    length = length * 256 + r.readByte();
                if (length > (uint64_t(1) << 24))
                    return zkc::makeError("a PK special is too long");
                r.readString(length);
                continue;
            }
            case 244: r.readUnsigned32(); continue;
            case 245: font = std::move(result); return nullptr;
            case 246: continue;
            default: return zkc::makeError("an unknown PK command");
            }
        }
        int dynF = int(flag >> 4);
        bool black = (flag & 8) != 0;
        uint64_t length, code, width, height;
        int64_t hoff, voff;
        double tfm, dx, dy = 0;
        uint64_t headerBytes;
        if ((flag & 7) < 4) {
            length = ((flag & 3) << 8) + r.readByte();
            code = r.readByte();
            tfm = r.readUnsigned24();
            dx = r.readByte();
            width = r.readByte();
            height = r.readByte();
            hoff = r.readSigned8();
            voff = r.readSigned8();
            headerBytes = 8;
        } else if ((flag & 7) < 7) {
            length = (uint64_t(flag & 3) << 16) + r.readUnsigned16();
            code = r.readByte();
            tfm = r.readUnsigned24();
            dx = r.readUnsigned16();
            width = r.readUnsigned16();
            height = r.readUnsigned16();
            hoff = r.readSigned16();
            voff = r.readSigned16();
            headerBytes = 13;
        } else {
            length = r.readUnsigned32();
            code = r.readUnsigned32();
            tfm = r.readSigned32();
            dx = r.readSigned32() / 65536.0;
            dy = r.readSigned32() / 65536.0;
            width = r.readUnsigned32();
            height = r.readUnsigned32();
            hoff = r.readSigned32();
            voff = r.readSigned32();
            headerBytes = 28;
        }
        if (r.readPastEnd() || length < headerBytes || length - headerBytes > (uint64_t(1) << 28))
            return zkc::makeError("a PK character is cut short");
        if (width > maximumPkRasterPixels || height > maximumPkRasterPixels || width * height > maximumPkRasterPixels)
            return zkc::makeError("a PK character is too large");
        std::vector<uint8_t> bytes(length - headerBytes);
        for (auto &b : bytes)
            b = uint8_t(r.readByte());
        if (r.readPastEnd())
            return zkc::makeError("a PK character is cut short");
        // GF's rows count from the bottom: the file's rows, from the top,
        // are written from the last row down.
        std::vector<bool> bits(width * height, false);
        auto rowStart = [&](uint64_t fromTop) { return long((height - 1 - fromTop) * width); };
        if (dynF == 14) {
            for (uint64_t row = 0, i = 0; row < height; row++) {
                auto out = bits.begin() + rowStart(row);
                for (uint64_t x = 0; x < width; x++, i++)
                    if ((bytes[i / 8] >> (7 - i % 8)) & 1)
                        out[long(x)] = true;
            }
        } else if (width > 0 && height > 0) {
            PkNybbles nybbles(bytes, dynF);
            uint64_t row = 0, column = 0, repeat = 0;
            while (row < height && !nybbles.failed()) {
                uint64_t run = nybbles.packedNumber(repeat);
                while (run > 0 && row < height) {
                    uint64_t here = std::min(run, width - column);
                    if (black) {
                        auto from = bits.begin() + rowStart(row) + long(column);
                        std::fill(from, from + long(here), true);
                    }
                    column += here;
                    run -= here;
                    if (column == width) {
                        // The finished row, repeated as asked.
                        for (uint64_t k = 0; k < repeat && row + 1 < height; k++) {
                            auto finished = bits.begin() + rowStart(row);
                            std::copy_n(finished, width, bits.begin() + rowStart(row + 1));
                            row++;
                        }
                        repeat = 0;
                        row++;
                        column = 0;
                    }
                }
                black = !black;
            }
            if (nybbles.failed())
                return zkc::makeError("a PK character's raster is damaged");
        }
        int64_t minM = -hoff, maxN = voff;
        if (width > 0 && height > 0) {
            result.glyphs[code & 255] = std::make_shared<GfGlyph>(std::move(bits), minM, maxN - int64_t(height) + 1,
                                                                  minM + int64_t(width) - 1, maxN);
            result.largestWidth = std::max(result.largestWidth, width);
            result.largestHeight = std::max(result.largestHeight, height);
        }
        result.horizontalEscapements[uint8_t(code)] = dx;
        result.verticalEscapements[uint8_t(code)] = dy;
        result.tfmWidths[uint8_t(code)] = tfm / 1048576.0;
    }
}

} // namespace zkt
