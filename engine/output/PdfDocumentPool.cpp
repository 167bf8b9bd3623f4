#include "engine/output/PdfDocumentPool.h"

#include "core/base/Log.h"
#include "engine/output/platform/PopplerDocument.h"

namespace zkt {

PdfDocumentWrapper::PdfDocumentWrapper(std::unique_ptr<PopplerPdfDocument> document) : _document(std::move(document)) {}

PdfDocumentWrapper::~PdfDocumentWrapper()
{
    for (auto &[number, page] : _pages)
        releasePopplerPage(page);
}

PopplerPage *PdfDocumentWrapper::page(int64_t pageNumber)
{
    auto found = _pages.find(pageNumber);
    if (found != _pages.end())
        return found->second;
    PopplerPage *page = _document ? _document->pageAtIndex(pageNumber - 1) : nullptr;
    _pages.emplace(pageNumber, page);
    return page;
}

int64_t PdfDocumentWrapper::numberOfPages() const
{
    return _document ? _document->numberOfPages() : 0;
}

PdfDocumentWrapperProxy::PdfDocumentWrapperProxy(const zkc::String &path, std::shared_ptr<PdfDocumentWrapper> opened,
                                                 std::shared_ptr<zkc::Data> bytes)
    : _path(path), _bytes(std::move(bytes))
{
    if (opened)
        _wrappers.push_back(std::move(opened));
}

std::shared_ptr<PdfDocumentWrapper> PdfDocumentWrapperProxy::takeWrapper(int64_t pageNumber)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (pageNumber != 0) {
        for (auto it = _wrappers.begin(); it != _wrappers.end(); ++it) {
            if (!(*it)->hasLookedUp(pageNumber)) {
                auto wrapper = *it;
                _wrappers.erase(it);
                return wrapper;
            }
        }
    }
    if (_wrappers.empty())
        return _createWrapper();
    auto wrapper = _wrappers.back();
    _wrappers.pop_back();
    return wrapper;
}

void PdfDocumentWrapperProxy::returnWrapper(std::shared_ptr<PdfDocumentWrapper> wrapper)
{
    if (!wrapper)
        return;
    std::lock_guard<std::mutex> lock(_mutex);
    _wrappers.push_back(std::move(wrapper));
}

size_t PdfDocumentWrapperProxy::pooledWrappers()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _wrappers.size();
}

std::shared_ptr<PdfDocumentWrapper> PdfDocumentWrapperProxy::_createWrapper()
{
    if (_bytes) {
        auto document = PopplerPdfDocument::open(*_bytes);
        if (!document) {
            zkc::error("PdfDocumentWrapperProxy::_createWrapper: Could not create document from the data of: ", _path);
            return nullptr;
        }
        return std::make_shared<PdfDocumentWrapper>(std::move(document));
    }
    if (_path == "") {
        zkc::error("PdfDocumentWrapperProxy::_createWrapper: Could not create CFURL from path: ", _path);
        return nullptr;
    }
    auto document = PopplerPdfDocument::open(_path);
    if (!document) {
        zkc::error("PdfDocumentWrapperProxy::_createWrapper: Could not create document at path: ", _path);
        return nullptr;
    }
    return std::make_shared<PdfDocumentWrapper>(std::move(document));
}

} // namespace zkt
