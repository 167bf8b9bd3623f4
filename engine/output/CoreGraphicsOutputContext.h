#pragma once

#include <array>
#include <cstdio>
#include <future>
#include <map>
#include <tuple>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/base/Error.h"
#include "core/base/Temporary.h"
#include "engine/output/OutputContext.h"
#include "engine/output/OutputFont.h"
#include "engine/output/platform/CairoCanvas.h"
#include "engine/output/platform/PdfFinishingModule.h"
#include "engine/pdf/PdfBitmapFontPass.h"
#include "engine/pdf/PdfFigurePass.h"
#include "engine/pdf/PdfFilePass.h"
#include "engine/pdf/PdfLinkPass.h"
#include "engine/pdf/PdfOutlinePass.h"
#include "engine/pdf/PdfTeXFontDictionaries.h"
#include "engine/pdf/QpdfFontDescriptors.h"

namespace zkt {

class OutputFontManager;
class GfOutputFont;
class UnicodeOutputFont;
class CGNodeContextFont;
class CanvasImage;
struct PGFPictureCommand;

// The drawing state of one page: the canvas drawn into, the page's current
// transformation and its saved copies, and the run of glyphs not yet drawn.
// Consecutive glyphs of one font, colour and orientation are collected and
// drawn as one run.
class CGContextWrapper {
public:
    CGContextWrapper(CairoCanvas *canvas, double pageHeight);

    CairoCanvas &canvas() { return *_canvas; }
    // Whether the canvas writes a vector file (see CanvasFont).
    bool drawsVectorFile() const { return _vectorFile; }
    double pageHeight() const { return _pageHeight; }

    // In the page's own space: origin at the lower left corner, y upwards.
    const Transform &current() const { return _current; }
    void concat(const Transform &t);
    void save();
    void restore();
    size_t depth() const { return _stack.size(); }
    // The canvas matrix that draws the current space: the page space turned
    // into the canvas's top-down space.
    CanvasMatrix deviceMatrix() const { return deviceMatrixFor(_current); }
    CanvasMatrix deviceMatrixFor(const Transform &t) const;

    // Adds a glyph at the current origin to the run (drawing the run first
    // when it cannot take the glyph). Null `characters` draws the glyph
    // without text: the file is told what the glyphs of such a font stand
    // for afterwards, all at once.
    void appendGlyph(CGNodeContextFont *node, const CanvasFont *font, uint32_t glyph, const uint32_t *characters,
                     uint32_t characterCount, const zkc::Colour &colour);
    // Draws the collected run.
    void flush();

    // Where a glyph of an outline font file was drawn: at the current
    // origin, in the canvas's space.
    struct GlyphMark {
        const FreeTypeFace *face;
        uint32_t glyph;
        // The driver's turn (an index into turns()) the glyph stands
        // upright in, or -1.
        int32_t turn;
        double x, y;
        // The TeX font the glyph was drawn for.
        uint32_t font = 0;
        // Drawn neither turned nor scaled.
        bool upright = true;
        // Changes where something other than text was drawn in between.
        uint64_t textObject = 0;
    };
    // Notes the exact place of each glyph drawn with `markGlyph` in
    // `marks` (none when null).
    void setGlyphMarks(std::vector<GlyphMark> *marks) { _marks = marks; }
    std::vector<GlyphMark> *glyphMarks() const { return _marks; }
    // The TeX font of the glyphs drawn next.
    void setMarkFont(uint32_t font) { _markFont = font; }
    // Where a picture's drawing stands for a literal of pdfTeX's (see
    // RasterLiteral): its place as pdfTeX has it, after the glyph marks
    // made so far. Noted only while glyph marks are.
    struct LiteralMark {
        size_t before;
        int64_t x, y;
    };
    void setLiteralMarks(std::vector<LiteralMark> *marks) { _literalMarks = marks; }
    void markLiteral(int64_t x, int64_t y)
    {
        if (_literalMarks && _marks)
            _literalMarks->push_back(LiteralMark{_marks->size(), x, y});
    }
    // A rule, picture, image or turn was drawn: what follows is text of
    // another text object.
    void noteOtherDrawing() { _textObject++; }
    // The text object the glyphs drawn next are marked with; a second
    // wrapper drawing on the same page goes on from the first one's.
    uint64_t textObject() const { return _textObject; }
    void setTextObject(uint64_t textObject) { _textObject = textObject; }
    // Where a glyph of a bitmap font was shown as text of the file: its
    // font, code, the current origin in the canvas's space, and where the
    // font's em across and up go there (at `size` big points).
    struct BitmapMark {
        const CGNodeContextFont *font;
        uint32_t code;
        double x, y;
        double across[2], up[2];
    };
    void setBitmapMarks(std::vector<BitmapMark> *marks) { _bitmapMarks = marks; }
    std::vector<BitmapMark> *bitmapMarks() const { return _bitmapMarks; }
    void markBitmapGlyph(const CGNodeContextFont *font, uint32_t code, double size)
    {
        if (_bitmapMarks)
            _bitmapMarks->push_back(BitmapMark{font,
                                               code,
                                               _current.xw,
                                               _pageHeight - _current.yw,
                                               {size * _current.xx, -size * _current.yx},
                                               {size * _current.xy, -size * _current.yy}});
    }
    void markGlyph(const FreeTypeFace *face, uint32_t glyph)
    {
        if (_marks) {
            bool upright = _current.xx == 1 && _current.yy == 1 && _current.xy == 0 && _current.yx == 0;
            int32_t turn = -1;
            if (_turn >= 0) {
                const Transform &t = _turns[size_t(_turn)].space;
                if (_current.xx == t.xx && _current.xy == t.xy && _current.yx == t.yx && _current.yy == t.yy)
                    turn = _turn;
            }
            _marks->push_back(
                GlyphMark{face, glyph, turn, _current.xw, _pageHeight - _current.yw, _markFont, upright, _textObject});
        }
    }

