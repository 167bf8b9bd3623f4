#pragma once

#include "core/base/Data.h"
#include "engine/output/OutputContext.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zkt {

// Keeps the shipped boxes of a run's pages with the source positions they
// were made at, and gives them as a SyncTeX file (version 1, the form pdfTeX
// writes for \synctex=1), so that viewers and TeX Live's synctex tool can
// go from a place in the PDF to its source line and back. A pass's begin
// starts over: the file describes the last pass.
//
// The page output gives the records as pdfTeX makes them while a page ships
// out: the boxes nested as on the page, each with the file and line it was
// made at, and inside a horizontal box its glue, kerns made of glue, math
// nodes, rules and the end of each run of characters, each with the line it
// was read from; a line of a paragraph so knows the lines of its words.
class SyncTexRecorder final : public OutputContext, public OutputPageContext {
public:
    // The path a source file was opened under, for the file's number in the
    // boxes; a name that is no absolute path is taken in `sourceFolder`.
    using InputNamer = std::function<std::string(int32_t fileId)>;

    void begin(bool flag) override;
    void beginPage(const zkc::Size &pageSize) override;
    void endPage(const zkc::Colour &pageColour, const PageRevision &revision) override;
    OutputPageContext *pageContext() override { return this; }
    void end() override {}
    void pushTypesetFont(const OutputFontId &) override {}
    void noteSyncInput(int32_t fileId, bool named) override;
    // Of the page's drawing only the boxes count.
    void concatTransform(const Transform &) override {}
    void saveState() override {}
    void restoreState() override {}
    void outputGlyph(uint32_t, uint32_t, const uint32_t *, uint32_t, const zkc::Colour &) override {}
    void outputImage(int64_t, uint64_t, const zkc::Rect &, const zkc::Colour &) override {}
    void outputPicture(std::shared_ptr<PGFPicture>) override {}
    void outputRule(const zkc::Size &, const zkc::Colour &) override {}
    // The viewer's rectangles: the records below give the file instead.
    void outputSyncRect(const SyncRect &) override {}
    void outputSyncRecord(const SyncRecord &record) override;
    void outputNamedDestination(const NamedDestination &) override {}
    void outputGotoRect(const GotoRect &) override {}

    // How many pages the last pass shipped.
    size_t pageCount() const { return _pages.size(); }
    // Whether the last pass has a SyncTeX file, as pdfTeX decides: not when
    // it shipped no page, nor when \synctex was 0 as its first page shipped
    // out (the run then keeps none, whatever it sets later). Where there is
    // none, a file left beside the PDF by an earlier run is out of date.
    bool hasFile() const { return !_pages.empty() && !_pages.front().off; }
    // The SyncTeX text of the last pass's pages, whether or not it has a
    // file (a live run that starts at a later page has its pages' records
    // too). Boxes of no known file are left out; a page shipped out while
    // \synctex was 0 is there without records. The inputs named are those
    // the run noted as named, with or without records, and the other files
    // the records name, except those noted only as opened before \synctex
    // took effect: their records stay, without a name, as pdfTeX leaves them.
    std::string synctexText(const InputNamer &namer, const std::string &sourceFolder) const;
    // The same, compressed as gzip, as "NAME.synctex.gz" holds it; null when
    // the pass has no file.
    std::shared_ptr<zkc::Data> synctexGzipData(const InputNamer &namer, const std::string &sourceFolder) const;
    // The names of the engine's own file numbering (the process-wide one).
    static InputNamer engineInputNamer();
    // "NAME.synctex.gz" beside "NAME.pdf" (any extension is replaced).
    static std::string synctexPathForOutput(const std::string &pdfPath);

private:
    struct Page {
        std::vector<SyncRecord> records;
        // Shipped out while \synctex was 0.
        bool off = false;
    };
    std::vector<Page> _pages;
    std::set<int32_t> _namedInputs;
    std::set<int32_t> _unnamedInputs;
    bool _inPage = false;
};

} // namespace zkt
