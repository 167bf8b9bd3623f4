#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "core/base/Data.h"

namespace zkc {

class String;

// A colour of red, green, blue and alpha, each nominally 0 to 1 (not clamped).
class Colour {
public:
    Colour() = default;
    explicit Colour(double grey) : _red(grey), _green(grey), _blue(grey), _alpha(1) {}
    Colour(double red, double green, double blue) : _red(red), _green(green), _blue(blue), _alpha(1) {}
    Colour(double red, double green, double blue, double alpha) : _red(red), _green(green), _blue(blue), _alpha(alpha)
    {}
    Colour(const Colour &) = default;
    Colour &operator=(const Colour &) = default;

    double red() const { return _red; }
    double green() const { return _green; }
    double blue() const { return _blue; }
    double alpha() const { return _alpha; }

    Colour colourWithAlpha(double alpha) const { return Colour(_red, _green, _blue, alpha); }

    bool operator==(const Colour &other) const;
    bool operator!=(const Colour &other) const;
    // Red, then green, blue and alpha decide.
    bool operator<(const Colour &other) const;

    // Red in the top byte, then green, blue, and alpha in the lowest; each
    // component clamped to 0..1 and rounded.
    uint32_t rgba32() const;

    // Six or eight hexadecimal digits (rrggbb or rrggbbaa), surrounding blanks
    // allowed.
    static std::pair<Colour, std::shared_ptr<BaseError<>>> parseHexColour(const String &text);
    // Hue, saturation and brightness 0 to 1; false (and `out` unchanged) for
    // no saturation or a negative hue.
    static bool colourFromHSB(Colour &out, double hue, double saturation, double brightness);
    // Device CMYK to RGB.
    static Colour colourFromCMYK(double cyan, double magenta, double yellow, double black);

    // Opaque black.
    static const Colour black;

    // red, green, blue, alpha as 8-byte little-endian doubles.
    std::shared_ptr<BaseError<>> serialiseTo(Writer &writer) const;
    std::shared_ptr<BaseError<>> initWithReader(Reader &reader);

private:
    double _red = 0;
    double _green = 0;
    double _blue = 0;
    double _alpha = 0;
};

} // namespace zkc
