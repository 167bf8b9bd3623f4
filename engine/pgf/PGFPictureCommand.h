#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/Colour.h"
#include "core/base/Error.h"
#include "core/base/Geometry.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"
#include "core/text/String.h"
#include "engine/output/Transform.h"

namespace zkt {

class PostScriptCalculator;

// One element of a path: move to, line to, curve to (two control points and
// the end) or close.
struct PGFPathComponent {
    enum Kind : uint64_t { moveTo = 0, lineTo = 1, curveTo = 2, close = 3 };
    uint64_t type = moveTo;
    zkc::Point pos;
    zkc::Point cp1;
    zkc::Point cp2;

    bool operator==(const PGFPathComponent &o) const
    {
        return type == o.type && pos == o.pos && cp1 == o.cp1 && cp2 == o.cp2;
    }
    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer) const;
    std::shared_ptr<zkc::BaseError<>> initWithReader(zkc::Reader &reader);
};

struct PGFSubPath {
    std::vector<PGFPathComponent> components;
    bool operator==(const PGFSubPath &o) const { return components == o.components; }
    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer) const;
    std::shared_ptr<zkc::BaseError<>> initWithReader(zkc::Reader &reader);
};

// A path of sub-paths. A component that follows a close (or starts the
// path) begins a new sub-path.
class PGFPath {
public:
    PGFSubPath &currentSubPath();
    void moveTo(const zkc::Point &p) { currentSubPath().components.push_back({PGFPathComponent::moveTo, p, {}, {}}); }
    void lineTo(const zkc::Point &p) { currentSubPath().components.push_back({PGFPathComponent::lineTo, p, {}, {}}); }
    void curveTo(const zkc::Point &end, const zkc::Point &cp1, const zkc::Point &cp2)
    {
        currentSubPath().components.push_back({PGFPathComponent::curveTo, end, cp1, cp2});
    }
    void closePath();
    void clear();

    size_t subPathCount() const { return _subPaths.size(); }
    const PGFSubPath &subPathAt(size_t index) const { return _subPaths[index]; }
    const std::vector<PGFSubPath> &subPaths() const { return _subPaths; }
    bool pendingBeginPath() const { return _pendingBeginPath; }
    size_t componentCount() const;

    // The box of every end and control point; (0, 0, 0, 0) without points.
    zkc::Rect boundingBox() const;
    zkc::String description() const;
    void appendDescription(std::string &out) const;

    bool operator==(const PGFPath &o) const
    {
        return _pendingBeginPath == o._pendingBeginPath && _subPaths == o._subPaths;
    }
    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer) const;
    std::shared_ptr<zkc::BaseError<>> initWithReader(zkc::Reader &reader);

private:
    bool _pendingBeginPath = true;
    std::vector<PGFSubPath> _subPaths;
};

// A tiling pattern: the cell's box, the distance between tiles, the cell's
// drawing in the special language, and whether it brings its own colours.
class PGFPattern {
public:
    bool init(const zkc::Rect &boundingBox, const zkc::Size &step, const zkc::String &code, bool coloured);
    const zkc::Rect &boundingBox() const { return _boundingBox; }
    const zkc::Size &step() const { return _step; }
    const zkc::String &code() const { return _code; }
    bool coloured() const { return _coloured; }
    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer) const;
    std::shared_ptr<zkc::BaseError<>> initWithReader(zkc::Reader &reader);

private:
    zkc::Rect _boundingBox;
    zkc::Size _step;
    zkc::String _code;
    bool _coloured = false;
};

// A fill colour: plain, or a pattern with the colour of its tiles.
class PGFColour {
public:
    PGFColour() : _colour(0, 0, 0, 1) {}
    explicit PGFColour(const zkc::Colour &colour) : _colour(colour) {}
    PGFColour(std::shared_ptr<PGFPattern> pattern, const zkc::Colour &colour)
        : _pattern(std::move(pattern)), _colour(colour)
    {}
    const zkc::Colour &colour() const { return _colour; }
    std::shared_ptr<PGFPattern> pattern() const { return _pattern; }
    bool hasPattern() const { return _pattern != nullptr; }
    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer) const;
    std::shared_ptr<zkc::BaseError<>> initWithReader(zkc::Reader &reader);

