#include "app/typeset/LivePreviewPageRevisions.h"

#include <algorithm>

namespace qd {

void LivePreviewPageRevisions::getPageRevisions(std::vector<PageRevision> &revisions)
{
    std::lock_guard<std::mutex> lock(_mutex);
    revisions = _pages;
    if (!_endShown && !revisions.empty()) {
        revisions.back() = PageRevision(-1, 0);
    }
}

void LivePreviewPageRevisions::pagesShown(size_t first, size_t count, PageRevision revision, bool reachedEnd,
                                          bool whole)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (whole) {
        // Pages before the run's come from no run known here: an unknown
        // page ranks below every revision.
        _pages.assign(first, PageRevision(-1, 0));
    } else if (_pages.size() < first) {
        _pages.resize(first, PageRevision(-1, 0));
    }
    if (_pages.size() < first + count) {
        _pages.resize(first + count);
    }
    std::fill(_pages.begin() + std::ptrdiff_t(first), _pages.begin() + std::ptrdiff_t(first + count), revision);
    if (reachedEnd || whole) {
        _pages.resize(first + count);
    }
    if (reachedEnd) {
        _endShown = true;
    } else if (whole) {
        _endShown = false;
    }
}

void LivePreviewPageRevisions::documentShown(size_t count, PageRevision revision)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _pages.assign(count, revision);
    _endShown = true;
}

void LivePreviewPageRevisions::forget()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _pages.clear();
    _endShown = false;
}

size_t LivePreviewPageRevisions::pageCount()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _pages.size();
}

bool LivePreviewPageRevisions::endShown()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _endShown;
}

} // namespace qd