    // A turn or scaling of the graphics driver (see
    // OutputPageContext::noteDriverTurn), or of a picture's TeX material:
    // the space it was concatenated to (the turned box's own, its origin
    // the pivot). The driver turns about the pivot; a picture may move the
    // box as well (`moved`), its origin then lying elsewhere than the
    // pivot, which is the box's place as TeX set it.
    struct Turn {
        int64_t pivotX, pivotY;
        double matrix[4];
        int32_t parent;
        Transform space;
        bool moved = false;
    };
    void beginTurn(int64_t pivotX, int64_t pivotY, const double (&matrix)[4], bool moved = false)
    {
        _turns.push_back(Turn{pivotX, pivotY, {matrix[0], matrix[1], matrix[2], matrix[3]}, _turn, _current, moved});
        _turn = int32_t(_turns.size() - 1);
        _textObject++;
    }
    // The page's turns, in the order they began, and the one the current
    // space lies in (-1 for none).
    const std::vector<Turn> &turns() const { return _turns; }
    int32_t currentTurn() const { return _turn; }

private:
    CairoCanvas *_canvas;
    bool _vectorFile = false;
    double _pageHeight;
    Transform _current;
    std::vector<Transform> _stack;
    std::vector<Turn> _turns;
    // The turn the current space lies in, and the one of each saved state.
    int32_t _turn = -1;
    std::vector<int32_t> _turnStack;

    const CanvasFont *_runFont = nullptr;
    zkc::Colour _runColour;
    std::vector<CanvasGlyph> _glyphs;
    std::string _text;
    std::vector<CanvasCluster> _clusters;
    std::vector<GlyphMark> *_marks = nullptr;
    std::vector<LiteralMark> *_literalMarks = nullptr;
    std::vector<BitmapMark> *_bitmapMarks = nullptr;
    uint32_t _markFont = 0;
    uint64_t _textObject = 0;
};

// How one font's glyphs are drawn.
class CGNodeContextFont {
public:
    virtual ~CGNodeContextFont() = default;
    virtual void setCharacter(uint32_t glyph, const uint32_t *characters, uint32_t characterCount,
                              CGContextWrapper *wrapper, const zkc::Colour &colour) = 0;
};

// Outline fonts: glyphs of the font file at the font's size.
class CGNodeContextUnicodeFont final : public CGNodeContextFont {
public:
    std::shared_ptr<zkc::BaseError<>> init(const std::shared_ptr<UnicodeOutputFont> &font);
    void setCharacter(uint32_t glyph, const uint32_t *characters, uint32_t characterCount, CGContextWrapper *wrapper,
                      const zkc::Colour &colour) override;

