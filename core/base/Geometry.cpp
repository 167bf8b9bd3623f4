#include "core/base/Geometry.h"

#include <cmath>
#include <cstring>

#include "core/base/GeometryIO.h"
#include "core/text/String.h"

namespace zkc {

namespace detail {

bool writeDouble(Writer &writer, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
    return writer.writeBytes(bytes, 8);
}

bool readDouble(Reader &reader, double &value)
{
    uint8_t bytes[8];
    if (!reader.readBytes(bytes, 8))
        return false;
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | bytes[i];
    std::memcpy(&value, &bits, 8);
    return true;
}

} // namespace detail

using detail::readDouble;
using detail::writeDouble;

// Point

double Point::distanceTo(const Point &other) const
{
    double dx = other.x - x;
    double dy = other.y - y;
    return std::sqrt(dx * dx + dy * dy);
}

std::shared_ptr<BaseError<>> Point::serialiseTo(Writer &writer) const
{
    if (!writeDouble(writer, x))
        return makeError("Point::serialiseTo: unable to write x");
    if (!writeDouble(writer, y))
        return makeError("Point::serialiseTo: unable to write y");
    return nullptr;
}

std::shared_ptr<BaseError<>> Point::initWithReader(Reader &reader)
{
    if (!readDouble(reader, x))
        return makeError("Point::initWithReader: unable to read x");
    if (!readDouble(reader, y))
        return makeError("Point::initWithReader: unable to read y");
    return nullptr;
}

// Size

std::shared_ptr<BaseError<>> Size::serialiseTo(Writer &writer) const
{
    if (!writeDouble(writer, width))
        return makeError("Size::serialiseTo: unable to write width");
    if (!writeDouble(writer, height))
        return makeError("Size::serialiseTo: unable to write height");
    return nullptr;
}

std::shared_ptr<BaseError<>> Size::initWithReader(Reader &reader)
{
    if (!readDouble(reader, width))
        return makeError("Size::initWithReader: unable to read width");
    if (!readDouble(reader, height))
        return makeError("Size::initWithReader: unable to read height");
    return nullptr;
}

// Rect

double Rect::minX() const
{
    return std::fmin(origin.x, origin.x + size.width);
}

double Rect::maxX() const
{
    return std::fmax(origin.x, origin.x + size.width);
}

double Rect::minY() const
{
    return std::fmin(origin.y, origin.y + size.height);
}

double Rect::maxY() const
{
    return std::fmax(origin.y, origin.y + size.height);
}

Point Rect::centre() const
{
    return Point(origin.x + size.width / 2, origin.y + size.height / 2);
}

bool Rect::containsPoint(const Point &point) const
{
    // Written as comparisons that a NaN anywhere makes false.
    double x0 = origin.x, x1 = origin.x + size.width;
    double y0 = origin.y, y1 = origin.y + size.height;
    bool inX = (x0 <= point.x && point.x <= x1) || (x1 <= point.x && point.x <= x0);
    bool inY = (y0 <= point.y && point.y <= y1) || (y1 <= point.y && point.y <= y0);
    return inX && inY;
}

bool Rect::operator==(const Rect &other) const
{
    return origin.x == other.origin.x && origin.y == other.origin.y && size.width == other.size.width &&
           size.height == other.size.height;
}

bool Rect::operator!=(const Rect &other) const
{
    return !(*this == other);
}

Rect Rect::defaultPageRect()
{
    return Rect(0, 0, 595.276, 841.89);
}

std::shared_ptr<BaseError<>> Rect::serialiseTo(Writer &writer) const
{
    if (auto error = size.serialiseTo(writer))
        return makeError("Rect::serialiseTo: unable to write size", error);
    if (auto error = origin.serialiseTo(writer))
        return makeError("Rect::serialiseTo: unable to write point", error);
    return nullptr;
}

std::shared_ptr<BaseError<>> Rect::initWithReader(Reader &reader)
{
    if (auto error = size.initWithReader(reader))
        return makeError("Rect::initWithReader: unable to read size", error);
    if (auto error = origin.initWithReader(reader))
        return makeError("Rect::initWithReader: unable to read point", error);
    return nullptr;
}

// Flags

uint64_t combineFlags(uint64_t a, uint64_t b)
{
    return a | b;
}

int combineTriState(int a, int b)
{
    if (a >= 2 || b >= 2)
        return 2;
    if (a == 1 && b == 1)
        return 1;
    return 0;
}

} // namespace zkc

namespace zkc {

Size proportionallyScaledSize(const Size &size, const Size &bounds)
{
    double w = size.width, h = size.height, W = bounds.width, H = bounds.height;
    if (w > W) {
        double scaledHeight = h * W / w;
        if (scaledHeight > H) {
            return Size(W * H / scaledHeight, H);
        }
        return Size(W, scaledHeight);
    }
    if (h > H) {
        return Size(w * H / h, H);
    }
    return size;
}

} // namespace zkc
