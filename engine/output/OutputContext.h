#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Colour.h"
#include "core/base/Error.h"
#include "core/base/Geometry.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"
#include "core/text/String.h"
#include "engine/output/Transform.h"

namespace zkt {

class OutputFontId;
class PGFPicture;

// The rectangle of one shipped horizontal box and the source position it was
// made at. Measured in big points from the top left corner of the page, y
// downwards.
class SyncRect {
public:
    SyncRect() = default;
    SyncRect(double left, double base, double width, double height, int32_t fileId, int32_t lineNumber)
        : left(left), base(base), width(width), height(height), fileId(fileId), lineNumber(lineNumber)
    {}
    virtual ~SyncRect() = default;
    SyncRect(const SyncRect &) = default;
    SyncRect &operator=(const SyncRect &) = default;

    virtual std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer) const;
    virtual std::shared_ptr<zkc::BaseError<>> initWithReader(zkc::Reader &reader);

    double left = 0;
    double base = 0;
    double width = 0;
    double height = 0;
    int32_t fileId = 0;
    int32_t lineNumber = 0;
};

// One record of a page's map back to its source, in the terms of a SyncTeX
// file: boxes begin and end around what they hold; characters are known by
// the point where a run of them ends (`current`). Positions are scaled
// points from the page's top left corner, v downwards to the base line.
// `off` begins a page shipped out while \synctex was 0: it has no records.
// `form` is a clipped image, drawn as a form of its own in pdfTeX's output:
// its number is in `fileId` (no file), and it has no size. `formGlue` is
// glue inside such a form, which pdfTeX writes after the page's boxes, at
// its place in the form (h and v from the form's corner).
struct SyncRecord {
    enum class Kind : uint8_t {
        hboxBegin,
        hboxEnd,
        vboxBegin,
        vboxEnd,
        voidHBox,
        voidVBox,
        current,
        glue,
        kern,
        math,
        rule,
        off,
        form,
        formGlue,
    };
    Kind kind = Kind::current;
    int32_t fileId = 0;
    int32_t line = 0;
    int64_t h = 0;
    int64_t v = 0;
    int64_t width = 0;
    int64_t height = 0;
    int64_t depth = 0;
};

// How a link area is shown by PDF viewers: the values of the link
// annotation's /Border (corner radii and width, and a dash pattern when there
// is one), /H (highlighting: N, I, O or P) and /C (the border's colour: 0, 1,
// 3 or 4 numbers). Empty lists and an empty highlight are left out of the
// annotation; without a border the link has none. Only the PDF file has them.
struct LinkAppearance {
    std::vector<double> border;
    std::vector<double> dash;
    std::string highlight;
    std::vector<double> colour;
    bool hasBorder = false;
    bool hasColour = false;
};

// A clickable link area in the page's own space (origin at the lower left
// corner, y upwards).
class GotoRect {
public:
    enum Type : int32_t { namedDestination = 0, url = 1 };

    GotoRect() = default;
    GotoRect(const zkc::Rect &pageRect, const zkc::String &targetIdentifier, Type type)
        : pageRect(pageRect), targetIdentifier(targetIdentifier), type(type)
    {}
    virtual ~GotoRect() = default;
    GotoRect(const GotoRect &) = default;
    GotoRect &operator=(const GotoRect &) = default;

    virtual std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer) const;
    virtual std::shared_ptr<zkc::BaseError<>> initWithReader(zkc::Reader &reader);

    zkc::Rect pageRect;
    zkc::String targetIdentifier;
    Type type = namedDestination;
    // Not part of the serialised record: the link's look in PDF files.
    LinkAppearance appearance;
};

// A named jump target: x from the left edge of the page, y from the top edge
// downwards.
class NamedDestination {
public:
    NamedDestination() = default;
    NamedDestination(const zkc::String &targetName, const zkc::Point &pageLocation)
        : targetName(targetName), pageLocation(pageLocation)
    {}
    virtual ~NamedDestination() = default;
    NamedDestination(const NamedDestination &) = default;
    NamedDestination &operator=(const NamedDestination &) = default;

    virtual std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer) const;
    virtual std::shared_ptr<zkc::BaseError<>> initWithReader(zkc::Reader &reader);

    zkc::String targetName;
    zkc::Point pageLocation;
};

// One entry of the document's outline (bookmarks), in the order the job
// gave them. The entry is a child of the latest entry still waiting for
// children; an entry with a non-zero `count` then takes the next |count|
// entries as its children, shown open when `count` is positive. The texts
// are bytes: `title` as the inside of a PDF literal string (its escapes
// read as PDF reads them), `attributes` entries of the outline item's
// dictionary (/C and /F), and the action as given to the engine.
struct OutlineEntry {
    enum class Action : uint8_t {
        // A named destination: `target` is its name, as links name it.
        name,
        // A page, `page` from 1, shown with the view `target` ("/Fit",
        // "/XYZ 0 0 null").
        page,
        // An action dictionary in PDF syntax, "<</S/URI/URI(...)>>".
        dictionary,
    };
    int32_t count = 0;
    Action action = Action::name;
    std::string target;
    int32_t page = 0;
    std::string title;
    std::string attributes;
};