private:
    std::shared_ptr<PGFPattern> _pattern;
    zkc::Colour _colour;
};

// One stop of a shading.
class PGFColourStop {
public:
    PGFColourStop() : _colour(0, 0, 0, 1) {}
    PGFColourStop(double coordinate, const zkc::Colour &colour) : _coordinate(coordinate), _colour(colour) {}
    double coordinate() const { return _coordinate; }
    const zkc::Colour &colour() const { return _colour; }
    bool operator==(const PGFColourStop &o) const { return _coordinate == o._coordinate && _colour == o._colour; }
    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer) const;
    std::shared_ptr<zkc::BaseError<>> initWithReader(zkc::Reader &reader);

private:
    double _coordinate = 0;
    zkc::Colour _colour;
};

// One recorded drawing command of a picture. Each type uses a few fields.
struct PGFPictureCommand {
    enum Type : int32_t {
        save = 0,
        restore = 1,
        // TeX material begins: `doubleValues` its place as pdfTeX gives it
        // (see PGFSpecialContext::pdfTeXX), when known.
        startHBox = 2,
        finishHBox = 3,
        transformType = 4,
        lineJoin = 5,
        lineCap = 6,
        lineWidth = 7,
        mitreLimit = 8,
        fillStrokeClip = 9,
        setDash = 10,
        blendMode = 11,
        globalAlpha = 12,
        beginTransparency = 13,
        endTransparency = 14,
        gradient = 15,
        radialGradient = 16,
        glyph = 17,
        image = 18,
        // A shading whose colour at each point a calculator program gives:
        // `pointValues` the lower left and upper right corners of its
        // domain (the rectangle it covers is drawn from the origin, the
        // domain's lower left corner there), `integerValues`[0] the number
        // of colour components (1 gray, 3 RGB, 4 CMYK), `characterValues`
        // the program's text, one byte each.
        functionalShading = 19,
        // A soft mask by the luminosity of `fading`'s drawing, under
        // `transform`, for everything drawn until the state saved before it
        // is restored.
        useFading = 20,
        // Where a special of the picture stood as pdfTeX has the place (see
        // PGFSpecialContext::pdfTeXX), in `doubleValues`: pdfTeX's driver
        // writes each as a literal, which moves pdfTeX's page origin there.
        // It draws nothing.
        literalPlace = 21,
    };

    PGFPictureCommand() = default;
    explicit PGFPictureCommand(int32_t type) : type(type) {}

    int32_t type = save;
    Transform transform;
    int32_t join = 0;
    int32_t cap = 0;
    int32_t blend = 0;
    PGFPath path;
    zkc::Size gradientSize;
    int32_t gradientDirection = 0; // 0 vertical, 1 horizontal
    int32_t integerValues[3] = {0, 0, 0};
    std::vector<zkc::Point> pointValues;
    std::vector<bool> boolValues;
    std::vector<zkc::Colour> colourValues;
    std::vector<double> doubleValues;
    std::vector<PGFColourStop> stopValues;
    std::vector<uint32_t> characterValues;
    // Not stored: the program of a functional shading compiled when it was
    // recorded (compiled again from its text when missing).
    std::shared_ptr<const PostScriptCalculator> calculator;
    // The drawing of a fading, in its own space.
    std::shared_ptr<const std::vector<PGFPictureCommand>> fading;

    bool flag(size_t k) const { return k < boolValues.size() && boolValues[k]; }

    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer) const;
    std::shared_ptr<zkc::BaseError<>> initWithReader(zkc::Reader &reader);
};

// A double as a stream writes it with its default settings (six significant
// digits) or, when `exact`, with as many digits as tell it apart.
void appendNumber(std::string &out, double value, bool exact = false);

} // namespace zkt
