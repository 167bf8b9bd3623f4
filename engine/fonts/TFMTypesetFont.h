#pragma once

#include <array>
#include <map>
#include <memory>

#include "core/base/Error.h"
#include "engine/fonts/TFMFile.h"
#include "engine/fonts/TypesetFont.h"

namespace zkt {

// A TeX font at one size over its TFM file, which every size shares: the
// plain table of codes 0-255 (the file's records, with the file's
// dimensions and kerns at the size) is made with the font; the full
// record of a character is made when it is first asked for. The name
// "nullfont" gives TeX's null font.
class TFMTypesetFont final : public TypesetFont {
public:
    static constexpr int32_t leftBoundaryKey = -2;
    static constexpr int32_t rightBoundaryKey = -3;

    TFMTypesetFont() = default;
    ~TFMTypesetFont() = default;
    // The plain table points into the font's own tables.
    TFMTypesetFont(const TFMTypesetFont &) = delete;
    TFMTypesetFont &operator=(const TFMTypesetFont &) = delete;

    // Loads the font for `identifier` (its size resolved to scaled points
    // in the font's own identifier). "Unable to find tfm<name>" when the
    // manager has no usable file, or when the size cannot be scaled.
    std::shared_ptr<zkc::BaseError<>> init(const TypesetFontIdentifier &identifier, TFMManager &manager);

    const std::shared_ptr<TFMFile> &tfmFile() const { return _file; }

    LigKernInstruction ligKernInstructionForCharPair(uint32_t left, uint32_t right) override;
    int32_t characterTag(uint32_t c) override;
    bool shouldCollectWords() override { return false; }
    std::array<int64_t, 3> metricsForWord(const std::vector<uint32_t> &word) override;
    std::array<int64_t, 4> characterInsets(uint32_t) override { return {0, 0, 0, 0}; }
    int32_t nextCharacter(uint32_t c) override;
    std::array<int32_t, 4> extensibleRecipe(uint32_t c) override;
    bool characterExists(uint32_t c) override;
    // For codes 0-255 the record is made afresh from the file at each call
    // (fonts are announced for output with every character's width asked
    // for, and most are never asked again): it is valid until the next
    // call on the font.
    const TexCharacterMetrics *metricsForCharacter(uint32_t c) override;
    int32_t firstCharacter() override { return int32_t(_first); }
    int32_t lastCharacter() override { return int32_t(_last); }
    int64_t designSize() override { return _file ? _file->designSize() : 0; }
    int32_t rightBoundaryCharacter() override;
    bool hasLeftBoundary() override { return _file && !_file->leftBoundaryProgram().empty(); }
    void initialiseParameters() override;
    OutputFontDescription outputFontDescription() override { return {_identifier, texOutputFont}; }

private:
    // The record of code c (0-255) of the file, which does not exist when
    // the font has no character there.
    TFMFile::CharacterRecord fileRecord(uint32_t c) const
    {
        return _file && c >= _first && c <= _last ? _file->character(c) : TFMFile::CharacterRecord();
    }
    // The left (-2) and right (-3) boundary keys' records, or null.
    const TexCharacterMetrics *boundaryRecord(uint32_t key) const;
    // The file's plain record of code c, which holds at least one record
    // (a font whose table is empty would count as one without a table).
    const PlainCharacterMetrics &plainRecord(uint32_t c) const
    {
        static const PlainCharacterMetrics none;
        return c < _plainMetrics.count ? _plainMetrics.characters[c] : none;
    }
    // The dimensions of the plain records at the font's size.
    std::vector<int32_t> _dimensions;
    // The file's kerns at the font's size. The lig/kern programs of codes
    // 0-255 are the file's (every size shares them) with these kerns.
    std::vector<int32_t> _kerns;
    // The last record of a code 0-255 made by metricsForCharacter.
    TexCharacterMetrics _record;
    // The boundary keys' records (with their programs at the size), when
    // the file has them.
    std::unique_ptr<TexCharacterMetrics> _leftBoundary, _rightBoundary;
    std::shared_ptr<TFMFile> _file;
    uint32_t _first = 1;
    uint32_t _last = 0;
};

} // namespace zkt
