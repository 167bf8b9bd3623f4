#pragma once

#include "core/base/Error.h"
#include "core/text/String.h"
#include "engine/output/OutputContext.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace zkc {
class Data;
class TemporaryFileSystemItem;
} // namespace zkc
namespace zkt {
class CoreGraphicsOutputContext;
class OutputFontManager;
class SyncTexRecorder;
} // namespace zkt

namespace qd {

// The SyncTeX records of the preview the viewers show, page by page, so that
// a live run that typesets only some pages can put its own in their places.
struct LivePreviewSync {
    // "Input:" lines by file tag.
    std::map<int32_t, std::string> inputs;
    // The records between "{N" and "}N" of each page, each page's
    // deflated (pageRecords gives them back): a long preview's records
    // would otherwise cost some 40 KB a page held.
    std::vector<std::string> pages;
    // The preview PDF's size when it was last written whole: live runs
    // append their pages to it as updates until it is three times that.
    uint64_t wholeBytes = 0;

    // Reads the text a SyncTexRecorder writes; false for another form.
    bool read(const std::string &text);
    // Puts `other`'s pages in from page index `first` on (dropping the pages
    // after them when `dropRest`), and adds its inputs.
    void splice(const LivePreviewSync &other, size_t first, bool dropRest);
    // The records of the page at `index`, as the recorder wrote them.
    std::string pageRecords(size_t index) const;
    // The whole SyncTeX file, gzipped a page at a time; null when zlib fails.
    std::shared_ptr<zkc::Data> gzipped(int level) const;
    // The file among `names` (last path components) whose box comes first
    // on the page at `index` or, when none of its boxes does, on the
    // nearest page before it, and the first line of that file on that
    // page; {"", 0} when no page has one.
    std::pair<std::string, int64_t> firstSourceOnPage(size_t index, const std::set<std::string> &names) const;
};

// The receiver of a live run's pages. A live run may start at the top of the
// document or resume from an engine state saved by an earlier live run; the
// writer's part of that state is the index of the next page, so the pages it
// draws know their places in the preview. When the run ends (at the end of
// the document or at its stop after the pages in view), `publish` puts the
// drawn pages in the places of the preview's pages: the pages before and
// after them stay as the last run left them, unless the run reached the end
// of the document, which ends the preview.
class LivePreviewWriter final : public zkt::OutputContext, public std::enable_shared_from_this<LivePreviewWriter> {
public:
    static std::shared_ptr<LivePreviewWriter> create(const std::shared_ptr<zkt::OutputFontManager> &fonts);

    void begin(bool flag) override;
    void beginPage(const zkc::Size &pageSize) override;
    void endPage(const zkc::Colour &pageColour, const PageRevision &revision) override;
    zkt::OutputPageContext *pageContext() override;
    void end() override;
    void pushTypesetFont(const zkt::OutputFontId &font) override;
    std::shared_ptr<void> savedOutputState() override;
    bool restoreSavedOutputState(const std::shared_ptr<void> &state) override;

    // The recorder whose boxes become the preview's SyncTeX records.
    void setSyncTex(const std::shared_ptr<zkt::SyncTexRecorder> &recorder, const std::string &sourceFolder)
    {
        _syncTex = recorder;
        _syncTexFolder = sourceFolder;
    }
    // The index of the first page drawn and how many were drawn.
    size_t firstPage() const { return _firstPage; }
    size_t pagesDrawn() const { return _pagesDrawn; }
    // The run went through the end of the document.
    bool reachedEnd() const { return _ended; }
    // After `publish`: the preview holds the document from its first page
    // (the run's pages went into such a base, or the run went from the top),
    // to its end or to where a run stopped.
    bool previewIsWhole() const { return _previewWhole; }
    // After `publish`: the preview was written anew from the run's pages
    // alone (there was no base to put them into).
    bool wroteAnew() const { return _wroteAnew; }

    // After the run: writes the preview at `previewPath` from the preview at
    // `basePath` (a whole document, which may be the same file; empty or
    // absent when there is none)
    // with the drawn pages in their places, and updates `sync` alike
    // (written beside the preview). A run that drew nothing, or whose pages
    // would leave a gap after the base's last page, changes nothing and
    // answers an error.
    std::shared_ptr<zkc::BaseError<>> publish(const zkc::String &basePath, const zkc::String &previewPath,
                                              LivePreviewSync &sync);

private:
    void startDocument();

    std::shared_ptr<zkt::OutputFontManager> _fonts;
    std::shared_ptr<zkt::CoreGraphicsOutputContext> _pdf;
    std::shared_ptr<zkc::TemporaryFileSystemItem> _pagesFile;
    std::shared_ptr<zkt::SyncTexRecorder> _syncTex;
    std::string _syncTexFolder;
    bool _active = false;
    bool _inPage = false;
    bool _ended = false;
    bool _wroteAnew = false;
    bool _previewWhole = false;
    size_t _firstPage = 0;
    size_t _pagesDrawn = 0;
};

} // namespace qd