    const std::shared_ptr<UnicodeOutputFont> &font() const { return _font; }
    // True once a glyph has been drawn with the font.
    bool used() const { return _used; }
    // True when the font's glyphs are drawn without text and the finished
    // file is given the text of each glyph (TeX fonts drawn from Type 1
    // files, whose glyphs all stand for fixed texts).
    bool textAfterwards() const { return _textAfterwards; }

private:
    // The font at the orientation of the current space, for a vector file
    // or for pixels.
    const CanvasFont *fontFor(const Transform &t, bool vectorFile);

    std::mutex _mutex;
    std::shared_ptr<UnicodeOutputFont> _font;
    double _size = 0;
    bool _used = false;
    bool _textAfterwards = false;
    struct Key {
        double xx, xy, yx, yy;
        bool vectorFile;
        bool operator<(const Key &o) const
        {
            if (xx != o.xx)
                return xx < o.xx;
            if (xy != o.xy)
                return xy < o.xy;
            if (yx != o.yx)
                return yx < o.yx;
            if (yy != o.yy)
                return yy < o.yy;
            return vectorFile < o.vectorFile;
        }
    };
    std::map<Key, std::unique_ptr<CanvasFont>> _fonts;
    const CanvasFont *_last = nullptr;
    Key _lastKey{};
};

// GF and PK bitmap fonts. In a PDF file the font is a Type 3 font whose
// glyphs are the characters' rasters as image masks, shown as text with
// the text each character stands for; on pixels each raster is painted as
// a coverage mask.
class CGNodeContextGfFont final : public CGNodeContextFont {
public:
    std::shared_ptr<zkc::BaseError<>> init(const std::shared_ptr<GfOutputFont> &font);
    // The advance of each code in thousandths of the font's size, from its
    // TeX metrics (NaN where the font has no such code); without them the
    // rasters' own escapements are taken.
    void setWidths(std::vector<double> thousandths);
    void setCharacter(uint32_t glyph, const uint32_t *characters, uint32_t characterCount, CGContextWrapper *wrapper,
                      const zkc::Colour &colour) override;
    // The font's name and size, the file's resolution, and the rasters and
    // advances of `codes`, for the finished file's Type 3 font.
    bool describe(const std::set<uint32_t> &codes, PdfBitmapFont &out) const;
    const std::shared_ptr<GfOutputFont> &font() const { return _font; }

private:
    // The advance of a code in ems; false when the font has no such code.
    bool advanceOf(uint32_t code, double &advance) const;
    struct Mask {
        int width = 0, height = 0;
        std::vector<uint8_t> pixels;
    };
    const Mask *maskFor(uint32_t code);
    // The font as drawn at the orientation of the current space, or null.
    const CanvasFont *fontFor(const Transform &t);

