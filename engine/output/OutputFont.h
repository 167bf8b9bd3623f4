#pragma once

#include <cstdint>
#include <memory>

#include "core/base/Colour.h"
#include "core/base/Error.h"
#include "core/text/String.h"

namespace zkt {

class OutputPageContext;
class FreeTypeFace;

// The identity of a drawable font: name, file path (empty for a font named
// by name), size in big points and variant (0 regular, 1 italic, 2 bold,
// 3 bold italic).
class BackendFontIdentifier : public zkc::ILoggable {
public:
    BackendFontIdentifier() = default;
    BackendFontIdentifier(const zkc::String &name, const zkc::String &path, double size, int32_t variant)
        : name(name), path(path), size(size), variant(variant)
    {}

    // "BackendFontIdentifier(" size ", " name ")".
    zkc::String description() const override;
    // By size, then name, path and variant.
    bool operator<(const BackendFontIdentifier &other) const;

    zkc::String name;
    zkc::String path;
    double size = 0;
    int32_t variant = 0;
};

// Which drawable font page output means: a native font (kind 0) or a TeX
// font (kind 1).
class OutputFontId : public zkc::ILoggable {
public:
    enum Kind : int32_t { native = 0, tex = 1 };

    OutputFontId() = default;
    OutputFontId(int32_t kind, const BackendFontIdentifier &backendIdentifier);

    // TeX's null font: "nullfont" at 12bp.
    static OutputFontId nullFontIdentifier();

    // "OutputFontId(" "TeX" or "Native" ", " the backend identifier ")".
    zkc::String description() const override;
    // By kind, then by the backend identifier; ignoreIfMissing takes no part.
    bool operator<(const OutputFontId &other) const;

    bool ignoreIfMissing = false;
    int32_t kind = tex;
    BackendFontIdentifier backendIdentifier;
};

// A font that page output draws with. Receivers turn a run of character
// codes into glyphs on a page.
class OutputFont {
public:
    virtual ~OutputFont() = default;
    virtual const BackendFontIdentifier &backendIdentifier() const = 0;
    virtual bool isNative() const = 0;
    // Draws `count` characters of this font, known to the page as font
    // `fontIndex`, at the page's origin in `colour`.
    virtual void writeCharactersToOutput(const uint32_t *characters, uint64_t count, uint32_t fontIndex,
                                         OutputPageContext &page, const zkc::Colour &colour) = 0;
};

// A font drawn through an outline font file.
class UnicodeOutputFont : public OutputFont {
public:
    // The glyph number of a character that has no drawable glyph.
    static constexpr uint32_t noGlyph = 0xFFFFFFFFu;

    virtual const std::shared_ptr<FreeTypeFace> &face() const = 0;
    // Width factor and slant applied to the outlines in the font's own
    // space.
    virtual double extend() const { return 1; }
    virtual double slant() const { return 0; }
};

// True for the font names whose absence is never reported.
bool isIgnorableMissingFontName(const zkc::String &name);

} // namespace zkt
