#include "engine/pgf/PGFPictureCommand.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/base/Data.h"
#include "engine/files/BinaryRecord.h"

namespace zkt {

namespace {

bool writeDouble(zkc::Writer &writer, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    return writeLittleEndian<uint64_t>(writer, bits);
}

bool readDouble(zkc::Reader &reader, double &value)
{
    uint64_t bits = 0;
    if (!readLittleEndian(reader, bits))
        return false;
    std::memcpy(&value, &bits, 8);
    return true;
}

bool writePoint(zkc::Writer &writer, const zkc::Point &p)
{
    return writeDouble(writer, p.x) && writeDouble(writer, p.y);
}
bool readPoint(zkc::Reader &reader, zkc::Point &p)
{
    return readDouble(reader, p.x) && readDouble(reader, p.y);
}

// Counts read from a saved state are bounded by what a reader can hold, so a
// corrupt count ends in a failed read rather than a huge reservation.
constexpr uint64_t reserveLimit = 1 << 16;

} // namespace

void appendNumber(std::string &out, double value, bool exact)
{
    char text[40];
    std::snprintf(text, sizeof text, exact ? "%.17g" : "%g", value);
    out += text;
}

// ---- paths

std::shared_ptr<zkc::BaseError<>> PGFPathComponent::serialiseTo(zkc::Writer &writer) const
{
    if (!writeLittleEndian<uint64_t>(writer, type))
        return zkc::makeError("PGFPathComponent::serialiseTo: failed to write type");
    if (!writePoint(writer, cp1))
        return zkc::makeError("PGFPathComponent::serialiseTo: failed to write cp1");
    if (!writePoint(writer, cp2))
        return zkc::makeError("PGFPathComponent::serialiseTo: failed to write cp2");
    if (!writePoint(writer, pos))
        return zkc::makeError("PGFPathComponent::serialiseTo: failed to write pos");
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> PGFPathComponent::initWithReader(zkc::Reader &reader)
{
    if (!readLittleEndian(reader, type))
        return zkc::makeError("PGFPathComponent::initWithReader: failed to read type");
    if (!readPoint(reader, cp1))
        return zkc::makeError("PGFPathComponent::initWithReader: failed to read cp1");
    if (!readPoint(reader, cp2))
        return zkc::makeError("PGFPathComponent::initWithReader: failed to read cp2");
    if (!readPoint(reader, pos))
        return zkc::makeError("PGFPathComponent::initWithReader: failed to read pos");
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> PGFSubPath::serialiseTo(zkc::Writer &writer) const
{
    if (!writeLittleEndian<uint64_t>(writer, components.size()))
        return zkc::makeError("PGFSubPath::serialiseTo: Failed to write type");
    for (const PGFPathComponent &c : components)
        if (auto e = c.serialiseTo(writer))
            return zkc::makeError("PGFSubPath::serialiseTo: failed to serialise component", e);
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> PGFSubPath::initWithReader(zkc::Reader &reader)
{
    components.clear();
    uint64_t count = 0;
    if (!readLittleEndian(reader, count))
        return zkc::makeError("PGFSubPath::initWithReader: Failed to read type");
    components.reserve(size_t(std::min(count, reserveLimit)));
    for (uint64_t k = 0; k < count; k++) {
        PGFPathComponent c;
        if (auto e = c.initWithReader(reader))
            return zkc::makeError("PGFSubPath::initWithReader: failed to deserialise component", e);
        components.push_back(c);
    }
    return nullptr;
}

PGFSubPath &PGFPath::currentSubPath()
{
    if (_pendingBeginPath || _subPaths.empty()) {
        _subPaths.emplace_back();
        _pendingBeginPath = false;
    }
    return _subPaths.back();
}

void PGFPath::closePath()
{
    currentSubPath().components.push_back({PGFPathComponent::close, {}, {}, {}});
    _pendingBeginPath = true;
}

void PGFPath::clear()
{
    _subPaths.clear();
    _pendingBeginPath = true;
}

size_t PGFPath::componentCount() const
{
    size_t n = 0;
    for (const PGFSubPath &s : _subPaths)
        n += s.components.size();
    return n;
}

zkc::Rect PGFPath::boundingBox() const
{
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    auto take = [&](const zkc::Point &p) {
        if (!any) {
            x0 = x1 = p.x;
            y0 = y1 = p.y;
            any = true;
            return;
        }
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    };
    for (const PGFSubPath &s : _subPaths)
        for (const PGFPathComponent &c : s.components) {
            if (c.type == PGFPathComponent::curveTo) {
                take(c.cp1);
                take(c.cp2);
            }
            if (c.type != PGFPathComponent::close)
                take(c.pos);
        }
    if (!any)
        return zkc::Rect(0, 0, 0, 0);
    return zkc::Rect(x0, y0, x1 - x0, y1 - y0);
}

void PGFPath::appendDescription(std::string &out) const
{
    auto point = [&](const zkc::Point &p) {
        appendNumber(out, p.x, true);
        out += '-';
        appendNumber(out, p.y, true);
        out += '-';
    };
    for (const PGFSubPath &s : _subPaths)
        for (const PGFPathComponent &c : s.components) {
            switch (c.type) {
            case PGFPathComponent::moveTo:
                out += "moveto-";
                point(c.pos);
                break;
            case PGFPathComponent::lineTo:
                out += "line-";
                point(c.pos);
                break;
            case PGFPathComponent::curveTo:
                out += "curve-";
                point(c.cp1);
                point(c.cp2);
                point(c.pos);
                break;
            default: out += "close-"; break;
            }
        }
}

zkc::String PGFPath::description() const
{
    std::string out;
    appendDescription(out);
    return zkc::String(out);
}

std::shared_ptr<zkc::BaseError<>> PGFPath::serialiseTo(zkc::Writer &writer) const
{
    if (!writeLittleEndian<uint64_t>(writer, _subPaths.size()))
        return zkc::makeError("PGFPath::serialiseTo: Failed to write type");
    for (const PGFSubPath &s : _subPaths)
        if (auto e = s.serialiseTo(writer))
            return zkc::makeError("PGFPath::serialiseTo: failed to serialise subpath", e);
    if (!writeLittleEndian<uint8_t>(writer, _pendingBeginPath ? 1 : 0))
        return zkc::makeError("PGFPath::serialiseTo: Failed to write pending begin path");
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> PGFPath::initWithReader(zkc::Reader &reader)
{
    _subPaths.clear();
    uint64_t count = 0;
    if (!readLittleEndian(reader, count))
        return zkc::makeError("PGFPath::initWithReader: Failed to read type");
    for (uint64_t k = 0; k < count; k++) {
        PGFSubPath s;
        if (auto e = s.initWithReader(reader))
            return zkc::makeError("PGFPath::initWithReader: failed to deserialise subpath", e);
        _subPaths.push_back(std::move(s));
    }
    uint8_t flag = 0;
    if (!readLittleEndian(reader, flag))
        return zkc::makeError("PGFPath::initWithReader: failed to deserialise pending begin path");
    _pendingBeginPath = flag != 0;
    // A path that expects components in a sub-path has one.
    if (!_pendingBeginPath && _subPaths.empty())
        _pendingBeginPath = true;
    return nullptr;
}

// ---- colours, stops, patterns

bool PGFPattern::init(const zkc::Rect &boundingBox, const zkc::Size &step, const zkc::String &code, bool coloured)
{
    _boundingBox = boundingBox;
    _step = step;
    _code = code;
    _coloured = coloured;
    return true;
}

std::shared_ptr<zkc::BaseError<>> PGFPattern::serialiseTo(zkc::Writer &writer) const
{
    if (!writeLittleEndian<uint8_t>(writer, _coloured ? 1 : 0))
        return zkc::makeError("PGFPattern::serialiseTo: failed to serialise coloured");
    if (auto e = _step.serialiseTo(writer))
        return zkc::makeError("PGFPattern::serialiseTo: failed to serialise step", e);
    if (auto e = writeTextRecord(writer, _code))
        return zkc::makeError("PGFPattern::serialiseTo: failed to serialise code", e);
    if (auto e = _boundingBox.serialiseTo(writer))
        return zkc::makeError("PGFPattern::serialiseTo: failed to serialise bounding box", e);
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> PGFPattern::initWithReader(zkc::Reader &reader)
{
    uint8_t coloured = 0;
    if (!readLittleEndian(reader, coloured))
        return zkc::makeError("PGFPattern::initWithReader: failed to deserialise coloured");
    _coloured = coloured != 0;
    if (auto e = _step.initWithReader(reader))
        return zkc::makeError("PGFPattern::initWithReader: failed to deserialise step", e);
    if (auto e = readTextRecord(reader, _code))
        return zkc::makeError("PGFPattern::initWithReader: failed to deserialise code", e);
    if (auto e = _boundingBox.initWithReader(reader))
        return zkc::makeError("PGFPattern::initWithReader: failed to deserialise bounding box", e);
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> PGFColour::serialiseTo(zkc::Writer &writer) const
{
    if (_pattern) {
        if (!writeLittleEndian<uint8_t>(writer, 1))
            return zkc::makeError("PGFColour::serialiseTo: failed to serialise true");
        if (auto e = _pattern->serialiseTo(writer))
            return zkc::makeError("PGFColour::serialiseTo: failed to serialise pattern", e);
    } else if (!writeLittleEndian<uint8_t>(writer, 0)) {
        return zkc::makeError("PGFColour::serialiseTo: failed to serialise false");
    }
    if (auto e = _colour.serialiseTo(writer))
        return zkc::makeError("PGFColour::serialiseTo: failed to serialise colour", e);
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> PGFColour::initWithReader(zkc::Reader &reader)
{
    uint8_t flag = 0;
    if (!readLittleEndian(reader, flag))
        return zkc::makeError("PGFColour::initWithReader: failed to deserialise hasPattern");
    if (flag) {
        _pattern = std::make_shared<PGFPattern>();
        if (auto e = _pattern->initWithReader(reader))
            return zkc::makeError("PGFColour::initWithReader: failed to deserialise pattern", e);
    } else {
        _pattern.reset();
    }
    if (auto e = _colour.initWithReader(reader))
        return zkc::makeError("PGFColour::initWithReader: failed to deserialise colour", e);
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> PGFColourStop::serialiseTo(zkc::Writer &writer) const
{
    if (!writeDouble(writer, _coordinate))
        return zkc::makeError("PGFColourStop::serialiseTo: unable to write coordinate");
    if (auto e = _colour.serialiseTo(writer))
        return zkc::makeError("PGFColourStop::serialiseTo: unable to write from colour", e);
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> PGFColourStop::initWithReader(zkc::Reader &reader)
{
    if (!readDouble(reader, _coordinate))
        return zkc::makeError("PGFColourStop::initWithReader: unable to read coordinate");
    if (auto e = _colour.initWithReader(reader))
        return zkc::makeError("PGFColourStop::initWithReader: unable to read from colour", e);
    return nullptr;
}

// ---- commands

std::shared_ptr<zkc::BaseError<>> PGFPictureCommand::serialiseTo(zkc::Writer &writer) const
{
    const char *const name = "PGFPictureCommand::serialiseTo: ";
    auto fail = [&](const char *what) { return zkc::makeError(zkc::String(std::string(name) + what)); };
    if (!writeLittleEndian<int32_t>(writer, type))
        return fail("failed to write type");
    const Transform &t = transform;
    for (double v : {t.xx, t.xy, t.xw, t.yx, t.yy, t.yw, t.wx, t.wy, t.ww})
        if (!writeDouble(writer, v))
            return fail("failed to write transform");
    if (!writeLittleEndian<int32_t>(writer, join))
        return fail("failed to write join");
    if (!writeLittleEndian<int32_t>(writer, cap))
        return fail("failed to write cap");
    if (!writeLittleEndian<int32_t>(writer, blend))
        return fail("failed to write blend");
    if (!writeLittleEndian<int32_t>(writer, gradientDirection))
        return fail("failed to write gradient");
    if (auto e = gradientSize.serialiseTo(writer))
        return zkc::makeError(zkc::String(std::string(name) + "failed to serialise type"), e);
    for (int32_t v : integerValues)
        if (!writeLittleEndian<int32_t>(writer, v))
            return fail("failed to serialise integer value");
    if (auto e = path.serialiseTo(writer))
        return zkc::makeError(zkc::String(std::string(name) + "failed to serialise path"), e);
    if (!writeLittleEndian<uint64_t>(writer, pointValues.size()))
        return fail("failed to serialise point values size");
    for (const zkc::Point &p : pointValues)
        if (!writePoint(writer, p))
            return fail("failed to serialise point value");
    if (!writeLittleEndian<uint64_t>(writer, boolValues.size()))
        return fail("failed to serialise bool values size");
    for (bool b : boolValues)
        if (!writeLittleEndian<uint8_t>(writer, b ? 1 : 0))
            return fail("failed to serialise bool value");
    if (!writeLittleEndian<uint64_t>(writer, doubleValues.size()))
        return fail("failed to serialise double values size");
    for (double d : doubleValues)
        if (!writeDouble(writer, d))
            return fail("failed to serialise double value");
    if (!writeLittleEndian<uint64_t>(writer, characterValues.size()))
        return fail("failed to serialise character values size");
    for (uint32_t c : characterValues)
        if (!writeLittleEndian<uint32_t>(writer, c))
            return fail("failed to serialise character value");
    if (!writeLittleEndian<uint64_t>(writer, colourValues.size()))
        return fail("failed to serialise colour values size");
    for (const zkc::Colour &c : colourValues)
        if (auto e = c.serialiseTo(writer))
            return zkc::makeError(zkc::String(std::string(name) + "failed to serialise colour value"), e);
    if (!writeLittleEndian<uint64_t>(writer, stopValues.size()))
        return fail("failed to serialise stop values size");
    for (const PGFColourStop &s : stopValues)
        if (auto e = s.serialiseTo(writer))
            return zkc::makeError(zkc::String(std::string(name) + "failed to serialise stop value"), e);
    // A fading's drawing follows the fields every command has.
    if (type == useFading) {
        size_t count = fading ? fading->size() : 0;
        if (!writeLittleEndian<uint64_t>(writer, count))
            return fail("failed to serialise fading size");
        for (size_t k = 0; k < count; k++)
            if (auto e = (*fading)[k].serialiseTo(writer))
                return zkc::makeError(zkc::String(std::string(name) + "failed to serialise fading command"), e);
    }
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> PGFPictureCommand::initWithReader(zkc::Reader &reader)
{
    const char *const name = "PGFPictureCommand::initWithReader: ";
    auto fail = [&](const char *what) { return zkc::makeError(zkc::String(std::string(name) + what)); };
    if (!readLittleEndian(reader, type))
        return fail("failed to read type");
    Transform &t = transform;
    for (double *v : {&t.xx, &t.xy, &t.xw, &t.yx, &t.yy, &t.yw, &t.wx, &t.wy, &t.ww})
        if (!readDouble(reader, *v))
            return fail("failed to read transform");
    if (!readLittleEndian(reader, join))
        return fail("failed to read join");
    if (!readLittleEndian(reader, cap))
        return fail("failed to read cap");
    if (!readLittleEndian(reader, blend))
        return fail("failed to read blend");
    if (!readLittleEndian(reader, gradientDirection))
        return fail("failed to read gradient");
    if (auto e = gradientSize.initWithReader(reader))
        return zkc::makeError(zkc::String(std::string(name) + "failed to read type"), e);
    for (int32_t &v : integerValues)
        if (!readLittleEndian(reader, v))
            return fail("failed to read integer value");
    if (auto e = path.initWithReader(reader))
        return zkc::makeError(zkc::String(std::string(name) + "failed to read path"), e);
    uint64_t count = 0;
    pointValues.clear();
    if (!readLittleEndian(reader, count))
        return fail("failed to read point values size");
    for (uint64_t k = 0; k < count; k++) {
        zkc::Point p;
        if (!readPoint(reader, p))
            return fail("failed to read point value");
        pointValues.push_back(p);
    }
    boolValues.clear();
    if (!readLittleEndian(reader, count))
        return fail("failed to read bool values size");
    for (uint64_t k = 0; k < count; k++) {
        uint8_t b = 0;
        if (!readLittleEndian(reader, b))
            return fail("failed to read bool value");
        boolValues.push_back(b != 0);
    }
    doubleValues.clear();
    if (!readLittleEndian(reader, count))
        return fail("failed to read double values size");
    for (uint64_t k = 0; k < count; k++) {
        double d = 0;
        if (!readDouble(reader, d))
            return fail("failed to read double value");
        doubleValues.push_back(d);
    }
    characterValues.clear();
    if (!readLittleEndian(reader, count))
        return fail("failed to read character values size");
    for (uint64_t k = 0; k < count; k++) {
        uint32_t c = 0;
        if (!readLittleEndian(reader, c))
            return fail("failed to read character value");
        characterValues.push_back(c);
    }
    colourValues.clear();
    if (!readLittleEndian(reader, count))
        return fail("failed to read colour values size");
    for (uint64_t k = 0; k < count; k++) {
        zkc::Colour c(0, 0, 0, 0);
        if (auto e = c.initWithReader(reader))
            return zkc::makeError(zkc::String(std::string(name) + "failed to read colour value"), e);
        colourValues.push_back(c);
    }
    stopValues.clear();
    if (!readLittleEndian(reader, count))
        return fail("failed to read stop values size");
    for (uint64_t k = 0; k < count; k++) {
        PGFColourStop s;
        if (auto e = s.initWithReader(reader))
            return zkc::makeError(zkc::String(std::string(name) + "failed to read stop value"), e);
        stopValues.push_back(s);
    }
    calculator = nullptr;
    fading = nullptr;
    if (type == useFading) {
        // Fadings within fadings are read to a bounded depth, so that a
        // damaged stream cannot nest without end.
        static thread_local int fadingDepth = 0;
        if (fadingDepth >= 16)
            return fail("fadings nested too deeply");
        if (!readLittleEndian(reader, count))
            return fail("failed to read fading size");
        struct Depth {
            Depth() { fadingDepth++; }
            ~Depth() { fadingDepth--; }
        } depth;
        auto commands = std::make_shared<std::vector<PGFPictureCommand>>();
        for (uint64_t k = 0; k < count; k++) {
            PGFPictureCommand c;
            if (auto e = c.initWithReader(reader))
                return zkc::makeError(zkc::String(std::string(name) + "failed to read fading command"), e);
            commands->push_back(std::move(c));
        }
        fading = std::move(commands);
    }
    return nullptr;
}

} // namespace zkt
