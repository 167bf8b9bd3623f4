#pragma once

#include "core/text/String.h"

#include <memory>
#include <vector>

// Faces found through fontconfig, measured with FreeType's metrics and
// HarfBuzz's advances.
namespace qd::platform {

struct FaceData;

// One face at one size. Immutable; may be used from any thread.
class PlatformFont {
public:
    // The face whose PostScript name, full name or family name is exactly
    // `name` (a family gives its regular face); empty when no installed or
    // registered face has that name.
    static std::shared_ptr<PlatformFont> withName(const zkc::String &name, double pointSize);
    // The interface face: fontconfig's choice for "sans-serif".
    static std::shared_ptr<PlatformFont> systemFont(double pointSize);
    // The fixed-pitch face: fontconfig's choice for "monospace".
    static std::shared_ptr<PlatformFont> fixedPitchSystemFont(double pointSize);
    // The interface face with digits of equal widths (the "tnum" feature).
    static std::shared_ptr<PlatformFont> monospacedDigitSystemFont(double pointSize);
    // The face of a font file (the first face of a collection).
    static std::shared_ptr<PlatformFont> fromFile(const zkc::String &path, double pointSize);

    // The face's PostScript name.
    zkc::String fontName() const;
    zkc::String familyName() const;
    double pointSize() const { return _pointSize; }
    // Made by fixedPitchSystemFont: the desktop's fixed-pitch face, which
    // the interface shows as its own fixed-pitch font.
    bool isFixedPitchSystemFont() const { return _fixedPitchSystem; }
    zkc::String filePath() const;
    bool isBold() const;

    // Trait masks: 1 italic, 2 bold. The face of the same family with the
    // trait added, as fontconfig chooses it; this face itself when the family
    // has none or the trait is not one of these.
    std::shared_ptr<PlatformFont> withTrait(unsigned long trait) const;

    // In points: ascent and descent (both positive) and the line gap.
    double ascent() const;
    double descent() const;
    double leading() const;

    // The advance width of the text shaped on one line, in points.
    double widthOfText(const zkc::String &text) const;
    // The advance of each code point of the text shaped on one line: a
    // cluster's advance goes to its first code point, the others get 0.
    std::vector<double> codepointAdvances(const zkc::String &text) const;
    // The height of the text laid out in lines no wider than `width` (breaks
    // where Unicode allows them, hard line breaks kept, a word longer than a
    // line broken between characters): lines × (ascent + descent + leading).
    double heightOfText(const zkc::String &text, double width) const;

private:
    PlatformFont(std::shared_ptr<FaceData> face, double pointSize, bool tabularDigits)
        : _face(std::move(face)), _pointSize(pointSize), _tabularDigits(tabularDigits)
    {}

    double shapedWidth(const std::u32string &text) const;

    std::shared_ptr<FaceData> _face;
    double _pointSize;
    bool _tabularDigits;
    bool _fixedPitchSystem = false;
};

// Makes the font file known to fontconfig for this process; false when it
// refuses it.
bool registerFontFile(const zkc::String &path);

} // namespace qd::platform
