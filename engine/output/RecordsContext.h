#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/output/CorePageOutput.h"

namespace zkt {

// An output context that lists what each page gets, one line per item, in
// the coordinates of dvitype: scaled points, h rightwards and v downwards
// from the point one inch right of and below the page's top left corner.
//   page N                    before each page, N its \count0
//   char FONT SIZE CODE H V   character CODE of font FONT at SIZE
//   rule H V HEIGHT WIDTH     a rule whose lower left corner is at H V
//   special H V TEXT          a \special
class RecordsContext final : public OutputContext, public OutputPageContext, public SpecialInterpreter {
public:
    struct FontDescription {
        std::string name;
        int32_t size = 0;
    };

    // `pageNumber` gives \count0 at the start of a page, `describeFont` a
    // font's file name and size.
    RecordsContext(FILE *file, std::function<int32_t()> pageNumber,
                   std::function<FontDescription(uint32_t)> describeFont);
    // A context over `file` that becomes the core's only output context and
    // receiver of specials; pages are numbered by \count0, fonts named by
    // their file names.
    static std::shared_ptr<RecordsContext> attachTo(ZKTexCore &core, FILE *file);

    void begin(bool) override {}
    void beginPage(const zkc::Size &pageSize) override;
    void endPage(const zkc::Colour &, const PageRevision &) override {}
    OutputPageContext *pageContext() override { return this; }
    void end() override {}
    void pushTypesetFont(const OutputFontId &) override {}

    void concatTransform(const Transform &transform) override;
    void saveState() override;
    void restoreState() override;
    void outputGlyph(uint32_t fontNumber, uint32_t glyph, const uint32_t *characters, uint32_t characterCount,
                     const zkc::Colour &colour) override;
    void outputImage(int64_t, uint64_t, const zkc::Rect &, const zkc::Colour &) override {}
    void outputPicture(std::shared_ptr<PGFPicture>) override {}
    void outputRule(const zkc::Size &size, const zkc::Colour &colour) override;
    void outputSyncRect(const SyncRect &) override {}
    void outputNamedDestination(const NamedDestination &) override {}
    void outputGotoRect(const GotoRect &) override {}

    void interpretSpecial(ZKTexCore &core, const std::u32string &text, double boxHeight) override;

    // The offset reached in the file and the drawing state. Restoring
    // cuts the file at that offset and writes on from there; the file may be
    // the stream the saving run wrote with, or the same file opened again
    // for reading and writing ("r+b").
    std::shared_ptr<void> savedOutputState() override;
    bool restoreSavedOutputState(const std::shared_ptr<void> &state) override;

private:
    struct SavedState;

    // The current origin in scaled points from the reference point.
    void position(long long &h, long long &v) const;

    FILE *_file;
    std::function<int32_t()> _pageNumber;
    std::function<FontDescription(uint32_t)> _describeFont;
    double _pageHeight = 0;
    Transform _current;
    std::vector<Transform> _saved;
};

} // namespace zkt