    mutable std::mutex _mutex;
    std::shared_ptr<GfOutputFont> _font;
    std::map<uint32_t, Mask> _masks;
    std::vector<double> _widths;
    std::shared_ptr<CanvasBitmapFace> _face;
    bool _faceFailed = false;
    std::map<std::array<double, 4>, std::unique_ptr<CanvasFont>> _fonts;
};

// The node that draws an output font, or empty (with the reason logged).
std::shared_ptr<CGNodeContextFont> createBackendFontForOutputFont(const std::shared_ptr<OutputFont> &font);

struct CoreGraphicsContextCommon {
    std::shared_ptr<CGContextWrapper> context;
    std::shared_ptr<OutputFontManager> fontManager;
    // The identifier of each font of the font table, by font number, and
    // its node, made when the font is first drawn (empty before, and when
    // the font cannot be drawn).
    std::vector<OutputFontId> fontIds;
    std::vector<std::shared_ptr<CGNodeContextFont>> fonts;
    std::vector<uint8_t> fontsMade;
    // The node of font `n`, made now if it was not; null when the font
    // cannot be drawn or is not in the table.
    CGNodeContextFont *fontNode(uint32_t n);
    // The fonts whose nodes were made and not yet handed to the side that
    // draws the pages (see drawnFonts).
    std::vector<uint32_t> fontsToHand;
    // The nodes the pages were drawn with, and their identifiers, by font
    // number, as the side that draws them has them: the tables above grow
    // as TeX loads fonts, while pages already shipped are still being drawn
    // on another thread, which reads only these.
    std::vector<std::shared_ptr<CGNodeContextFont>> drawnFonts;
    std::vector<OutputFontId> drawnFontIds;
    // The links and destinations of the pages written so far, one entry per
    // page; added to the file when it is finished.
    std::vector<PdfPageLinks> links;
    // The document's outline, added to the file when it is finished.
    std::vector<OutlineEntry> outlines;
    // Included images drawn so far, by (container, image index, colour):
    // bitmaps ready to draw, and the placeholders of PDF pages, which the
    // finished file gets as the pages themselves. A PDF page drawn in two
    // colours (which it takes where it sets none) has two placeholders;
    // bitmaps have none (colour 0).
    std::map<std::tuple<int64_t, uint64_t, uint32_t>, std::shared_ptr<CanvasImage>> images;
    std::vector<PdfFigure> figures;
    bool invertedCmykJpegs = false;
    // Where the glyphs of TeX fonts drawn from Type 1 files went on the
    // page being drawn. When the page ends, what the finished file needs of
    // them is kept (below) and they are let go: a long document's output
    // does not grow by a record per glyph.
    std::vector<CGContextWrapper::GlyphMark> pageGlyphMarks;
    // The places of the page's picture literals among its glyph marks.
    std::vector<CGContextWrapper::LiteralMark> pageLiteralMarks;
    // The first mark of each face, glyph and TeX font drawn, in the order
    // they were first drawn: the face, glyph and font alone (a document of
    // hundreds of sizes draws tens of thousands).
    struct DistinctMark {
        const FreeTypeFace *face;
        uint32_t glyph;
        uint32_t font;
    };
    std::vector<DistinctMark> distinctGlyphMarks;
    // Whether a face drawn names its glyphs only through FreeType.
    bool glyphNamesNeedFreeType = false;
    // The exact places of the glyphs of each page written, by font and
    // glyph name: the finished file places them exactly there. They wait
    // outside memory from the end of their page (made with the first page),
    // and the page being ended gathers its own in `pagePlaces`.
    std::shared_ptr<PdfGlyphPlaceSpool> glyphPlaces;
    PdfPageGlyphs pagePlaces;
    // Where each page written drew a glyph with another metric file than
    // the first that drew it, by "POSTSCRIPTNAME/GLYPHNAME" (the places'
    // `object` is the TeX font's number here).
    std::vector<std::unordered_map<std::string, std::vector<PdfTeXGlyphPlace>>> sharedGlyphPlaces;
    // The glyphs of bitmap fonts shown as text on each page written.
    std::vector<std::vector<CGContextWrapper::BitmapMark>> bitmapMarks;
};

// Draws one page.
class CoreGraphicsPageOutputContext final : public OutputPageContext {
public:
    CoreGraphicsPageOutputContext(bool rasterisePictures, double pageHeight,
                                  std::shared_ptr<CoreGraphicsContextCommon> common);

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
    void outputNamedDestination(const NamedDestination &destination) override;
    void outputGotoRect(const GotoRect &rect) override;
    void noteDriverTurn(int64_t pivotX, int64_t pivotY, const double (&matrix)[4]) override;
    // A glyph of a font whose node is known already.
    void drawGlyph(CGNodeContextFont *node, uint32_t fontNumber, uint32_t glyph, const uint32_t *characters,
                   uint32_t characterCount, const zkc::Colour &colour);

    // Replays recorded picture commands in the current state; `flipped`
    // for the commands of an outermost picture, whose y runs downwards.
    void drawCommands(const std::vector<PGFPictureCommand> &commands, bool flipped);

private:
    // Begins a turn for the TeX material a picture's replay opens, when the
    // picture turns or scales it; (pivotX, pivotY) is its place as pdfTeX
    // gives it.
    static void noteTurnedBox(CGContextWrapper &w, double pivotX, double pivotY);
    void paintFunctionalShading(const PGFPictureCommand &command);
    // The soft mask of a fading command in device pixels; false when the
    // fading covers nothing of the current clip.
    bool maskForFading(const PGFPictureCommand &command, std::vector<uint8_t> &mask, int &width, int &height,
                       double &x0, double &y0, double &scale);
    // The same drawn on the canvas itself, for a vector file, with a marker
    // that tells the file's finishing to read it by luminosity; null when
    // it covers nothing.
    std::shared_ptr<cairo_pattern_t> drawnMaskForFading(const PGFPictureCommand &command);

