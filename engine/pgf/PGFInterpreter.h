#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Colour.h"
#include "core/base/Error.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"
#include "core/text/String.h"
#include "engine/output/OutputContext.h"
#include "engine/pgf/PGFPicture.h"
#include "engine/pgf/PGFPictureCommand.h"

namespace zkt {

class ColourStack;
class TypesetFontManager;

// What the special dispatcher hands over with each picture special.
struct PGFSpecialContext {
    // The special's place on the page in scaled points from the lower left
    // corner, y upwards.
    double x = 0;
    double y = 0;
    // The same place as pdfTeX gives it: scaled points from the lower left
    // corner, its origin one true inch right of and below the top left one.
    int64_t pdfTeXX = 0;
    int64_t pdfTeXY = 0;
    // The pictures finished during this special.
    std::vector<std::shared_ptr<PGFPicture>> pictures;
    // The engine's stack of output contexts: its current page, and pushing
    // and popping a context. savePage and restorePage save and restore the
    // current page's state together with the engine's idea of where its
    // origin is.
    std::function<OutputPageContext *()> currentPage;
    std::function<void()> savePage;
    std::function<void()> restorePage;
    std::function<void(std::shared_ptr<OutputContext>)> pushContext;
    std::function<void()> popContext;
};

// One frame of the picture graphics state: colours, their alphas and the
// path being built.
struct PGFContextFrame {
    double fillAlpha = 1;
    double strokeAlpha = 1;
    bool strokeSet = false;
    bool fillSet = false;
    zkc::Colour strokeColour{0, 0, 0, 0};
    PGFColour fillColour;
    PGFPath path;

    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer) const;
    std::shared_ptr<zkc::BaseError<>> initWithReader(zkc::Reader &reader);
};

class PGFContextStack {
public:
    void reset() { _frames.assign(1, PGFContextFrame()); }
    // The top frame; null (and a log line) when the stack is empty.
    PGFContextFrame *currentFrame();
    void save();
    void restore();
    size_t size() const { return _frames.size(); }
    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer) const;
    std::shared_ptr<zkc::BaseError<>> initWithReader(zkc::Reader &reader);

private:
    std::vector<PGFContextFrame> _frames{PGFContextFrame()};
};

// The interpreter of the picture specials ("zktexpgf::" texts): a postfix
// language whose operands live on a stack that survives from one special
// to the next. It records pictures, and while TeX material of a picture is
// being drawn it is itself the engine's output context and records that
// material too.
class PGFInterpreter final : public OutputContext,
                             public OutputPageContext,
                             public std::enable_shared_from_this<PGFInterpreter> {
public:
    struct CommandStackCommand {
        int32_t type = 1; // 0 mark, 1 value
        std::string text;
        std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer) const;
        std::shared_ptr<zkc::BaseError<>> restoreFrom(zkc::Reader &reader);
    };
    using Reporter = std::function<void(const zkc::String &)>;

    PGFInterpreter();

    // The engine's colour stack, its error channels (an ordinary error and
    // one that ends the run) and its fonts.
    void initialise(std::shared_ptr<ColourStack> colourStack, Reporter reportError, Reporter reportFatalError,
                    std::shared_ptr<TypesetFontManager> fontManager);
    // At the set-up of every job.
    void reset();

    bool isVisible() const { return _visibilityCounter == 0; }
    bool isOutsidePicture() const { return _pictureStack.empty(); }
    // Whether the engine's own movements on the page reach the drawing as
    // they happen: outside pictures, and inside the box of TeX material of
    // the picture being recorded. Otherwise the specials of a picture are
    // placed by their position relative to where the picture began.
    bool followsEngineMoves() const
    {
        return _pictureStack.empty() || (!_boxPictures.empty() && _boxPictures.back() == _pictureStack.back().get());
    }

    void interpretSpecial(const std::string &text, PGFSpecialContext &context);
    // An integer by name ("markpos.NAME.x"); 0 for what is not known.
    int64_t inspect(const std::string &text);
    // The document colour: fill and stroke of what sets no colour itself.
    void setColour(const zkc::Colour &colour);

    static std::vector<std::string> tokenise(const std::string &text);

    // For inspection.
    const std::vector<CommandStackCommand> &commandStack() const { return _commandStack; }
    const std::vector<std::shared_ptr<PGFPicture>> &pictureStack() const { return _pictureStack; }
    PGFContextStack &contextStack() { return _contextStack; }
    const std::map<std::string, zkc::Point> &markposTable() const { return _markposTable; }

    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer) const;
    std::shared_ptr<zkc::BaseError<>> restoreFrom(zkc::Reader &reader);

    // OutputContext: the interpreter never receives whole pages.
    void begin(bool) override;
    void beginPage(const zkc::Size &) override;
    void endPage(const zkc::Colour &, const PageRevision &) override;
    OutputPageContext *pageContext() override { return this; }
    void end() override;
    void pushTypesetFont(const OutputFontId &) override;

    // OutputPageContext: recorded into the open picture.
    void concatTransform(const Transform &transform) override;
    void saveState() override;
    void restoreState() override;
    void outputGlyph(uint32_t fontNumber, uint32_t glyph, const uint32_t *characters, uint32_t characterCount,
                     const zkc::Colour &colour) override;
    void outputImage(int64_t imageContainer, uint64_t imageIndex, const zkc::Rect &clipRect,
                     const zkc::Colour &colour) override;
    void outputPicture(std::shared_ptr<PGFPicture> picture) override;
    void outputRule(const zkc::Size &size, const zkc::Colour &colour) override;
    void outputSyncRect(const SyncRect &) override {}
    void outputNamedDestination(const NamedDestination &) override {}
    void outputGotoRect(const GotoRect &) override {}

    // Bounds on what one picture may make: tiles of one pattern fill, and
    // patterns drawn inside pattern tiles.
    static constexpr int64_t maximumTiles = 100000;
    static constexpr int maximumPatternDepth = 4;

