#include "engine/pgf/PGFInterpreter.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "core/base/Log.h"
#include "engine/files/BinaryRecord.h"
#include "engine/output/ColourStack.h"
#include "engine/pgf/PostScriptCalculator.h"

namespace zkt {

namespace {

double real(const std::string &text)
{
    return std::atof(text.c_str());
}
long integer(const std::string &text)
{
    return std::atol(text.c_str());
}

bool isNumberStart(char c)
{
    return c == '-' || c == '.' || (c >= '0' && c <= '9');
}

bool isSpaceByte(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The command words, grouped by when they work: at any time, or only while
// a picture is open.
enum Word {
    wNone,
    // any time
    wBegin,
    wBeginInvisible,
    wEndInvisible,
    wMarkpos,
    wFadingBoxComing,
    wDeclarePattern,
    wSetUncolouredPattern,
    wSetColouredPattern,
    wSetFillAlpha,
    wSetStrokeAlpha,
    wMoveTo,
    wLineTo,
    wCurveTo,
    wRect,
    wClosePath,
    wDiscardPath,
    wGrayStroke,
    wRGBStroke,
    wCMYKStroke,
    wGrayFill,
    wRGBFill,
    wCMYKFill,
    wConcat,
    // pictures only
    wEnd,
    wSave,
    wRestore,
    wBeginHBox,
    wEndHBox,
    wBeginTransparency,
    wEndTransparency,
    wFadingFromBox,
    wUseFading,
    wSetLineJoin,
    wSetLineCap,
    wSetLineWidth,
    wSetMiterLimit,
    wSetBlendMode,
    wSetDash,
    wFill,
    wEOFill,
    wStroke,
    wFillAndStroke,
    wEOFillAndStroke,
    wClip,
    wEOClip,
    wFillAndClip,
    wEOFillAndClip,
    wStrokeAndClip,
    wStrokeAndEOClip,
    wFillAndStrokeAndClip,
    wEOFillAndStrokeAndClip,
    wVerticalShade,
    wHorizontalShade,
    wRadialShade,
    wFunctionalShade,
};

Word wordFor(const std::string &token)
{
    static const std::unordered_map<std::string, Word> words = {
        {"begin", wBegin},
        {"begininvisible", wBeginInvisible},
        {"endinvisible", wEndInvisible},
        {"markpos", wMarkpos},
        {"fadingboxcoming", wFadingBoxComing},
        {"declarepattern", wDeclarePattern},
        {"setuncolouredpattern", wSetUncolouredPattern},
        {"setcolouredpattern", wSetColouredPattern},
        {"setfillalpha", wSetFillAlpha},
        {"setstrokealpha", wSetStrokeAlpha},
        {"moveto", wMoveTo},
        {"lineto", wLineTo},
        {"curveto", wCurveTo},
        {"rect", wRect},
        {"closepath", wClosePath},
        {"discardpath", wDiscardPath},
        {"setgraystrokecolour", wGrayStroke},
        {"setrgbstrokecolour", wRGBStroke},
        {"setcmykstrokecolour", wCMYKStroke},
        {"setgrayfillcolour", wGrayFill},
        {"setrgbfillcolour", wRGBFill},
        {"setcmykfillcolour", wCMYKFill},
        {"concat", wConcat},
        {"end", wEnd},
        {"save", wSave},
        {"restore", wRestore},
        {"beginhbox", wBeginHBox},
        {"endhbox", wEndHBox},
        {"begintransparency", wBeginTransparency},
        {"endtransparency", wEndTransparency},
        {"fadingfrombox", wFadingFromBox},
        {"usefading", wUseFading},
        {"functionalshade", wFunctionalShade},
        {"setlinejoin", wSetLineJoin},
        {"setlinecap", wSetLineCap},
        {"setlinewidth", wSetLineWidth},
        {"setmiterlimit", wSetMiterLimit},
        {"setblendmode", wSetBlendMode},
        {"setdash", wSetDash},
        {"fill", wFill},
        {"eofill", wEOFill},
        {"stroke", wStroke},
        {"fillandstroke", wFillAndStroke},
        {"eofillandstroke", wEOFillAndStroke},
        {"clip", wClip},
        {"eoclip", wEOClip},
        {"fillandclip", wFillAndClip},
        {"eofillandclip", wEOFillAndClip},
        {"strokeandclip", wStrokeAndClip},
        {"strokeandeoclip", wStrokeAndEOClip},
        {"fillandstrokeandclip", wFillAndStrokeAndClip},
        {"eofillandstrokeandclip", wEOFillAndStrokeAndClip},
        {"verticalshade", wVerticalShade},
        {"horizontalshade", wHorizontalShade},
        {"radialshade", wRadialShade},
    };
    auto found = words.find(token);
    return found == words.end() ? wNone : found->second;
}

bool writeDoubleValue(zkc::Writer &writer, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    return writeLittleEndian<uint64_t>(writer, bits);
}

bool readDoubleValue(zkc::Reader &reader, double &value)
{
    uint64_t bits = 0;
    if (!readLittleEndian(reader, bits))
        return false;
    std::memcpy(&value, &bits, 8);
    return true;
}

} // namespace

// ---- graphics-state stack

std::shared_ptr<zkc::BaseError<>> PGFContextFrame::serialiseTo(zkc::Writer &writer) const
{
    if (!writeLittleEndian<uint8_t>(writer, strokeSet ? 1 : 0))
        return zkc::makeError("PGFContextFrame::serialiseTo: failed to write strokeSet");
    if (!writeLittleEndian<uint8_t>(writer, fillSet ? 1 : 0))
        return zkc::makeError("PGFContextFrame::serialiseTo: failed to write fillSet");
    if (auto e = strokeColour.serialiseTo(writer))
        return zkc::makeError("PGFContextFrame::serialiseTo: failed to write stroke colour", e);
    if (auto e = fillColour.serialiseTo(writer))
        return zkc::makeError("PGFContextFrame::serialiseTo: failed to write fill colour", e);
    if (auto e = path.serialiseTo(writer))
        return zkc::makeError("PGFContextFrame::serialiseTo: failed to write path", e);
    // Both opacities go with the frame, so a resumed run draws as the
    // first one would have.
    if (!writeDoubleValue(writer, fillAlpha))
        return zkc::makeError("PGFContextFrame::serialiseTo: failed to write fill alpha");
    if (!writeDoubleValue(writer, strokeAlpha))
        return zkc::makeError("PGFContextFrame::serialiseTo: failed to write stroke alpha");
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> PGFContextFrame::initWithReader(zkc::Reader &reader)
{
    uint8_t flag = 0;
    if (!readLittleEndian(reader, flag))
        return zkc::makeError("PGFContextFrame::initWithReader: failed to read strokeSet");
    strokeSet = flag != 0;
    if (!readLittleEndian(reader, flag))
        return zkc::makeError("PGFContextFrame::initWithReader: failed to read fillSet");
    fillSet = flag != 0;
    if (auto e = strokeColour.initWithReader(reader))
        return zkc::makeError("PGFContextFrame::initWithReader: failed to read stroke colour", e);
    if (auto e = fillColour.initWithReader(reader))
        return zkc::makeError("PGFContextFrame::initWithReader: failed to read fill colour", e);
    if (auto e = path.initWithReader(reader))
        return zkc::makeError("PGFContextFrame::initWithReader: failed to read path", e);
    uint64_t bits = 0;
    if (!readLittleEndian(reader, bits))
        return zkc::makeError("PGFContextFrame::initWithReader: failed to read fill alpha");
    std::memcpy(&fillAlpha, &bits, 8);
    if (!readLittleEndian(reader, bits))
        return zkc::makeError("PGFContextFrame::initWithReader: failed to read stroke alpha");
    std::memcpy(&strokeAlpha, &bits, 8);
    return nullptr;
}

PGFContextFrame *PGFContextStack::currentFrame()
{
    if (_frames.empty()) {
        zkc::error("PGFContextStack::currentFrame: stack empty");
        return nullptr;
    }
    return &_frames.back();
}

void PGFContextStack::save()
{
    if (PGFContextFrame *top = currentFrame()) {
        PGFContextFrame copy = *top;
        _frames.push_back(std::move(copy));
    }
}

void PGFContextStack::restore()
{
    if (!_frames.empty())
        _frames.pop_back();
}

std::shared_ptr<zkc::BaseError<>> PGFContextStack::serialiseTo(zkc::Writer &writer) const
{
    if (!writeLittleEndian<uint64_t>(writer, _frames.size()))
        return zkc::makeError("PGFContextStack::serialiseTo: Failed to write count");
    for (const PGFContextFrame &frame : _frames)
        if (auto e = frame.serialiseTo(writer))
            return zkc::makeError("PGFContextStack::serialiseTo: Failed to write frame", e);
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> PGFContextStack::initWithReader(zkc::Reader &reader)
{
    uint64_t count = 0;
    if (!readLittleEndian(reader, count))
        return zkc::makeError("PGFContextStack::initWithReader: Failed to read count");
    _frames.clear();
    for (uint64_t k = 0; k < count; k++) {
        PGFContextFrame frame;
        if (auto e = frame.initWithReader(reader))
            return zkc::makeError("PGFContextStack::initWithReader: failed to deserialise component", e);
        _frames.push_back(std::move(frame));
    }
    return nullptr;
}

// ---- the interpreter

PGFInterpreter::PGFInterpreter() = default;

void PGFInterpreter::initialise(std::shared_ptr<ColourStack> colourStack, Reporter reportError,
                                Reporter reportFatalError, std::shared_ptr<TypesetFontManager> fontManager)
{
    _colourStack = std::move(colourStack);
    _reportError = std::move(reportError);
    _reportFatalError = std::move(reportFatalError);
    _fontManager = std::move(fontManager);
    _contextStack.reset();
    reset();
}

void PGFInterpreter::reset()
{
    _patternDictionary.clear();
    _fadingDictionary.clear();
    _fadingPictures.clear();
    _hboxCount = 0;
    _transparencyLayerCount = 0;
    _visibilityCounter = 0;
    _patternDepth = 0;
    if (PGFContextFrame *frame = _contextStack.currentFrame())
        frame->path.clear();
}

void PGFInterpreter::error(const std::string &message)
{
    if (_reportError)
        _reportError(zkc::String(message));
    else
        zkc::error(message);
}

void PGFInterpreter::fatal(const std::string &message)
{
    if (_reportFatalError)
        _reportFatalError(zkc::String(message));
    else
        zkc::error(message);
}

std::vector<std::string> PGFInterpreter::tokenise(const std::string &input)
{
    std::vector<std::string> tokens;
    size_t begin = 0, end = input.size();
    while (begin < end && isSpaceByte(input[begin]))
        begin++;
    while (end > begin && isSpaceByte(input[end - 1]))
        end--;
    if (begin == end)
        return tokens;
    if (input[begin] == '"') {
        tokens.emplace_back(input, begin, end - begin);
        return tokens;
    }
    // Braces stand alone and a slash starts a new piece; pieces are split at
    // spaces and tabs.
    std::string piece;
    auto finishPiece = [&] {
        if (piece.empty())
            return;
        if (piece[0] == '[') {
            tokens.emplace_back("[");
            if (piece.size() > 1)
                tokens.emplace_back(piece, 1);
        } else if (piece.back() == ']') {
            if (piece.size() > 1)
                tokens.emplace_back(piece, 0, piece.size() - 1);
            tokens.emplace_back("]");
        } else {
            tokens.push_back(piece);
        }
        piece.clear();
    };
    for (size_t k = begin; k < end; k++) {
        char c = input[k];
        if (c == ' ' || c == '\t') {
            finishPiece();
        } else if (c == '{' || c == '}') {
            finishPiece();
            piece = c;
            finishPiece();
        } else if (c == '/') {
            finishPiece();
            piece = c;
        } else {
            piece += c;
        }
    }
    finishPiece();
    return tokens;
}

void PGFInterpreter::interpretSpecial(const std::string &text, PGFSpecialContext &context)
{
    // Inside a picture, the commands of a special that TeX placed away from
    // the picture's beginning are moved there: a translation before them and
    // its inverse after them. Structure commands stand outside that.
    auto unwrap = [&] {
        if (_wrapped && openPicture() == _wrapped) {
            PGFPictureCommand back(PGFPictureCommand::transformType);
            back.transform = Transform::translation(-_wrapOffset.x, -_wrapOffset.y);
            record(std::move(back));
        }
        _wrapped = nullptr;
    };
    std::vector<std::string> tokens = tokenise(text);
    recordLiteralPlace(tokens, context);
    for (const std::string &token : tokens) {
        if (!followsEngineMoves() && !_pictureOrigins.empty()) {
            bool structural = token == "begin" || token == "end" || token == "endhbox" || token == "fadingfrombox" ||
                              token == "fadingboxcoming";
            if (structural) {
                unwrap();
            } else if (!_wrapped) {
                const double spPerBp = 65781.76;
                zkc::Point origin = _pictureOrigins.back();
                zkc::Point offset((context.x - origin.x) / spPerBp, (context.y - origin.y) / spPerBp);
                if (std::isfinite(offset.x) && std::isfinite(offset.y) && (offset.x != 0 || offset.y != 0)) {
                    PGFPictureCommand shift(PGFPictureCommand::transformType);
                    shift.transform = Transform::translation(offset.x, offset.y);
                    record(std::move(shift));
                    _wrapped = openPicture();
                    _wrapOffset = offset;
                }
            }
        }
        interpretCommand(token, context);
    }
    unwrap();
}

void PGFInterpreter::recordLiteralPlace(const std::vector<std::string> &tokens, const PGFSpecialContext &context)
{
    if (_pictureStack.empty() || !isVisible())
        return;
    // pdfTeX's driver writes no literal where a picture begins or ends or a
    // place is saved.
    bool literal = false;
    for (const std::string &token : tokens) {
        if (token == "markpos")
            return;
        if (token != "begin" && token != "end")
            literal = true;
    }
    if (!literal)
        return;
    const std::shared_ptr<PGFPicture> &picture = _pictureStack.back();
    const std::vector<PGFPictureCommand> &commands = picture->commands();
    if (_placed.lock() == picture && _placedX == context.pdfTeXX && _placedY == context.pdfTeXY &&
        _placedChecked <= commands.size()) {
        bool text = false;
        for (size_t k = _placedChecked; k < commands.size() && !text; k++)
            text = commands[k].type == PGFPictureCommand::glyph || commands[k].type == PGFPictureCommand::startHBox;
        if (!text) {
            _placedChecked = commands.size();
            return;
        }
    }
    PGFPictureCommand place(PGFPictureCommand::literalPlace);
    place.doubleValues = {double(context.pdfTeXX), double(context.pdfTeXY)};
    picture->appendCommand(std::move(place));
    _placed = picture;
    _placedChecked = picture->commands().size();
    _placedX = context.pdfTeXX;
    _placedY = context.pdfTeXY;
}

void PGFInterpreter::interpretCommand(const std::string &token, PGFSpecialContext &context)
{
    if (token.empty())
        return;
    if (interpretNonPictureStackCommand(token, context))
        return;
    if (token == "concat") {
        std::vector<std::string> values = popArray();
        double m[6] = {1, 0, 0, 1, 0, 0};
        for (size_t k = 0; k < 6 && k < values.size(); k++)
            m[k] = real(values[k]);
        Transform t(m[0], m[2], m[4], m[1], m[3], m[5], 0, 0, 1);
        if (openPicture()) {
            PGFPictureCommand command(PGFPictureCommand::transformType);
            command.transform = t;
            record(std::move(command));
        } else if (context.currentPage) {
            if (OutputPageContext *page = context.currentPage())
                page->concatTransform(t);
        }
        return;
    }
    if (_pictureStack.empty()) {
        if (token == "end")
            fatal("PGF end command outside of picture stack");
        else
            error("PGF command outside of picture stack");
        return;
    }
    if (!interpretPictureStackCommand(token, context))
        zkc::error("Unrecognised pgf command: ", token);
}

std::vector<std::string> PGFInterpreter::popObjects(size_t n)
{
    std::vector<std::string> out;
    if (_commandStack.size() < n) {
        error("Not enough objects on the stack in the pgf interpreter");
        _commandStack.clear();
        out.assign(n, "0");
        return out;
    }
    out.reserve(n);
    for (size_t k = _commandStack.size() - n; k < _commandStack.size(); k++)
        out.push_back(std::move(_commandStack[k].text));
    _commandStack.resize(_commandStack.size() - n);
    return out;
}

std::vector<std::string> PGFInterpreter::popArray()
{
    // Everything above the topmost mark; without a mark, the whole stack.
    size_t mark = _commandStack.size();
    while (mark > 0 && _commandStack[mark - 1].type != 0)
        mark--;
    std::vector<std::string> out;
    size_t first = mark;
    for (size_t k = first; k < _commandStack.size(); k++)
        out.push_back(std::move(_commandStack[k].text));
    _commandStack.resize(mark > 0 ? mark - 1 : 0);
    return out;
}

std::vector<std::vector<std::string>> PGFInterpreter::collectShadingSegments()
{
    std::vector<std::vector<std::string>> segments;
    while (_commandStack.size() >= 8 && _commandStack.back().type == 1 && _commandStack.back().text == "pgfshade")
        segments.push_back(popObjects(8));
    return segments;
}

std::vector<PGFColourStop> PGFInterpreter::makeColourStops(const std::vector<std::vector<std::string>> &segments,
                                                           double final)
{
    std::vector<PGFColourStop> stops;
    for (const auto &s : segments)
        stops.emplace_back(real(s[0]), zkc::Colour(real(s[4]), real(s[5]), real(s[6]), 1));
    if (!segments.empty()) {
        const auto &s = segments.back();
        stops.emplace_back(final, zkc::Colour(real(s[1]), real(s[2]), real(s[3]), 1));
    }
    return stops;
}

void PGFInterpreter::record(PGFPictureCommand &&command)
{
    if (PGFPicture *picture = openPicture())
        picture->appendCommand(std::move(command));
}

void PGFInterpreter::save()
{
    _contextStack.save();
    record(PGFPictureCommand(PGFPictureCommand::save));
}

void PGFInterpreter::restore()
{
    _contextStack.restore();
    record(PGFPictureCommand(PGFPictureCommand::restore));
}

void PGFInterpreter::beginPicture(PGFSpecialContext &context)
{
    if (context.savePage)
        context.savePage();
    _contextStack.save();
    _pictureStack.push_back(PGFPicture::create());
    _pictureOrigins.emplace_back(context.x, context.y);
    record(PGFPictureCommand(PGFPictureCommand::save));
}

std::shared_ptr<PGFPicture> PGFInterpreter::endPicture(PGFSpecialContext &context, bool keepOwnSpace)
{
    _contextStack.restore();
    record(PGFPictureCommand(PGFPictureCommand::restore));
    std::shared_ptr<PGFPicture> picture = _pictureStack.back();
    _pictureStack.pop_back();
    if (!_pictureOrigins.empty())
        _pictureOrigins.pop_back();
    while (!_boxPictures.empty() && _boxPictures.back() == picture.get()) {
        _boxPictures.pop_back();
        _boxOffsets.pop_back();
    }
    picture->finalise(keepOwnSpace || !_pictureStack.empty(), _fontManager);
    if (context.restorePage)
        context.restorePage();
    return picture;
}

double PGFInterpreter::fillAlpha()
{
    PGFContextFrame *frame = _contextStack.size() > 0 ? _contextStack.currentFrame() : nullptr;
    return frame && std::isfinite(frame->fillAlpha) ? frame->fillAlpha : 1;
}

void PGFInterpreter::setFillColour(const zkc::Colour &colour)
{
    if (PGFContextFrame *frame = _contextStack.currentFrame()) {
        frame->fillColour = PGFColour(colour);
        frame->fillSet = true;
    }
}

void PGFInterpreter::setColour(const zkc::Colour &colour)
{
    setFillColour(colour);
    if (PGFContextFrame *frame = _contextStack.currentFrame()) {
        frame->strokeColour = colour;
        frame->strokeSet = true;
    }
}

PGFPath PGFInterpreter::takeCurrentPath()
{
    PGFContextFrame *frame = _contextStack.currentFrame();
    if (!frame)
        return PGFPath();
    PGFPath path = std::move(frame->path);
    frame->path.clear();
    return path;
}

bool PGFInterpreter::interpretNonPictureStackCommand(const std::string &token, PGFSpecialContext &context)
{
    Word word = wordFor(token);
    switch (word) {
    case wBeginInvisible: _visibilityCounter++; return true;
    case wEndInvisible:
        if (_visibilityCounter <= 0)
            error("PGFInterpreter::interpretNonPictureStackCommand(): visibility counter dropped below 0");
        _visibilityCounter--;
        return true;
    case wBegin: beginPicture(context); return true;
    case wMarkpos: {
        std::string name = popObjects(1)[0];
        if (!name.empty() && name[0] == '\'')
            name.erase(0, 1);
        _markposTable[name] = zkc::Point(context.x, context.y);
        return true;
    }
    case wFadingBoxComing:
        // The box's material is recorded into a picture of its own, from the
        // box's position, as the material of a picture's box is; nothing of
        // it reaches the page.
        _transparencyLayerCount++;
        beginPicture(context);
        save();
        _boxPictures.push_back(openPicture());
        _boxOffsets.emplace_back();
        if (context.pushContext)
            context.pushContext(shared_from_this());
        return true;
    case wDeclarePattern: {
        std::vector<std::string> o = popObjects(9);
        double x1 = real(o[1]), y1 = real(o[2]), x2 = real(o[3]), y2 = real(o[4]);
        auto pattern = std::make_shared<PGFPattern>();
        pattern->init(zkc::Rect(x1, y1, x2 - x1, y2 - y1), zkc::Size(real(o[5]), real(o[6])), zkc::String(o[7]),
                      integer(o[8]) != 0);
        _patternDictionary[o[0]] = pattern;
        return true;
    }
    case wSetUncolouredPattern:
    case wSetColouredPattern: {
        std::vector<std::string> o = popObjects(word == wSetUncolouredPattern ? 4 : 1);
        auto found = _patternDictionary.find(o[0]);
        if (found == _patternDictionary.end()) {
            error("Could not find pattern: ");
            return false;
        }
        if (PGFContextFrame *frame = _contextStack.currentFrame()) {
            zkc::Colour colour = word == wSetUncolouredPattern ? zkc::Colour(real(o[1]), real(o[2]), real(o[3]), 1)
                                                               : zkc::Colour(0, 0, 0, 0);
            frame->fillColour = PGFColour(found->second, colour);
            frame->fillSet = true;
        }
        return true;
    }
    case wSetFillAlpha:
    case wSetStrokeAlpha: {
        double a = real(popObjects(1)[0]);
        if (PGFContextFrame *frame = _contextStack.currentFrame())
            (word == wSetFillAlpha ? frame->fillAlpha : frame->strokeAlpha) = a;
        return true;
    }
    default: break;
    }

    // Operands.
    char first = token[0];
    if (first == '"') {
        push(1, token.substr(1));
        return true;
    }
    if (first == '\'' || token == "pgfshade" || isNumberStart(first)) {
        push(1, token);
        return true;
    }
    if (token == "[") {
        push(0, std::string());
        return true;
    }
    if (token == "]")
        return true;

    auto frame = [&]() { return _contextStack.currentFrame(); };
    switch (word) {
    case wMoveTo:
    case wLineTo: {
        std::vector<std::string> o = popObjects(2);
        if (PGFContextFrame *f = frame()) {
            zkc::Point p(real(o[0]), real(o[1]));
            if (word == wMoveTo)
                f->path.moveTo(p);
            else
                f->path.lineTo(p);
        }
        return true;
    }
    case wCurveTo: {
        std::vector<std::string> o = popObjects(6);
        if (PGFContextFrame *f = frame())
            f->path.curveTo({real(o[4]), real(o[5])}, {real(o[0]), real(o[1])}, {real(o[2]), real(o[3])});
        return true;
    }
    case wRect: {
        std::vector<std::string> o = popObjects(4);
        if (PGFContextFrame *f = frame()) {
            double x = real(o[0]), y = real(o[1]), w = real(o[2]), h = real(o[3]);
            f->path.moveTo({x, y});
            f->path.lineTo({x + w, y});
            f->path.lineTo({x + w, y + h});
            f->path.lineTo({x, y + h});
            f->path.lineTo({x, y});
            f->path.closePath();
        }
        return true;
    }
    case wClosePath:
        if (PGFContextFrame *f = frame())
            f->path.closePath();
        return true;
    case wDiscardPath:
        if (PGFContextFrame *f = frame())
            f->path.clear();
        return true;
    case wGrayStroke:
    case wRGBStroke:
    case wCMYKStroke: {
        std::vector<std::string> o = popObjects(word == wGrayStroke ? 1 : word == wRGBStroke ? 3 : 4);
        zkc::Colour c =
            word == wGrayStroke ? zkc::Colour(real(o[0]), real(o[0]), real(o[0]), 1)
            : word == wRGBStroke
                ? zkc::Colour(real(o[0]), real(o[1]), real(o[2]), 1)
                : zkc::Colour::colourFromCMYK(real(o[0]), real(o[1]), real(o[2]), real(o[3])).colourWithAlpha(1);
        if (PGFContextFrame *f = frame()) {
            f->strokeColour = c;
            f->strokeSet = true;
        }
        return true;
    }
    case wGrayFill:
    case wRGBFill:
    case wCMYKFill: {
        std::vector<std::string> o = popObjects(word == wGrayFill ? 1 : word == wRGBFill ? 3 : 4);
        zkc::Colour c =
            word == wGrayFill ? zkc::Colour(real(o[0]), real(o[0]), real(o[0]), 1)
            : word == wRGBFill
                ? zkc::Colour(real(o[0]), real(o[1]), real(o[2]), 1)
                : zkc::Colour::colourFromCMYK(real(o[0]), real(o[1]), real(o[2]), real(o[3])).colourWithAlpha(1);
        setFillColour(c);
        return true;
    }
    default: return false;
    }
}

void PGFInterpreter::usePath(bool fill, bool stroke, bool clip, bool evenOdd, PGFSpecialContext &context)
{
    PGFContextFrame *frame = _contextStack.currentFrame();
    PGFColour fillColour =
        frame ? (frame->fillSet ? frame->fillColour
                                : PGFColour(_colourStack ? _colourStack->currentColour() : zkc::Colour(0, 0, 0, 1)))
              : PGFColour(zkc::Colour(0, 0, 0, 1));
    PGFPath path = takeCurrentPath();
    bool visible = isVisible();
    if (!visible) {
        stroke = false;
        fill = false;
    }
    if (fill && fillColour.hasPattern()) {
        std::shared_ptr<PGFPattern> pattern = fillColour.pattern();
        zkc::Rect box = path.boundingBox();
        double xs = pattern->step().width, ys = pattern->step().height;
        save();
        zkc::Colour tileColour = pattern->coloured() ? zkc::Colour(0, 0, 0, 1) : fillColour.colour();
        setFillColour(tileColour);
        if (PGFContextFrame *f = _contextStack.currentFrame()) {
            f->strokeColour = tileColour;
            f->strokeSet = true;
        }
        PGFPictureCommand clipCommand(PGFPictureCommand::fillStrokeClip);
        clipCommand.boolValues = {false, false, true, false};
        clipCommand.colourValues = {zkc::Colour(0, 0, 0, 1), zkc::Colour(0, 0, 0, 1)};
        clipCommand.path = path;
        record(std::move(clipCommand));
        // Tiles lie on a grid anchored at the page's lower left corner, as a
        // PDF tiling pattern's do: the first column and row are the grid's
        // lines at or before the path's box, measured from where the picture
        // began.
        const double spPerBp = 65781.76;
        zkc::Point origin = _pictureOrigins.empty() ? zkc::Point() : _pictureOrigins.back();
        double ox = origin.x / spPerBp, oy = origin.y / spPerBp;
        double x0 = box.minX(), y0 = box.minY();
        if (xs > 0 && ys > 0 && std::isfinite(ox) && std::isfinite(oy)) {
            x0 = std::floor((box.minX() + ox - pattern->boundingBox().maxX()) / xs) * xs - ox + xs;
            y0 = std::floor((box.minY() + oy - pattern->boundingBox().maxY()) / ys) * ys - oy + ys;
        }
        double columns = xs > 0 ? std::ceil((box.maxX() - x0 - pattern->boundingBox().minX()) / xs) : 0;
        double rows = ys > 0 ? std::ceil((box.maxY() - y0 - pattern->boundingBox().minY()) / ys) : 0;
        // A huge area over a tiny step, and patterns within pattern tiles,
        // are bounded; what is beyond the bound is not drawn.
        if (!(columns * rows <= double(maximumTiles))) {
            error("PGF pattern fill needs too many tiles; the pattern is not drawn");
            columns = rows = 0;
        }
        if (_patternDepth >= maximumPatternDepth) {
            error("PGF patterns nest too deeply; the inner pattern is not drawn");
            columns = rows = 0;
        }
        if (columns > 0 && rows > 0) {
            _patternDepth++;
            std::vector<std::string> tokens = tokenise(pattern->code().stdString());
            for (int64_t i = 0; i < int64_t(columns); i++)
                for (int64_t j = 0; j < int64_t(rows); j++) {
                    save();
                    PGFPictureCommand shift(PGFPictureCommand::transformType);
                    shift.transform = Transform::translation(x0 + double(i) * xs, y0 + double(j) * ys);
                    record(std::move(shift));
                    // Each tile shows its cell's box and no more.
                    PGFPictureCommand cell(PGFPictureCommand::fillStrokeClip);
                    cell.boolValues = {false, false, true, false};
                    cell.colourValues = {zkc::Colour(0, 0, 0, 1), zkc::Colour(0, 0, 0, 1)};
                    const zkc::Rect &b = pattern->boundingBox();
                    cell.path.moveTo({b.minX(), b.minY()});
                    cell.path.lineTo({b.maxX(), b.minY()});
                    cell.path.lineTo({b.maxX(), b.maxY()});
                    cell.path.lineTo({b.minX(), b.maxY()});
                    cell.path.closePath();
                    record(std::move(cell));
                    for (const std::string &token : tokens)
                        interpretCommand(token, context);
                    restore();
                }
            _patternDepth--;
        }
        restore();
        fill = false;
    }
    frame = _contextStack.currentFrame();
    if ((fill || stroke || clip) && frame) {
        zkc::Colour strokeColour = frame->strokeSet
                                       ? frame->strokeColour
                                       : (_colourStack ? _colourStack->currentColour() : zkc::Colour(0, 0, 0, 1));
        PGFPictureCommand command(PGFPictureCommand::fillStrokeClip);
        command.boolValues = {fill, stroke, clip, evenOdd};
        command.colourValues = {fillColour.colour().colourWithAlpha(frame->fillAlpha),
                                strokeColour.colourWithAlpha(frame->strokeAlpha)};
        command.path = std::move(path);
        record(std::move(command));
    }
    if (PGFContextFrame *f = _contextStack.currentFrame())
        f->path.clear();
}

bool PGFInterpreter::interpretPictureStackCommand(const std::string &token, PGFSpecialContext &context)
{
    Word word = wordFor(token);
    switch (word) {
    case wEnd: context.pictures.push_back(endPicture(context)); return true;
    case wSave: save(); return true;
    case wRestore: restore(); return true;
    case wBeginHBox:
        _hboxCount++;
        {
            // The box's place as pdfTeX has it, which its text is written
            // from when the picture turns or scales the box.
            PGFPictureCommand box(PGFPictureCommand::startHBox);
            box.doubleValues = {double(context.pdfTeXX), double(context.pdfTeXY)};
            record(std::move(box));
        }
        save();
        // The box's material is placed from the box's own position: the
        // offset of this special stays in force until the box ends.
        _boxPictures.push_back(openPicture());
        _boxOffsets.push_back(_wrapped == openPicture() ? _wrapOffset : zkc::Point());
        if (_wrapped == openPicture())
            _wrapped = nullptr;
        if (context.savePage)
            context.savePage();
        if (context.pushContext)
            context.pushContext(shared_from_this());
        return true;
    case wEndHBox:
        if (_hboxCount <= 0) {
            fatal("Attempting to end hbox that was never started");
            return true;
        }
        _hboxCount--;
        if (context.popContext)
            context.popContext();
        if (context.restorePage)
            context.restorePage();
        restore();
        record(PGFPictureCommand(PGFPictureCommand::finishHBox));
        if (!_boxOffsets.empty()) {
            zkc::Point offset = _boxOffsets.back();
            _boxOffsets.pop_back();
            _boxPictures.pop_back();
            if (offset.x != 0 || offset.y != 0) {
                PGFPictureCommand back(PGFPictureCommand::transformType);
                back.transform = Transform::translation(-offset.x, -offset.y);
                record(std::move(back));
            }
        }
        return true;
    case wBeginTransparency: {
        std::vector<std::string> o = popObjects(2);
        save();
        PGFPictureCommand alpha(PGFPictureCommand::globalAlpha);
        PGFContextFrame *frame = _contextStack.currentFrame();
        alpha.doubleValues = {frame ? frame->fillAlpha : 0};
        record(std::move(alpha));
        if (frame)
            frame->fillAlpha = frame->strokeAlpha = 1;
        PGFPictureCommand group(PGFPictureCommand::beginTransparency);
        group.boolValues = {integer(o[0]) != 0, integer(o[1]) != 0};
        record(std::move(group));
        return true;
    }
    case wEndTransparency:
        record(PGFPictureCommand(PGFPictureCommand::endTransparency));
        restore();
        return true;
    case wFadingFromBox: {
        if (_transparencyLayerCount <= 0) {
            fatal("Attempting to end fading box that was never started");
            return true;
        }
        _transparencyLayerCount--;
        if (context.popContext)
            context.popContext();
        restore();
        std::shared_ptr<PGFPicture> picture = endPicture(context, true);
        std::string name = popObjects(1)[0];
        _fadingDictionary[name] = 0;
        // The drawing stays in the picture's own space; an unbalanced one
        // masks everything away, as does a fading that draws nothing.
        auto commands = std::make_shared<std::vector<PGFPictureCommand>>();
        if (!picture->inconsistent())
            *commands = picture->commands();
        else
            error("PGF fading " + name + " is unbalanced; it hides what it fades");
        _fadingPictures[name] = std::move(commands);
        return true;
    }
    case wUseFading: {
        std::vector<std::string> o = popObjects(7);
        if (_fadingDictionary.find(o[0]) == _fadingDictionary.end()) {
            error("Use fading, could not find fading: " + o[0]);
            return true;
        }
        auto found = _fadingPictures.find(o[0]);
        if (found == _fadingPictures.end() || !isVisible())
            return true;
        PGFPictureCommand command(PGFPictureCommand::useFading);
        command.transform = Transform(real(o[1]), real(o[3]), real(o[5]), real(o[2]), real(o[4]), real(o[6]), 0, 0, 1);
        command.fading = found->second;
        record(std::move(command));
        return true;
    }
    case wFunctionalShade: {
        std::vector<std::string> o = popObjects(6);
        if (!isVisible())
            return true;
        double x0 = real(o[0]), y0 = real(o[1]), x1 = real(o[2]), y1 = real(o[3]);
        long components = integer(o[4]);
        if (components != 1 && components != 3 && components != 4) {
            error("PGF functional shading: " + std::to_string(components) +
                  " colour components (1, 3 or 4 are known); the shading is not drawn");
            return true;
        }
        if (!(std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1)) || !(x1 > x0) ||
            !(y1 > y0)) {
            error("PGF functional shading: an empty or unreadable domain; the shading is not drawn");
            return true;
        }
        std::string problem;
        auto calculator = PostScriptCalculator::compile(o[5], problem);
        if (!calculator) {
            error("PGF functional shading: " + problem + "; the shading is not drawn");
            return true;
        }
        // The program is tried at the domain's corners and centre, so that a
        // fault shows once here; the points where it fails are not painted.
        const double points[5][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}, {(x0 + x1) / 2, (y0 + y1) / 2}};
        for (const auto &p : points) {
            double out[4];
            if (!calculator->evaluate(p, 2, out, size_t(components), problem)) {
                std::string where;
                appendNumber(where, p[0]);
                where += ", ";
                appendNumber(where, p[1]);
                error("PGF functional shading: " + problem + " at (" + where + ")");
                break;
            }
        }
        PGFPictureCommand command(PGFPictureCommand::functionalShading);
        command.pointValues = {zkc::Point(x0, y0), zkc::Point(x1, y1)};
        command.integerValues[0] = int32_t(components);
        command.characterValues.assign(o[5].begin(), o[5].end());
        for (uint32_t &c : command.characterValues)
            c &= 0xFF;
        command.calculator = std::move(calculator);
        record(std::move(command));
        return true;
    }
    case wSetLineJoin:
    case wSetLineCap: {
        unsigned long n = static_cast<unsigned long>(integer(popObjects(1)[0]));
        if (n > 2) {
            error(word == wSetLineJoin ? "did not recognise line join type" : "did not recognise line cap type");
            return true;
        }
        PGFPictureCommand command(word == wSetLineJoin ? PGFPictureCommand::lineJoin : PGFPictureCommand::lineCap);
        (word == wSetLineJoin ? command.join : command.cap) = int32_t(n);
        record(std::move(command));
        return true;
    }
    case wSetLineWidth:
    case wSetMiterLimit: {
        PGFPictureCommand command(word == wSetLineWidth ? PGFPictureCommand::lineWidth : PGFPictureCommand::mitreLimit);
        command.doubleValues = {real(popObjects(1)[0])};
        record(std::move(command));
        return true;
    }
    case wSetBlendMode: {
        PGFPictureCommand command(PGFPictureCommand::blendMode);
        command.blend = int32_t(integer(popObjects(1)[0]));
        record(std::move(command));
        return true;
    }
    case wSetDash: {
        double phase = real(popObjects(1)[0]);
        std::vector<std::string> lengths = popArray();
        PGFPictureCommand command(PGFPictureCommand::setDash);
        if (!(lengths.empty() || (lengths.size() == 1 && integer(lengths[0]) == 0)))
            for (const std::string &l : lengths)
                command.doubleValues.push_back(real(l));
        command.doubleValues.push_back(phase);
        record(std::move(command));
        return true;
    }
    case wFill: usePath(true, false, false, false, context); return true;
    case wEOFill: usePath(true, false, false, true, context); return true;
    case wStroke: usePath(false, true, false, false, context); return true;
    case wFillAndStroke: usePath(true, true, false, false, context); return true;
    case wEOFillAndStroke: usePath(true, true, false, true, context); return true;
    case wClip: usePath(false, false, true, false, context); return true;
    case wEOClip: usePath(false, false, true, true, context); return true;
    case wFillAndClip: usePath(true, false, true, false, context); return true;
    case wEOFillAndClip: usePath(true, false, true, true, context); return true;
    case wStrokeAndClip: usePath(false, true, true, false, context); return true;
    case wStrokeAndEOClip: usePath(false, true, true, true, context); return true;
    case wFillAndStrokeAndClip: usePath(true, true, true, false, context); return true;
    case wEOFillAndStrokeAndClip: usePath(true, true, true, true, context); return true;
    case wVerticalShade:
    case wHorizontalShade: {
        auto segments = collectShadingSegments();
        std::vector<std::string> o = popObjects(2);
        if (!isVisible())
            return true;
        double a = real(o[0]), b = real(o[1]);
        PGFPictureCommand command(PGFPictureCommand::gradient);
        command.stopValues = makeColourStops(segments, a);
        command.gradientSize = word == wVerticalShade ? zkc::Size(b, a) : zkc::Size(a, b);
        command.gradientDirection = word == wVerticalShade ? 0 : 1;
        record(std::move(command));
        return true;
    }
    case wRadialShade: {
        std::vector<std::string> p = popObjects(4);
        auto segments = collectShadingSegments();
        std::vector<std::string> q = popObjects(4);
        if (!isVisible())
            return true;
        PGFPictureCommand command(PGFPictureCommand::radialGradient);
        command.stopValues = makeColourStops(segments, real(q[0]));
        command.pointValues = {zkc::Point(real(q[1]), real(q[2])), zkc::Point(real(q[0]), real(q[3]))};
        command.doubleValues = {real(p[3]), real(q[0])};
        record(std::move(command));
        return true;
    }
    default: return false;
    }
}

int64_t PGFInterpreter::inspect(const std::string &text)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        size_t dot = text.find('.', start);
        pieces.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    if (pieces.size() == 3 && pieces[0] == "markpos" && (pieces[2] == "x" || pieces[2] == "y")) {
        auto found = _markposTable.find(pieces[1]);
        if (found == _markposTable.end())
            return 0;
        double v = pieces[2] == "x" ? found->second.x : found->second.y;
        return std::isfinite(v) ? int64_t(std::trunc(v)) : 0;
    }
    error("Did not expect inspect string: " + text);
    return 0;
}

// ---- the interpreter as an output context

void PGFInterpreter::begin(bool)
{
    zkc::error("PGFInterpreter::begin() invalid call");
}
void PGFInterpreter::beginPage(const zkc::Size &)
{
    zkc::error("PGFInterpreter::beginPage() invalid call");
}
void PGFInterpreter::endPage(const zkc::Colour &, const PageRevision &)
{
    zkc::error("PGFInterpreter::endPage() invalid call");
}
void PGFInterpreter::end()
{
    zkc::error("PGFInterpreter::end() invalid call");
}
void PGFInterpreter::pushTypesetFont(const OutputFontId &)
{
    zkc::error("PGFInterpreter::pushTypesetFont()");
}

void PGFInterpreter::concatTransform(const Transform &transform)
{
    PGFPictureCommand command(PGFPictureCommand::transformType);
    command.transform = transform;
    record(std::move(command));
}

void PGFInterpreter::saveState()
{
    save();
}
void PGFInterpreter::restoreState()
{
    restore();
}

void PGFInterpreter::outputGlyph(uint32_t fontNumber, uint32_t glyph, const uint32_t *characters,
                                 uint32_t characterCount, const zkc::Colour &colour)
{
    if (!isVisible())
        return;
    PGFPictureCommand command(PGFPictureCommand::glyph);
    command.integerValues[0] = int32_t(fontNumber);
    command.integerValues[1] = int32_t(glyph);
    // Text is filled: the fill opacity in force fades it.
    command.colourValues = {colour.colourWithAlpha(colour.alpha() * fillAlpha())};
    if (characters)
        command.characterValues.assign(characters, characters + characterCount);
    record(std::move(command));
}

void PGFInterpreter::outputImage(int64_t imageContainer, uint64_t imageIndex, const zkc::Rect &clipRect,
                                 const zkc::Colour &colour)
{
    if (!isVisible())
        return;
    PGFPictureCommand command(PGFPictureCommand::image);
    command.integerValues[0] = int32_t(imageContainer);
    command.integerValues[1] = int32_t(imageIndex);
    command.doubleValues = {clipRect.origin.x, clipRect.origin.y, clipRect.size.width, clipRect.size.height};
    command.colourValues = {colour};
    record(std::move(command));
}

void PGFInterpreter::outputPicture(std::shared_ptr<PGFPicture> picture)
{
    if (!isVisible() || !picture)
        return;
    save();
    PGFPictureCommand place(PGFPictureCommand::transformType);
    place.transform = picture->preInsertTransform();
    record(std::move(place));
    if (PGFPicture *top = openPicture())
        for (const PGFPictureCommand &command : picture->commands())
            top->appendCommand(command);
    restore();
}

void PGFInterpreter::outputRule(const zkc::Size &size, const zkc::Colour &colour)
{
    if (!isVisible())
        return;
    saveState();
    auto rule = PGFPicture::create();
    PGFPictureCommand fill(PGFPictureCommand::fillStrokeClip);
    fill.boolValues = {true, false, false, false};
    zkc::Colour faded = colour.colourWithAlpha(colour.alpha() * fillAlpha());
    fill.colourValues = {faded, faded};
    fill.path.moveTo({0, 0});
    fill.path.lineTo({size.width, 0});
    fill.path.lineTo({size.width, size.height});
    fill.path.lineTo({0, size.height});
    fill.path.lineTo({0, 0});
    rule->appendCommand(std::move(fill));
    rule->finalise(true);
    rule->outputTo(*this);
    restoreState();
}

// ---- saved state

std::shared_ptr<zkc::BaseError<>> PGFInterpreter::CommandStackCommand::serialiseTo(zkc::Writer &writer) const
{
    if (!writeLittleEndian<int32_t>(writer, type))
        return zkc::makeError("PGFInterpreter::CommandStackCommand::serialiseTo: failed to serialise the command "
                              "stack command type");
    if (auto e = writeTextRecord(writer, zkc::String(text)))
        return zkc::makeError(
            "PGFInterpreter::CommandStackCommand::serialiseTo: failed to serialise the command stack command string",
            e);
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> PGFInterpreter::CommandStackCommand::restoreFrom(zkc::Reader &reader)
{
    if (!readLittleEndian(reader, type))
        return zkc::makeError(
            "PGFInterpreter::CommandStackCommand::restoreFrom: failed to deserialise command stack command type");
    zkc::String s;
    if (auto e = readTextRecord(reader, s))
        return zkc::makeError(
            "PGFInterpreter::CommandStackCommand::restoreFrom: failed to deserialise the command stack command string",
            e);
    text = s.stdString();
    return nullptr;
}

namespace {

// Keys in the saved state: shorter first, then by their characters.
template <typename Map>
std::vector<typename Map::const_iterator> savedOrder(const Map &map)
{
    std::vector<typename Map::const_iterator> order;
    for (auto it = map.begin(); it != map.end(); ++it)
        order.push_back(it);
    std::stable_sort(order.begin(), order.end(), [](auto a, auto b) {
        zkc::String x(a->first), y(b->first);
        if (x.length() != y.length())
            return x.length() < y.length();
        return a->first < b->first;
    });
    return order;
}

} // namespace

std::shared_ptr<zkc::BaseError<>> PGFInterpreter::serialiseTo(zkc::Writer &writer) const
{
    const std::string m = "PGFInterpreter::serialiseTo: ";
    auto fail = [&](const std::string &what, std::shared_ptr<zkc::BaseError<>> inner = nullptr) {
        return inner ? zkc::makeError(zkc::String(m + what), inner) : zkc::makeError(zkc::String(m + what));
    };
    if (!writeLittleEndian<int32_t>(writer, _visibilityCounter))
        return fail("failed to serialise visibility counter");
    if (!writeLittleEndian<int32_t>(writer, _hboxCount))
        return fail("failed to serialise hbox count");
    if (!writeLittleEndian<int32_t>(writer, _transparencyLayerCount))
        return fail("failed to serialise transparency layer count");
    if (!writeLittleEndian<uint64_t>(writer, _markposTable.size()))
        return fail("failed to serialise number of markpos entries");
    for (auto it : savedOrder(_markposTable)) {
        if (auto e = writeTextRecord(writer, zkc::String(it->first)))
            return fail("failed to serialise the markpos key", e);
        if (!writeDoubleValue(writer, it->second.x) || !writeDoubleValue(writer, it->second.y))
            return fail("failed to serialise the markpos point");
    }
    if (!writeLittleEndian<uint64_t>(writer, _fadingDictionary.size()))
        return fail("failed to serialise number of fading dictionary entries");
    for (auto it : savedOrder(_fadingDictionary)) {
        if (auto e = writeTextRecord(writer, zkc::String(it->first)))
            return fail("failed to serialise the fading dictionary key", e);
        if (!writeLittleEndian<int32_t>(writer, it->second))
            return fail("failed to serialise the fading dictionary junk");
    }
    if (!writeLittleEndian<uint64_t>(writer, _patternDictionary.size()))
        return fail("failed to serialise the pattern dictionary size");
    for (auto it : savedOrder(_patternDictionary)) {
        if (writeTextRecord(writer, zkc::String(it->first)))
            return fail("failed to serialise the pattern dictionary key");
        if (auto e = it->second->serialiseTo(writer))
            return fail("failed to serialise the pattern dictionary pattern", e);
    }
    if (_contextStack.serialiseTo(writer))
        return fail("failed to serialise the context stack");
    if (!writeLittleEndian<uint64_t>(writer, _pictureStack.size()))
        return fail("failed to serialise the picture stack size");
    for (const auto &picture : _pictureStack)
        if (auto e = picture->serialiseTo(writer))
            return fail("failed to serialise the picture", e);
    if (!writeLittleEndian<uint64_t>(writer, _commandStack.size()))
        return fail("failed to serialise number of command stack entries");
    for (const CommandStackCommand &c : _commandStack)
        if (auto e = c.serialiseTo(writer))
            return fail("failed to serialise the command stack command", e);
    // Where each open picture began, so that a run resumed inside one
    // places its later specials as the first run would have.
    if (!writeLittleEndian<uint64_t>(writer, _pictureOrigins.size()))
        return fail("failed to serialise the number of picture origins");
    for (const zkc::Point &origin : _pictureOrigins)
        if (!writeDoubleValue(writer, origin.x) || !writeDoubleValue(writer, origin.y))
            return fail("failed to serialise a picture origin");
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> PGFInterpreter::restoreFrom(zkc::Reader &reader)
{
    const std::string m = "PGFInterpreter::restoreFrom: ";
    auto fail = [&](const std::string &what, std::shared_ptr<zkc::BaseError<>> inner = nullptr) {
        return inner ? zkc::makeError(zkc::String(m + what), inner) : zkc::makeError(zkc::String(m + what));
    };
    if (!readLittleEndian(reader, _visibilityCounter))
        return fail("failed to deserialise visibility counter");
    if (!readLittleEndian(reader, _hboxCount))
        return fail("failed to deserialise hbox count");
    if (!readLittleEndian(reader, _transparencyLayerCount))
        return fail("failed to deserialise transparency layer count");
    uint64_t count = 0;
    _markposTable.clear();
    if (!readLittleEndian(reader, count))
        return fail("failed to deserialise number of markpos entries");
    for (uint64_t k = 0; k < count; k++) {
        zkc::String key;
        zkc::Point p;
        if (auto e = readTextRecord(reader, key))
            return fail("failed to deserialise the markpos key", e);
        if (auto e = p.initWithReader(reader))
            return fail("failed to deserialise the markpos point", e);
        _markposTable[key.stdString()] = p;
    }
    _fadingDictionary.clear();
    _fadingPictures.clear();
    if (!readLittleEndian(reader, count))
        return fail("failed to deserialise number of fading entries");
    for (uint64_t k = 0; k < count; k++) {
        zkc::String key;
        int32_t value = 0;
        if (auto e = readTextRecord(reader, key))
            return fail("failed to deserialise the fading key", e);
        if (!readLittleEndian(reader, value))
            return fail("failed to deserialise the fading dictionary junk");
        _fadingDictionary[key.stdString()] = value;
    }
    _patternDictionary.clear();
    if (!readLittleEndian(reader, count))
        return fail("failed to deserialise number of pattern entries");
    for (uint64_t k = 0; k < count; k++) {
        zkc::String key;
        if (auto e = readTextRecord(reader, key))
            return fail("failed to deserialise the pattern key", e);
        auto pattern = std::make_shared<PGFPattern>();
        if (auto e = pattern->initWithReader(reader))
            return fail("failed to deserialise the pattern", e);
        _patternDictionary[key.stdString()] = pattern;
    }
    if (_contextStack.initWithReader(reader))
        return fail("failed to deserialise the context stack");
    if (!readLittleEndian(reader, count))
        return fail("failed to read picture stack size");
    _pictureStack.clear();
    for (uint64_t k = 0; k < count; k++) {
        auto picture = PGFPicture::create();
        if (auto e = picture->initWithReader(reader))
            return fail("failed to deserialise the picture", e);
        _pictureStack.push_back(picture);
    }
    _pictureOrigins.assign(_pictureStack.size(), zkc::Point());
    _boxPictures.clear();
    _boxOffsets.clear();
    _wrapped = nullptr;
    _commandStack.clear();
    if (!readLittleEndian(reader, count))
        return fail("failed to deserialise number of command stack entries");
    for (uint64_t k = 0; k < count; k++) {
        CommandStackCommand c;
        if (auto e = c.restoreFrom(reader))
            return fail("failed to deserialise the command stack command", e);
        _commandStack.push_back(std::move(c));
    }
    if (!readLittleEndian(reader, count) || count != _pictureStack.size())
        return fail("failed to deserialise the number of picture origins");
    for (zkc::Point &origin : _pictureOrigins)
        if (!readDoubleValue(reader, origin.x) || !readDoubleValue(reader, origin.y))
            return fail("failed to deserialise a picture origin");
    return nullptr;
}

} // namespace zkt