    bool _rasterisePictures;
    double _pageHeight;
    std::shared_ptr<CoreGraphicsContextCommon> _common;
};

// Writes a job's pages as a PDF file.
class CoreGraphicsOutputContext final : public OutputContext {
public:
    // `path` is the file to write; the fonts come from `fontManager`.
    std::shared_ptr<zkc::BaseError<>> init(std::shared_ptr<OutputFontManager> fontManager, const zkc::String &path,
                                           const zkc::String &title, const zkc::String &author,
                                           const zkc::String &subject);

    CoreGraphicsOutputContext();
    ~CoreGraphicsOutputContext();
    CoreGraphicsOutputContext(const CoreGraphicsOutputContext &) = delete;
    CoreGraphicsOutputContext &operator=(const CoreGraphicsOutputContext &) = delete;

    void begin(bool flag) override;
    void beginPage(const zkc::Size &pageSize) override;
    void endPage(const zkc::Colour &pageColour, const PageRevision &revision) override;
    OutputPageContext *pageContext() override;
    void end() override;
    void pushTypesetFont(const OutputFontId &font) override;
    void noteOutline(const OutlineEntry &entry) override;

    // Empty when the file was written whole; set by end().
    std::shared_ptr<zkc::BaseError<>> result() const { return _result; }
    int pagesWritten() const { return _pages; }
    // The process ends once the file is finished (a command that typesets
    // one document): what the finishing pass took apart only to free it is
    // left to the process's exit. Never in a process that goes on.
    void setProcessEndsAfterwards(bool ends) { _processEndsAfterwards = ends; }

    // TeX's Type 1 fonts as a Unicode-mode run's file has them, as
    // xdvipdfmx writes them: their programs converted to CFF (see
    // pdfType1CffFontsStep), the widths those of the programs' glyphs, and
    // the widths and texts of only the codes the pages drew. Otherwise (by
    // default) as pdfTeX writes them.
    void setType1FontsAsCff(bool asCff) { _type1FontsAsCff = asCff; }

private:
    bool _type1FontsAsCff = false;
    // Why programs that were to be converted stay as they are.
    std::vector<std::string> _unconvertedPrograms;
    // The whole program of each of the Type 1 fonts' objects, and the
    // texts xdvipdfmx gives their codes.
    struct DrawnType1Programs {
        std::vector<std::shared_ptr<zkc::Data>> programs;
        std::vector<std::vector<std::u32string>> texts;
        // The glyph name of every code ("" for none).
        std::vector<std::vector<std::string>> names;
    };
    // The widths and texts of the Type 1 fonts' dictionaries as xdvipdfmx
    // gives them; the whole programs by PostScript name go to `programs`.
    static void giveProgramWidths(std::vector<PdfTeXFontObject> &objects, const DrawnType1Programs &drawn,
                                  std::map<std::string, std::shared_ptr<zkc::Data>> &programs);
    bool _processEndsAfterwards = false;

    // TeX's calls for the page being shipped are kept as records (see
    // PageRecorder) and drawn by a thread of their own, page after page in
    // order (PageDrawer): TeX goes on with the next page meanwhile. All
    // that the drawing writes (the cairo document, the page context, what
    // `_common` keeps of the pages drawn) is the drawing thread's until
    // everything handed to it is drawn.
    struct PageRecords;
    class PageRecorder;
    class PageDrawer;
    // What the drawing thread does with one handful of records.
    void replay(PageRecords &records);
    // Hands the records kept so far to be drawn.
    void handRecords();
    // Waits until everything handed over is drawn: the drawing side may
    // then be used here.
    void waitForDrawing();
    // The page's beginning and end on the drawing side.
    void startPage(const zkc::Size &pageSize);
    void finishPage(const zkc::Colour &pageColour);

    zkc::String _title, _author, _subject, _path;
    std::shared_ptr<CoreGraphicsContextCommon> _common;
    std::shared_ptr<CoreGraphicsPageOutputContext> _pageContext;
    std::shared_ptr<NullPageContext> _nullPage = std::make_shared<NullPageContext>();
    FILE *_file = nullptr;
    std::unique_ptr<CairoPdfDocument> _document;
    // The drawing side's page size.
    zkc::Size _pageSize;
    // TeX's side: between beginPage and endPage; and whether its calls are
    // kept as records (from the first page of a document on).
    bool _inPage = false;
    bool _recording = false;
    int _pages = 0;
    std::shared_ptr<zkc::BaseError<>> _result;