// Drawing on the page being written. Lengths are big points; right after
// beginPage the origin is the lower left corner of the page, y upwards. Every
// drawing operation draws at the current origin.
class OutputPageContext {
public:
    // The given transform applies before the current one.
    virtual void concatTransform(const Transform &transform) = 0;
    virtual void saveState() = 0;
    virtual void restoreState() = 0;
    virtual void outputGlyph(uint32_t fontNumber, uint32_t glyph, const uint32_t *characters, uint32_t characterCount,
                             const zkc::Colour &colour) = 0;
    // `colour` is the colour the text around it has: an included PDF page
    // that sets no colour of its own fills and strokes with it.
    virtual void outputImage(int64_t imageContainer, uint64_t imageIndex, const zkc::Rect &clipRect,
                             const zkc::Colour &colour) = 0;
    virtual void outputPicture(std::shared_ptr<PGFPicture> picture) = 0;
    // Fills the rectangle from the origin rightwards by width and upwards by
    // height.
    virtual void outputRule(const zkc::Size &size, const zkc::Colour &colour) = 0;
    virtual void outputSyncRect(const SyncRect &rect) = 0;
    // Pages that keep no SyncTeX map ignore these records.
    virtual void outputSyncRecord(const SyncRecord &) {}
    virtual void outputNamedDestination(const NamedDestination &destination) = 0;
    virtual void outputGotoRect(const GotoRect &rect) = 0;
    // The transformation concatenated last turns or scales what follows
    // about the current origin, as pdfTeX's graphics driver does with
    // \pdfsave and \pdfsetmatrix: `pivotX` and `pivotY` are the origin in
    // pdfTeX's page coordinates (scaled points from the lower left corner),
    // `matrix` the four numbers of the matrix as the driver writes them. It
    // lasts until the restoreState matching the saveState before it.
    virtual void noteDriverTurn(int64_t /*pivotX*/, int64_t /*pivotY*/, const double (& /*matrix*/)[4]) {}

protected:
    // Receivers are owned and destroyed through shared pointers to their own
    // classes.
    ~OutputPageContext() = default;
};

// The receiver of a job's pages.
class OutputContext {
public:
    // Names the state of the sources a page was typeset from; ordered by
    // first, then second.
    class PageRevision : public zkc::ILoggable {
    public:
        PageRevision() = default;
        PageRevision(int64_t first, int64_t second) : first(first), second(second) {}
        PageRevision(const PageRevision &) = default;
        PageRevision &operator=(const PageRevision &) = default;

        bool operator<(const PageRevision &o) const
        {
            return first < o.first || (first == o.first && second < o.second);
        }
        bool operator==(const PageRevision &o) const { return first == o.first && second == o.second; }
        bool operator!=(const PageRevision &o) const { return !(*this == o); }
        zkc::String description() const override;

        int64_t first = 0;
        int64_t second = 0;
    };

    virtual void begin(bool flag) = 0;
    virtual void beginPage(const zkc::Size &pageSize) = 0;
    virtual void endPage(const zkc::Colour &pageColour, const PageRevision &revision) = 0;
    // The page being written; valid until endPage.
    virtual OutputPageContext *pageContext() = 0;
    virtual void end() = 0;
    virtual void pushTypesetFont(const OutputFontId &font) = 0;
    // A source file the run opened, by its number in the records: whether
    // a SyncTeX file names it (not when it was opened before \synctex first
    // took effect: its records stay, without a name).
    virtual void noteSyncInput(int32_t /*fileId*/, bool /*named*/) {}
    // An entry of the document's outline; contexts without outlines ignore
    // it.
    virtual void noteOutline(const OutlineEntry & /*entry*/) {}
    // What the context needs to carry on from the page it has reached, when
    // a run is saved at a stopping point and later resumed: an opaque object
    // of the context's own. Null when the context keeps nothing.
    virtual std::shared_ptr<void> savedOutputState() { return nullptr; }
    // Puts the context back where savedOutputState found it; false when the
    // object is not one of this context's.
    virtual bool restoreSavedOutputState(const std::shared_ptr<void> &state) { return state == nullptr; }

protected:
    ~OutputContext() = default;
};

// A page that keeps nothing.
class NullPageContext final : public OutputPageContext {
public:
    void concatTransform(const Transform &) override {}
    void saveState() override {}
    void restoreState() override {}
    void outputGlyph(uint32_t, uint32_t, const uint32_t *, uint32_t, const zkc::Colour &) override {}
    void outputImage(int64_t, uint64_t, const zkc::Rect &, const zkc::Colour &) override {}
    void outputPicture(std::shared_ptr<PGFPicture>) override {}
    void outputRule(const zkc::Size &, const zkc::Colour &) override {}
    void outputSyncRect(const SyncRect &) override {}
    void outputNamedDestination(const NamedDestination &) override {}
    void outputGotoRect(const GotoRect &) override {}
};

} // namespace zkt