private:
    void interpretCommand(const std::string &token, PGFSpecialContext &context);
    bool interpretNonPictureStackCommand(const std::string &token, PGFSpecialContext &context);
    bool interpretPictureStackCommand(const std::string &token, PGFSpecialContext &context);

    std::vector<std::string> popObjects(size_t n);
    std::vector<std::string> popArray();
    std::vector<std::vector<std::string>> collectShadingSegments();
    static std::vector<PGFColourStop> makeColourStops(const std::vector<std::vector<std::string>> &segments,
                                                      double final);
    void push(int32_t type, std::string text) { _commandStack.push_back({type, std::move(text)}); }

    PGFPicture *openPicture() { return _pictureStack.empty() ? nullptr : _pictureStack.back().get(); }
    void record(PGFPictureCommand &&command);
    void save();
    void restore();
    void beginPicture(PGFSpecialContext &context);
    // `keepOwnSpace` finalises the picture as a nested one wherever it is.
    std::shared_ptr<PGFPicture> endPicture(PGFSpecialContext &context, bool keepOwnSpace = false);
    // The fill opacity of the current frame (1 without one).
    double fillAlpha();
    void setFillColour(const zkc::Colour &colour);
    PGFPath takeCurrentPath();
    void usePath(bool fill, bool stroke, bool clip, bool evenOdd, PGFSpecialContext &context);
    void error(const std::string &message);
    void fatal(const std::string &message);

    std::vector<CommandStackCommand> _commandStack;
    std::map<std::string, zkc::Point> _markposTable;
    std::map<std::string, int32_t> _fadingDictionary;
    // The drawing of each fading box, by the fading's name.
    std::map<std::string, std::shared_ptr<const std::vector<PGFPictureCommand>>> _fadingPictures;
    std::map<std::string, std::shared_ptr<PGFPattern>> _patternDictionary;
    PGFContextStack _contextStack;
    std::vector<std::shared_ptr<PGFPicture>> _pictureStack;
    std::shared_ptr<ColourStack> _colourStack;
    Reporter _reportError;
    Reporter _reportFatalError;
    std::shared_ptr<TypesetFontManager> _fontManager;
    int32_t _hboxCount = 0;
    int32_t _transparencyLayerCount = 0;
    int32_t _visibilityCounter = 0;
    int _patternDepth = 0;
    // Where each open picture began (scaled points, as the special context
    // gives positions), the pictures whose boxes are open with the offset
    // each box was placed at, and the offset put before the commands of
    // the special being interpreted (undone at its end).
    std::vector<zkc::Point> _pictureOrigins;
    std::vector<PGFPicture *> _boxPictures;
    std::vector<zkc::Point> _boxOffsets;
    PGFPicture *_wrapped = nullptr;
    zkc::Point _wrapOffset;
    // The last literal place recorded, the picture it went into and how
    // far that picture's commands are known to hold no glyph after it: a
    // special at the same place with no text in between moves nothing.
    void recordLiteralPlace(const std::vector<std::string> &tokens, const PGFSpecialContext &context);
    std::weak_ptr<PGFPicture> _placed;
    size_t _placedChecked = 0;
    int64_t _placedX = 0, _placedY = 0;
};

} // namespace zkt
