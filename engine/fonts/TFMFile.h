#pragma once

#include <array>
#include <cstdint>
#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "core/text/String.h"
#include "engine/fonts/LigKernInstruction.h"
#include "engine/fonts/PlainFontMetrics.h"
#include "engine/fonts/TypesetFont.h"

namespace zkc {
class Reader;
}

namespace zkt {

class FontFileReader;
class FontFileSource;

// A font metric file read whole into memory.
class FontMetricFile {
public:
    virtual uint32_t firstCharacter() const = 0;
    virtual uint32_t lastCharacter() const = 0;
    virtual bool initWithReader(zkc::Reader &reader) = 0;

protected:
    ~FontMetricFile() = default;
};

// One TFM file, checked and kept unscaled; shared by every size at which the
// font is used and never changed after it was read.
class TFMFile : public FontMetricFile {
public:
    static constexpr int32_t noBoundaryCharacter = 256;
    // Sizes from 2048pt up cannot be scaled with TeX's arithmetic.
    static constexpr int64_t sizeLimit = int64_t(1) << 27;

    // The unscaled record of one character, made from the file's tables
    // when it is asked for: dimensions are raw fix_words (units of the
    // design size, 20 fraction bits). Character codes are bytes, and no
    // program is as long as 2^16 steps (the file is shorter than 2^16
    // words).
    struct CharacterRecord {
        int32_t width = 0;
        int32_t height = 0;
        int32_t depth = 0;
        int32_t italicCorrection = 0;
        // The character's lig/kern program: programLength steps of the
        // file's program table from programStart. Characters whose programs
        // start at the same instruction share one copy.
        uint32_t programStart = 0;
        uint16_t programLength = 0;
        int16_t nextLarger = -1;
        std::array<uint8_t, 4> extensibleRecipe{0, 0, 0, 0};
        uint8_t tag = 0;
        bool exists = false;
    };
    static_assert(sizeof(CharacterRecord) == 32);

    uint32_t firstCharacter() const override { return _bc; }
    uint32_t lastCharacter() const override { return _ec; }
    // Reads and checks the whole file; false when it breaks a rule of the
    // format (then nothing of it may be used).
    bool initWithReader(zkc::Reader &reader) override;
    // The same over the file's bytes.
    bool initWithBytes(const uint8_t *bytes, size_t length);
    // The null font: no characters, design size 0, seven zero parameters.
    bool initAsNullFont();

    uint32_t checksum() const { return _checksum; }
    // Scaled points.
    int32_t designSize() const { return _designSize; }
    int32_t rightBoundaryCharacter() const { return _rightBoundary; }
    const std::vector<LigKernInstruction> &leftBoundaryProgram() const { return _leftBoundaryProgram; }
    // The record of code c & 255 (exists false, the rest empty, when the
    // file has no character there).
    CharacterRecord character(uint32_t c) const;
    // The lig/kern program of character c (unscaled kerns).
    std::vector<LigKernInstruction> characterProgram(uint32_t c) const;
    // The plain records of codes 0 to the last character (at most 255; at
    // least one record), which every size shares, and the dimensions they
    // index, unscaled: entry 0 is zero, then the file's widths, heights,
    // depths and italic corrections.
    const std::vector<PlainCharacterMetrics> &plainCharacters() const { return _plainCharacters; }
    const std::vector<int32_t> &plainDimensions() const { return _plainDimensions; }
    // Every character's program, where the records place them; a kern
    // step's amount is entry kernIndex() of the kern table.
    const std::vector<LigKernStep> &programTable() const { return _programs; }

    int32_t numberOfParameters() const { return int32_t(_parameters.size()); }
    // Parameter n counted from 1; 0 for 0 or beyond the count. Parameter 1
    // (the slant) has 16 fraction bits; the others are raw fix_words.
    int32_t parameter(int32_t n) const;

