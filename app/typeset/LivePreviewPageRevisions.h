#pragma once

#include "engine/tex/driver/LiveTypesetContext.h"

#include <cstddef>
#include <mutex>
#include <vector>

namespace qd {

// What the live preview shows: the revision each of its pages was typeset
// at, so that a live run is not started for pages in view that show the
// revision asked for already (a scroll with no edit). Pages the preview
// holds from no known run are absent. Written on the main queue, read by
// the live context under its own lock.
class LivePreviewPageRevisions : public zkt::LivePageRevisionSource {
public:
    using PageRevision = zkt::OutputContext::PageRevision;

    void getPageRevisions(std::vector<PageRevision> &revisions) override;

    // A run's pages went into the preview from index `first` on; a run that
    // reached the end of the document leaves no page after them, and a
    // preview written anew (`whole`) keeps none before or after them.
    void pagesShown(size_t first, size_t count, PageRevision revision, bool reachedEnd, bool whole);
    // The preview was replaced by one of `count` pages of one revision.
    void documentShown(size_t count, PageRevision revision);
    // The preview's pages come from nothing recorded here.
    void forget();
    // How many pages the preview holds, and whether its last is the
    // document's end: a preview cut at its budget of pages ahead has its
    // last page given as unknown, so that a view reaching it asks for more.
    size_t pageCount();
    bool endShown();

private:
    std::mutex _mutex;
    std::vector<PageRevision> _pages;
    bool _endShown = false;
};

} // namespace qd