    // The metrics readers should take for the fonts drawn, by PostScript
    // name: those of the TeX fonts rather than of the outline fonts, and
    // the exact advances of the system fonts.
    std::map<std::string, PdfFontMetrics> texFontMetricsOfDrawnFonts();
    // The steps of the one pass over the finished file (what cairo cannot
    // write itself), in their order; lines for the job's issues go to
    // `dropped`.
    std::vector<PdfStepMaker> finishingSteps(std::vector<std::string> &dropped);
    // Keeps what the finished file needs of the glyphs the page just ended
    // drew (their exact places, each glyph first drawn) and lets go of the
    // page's glyph records.
    void digestPageGlyphs();
    struct GlyphDigest;
    std::shared_ptr<GlyphDigest> _glyphDigest;
    // The fonts' metrics and the glyphs' places, found while cairo finishes
    // the file, when that cannot disturb it: when every face drawn knows
    // its glyph names without FreeType (which cairo uses meanwhile).
    using DrawnText = std::pair<std::map<std::string, PdfFontMetrics>, std::shared_ptr<PdfGlyphPlaceSpool>>;
    DrawnText drawnText();
    bool drawnTextNeedsNoFreeType() const;
    std::future<DrawnText> _drawnText;
    // Adds the step that gives the file one Type 3 font per bitmap font.
    void bitmapFontsStep(std::vector<PdfStepMaker> &steps) const;
    // The font dictionaries pdfTeX would write for the Type 1 fonts drawn:
    // one for each metric file, at all its sizes.
    // `owners` is given which of them drew each glyph that several drew.
    // `drawn` (when given) is given the program of each object.
    std::vector<PdfTeXFontObject> pdfTeXFontObjects(PdfTeXGlyphOwners &owners, DrawnType1Programs *drawn = nullptr);

    std::unique_ptr<PageRecorder> _recorder;
    // Last: the thread ends before what it draws into goes.
    std::unique_ptr<PageDrawer> _drawer;
};

// The PDF writer of a typesetting job: the pages go to a temporary PDF in
// the process's temporary folder; when the job ends normally its bytes are
// written over the target atomically (an intermediate file beside the
// target, moved over it), so a reader of the target sees the old file or
// the whole new one. A failed or stopped job leaves the target as it was;
// the temporary PDF goes with the writer.
class AtomicPdfWriterContext final : public OutputContext {
public:
    std::shared_ptr<zkc::BaseError<>> init(std::shared_ptr<OutputFontManager> fontManager, const zkc::String &path);

    void begin(bool flag) override;
    void beginPage(const zkc::Size &pageSize) override;
    void endPage(const zkc::Colour &pageColour, const PageRevision &revision) override;
    OutputPageContext *pageContext() override;
    void end() override;
    void pushTypesetFont(const OutputFontId &font) override;
    void noteOutline(const OutlineEntry &entry) override;

    // Empty once the file is in place; the reason otherwise.
    std::shared_ptr<zkc::BaseError<>> result() const { return _result; }
    // The pages shipped; a run that shipped none writes no file (pdfTeX's
    // "No pages of output.").
    int pagesWritten() const { return _inner && _pagesBegun > 0 ? _inner->pagesWritten() : 0; }
    // See CoreGraphicsOutputContext::setType1FontsAsCff.
    void setType1FontsAsCff(bool asCff) { _type1FontsAsCff = asCff; }
    // As CoreGraphicsOutputContext's, for the files of the jobs begun after.
    void setProcessEndsAfterwards(bool ends) { _processEndsAfterwards = ends; }

private:
    bool _type1FontsAsCff = false;
    bool _processEndsAfterwards = false;
    std::shared_ptr<CoreGraphicsOutputContext> _inner;
    std::shared_ptr<OutputFontManager> _fontManager;
    zkc::String _path;
    std::shared_ptr<zkc::TemporaryFileSystemItem> _temporary;
    bool _begun = false;
    int _pagesBegun = 0;
    std::shared_ptr<NullPageContext> _nullPage = std::make_shared<NullPageContext>();
    std::shared_ptr<zkc::BaseError<>> _result;
};

} // namespace zkt
