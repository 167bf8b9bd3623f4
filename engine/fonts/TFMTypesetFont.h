#pragma once

#include <array>
#include <map>
#include <memory>

#include "core/base/Error.h"
#include "engine/fonts/TFMFile.h"
#include "engine/fonts/TypesetFont.h"

namespace zkt {

// A TeX font at one size: every metric and lig/kern program of its TFM file
// scaled once when the font is made, then answered from tables. The name
// "nullfont" gives TeX's null font.
class TFMTypesetFont final : public TypesetFont {
public:
    static constexpr int32_t leftBoundaryKey = -2;
    static constexpr int32_t rightBoundaryKey = -3;

    TFMTypesetFont() = default;
    ~TFMTypesetFont() = default;
    // The plain table points into the font's own records.
    TFMTypesetFont(const TFMTypesetFont &) = delete;
    TFMTypesetFont &operator=(const TFMTypesetFont &) = delete;

    // Loads the font for `identifier` (its size resolved to scaled points
    // in the font's own identifier). "Unable to find tfm<name>" when the
    // manager has no usable file, or when the size cannot be scaled.
    std::shared_ptr<zkc::BaseError<>> init(const TypesetFontIdentifier &identifier, TFMManager &manager);

    // Stores the metrics of `key`; a program they hold replaces the one the
    // font's file gives the key.
    void storeMetrics(int32_t key, TexCharacterMetrics metrics);
    const std::shared_ptr<TFMFile> &tfmFile() const { return _file; }

    LigKernInstruction ligKernInstructionForCharPair(uint32_t left, uint32_t right) override;
    int32_t characterTag(uint32_t c) override;
    bool shouldCollectWords() override { return false; }
    std::array<int64_t, 3> metricsForWord(const std::vector<uint32_t> &word) override;
    std::array<int64_t, 4> characterInsets(uint32_t) override { return {0, 0, 0, 0}; }
    int32_t nextCharacter(uint32_t c) override;
    std::array<int32_t, 4> extensibleRecipe(uint32_t c) override;
    bool characterExists(uint32_t c) override;
    const TexCharacterMetrics *metricsForCharacter(uint32_t c) override;
    int32_t firstCharacter() override { return int32_t(_first); }
    int32_t lastCharacter() override { return int32_t(_last); }
    int64_t designSize() override { return _file ? _file->designSize() : 0; }
    int32_t rightBoundaryCharacter() override;
    bool hasLeftBoundary() override { return _file && !_file->leftBoundaryProgram().empty(); }
    void initialiseParameters() override;
    OutputFontDescription outputFontDescription() override { return {_identifier, texOutputFont}; }

private:
    struct Entry {
        bool present = false;
        TexCharacterMetrics metrics;
    };
    // Codes 0-255, then the keys -1, -2, -3.
    static constexpr size_t tableSize = 259;

    const Entry *entryFor(uint32_t key) const;
    // Brings the plain record of code c (0-255) in line with its entry.
    void updatePlainRecord(size_t c);


    std::array<Entry, tableSize> _table;
    std::array<PlainCharacterMetrics, 256> _plainTable;
    // The file's kerns at the font's size. The lig/kern programs of codes
    // 0-255 are the file's (every size shares them) with these kerns; the
    // entries of those codes hold no program.
    std::vector<int64_t> _kerns;
    std::shared_ptr<std::map<int32_t, Entry>> _overflow;
    std::shared_ptr<TFMFile> _file;
    uint32_t _first = 1;
    uint32_t _last = 0;
};

} // namespace zkt
