#include "core/base/Colour.h"

#include <cmath>

#include "core/base/GeometryIO.h"
#include "core/text/CharacterSet.h"
#include "core/text/String.h"

namespace zkc {

const Colour Colour::black(0, 0, 0, 1);

bool Colour::operator==(const Colour &other) const
{
    return _red == other._red && _green == other._green && _blue == other._blue && _alpha == other._alpha;
}

bool Colour::operator!=(const Colour &other) const
{
    return !(*this == other);
}

bool Colour::operator<(const Colour &other) const
{
    if (_red != other._red)
        return _red < other._red;
    if (_green != other._green)
        return _green < other._green;
    if (_blue != other._blue)
        return _blue < other._blue;
    return _alpha < other._alpha;
}

uint32_t Colour::rgba32() const
{
    auto byte = [](double component) -> uint32_t {
        if (!(component > 0))
            component = 0; // NaN counts as 0
        if (component > 1)
            component = 1;
        return static_cast<uint32_t>(std::round(component * 255));
    };
    return byte(_red) << 24 | byte(_green) << 16 | byte(_blue) << 8 | byte(_alpha);
}

std::pair<Colour, std::shared_ptr<BaseError<>>> Colour::parseHexColour(const String &text)
{
    String digits = text.lowercaseString().stringByTrimmingCharactersInSet(CharacterSet::whitespaceAndNewlines());
    size_t length = digits.length();
    if (length != 6 && length != 8)
        return {Colour(), makeError("Colour::parseHexColour: wrong length string")};
    int values[8] = {};
    for (size_t i = 0; i < length; ++i) {
        char32_t c = digits.codepointAtIndex(i);
        if (c >= '0' && c <= '9')
            values[i] = static_cast<int>(c - '0');
        else if (c >= 'a' && c <= 'f')
            values[i] = static_cast<int>(c - 'a' + 10);
        else
            return {Colour(), makeError("Colour::parseHexColour: bad chars in hex string")};
    }
    auto component = [&](int pair) { return (values[2 * pair] * 16 + values[2 * pair + 1]) / 255.0; };
    double alpha = length == 8 ? component(3) : 1.0;
    return {Colour(component(0), component(1), component(2), alpha), nullptr};
}

bool Colour::colourFromHSB(Colour &out, double hue, double saturation, double brightness)
{
    if (saturation <= 0)
        return false;
    double h = hue * 360;
    if (h >= 360)
        h = 0;
    else
        h = h / 60;
    double sectorFloor = std::floor(h);
    if (!(sectorFloor >= 0 && sectorFloor <= 5))
        return false;
    int sector = static_cast<int>(sectorFloor);
    double f = h - sector;
    double v = brightness;
    double p = brightness * (1 - saturation);
    double q = brightness * (1 - f * saturation);
    double t = brightness * (1 - (1 - f) * saturation);
    switch (sector) {
    case 0: out = Colour(v, t, p); break;
    case 1: out = Colour(q, v, p); break;
    case 2: out = Colour(p, v, t); break;
    case 3: out = Colour(p, q, v); break;
    case 4: out = Colour(t, p, v); break;
    default: out = Colour(v, p, q); break;
    }
    return true;
}

Colour Colour::colourFromCMYK(double cyan, double magenta, double yellow, double black)
{
    // The naive device conversion: each ink takes away its share of the
    // light that black has left.
    double light = 1 - black;
    return Colour((1 - cyan) * light, (1 - magenta) * light, (1 - yellow) * light, 1);
}

std::shared_ptr<BaseError<>> Colour::serialiseTo(Writer &writer) const
{
    if (!detail::writeDouble(writer, _red))
        return makeError("Colour::serialiseTo: failed to write red");
    if (!detail::writeDouble(writer, _green))
        return makeError("Colour::serialiseTo: failed to write green");
    if (!detail::writeDouble(writer, _blue))
        return makeError("Colour::serialiseTo: failed to write blue");
    if (!detail::writeDouble(writer, _alpha))
        return makeError("Colour::serialiseTo: failed to write alpha");
    return nullptr;
}

std::shared_ptr<BaseError<>> Colour::initWithReader(Reader &reader)
{
    if (!detail::readDouble(reader, _red))
        return makeError("Colour::initWithReader: failed to read red");
    if (!detail::readDouble(reader, _green))
        return makeError("Colour::initWithReader: failed to read green");
    if (!detail::readDouble(reader, _blue))
        return makeError("Colour::initWithReader: failed to read blue");
    if (!detail::readDouble(reader, _alpha))
        return makeError("Colour::initWithReader: failed to read alpha");
    return nullptr;
}

} // namespace zkc
