#include "engine/pgf/PGFPicture.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <mutex>

#include "core/base/Data.h"
#include "engine/files/BinaryRecord.h"
#include "engine/fonts/TypesetFontManager.h"
#include "engine/output/OutputContext.h"

namespace zkt {

// ---- bounds

PictureBoundsCalculator::PictureBoundsCalculator(std::shared_ptr<TypesetFontManager> fontManager)
    : _fontManager(std::move(fontManager))
{
    _states.push_back(State{});
}

void PictureBoundsCalculator::handleCommand(const PGFPictureCommand &command)
{
    switch (command.type) {
    case PGFPictureCommand::save: _states.push_back(State{{}, _states.back().lineWidth}); break;
    case PGFPictureCommand::restore:
        // The first state stays: a restore before its save finds nothing to
        // pop.
        if (_states.size() > 1)
            _states.pop_back();
        break;
    case PGFPictureCommand::transformType:
        _states.back().elements.push_back(Element{false, {}, command.transform});
        break;
    case PGFPictureCommand::lineWidth:
        if (!command.doubleValues.empty())
            _states.back().lineWidth = command.doubleValues[0];
        break;
    case PGFPictureCommand::fillStrokeClip: fillStrokeClip(command); break;
    case PGFPictureCommand::gradient: {
        double w = command.gradientSize.width, h = command.gradientSize.height;
        addPoint(0, 0);
        addPoint(w, 0);
        addPoint(0, h);
        addPoint(w, h);
        break;
    }
    case PGFPictureCommand::radialGradient:
        for (size_t k = 0; k < 2 && k < command.pointValues.size() && k < command.doubleValues.size(); k++) {
            const zkc::Point &c = command.pointValues[k];
            double r = command.doubleValues[k];
            addPoint(c.x - r, c.y);
            addPoint(c.x + r, c.y);
            addPoint(c.x, c.y - r);
            addPoint(c.x, c.y + r);
        }
        break;
    case PGFPictureCommand::functionalShading:
        if (command.pointValues.size() >= 2) {
            double w = command.pointValues[1].x - command.pointValues[0].x;
            double h = command.pointValues[1].y - command.pointValues[0].y;
            addPoint(0, 0);
            addPoint(w, 0);
            addPoint(0, h);
            addPoint(w, h);
        }
        break;
    case PGFPictureCommand::glyph: {
        if (!_fontManager || command.integerValues[0] < 0 ||
            size_t(command.integerValues[0]) >= _fontManager->numberOfEntries())
            break;
        const auto &entry = std::as_const(*_fontManager).entryAtIndex(size_t(command.integerValues[0]));
        if (!entry.font)
            break;
        const TexCharacterMetrics *m = entry.font->metricsForCharacter(uint32_t(command.integerValues[1]));
        if (!m)
            break;
        const double spPerBp = 65781.76;
        double width = double(m->width) / spPerBp, height = double(m->height) / spPerBp;
        double depth = double(m->depth) / spPerBp;
        addPoint(0, 0);
        addPoint(width + 1, 0);
        addPoint(0, height + 1);
        addPoint(0, -(depth + 1));
        break;
    }
    case PGFPictureCommand::image:
        // The image's own rectangle, from its lower left corner.
        if (command.doubleValues.size() >= 4) {
            double w = command.doubleValues[2], h = command.doubleValues[3];
            addPoint(0, 0);
            addPoint(w, 0);
            addPoint(0, h);
            addPoint(w, h);
        }
        break;
    default: break;
    }
}

void PictureBoundsCalculator::fillStrokeClip(const PGFPictureCommand &command)
{
    double e = command.flag(1) ? _states.back().lineWidth / 2 : 0;
    zkc::Rect box = command.path.boundingBox();
    bool any = false;
    for (const PGFSubPath &s : command.path.subPaths()) {
        for (const PGFPathComponent &c : s.components)
            if (c.type != PGFPathComponent::close) {
                any = true;
                break;
            }
        if (any)
            break;
    }
    if (!any)
        return;
    double x0 = box.minX() - e, y0 = box.minY() - e, x1 = box.maxX() + e, y1 = box.maxY() + e;
    if (command.flag(2)) {
        _states.back().elements.push_back(Element{true, zkc::Rect(x0, y0, x1 - x0, y1 - y0), Transform()});
        return;
    }
    addPoint(x0, y0);
    addPoint(x1, y0);
    addPoint(x0, y1);
    addPoint(x1, y1);
}

void PictureBoundsCalculator::addPoint(double x, double y)
{
    zkc::Point p(x, y);
    for (auto state = _states.rbegin(); state != _states.rend(); ++state) {
        for (auto element = state->elements.rbegin(); element != state->elements.rend(); ++element) {
            if (element->isClip) {
                const zkc::Rect &r = element->clipRect;
                p.x = std::min(std::max(p.x, r.minX()), r.maxX());
                p.y = std::min(std::max(p.y, r.minY()), r.maxY());
            } else {
                p = element->transform.applyToPoint(p);
            }
        }
    }
    if (empty) {
        minX = maxX = p.x;
        minY = maxY = p.y;
        empty = false;
    } else {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
}

// ---- pictures

namespace {

// The box of the commands, widened by 3% of its extent on each side; false
// when no point was seen.
bool widenedBounds(const std::vector<PGFPictureCommand> &commands, const std::shared_ptr<TypesetFontManager> &fonts,
                   zkc::Rect &box)
{
    PictureBoundsCalculator calculator(fonts);
    for (const PGFPictureCommand &command : commands)
        calculator.handleCommand(command);
    if (calculator.empty)
        return false;
    double dx = (calculator.maxX - calculator.minX) * 0.03;
    double dy = (calculator.maxY - calculator.minY) * 0.03;
    double minX = calculator.minX - dx, maxX = calculator.maxX + dx;
    double minY = calculator.minY - dy, maxY = calculator.maxY + dy;
    box = zkc::Rect(minX, minY, maxX - minX, maxY - minY);
    return true;
}

PGFPictureCommand transformCommand(const Transform &matrix)
{
    PGFPictureCommand command(PGFPictureCommand::transformType);
    command.transform = matrix;
    return command;
}

} // namespace

void PGFPicture::finalise(bool nested, const std::shared_ptr<TypesetFontManager> &fontManager)
{
    int64_t saves = 0, groups = 0;
    for (const PGFPictureCommand &command : _commands) {
        if (command.type == PGFPictureCommand::save)
            saves++;
        else if (command.type == PGFPictureCommand::restore)
            saves--;
        else if (command.type == PGFPictureCommand::beginTransparency)
            groups++;
        else if (command.type == PGFPictureCommand::endTransparency)
            groups--;
    }
    _inconsistent = saves != 0 || groups != 0;
    if (_inconsistent)
        return;
    zkc::Rect first;
    if (!widenedBounds(_commands, fontManager, first)) {
        _trivial = true;
        return;
    }
    _trivial = false;
    if (nested) {
        _preInsertTransform = Transform();
        return;
    }
    _commands.insert(_commands.begin(), transformCommand(Transform::scale(1, -1)));
    zkc::Rect second;
    widenedBounds(_commands, fontManager, second);
    _size = first.size;
    _preInsertTransform = Transform::translation(first.minX(), first.maxY());
    _commands.insert(_commands.begin(), transformCommand(Transform::translation(-second.minX(), -second.minY())));
    _fontIdentifiers.clear();
    if (!fontManager)
        return;
    // The fonts of the fadings' glyphs are named as well; a glyph whose
    // font is missing there draws nothing.
    std::function<void(const std::vector<PGFPictureCommand> &)> fadingFonts =
        [&](const std::vector<PGFPictureCommand> &commands) {
            for (const PGFPictureCommand &command : commands) {
                if (command.type == PGFPictureCommand::useFading && command.fading)
                    fadingFonts(*command.fading);
                if (command.type != PGFPictureCommand::glyph)
                    continue;
                int32_t f = command.integerValues[0];
                if (f < 0 || size_t(f) >= fontManager->numberOfEntries())
                    continue;
                const TypesetFontManager::FontEntry &entry = std::as_const(*fontManager).entryAtIndex(size_t(f));
                if (!entry.font)
                    continue;
                TypesetFontIdentifier identifier = entry.font->identifier();
                if (identifier.size < 0)
                    identifier.size = entry.font->designSize() * -identifier.size / 1000;
                _fontIdentifiers[uint32_t(f)] =
                    FontEntry{identifier, entry.font->outputFontDescription().kind == texOutputFont ? 1 : 0};
            }
        };
    for (const PGFPictureCommand &command : _commands)
        if (command.type == PGFPictureCommand::useFading && command.fading)
            fadingFonts(*command.fading);
    for (size_t k = _commands.size(); k-- > 0;) {
        const PGFPictureCommand &command = _commands[k];
        if (command.type != PGFPictureCommand::glyph)
            continue;
        int32_t f = command.integerValues[0];
        const TypesetFontManager::FontEntry *entry = nullptr;
        if (f >= 0 && size_t(f) < fontManager->numberOfEntries())
            entry = &std::as_const(*fontManager).entryAtIndex(size_t(f));
        if (entry && entry->font) {
            int32_t space = entry->font->outputFontDescription().kind == texOutputFont ? 1 : 0;
            // The size as drawn: a size relative to the design size is
            // resolved here, where the font is at hand.
            TypesetFontIdentifier identifier = entry->font->identifier();
            if (identifier.size < 0)
                identifier.size = entry->font->designSize() * -identifier.size / 1000;
            _fontIdentifiers[uint32_t(f)] = FontEntry{identifier, space};
        } else {
            _commands.erase(_commands.begin() + std::ptrdiff_t(k));
        }
    }
}

void PGFPicture::outputTo(OutputPageContext &page)
{
    page.saveState();
    page.concatTransform(_preInsertTransform);
    page.outputPicture(shared_from_this());
    page.restoreState();
}

zkc::String PGFPicture::description() const
{
    std::string out;
    auto number = [&](double v) { appendNumber(out, v, true); };
    auto integer = [&](int64_t v) { out += std::to_string(v); };
    auto stops = [&](const PGFPictureCommand &c) {
        for (const PGFColourStop &s : c.stopValues) {
            out += "<<-";
            number(s.coordinate());
            out += "---";
            integer(s.colour().rgba32());
            out += "->>-";
        }
    };
    std::function<void(const std::vector<PGFPictureCommand> &)> commands;
    commands = [&](const std::vector<PGFPictureCommand> &list) {
        for (const PGFPictureCommand &c : list) {
            // A literal's place draws nothing: pictures that draw the same
            // thing elsewhere share their identity.
            if (c.type == PGFPictureCommand::literalPlace)
                continue;
            switch (c.type) {
            case PGFPictureCommand::save: out += "save"; break;
            case PGFPictureCommand::restore: out += "restore"; break;
            case PGFPictureCommand::startHBox: out += "starthbox"; break;
            case PGFPictureCommand::finishHBox: out += "finishhbox"; break;
            case PGFPictureCommand::transformType: {
                const Transform &t = c.transform;
                out += "(";
                bool firstValue = true;
                for (double v : {t.xx, t.xy, t.xw, t.yx, t.yy, t.yw, t.wx, t.wy, t.ww}) {
                    if (!firstValue)
                        out += ",";
                    firstValue = false;
                    number(v);
                }
                out += ")";
                break;
            }
            case PGFPictureCommand::lineJoin:
                out += "linejoin-";
                integer(c.join);
                break;
            case PGFPictureCommand::lineCap:
                out += "linecap-";
                integer(c.cap);
                break;
            case PGFPictureCommand::lineWidth:
                out += "linewidth-";
                number(c.doubleValues.empty() ? 0 : c.doubleValues[0]);
                break;
            case PGFPictureCommand::mitreLimit:
                out += "setmitrelimit-";
                number(c.doubleValues.empty() ? 0 : c.doubleValues[0]);
                break;
            case PGFPictureCommand::fillStrokeClip:
                out += "fillstrokeclip";
                for (size_t k = 0; k < 4; k++)
                    out += c.flag(k) ? "-1" : "-0";
                for (size_t k = 0; k < 2; k++) {
                    out += "-";
                    integer(k < c.colourValues.size() ? c.colourValues[k].rgba32() : 0);
                }
                out += "-";
                c.path.appendDescription(out);
                break;
            case PGFPictureCommand::setDash:
                out += "setdash";
                for (double v : c.doubleValues) {
                    out += "-";
                    number(v);
                }
                break;
            case PGFPictureCommand::blendMode:
                out += "setblendmode-";
                integer(c.blend);
                break;
            case PGFPictureCommand::globalAlpha:
                out += "setglobalalpha-";
                number(c.doubleValues.empty() ? 0 : c.doubleValues[0]);
                break;
            case PGFPictureCommand::beginTransparency:
                out += "begintransparency";
                out += c.flag(0) ? "-1" : "-0";
                out += c.flag(1) ? "-1" : "-0";
                break;
            case PGFPictureCommand::endTransparency: out += "endtransparency"; break;
            case PGFPictureCommand::gradient:
                out += "gradient-";
                stops(c);
                number(c.gradientSize.width);
                out += "-";
                number(c.gradientSize.height);
                out += "-";
                integer(c.gradientDirection);
                out += "-";
                break;
            case PGFPictureCommand::radialGradient:
                out += "radialgradient-";
                stops(c);
                for (size_t k = 0; k < 2; k++) {
                    zkc::Point p = k < c.pointValues.size() ? c.pointValues[k] : zkc::Point();
                    double r = k < c.doubleValues.size() ? c.doubleValues[k] : 0;
                    if (k)
                        out += "-";
                    number(p.x);
                    out += "-";
                    number(p.y);
                    out += "-";
                    number(r);
                }
                break;
            case PGFPictureCommand::glyph: {
                // The font by what it is, not by its number in one job's table.
                out += "glyph-";
                auto font = _fontIdentifiers.find(uint32_t(c.integerValues[0]));
                if (font != _fontIdentifiers.end())
                    out += "[" + font->second.identifier.description().stdString() + "]";
                else
                    integer(c.integerValues[0]);
                out += "-";
                integer(c.integerValues[1]);
                out += "-";
                integer(int64_t(c.characterValues.size()));
                for (uint32_t ch : c.characterValues) {
                    out += "-";
                    integer(ch);
                }
                if (!c.colourValues.empty()) {
                    out += "-";
                    integer(c.colourValues[0].rgba32());
                }
                break;
            }
            case PGFPictureCommand::image:
                out += "image-";
                integer(c.integerValues[0]);
                out += "-";
                integer(c.integerValues[1]);
                out += "-";
                for (double v : c.doubleValues) {
                    number(v);
                    out += "-";
                }
                break;
            case PGFPictureCommand::functionalShading:
                out += "functionalshading-";
                for (const zkc::Point &p : c.pointValues) {
                    number(p.x);
                    out += "-";
                    number(p.y);
                    out += "-";
                }
                integer(c.integerValues[0]);
                out += "-";
                integer(int64_t(c.characterValues.size()));
                out += "-";
                for (uint32_t ch : c.characterValues)
                    out += char(ch & 0xFF);
                break;
            case PGFPictureCommand::useFading: {
                out += "usefading-(";
                const Transform &t = c.transform;
                for (double v : {t.xx, t.xy, t.xw, t.yx, t.yy, t.yw}) {
                    number(v);
                    out += ",";
                }
                out += ")-[";
                if (c.fading)
                    commands(*c.fading);
                out += "]";
                break;
            }
            default: break;
            }
            out += "-";
        }
    };
    commands(_commands);
    return zkc::String(out);
}

const zkc::String &PGFPicture::identifier()
{
    if (_identifier.length() == 0) {
        std::string text = description().stdString();
        std::string hex = zkc::Data(text.data(), text.size()).sha256Digest().hexString();
        for (char &c : hex)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        _identifier = zkc::String(hex);
    }
    return _identifier;
}

std::shared_ptr<zkc::BaseError<>> PGFPicture::serialiseTo(zkc::Writer &writer) const
{
    if (!writeLittleEndian<uint64_t>(writer, _commands.size()))
        return zkc::makeError("PGFPicture::serialiseTo: failed to serialise command stack size");
    for (const PGFPictureCommand &c : _commands)
        if (auto e = c.serialiseTo(writer))
            return zkc::makeError("PGFPicture::serialiseTo: failed to serialise command", e);
    const Transform &t = _preInsertTransform;
    for (double v : {t.xx, t.xy, t.xw, t.yx, t.yy, t.yw, t.wx, t.wy, t.ww}) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        if (!writeLittleEndian<uint64_t>(writer, bits))
            return zkc::makeError("PGFPicture::serialiseTo: failed to serialise pre-insert transform");
    }
    if (auto e = _size.serialiseTo(writer))
        return zkc::makeError("PGFPicture::serialiseTo: failed to serialise picture size", e);
    if (auto e = writeTextRecord(writer, _identifier))
        return zkc::makeError("PGFPicture::serialiseTo: failed to serialise identifier", e);
    if (!writeLittleEndian<uint8_t>(writer, _inconsistent ? 1 : 0))
        return zkc::makeError("PGFPicture::serialiseTo: failed to serialise picture inconsistent");
    if (!writeLittleEndian<uint8_t>(writer, _trivial ? 1 : 0))
        return zkc::makeError("PGFPicture::serialiseTo: failed to serialise picture triviality");
    if (!writeLittleEndian<uint64_t>(writer, _fontIdentifiers.size()))
        return zkc::makeError("PGFPicture::serialiseTo: failed to serialise font id count");
    for (const auto &[number, entry] : _fontIdentifiers) {
        if (!writeLittleEndian<uint32_t>(writer, number))
            return zkc::makeError("PGFPicture::serialiseTo: failed to serialise font key");
        if (auto e = entry.identifier.serialiseTo(writer))
            return zkc::makeError("PGFPicture::serialiseTo: failed to serialise typeset font identifier", e);
        if (!writeLittleEndian<int32_t>(writer, entry.outputNamespace))
            return zkc::makeError("PGFPicture::serialiseTo: failed to serialise output font namespace");
    }
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> PGFPicture::initWithReader(zkc::Reader &reader)
{
    _commands.clear();
    uint64_t count = 0;
    if (!readLittleEndian(reader, count))
        return zkc::makeError("PGFPicture::initWithReader: failed to read command values size");
    for (uint64_t k = 0; k < count; k++) {
        PGFPictureCommand c;
        if (auto e = c.initWithReader(reader))
            return zkc::makeError("PGFPicture::initWithReader: failed to read command", e);
        _commands.push_back(std::move(c));
    }
    Transform &t = _preInsertTransform;
    for (double *v : {&t.xx, &t.xy, &t.xw, &t.yx, &t.yy, &t.yw, &t.wx, &t.wy, &t.ww}) {
        uint64_t bits = 0;
        if (!readLittleEndian(reader, bits))
            return zkc::makeError("PGFPicture::initWithReader: failed to deserialise pre-insert transform");
        std::memcpy(v, &bits, 8);
    }
    if (auto e = _size.initWithReader(reader))
        return zkc::makeError("PGFPicture::initWithReader: failed to deserialise picture size", e);
    if (auto e = readTextRecord(reader, _identifier))
        return zkc::makeError("PGFPicture::initWithReader: failed to deserialise identifier", e);
    uint8_t flag = 0;
    if (!readLittleEndian(reader, flag))
        return zkc::makeError("PGFPicture::initWithReader: failed to deserialise picture inconsistent");
    _inconsistent = flag != 0;
    if (!readLittleEndian(reader, flag))
        return zkc::makeError("PGFPicture::initWithReader: failed to deserialise picture triviality");
    _trivial = flag != 0;
    _fontIdentifiers.clear();
    if (!readLittleEndian(reader, count))
        return zkc::makeError("PGFPicture::initWithReader: failed to deserialise font id count");
    for (uint64_t k = 0; k < count; k++) {
        uint32_t number = 0;
        FontEntry entry;
        if (!readLittleEndian(reader, number))
            return zkc::makeError("PGFPicture::initWithReader: failed to deserialise font id key");
        if (auto e = entry.identifier.initWithReader(reader))
            return zkc::makeError("PGFPicture::initWithReader: failed to deserialise typeset font identifier", e);
        if (!readLittleEndian(reader, entry.outputNamespace))
            return zkc::makeError("PGFPicture::initWithReader: failed to deserialise output font namespace");
        _fontIdentifiers[number] = entry;
    }
    return nullptr;
}

std::shared_ptr<PGFPicture> PGFPicture::placeholderPicture()
{
    static std::once_flag once;
    static std::shared_ptr<PGFPicture> picture;
    std::call_once(once, [] {
        auto p = create();
        p->appendCommand(transformCommand(Transform::translation(50, 50)));
        PGFPictureCommand width(PGFPictureCommand::lineWidth);
        width.doubleValues = {5};
        p->appendCommand(width);
        PGFPictureCommand outline(PGFPictureCommand::fillStrokeClip);
        outline.boolValues = {false, true, false, false};
        outline.colourValues = {zkc::Colour(0, 0, 0, 1), zkc::Colour(0, 0, 0, 1)};
        outline.path.moveTo({0, 45});
        outline.path.curveTo({45, 0}, {45, 45}, {45, 45});
        outline.path.curveTo({0, -45}, {45, -45}, {45, -45});
        outline.path.curveTo({-45, 0}, {-45, -45}, {-45, -45});
        outline.path.curveTo({0, 45}, {-45, 45}, {-45, 45});
        outline.path.closePath();
        p->appendCommand(outline);
        p->finalise(false);
        picture = p;
    });
    return picture;
}

} // namespace zkt
