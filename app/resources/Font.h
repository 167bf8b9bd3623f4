#pragma once

#include "core/text/String.h"

#include <memory>
#include <mutex>

namespace qd {

namespace platform {
class PlatformFont;
}

// The platform font made for a font on first request.
// The name by which the application asks for the desktop's fixed-pitch font.
inline constexpr const char *kFixedPitchFontName = "Menlo";

class FontPlatformContainer {
public:
    std::shared_ptr<platform::PlatformFont> font;
};

// A font of the interface: a name and a size, from which the platform font is
// made when first needed. Name and size never change.
class Font : public std::enable_shared_from_this<Font> {
public:
    Font(const zkc::String &name, double pointSize);
    ~Font();

    // No face is looked up yet.
    static std::shared_ptr<Font> create(const zkc::String &name, double pointSize);
    // Named after the platform font's PostScript name, holding that font.
    static std::shared_ptr<Font> fromPlatformFont(const std::shared_ptr<platform::PlatformFont> &font);
    static std::shared_ptr<Font> systemFont(double pointSize);
    static std::shared_ptr<Font> monospacedDigitSystemFont(double pointSize);

    zkc::String name() const { return _fontName; }
    double pointSize() const { return _fontSize; }
    // This font for its own size, else a new font looked up by name.
    std::shared_ptr<Font> withPointSize(double pointSize);

    // The face of the name; when no face has the name, the desktop's
    // fixed-pitch face of the same size (a warning logged once per name and
    // run; none for kFixedPitchFontName).
    std::shared_ptr<platform::PlatformFont> platformFont() const;
    // The font stands for the desktop's fixed-pitch font: its name is
    // kFixedPitchFontName or no installed face has it.
    bool isFixedPitchSystemFont() const;
    // The face measured for line heights: the face actually found.
    std::shared_ptr<platform::PlatformFont> ctFont() const;

    // Ascent + descent + leading.
    double lineHeight() const;
    // Made once, then the same object.
    std::shared_ptr<Font> boldVariant();
    // Trait masks: 1 italic, 2 bold; this font itself for any other mask.
    std::shared_ptr<Font> variantWithTrait(unsigned long trait);

    double widthOfString(const zkc::String &text) const;
    double heightOfStringConstrainedToWidth(const zkc::String &text, double width) const;
    // The text shortened one character at a time at its end (or start), with
    // "..." put there, until it fits; exactly "..." when nothing else does.
    zkc::String truncatedString(const zkc::String &text, bool truncateAtEnd, double maxWidth) const;

private:
    zkc::String _fontName;
    double _fontSize;
    mutable std::mutex _mutex;
    std::shared_ptr<FontPlatformContainer> _platform;
    std::shared_ptr<Font> _cachedBoldVariant;
};

// Makes the font files of the resource folder "fonts" (every ".ttf" and ".otf"
// file at any depth, leaving out paths that begin with ".") known to the
// process; a file that is refused is logged and the others still count. Called
// once at start-up.
void registerApplicationFonts();
// The same for one folder; the number of files registered.
int registerFontsInFolder(const zkc::String &folder);

} // namespace qd