    // -1000: the design size; -s: s/1000 of it; 0 or more: unchanged.
    int64_t resolveSize(int64_t s) const;
    // A fix_word at a size, as TeX's store_scaled computes it.
    int64_t scaleFixWord(int32_t w, int64_t s) const { return scaleFixWord(w, scaleFor(s)); }
    // What store_scaled works out once for a size: z, the size halved until
    // it is below 2^23, alpha, 16 doubled as often, and beta = 256 / alpha
    // as a shift.
    struct FixWordScale {
        int64_t z = 0;
        int64_t alpha = 16;
        int betaShift = 4;
        bool tooLarge = false;
    };
    FixWordScale scaleFor(int64_t s) const;
    static int64_t scaleFixWord(int32_t w, const FixWordScale &k)
    {
        if (k.tooLarge)
            return 0;
        uint32_t u = uint32_t(w);
        int64_t a = u >> 24, b = (u >> 16) & 255, c = (u >> 8) & 255, d = u & 255;
        int64_t z = k.z, sw;
        if (z >= 0) [[likely]] {
            // No sum is negative: the divisions are shifts.
            sw = (((((d * z) >> 8) + (c * z)) >> 8) + (b * z)) >> k.betaShift;
        } else {
            sw = (((((d * z) / 256) + (c * z)) / 256) + (b * z)) / (int64_t(1) << k.betaShift);
        }
        if (a == 0)
            return sw;
        if (a == 255)
            return sw - k.alpha * z;
        return w;
    }
    // Metrics of a character at size s; -2 asks for the left boundary
    // program, -3 for the right boundary character.
    TexCharacterMetrics metricsForCharacter(int32_t code, int64_t s) const;
    // The same without the lig/kern program (see programStep).
    TexCharacterMetrics metricsWithoutProgram(int32_t code, int64_t s) const;
    // The file's kern table scaled to size s (below 2048pt, where every
    // amount fits 32 bits).
    std::vector<int32_t> scaledKernTable(int64_t s) const;

private:
    bool readFrom(FontFileReader &r);
    bool collectProgram(uint32_t index, std::vector<LigKernStep> &program, std::set<uint32_t> &required);
    // Steps of the file's program table as instructions with unscaled
    // kerns.
    std::vector<LigKernInstruction> instructions(const LigKernStep *steps, size_t count) const;

    uint32_t _checksum = 0;
    uint32_t _bc = 1;
    uint32_t _ec = 0;
    int32_t _designSize = 0;
    int32_t _rightBoundary = noBoundaryCharacter;
    std::vector<LigKernInstruction> _leftBoundaryProgram;
    // The remainder byte of each character's info word: the next larger
    // character (tag 2) or the index of its recipe in _extensibles (tag 3).
    std::array<uint8_t, 256> _remainders{};
    std::vector<std::array<uint8_t, 4>> _extensibles;
    std::vector<PlainCharacterMetrics> _plainCharacters;
    std::vector<int32_t> _plainDimensions;
    std::vector<LigKernStep> _programs;
    // The kern table of the steps of _programs.
    std::vector<int32_t> _programKernTable;
    std::vector<int32_t> _parameters;

    // The raw lig/kern table while the file is read.
    struct RawLigKern {
        uint8_t skip, next, op, remainder;
    };
    std::vector<RawLigKern> _ligKern;
};

// Finds TFM files by font name and reads each once.
class TFMManager {
public:
    explicit TFMManager(std::shared_ptr<FontFileSource> source) : _source(std::move(source)) {}

    void setSearchPaths(std::shared_ptr<FontFileSource> source);
    // Empty when the font cannot be found or its file is refused.
    std::shared_ptr<TFMFile> tfmFileForName(const zkc::String &name);
    // True when the last lookup of `name` found a file that failed its
    // checks (TeX then calls the file bad rather than missing).
    bool wasRefused(const zkc::String &name);
    void clearCache();

private:
    std::mutex _mutex;
    std::shared_ptr<FontFileSource> _source;
    std::map<zkc::String, std::shared_ptr<TFMFile>> _cache;
    std::set<zkc::String> _refused;
};

// TeX's xn_over_d without the remainder: x * n / d truncated toward zero.
int64_t xnOverD(int64_t x, int64_t n, int64_t d);

} // namespace zkt
