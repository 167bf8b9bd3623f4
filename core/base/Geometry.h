#pragma once

#include <cstdint>
#include <memory>

#include "core/base/Data.h"

namespace zkc {

class JSONObject;

// A point of two double coordinates. Points, sizes, rectangles and colours
// are plain values; they write and read themselves in the binary form of
// BinarySerialisable without deriving from it.
class Point {
public:
    Point() = default;
    Point(double x, double y) : x(x), y(y) {}
    Point(const Point &) = default;
    Point &operator=(const Point &) = default;

    bool operator==(const Point &other) const { return x == other.x && y == other.y; }
    bool operator!=(const Point &other) const { return x != other.x || y != other.y; }

    // Euclidean distance.
    double distanceTo(const Point &other) const;

    // x then y, each an 8-byte little-endian double.
    std::shared_ptr<BaseError<>> serialiseTo(Writer &writer) const;
    std::shared_ptr<BaseError<>> initWithReader(Reader &reader);

    // {"x", "y"} as double numbers.
    std::shared_ptr<JSONObject> jsonRepresentation() const;
    std::shared_ptr<BaseError<>> initWithJSONRepresentation(const std::shared_ptr<JSONObject> &json);

    double x = 0;
    double y = 0;
};

// A width and a height.
class Size {
public:
    Size() = default;
    Size(double width, double height) : width(width), height(height) {}
    Size(const Size &) = default;
    Size &operator=(const Size &) = default;

    bool operator==(const Size &other) const { return width == other.width && height == other.height; }
    bool operator!=(const Size &other) const { return !(*this == other); }

    // width then height.
    std::shared_ptr<BaseError<>> serialiseTo(Writer &writer) const;
    std::shared_ptr<BaseError<>> initWithReader(Reader &reader);

    double width = 0;
    double height = 0;
};

// An origin and a size; a negative width or height extends the rectangle
// towards smaller coordinates.
class Rect {
public:
    Rect() = default;
    Rect(double x, double y, double width, double height) : origin(x, y), size(width, height) {}
    Rect(const Point &origin, const Size &size) : origin(origin), size(size) {}
    Rect(const Rect &) = default;
    Rect &operator=(const Rect &) = default;

    double minX() const;
    double maxX() const;
    double minY() const;
    double maxY() const;
    Point centre() const;
    // Edges belong to the rectangle.
    bool containsPoint(const Point &point) const;

    bool operator==(const Rect &other) const;
    bool operator!=(const Rect &other) const;

    // An A4 page in PostScript points.
    static Rect defaultPageRect();

    // The size (width, height) first, then the origin (x, y).
    std::shared_ptr<BaseError<>> serialiseTo(Writer &writer) const;
    std::shared_ptr<BaseError<>> initWithReader(Reader &reader);

    // {"x", "y", "w", "h"} as double numbers.
    std::shared_ptr<JSONObject> jsonRepresentation() const;
    std::shared_ptr<BaseError<>> initWithJSONRepresentation(const std::shared_ptr<JSONObject> &json);

    Point origin;
    Size size;
};

// The bitwise OR of two flag words.
uint64_t combineFlags(uint64_t a, uint64_t b);
// Three-valued states (0, 1, 2): 2 when either is 2 or more, 1 when both are
// 1, otherwise 0.
int combineTriState(int a, int b);

} // namespace zkc

namespace zkc {

// The size fitted into the bounds keeping its aspect ratio, never enlarged: a
// width above the bound scales both down to it (and the height, when still
// above its bound, again); else a height above its bound does; else the size
// stays. The comparisons are strict.
Size proportionallyScaledSize(const Size &size, const Size &bounds);

} // namespace zkc
