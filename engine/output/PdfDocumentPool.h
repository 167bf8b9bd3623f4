#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/base/Data.h"
#include "core/text/String.h"

typedef struct _PopplerPage PopplerPage;

namespace zkt {

class PopplerPdfDocument;

// One opened copy of a PDF document with the pages looked up in it. A copy
// is used by one thread at a time.
class PdfDocumentWrapper {
public:
    explicit PdfDocumentWrapper(std::unique_ptr<PopplerPdfDocument> document);
    ~PdfDocumentWrapper();
    PdfDocumentWrapper(const PdfDocumentWrapper &) = delete;
    PdfDocumentWrapper &operator=(const PdfDocumentWrapper &) = delete;

    // Page `pageNumber` counted from 1, or null; remembered either way.
    PopplerPage *page(int64_t pageNumber);
    bool hasLookedUp(int64_t pageNumber) const { return _pages.count(pageNumber) != 0; }
    int64_t numberOfPages() const;

private:
    std::unique_ptr<PopplerPdfDocument> _document;
    std::map<int64_t, PopplerPage *> _pages;
};

// The pool of opened copies of one PDF file: each user takes a copy, uses it
// alone and gives it back. Given the file's bytes, every copy is opened from
// them (the path only names the file): the pages drawn are those measured,
// whatever has become of the file since, and the path may be one that only
// the job's file system knows.
class PdfDocumentWrapperProxy {
public:
    explicit PdfDocumentWrapperProxy(const zkc::String &path, std::shared_ptr<PdfDocumentWrapper> opened = nullptr,
                                     std::shared_ptr<zkc::Data> bytes = nullptr);

    // A copy for the caller; `pageNumber` is the page it means to use (0
    // for none). Empty when the file cannot be opened.
    std::shared_ptr<PdfDocumentWrapper> takeWrapper(int64_t pageNumber);
    void returnWrapper(std::shared_ptr<PdfDocumentWrapper> wrapper);
    size_t pooledWrappers();

private:
    std::shared_ptr<PdfDocumentWrapper> _createWrapper();

    std::mutex _mutex;
    std::vector<std::shared_ptr<PdfDocumentWrapper>> _wrappers;
    zkc::String _path;
    std::shared_ptr<zkc::Data> _bytes;
};

} // namespace zkt
