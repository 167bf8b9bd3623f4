#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/base/Data.h"
#include "core/base/Error.h"
#include "core/text/String.h"
#include "engine/fonts/TypesetFont.h"
#include "engine/output/OutputFont.h"

namespace zkt {

// One glyph of a laid-out run: its glyph number, its position from the start
// of the run in big points (y upwards) and the index of the first character
// it stands for.
struct PositionedGlyph {
    int32_t glyph = 0;
    double x = 0;
    double y = 0;
    uint32_t cluster = 0;
};

// One system or file font at one size, measured by the platform's text
// system. Lengths are in big points unless said otherwise.
class INativeFontRepresentation {
public:
    virtual ~INativeFontRepresentation() = default;
    // The metrics of one character in scaled points; none when the font has
    // no glyph for it.
    virtual std::optional<TexCharacterMetrics> createTexMetricsForCharacter(uint32_t c) = 0;
    // Width, depth and height of a whole word in scaled points, shaped with
    // the font's default features.
    virtual std::optional<std::array<int64_t, 3>> metricsForWord(const std::vector<uint32_t> &word) = 0;
    virtual double pointSize() = 0;
    // left, top, right, bottom
    virtual std::array<double, 4> characterInsets(uint32_t c) = 0;
    // The slant per unit height (tangent of the italic angle, positive for
    // fonts leaning right).
    virtual double slant() = 0;
    virtual double descent() = 0;
    virtual double ascent() = 0;
    virtual double xHeight() = 0;
    virtual const zkc::String &name() = 0;
    virtual uint32_t firstCharacter() = 0;
    virtual uint32_t lastCharacter() = 0;
    virtual uint32_t numberOfGlyphs() = 0;
    // The glyphs of a run of characters, positioned as shaped.
    virtual void layoutCharacters(const uint32_t *characters, size_t count, std::vector<PositionedGlyph> &out) = 0;

    // Where the font's outlines come from, for embedding: the file's path,
    // its bytes and the face's index within it.
    // The size the font was designed for, in TeX points, as the font itself
    // states it; 0 when it states none.
    virtual double statedDesignSize() { return 0; }

    virtual const zkc::String &filePath() = 0;
    virtual std::shared_ptr<zkc::Data> fileBytes() = 0;
    virtual int32_t faceIndex() = 0;
};

// Makes the representation of a platform font; caches what it made.
class NativeFontManagerPlatformBackend {
public:
    virtual ~NativeFontManagerPlatformBackend() = default;
    // Empty when the font cannot be made.
    virtual std::shared_ptr<INativeFontRepresentation> representationForIdentifier(const BackendFontIdentifier &b) = 0;
    // Files served to the engine changed: forget what was made from them.
    virtual void clearCache() {}
};

// A typeset font over a system font: words are measured whole, with the
// font's ligatures and kerning; single characters from their glyphs.
class NativeTypesetFont final : public TypesetFont {
public:
    NativeTypesetFont() = default;
    ~NativeTypesetFont() = default;

    // Without an "at" size the design size is `designSize` (scaled points).
    std::shared_ptr<zkc::BaseError<>> init(const TypesetFontIdentifier &identifier,
                                           std::shared_ptr<INativeFontRepresentation> representation,
                                           int64_t designSize = 10 * 65536);
    const std::shared_ptr<INativeFontRepresentation> &representation() const { return _representation; }

    LigKernInstruction ligKernInstructionForCharPair(uint32_t, uint32_t) override { return LigKernInstruction(); }
    int32_t characterTag(uint32_t) override { return 0; }
    bool shouldCollectWords() override { return true; }
    std::array<int64_t, 3> metricsForWord(const std::vector<uint32_t> &word) override;
    std::array<int64_t, 4> characterInsets(uint32_t c) override;
    int32_t nextCharacter(uint32_t) override { return -1; }
    std::array<int32_t, 4> extensibleRecipe(uint32_t) override { return {0, 0, 0, 0}; }
    bool characterExists(uint32_t c) override;
    const TexCharacterMetrics *metricsForCharacter(uint32_t c) override;
    int32_t firstCharacter() override;
    int32_t lastCharacter() override;
    int64_t designSize() override { return _designSize; }
    int32_t rightBoundaryCharacter() override { return -1; }
    bool hasLeftBoundary() override { return false; }
    void initialiseParameters() override;
    OutputFontDescription outputFontDescription() override { return {_identifier, nativeOutputFont}; }

private:
    std::map<uint32_t, TexCharacterMetrics> _metrics;
    int64_t _designSize = 0;
    std::shared_ptr<INativeFontRepresentation> _representation;
};

// Turns typeset font identifiers into native typeset fonts through the
// platform back end, and caches them (failures included) until the files
// served to the engine change.
class NativeFontManager {
public:
    // Parses a font specification: a name or a bracketed file path,
    // optional style suffixes ("/B", "/I", "/BI") and optional features
    // after a ":" ("color=RRGGBB[AA]"). The size is left to the caller.
    static TypesetFontIdentifier parseFontSpecIdentifier(const zkc::String &specification);
    // The identity of the platform font for a typeset identifier. A size
    // that is not positive (no "at" size) asks for the design size (10pt
    // unless given) scaled by its magnitude in thousandths.
    static BackendFontIdentifier backendIdentifierFor(const TypesetFontIdentifier &identifier,
                                                      int64_t designSize = 10 * 65536);
    // A bracketed path may name one face of a font collection by its index
    // after a colon ("fonts.ttc:1"). The position of that colon in a path or
    // file name (digits only after it, an extension before it), or npos.
    static size_t collectionFaceSeparator(const std::string &path);
    // The path without the face's index, and the index (0 when none).
    static std::pair<std::string, int32_t> splitCollectionFace(const std::string &path);

    std::shared_ptr<NativeTypesetFont> nativeFontWithIdentifier(const TypesetFontIdentifier &identifier);
    void clearCache();
    void setPlatformBackend(std::shared_ptr<NativeFontManagerPlatformBackend> backend);
    std::shared_ptr<NativeFontManagerPlatformBackend> platformBackend();

private:
    std::shared_ptr<NativeTypesetFont> _createFontNamed(const TypesetFontIdentifier &identifier);

    std::mutex _mutex;
    std::map<TypesetFontIdentifier, std::shared_ptr<NativeTypesetFont>> _cache;
    std::shared_ptr<NativeFontManagerPlatformBackend> _backend;
};

} // namespace zkt
