#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/base/Colour.h"
#include "core/base/Data.h"
#include "core/base/Error.h"
#include "core/text/String.h"
#include "engine/fonts/LigKernInstruction.h"
#include "engine/fonts/PlainFontMetrics.h"

namespace zkc {
class Reader;
class Writer;
} // namespace zkc

namespace zkt {

enum TypesetFontVariant : int32_t { regularVariant = 0, italicVariant = 1, boldVariant = 2, boldItalicVariant = 3 };

// The identity of a typeset font: what fonts are cached by, what the saved
// engine state records, and what output fonts are derived from.
class TypesetFontIdentifier : public zkc::ILoggable {
public:
    TypesetFontIdentifier() = default;
    TypesetFontIdentifier(const zkc::String &name, int64_t size) : name(name), size(size) {}

    // The font's name as TeX gave it; for a file font the file name.
    zkc::String name;
    // Positive: the "at" size in scaled points. Negative -s: the design size
    // scaled by s/1000 (-1000 is the design size itself).
    int64_t size = 0;
    int32_t variant = regularVariant;
    // The file path of a font given by path, else empty.
    zkc::String path;
    bool overridesColour = false;
    zkc::Colour overrideColour;

    // name " @ " size
    zkc::String description() const override;
    // Size, path, variant, colour flag, colour (only when both flags are
    // set), name.
    bool operator<(const TypesetFontIdentifier &other) const;
    double sizeInBigPoints() const { return double(size) * 0.000015201782378580227; }

    // The record saved with the engine state: name, colour flag, colour
    // (when set), size, variant. The path is not saved.
    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer) const;
    std::shared_ptr<zkc::BaseError<>> initWithReader(zkc::Reader &reader);
};

// The metrics of one character at the font's size, in scaled points.
struct TexCharacterMetrics {
    bool exists = false;
    int64_t italicCorrection = 0;
    int64_t width = 0;
    int64_t depth = 0;
    int64_t height = 0;
    // 0 none, 1 lig/kern program, 2 charlist, 3 extensible.
    int32_t tag = 0;
    // The charlist successor; -1 when none.
    int32_t nextLarger = -1;
    // top, middle, bottom, repeated
    std::array<int32_t, 4> extensibleRecipe{0, 0, 0, 0};
    // The character's lig/kern program with its kerns scaled, closed by a
    // kind-0 entry when the program has a stop. A TFM font reads the
    // programs of its codes 0-255 from its file's table, which every size
    // shares, and leaves this empty for them.
    std::vector<LigKernInstruction> ligKernProgram;

    // The shared empty record (never changed).
    static const TexCharacterMetrics &empty();
};

// Output font kinds of outputFontDescription.
enum TypesetFontOutputKind : int32_t { nativeOutputFont = 0, texOutputFont = 1 };

struct OutputFontDescription {
    TypesetFontIdentifier identifier;
    int32_t kind = texOutputFont;
};

// A font as the engine core sees it. The core never reads font files: it
// asks these operations for everything tex.web kept in its font arrays.
// Fonts are made as shared pointers of their concrete classes (there is no
// virtual destructor on purpose) and are read on the engine's thread only.
class TypesetFont {
public:
    virtual LigKernInstruction ligKernInstructionForCharPair(uint32_t left, uint32_t right) = 0;
    virtual int32_t characterTag(uint32_t c) = 0;
    virtual bool shouldCollectWords() = 0;
    // width, depth, height of a word, for fonts that collect words.
    virtual std::array<int64_t, 3> metricsForWord(const std::vector<uint32_t> &word) = 0;
    // left, top, right, bottom
    virtual std::array<int64_t, 4> characterInsets(uint32_t c) = 0;
    virtual int32_t nextCharacter(uint32_t c) = 0;
    virtual std::array<int32_t, 4> extensibleRecipe(uint32_t c) = 0;
    virtual bool characterExists(uint32_t c) = 0;
    // Owned by the font (or the shared empty record); read it before the
    // next call on the same font, which may reuse it (a TFM font makes its
    // records on demand).
    virtual const TexCharacterMetrics *metricsForCharacter(uint32_t c) = 0;
    virtual int32_t firstCharacter() = 0;
    virtual int32_t lastCharacter() = 0;
    virtual int64_t designSize() = 0;
    // -1 when none.
    virtual int32_t rightBoundaryCharacter() = 0;
    virtual bool hasLeftBoundary() = 0;
    // Fills the parameter table from the font's own data.
    virtual void initialiseParameters() = 0;
    virtual OutputFontDescription outputFontDescription() = 0;

    // Parameter n (\fontdimen n). Reading or writing beyond the table first
    // grows it to n + 1 entries, the new ones 0. n must not be negative.
    int64_t fontParameter(int32_t n);
    void setFontParameter(int32_t n, int64_t value);
    // Entries less one (entry 0 is not a parameter); -1 for an empty table.
    int64_t numberOfFontParameters() const { return int64_t(_parameterCount) - 1; }

    const TypesetFontIdentifier &identifier() const { return _identifier; }
    // The font's characters as a plain table, when the font keeps one (its
    // answers never change once the font is made); count 0 otherwise.
    const PlainFontMetrics &plainMetrics() const { return _plainMetrics; }
    void setIdentifier(const TypesetFontIdentifier &identifier);
    // Back to the parameters of the font file (undoes \fontdimen changes).
    void resetParameters();

    // Local font index of a virtual font -> TeX font number.
    void setVfIndexMap(const std::map<int32_t, int32_t> &map) { _vfIndexMap = map; }
    const std::map<int32_t, int32_t> &vfIndexMap() const { return _vfIndexMap; }
    // The TeX font number of a local font; 0 (the null font), with a log
    // entry, when the index is unknown.
    int32_t convertFromVfIndexToTexIndex(int32_t vfIndex) const;

    // The mutable state saved with the engine: the parameter table and the
    // VF-index map.
    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer) const;
    std::shared_ptr<zkc::BaseError<>> restoreFrom(zkc::Reader &reader);

protected:
    TypesetFont() = default;
    ~TypesetFont() = default;

    TypesetFontIdentifier _identifier;
    PlainFontMetrics _plainMetrics;

private:
    void growParameters(size_t entries);

    // The table's entries (entry 0 first): _parameterCount of them, of
    // which those from _parameters.size() on are 0 and kept nowhere (tables
    // grown by \fontdimen to hold data are long and mostly 0).
    std::vector<int64_t> _parameters;
    size_t _parameterCount = 0;
    std::map<int32_t, int32_t> _vfIndexMap;
};

} // namespace zkt
