#include "engine/output/platform/PopplerDocument.h"

#include "engine/output/platform/CairoCanvas.h"
#include "engine/output/platform/PopplerLibrary.h"

namespace zkt {

using platform::popplerLibrary;

PopplerPdfDocument::~PopplerPdfDocument()
{
    if (_document)
        popplerLibrary().objectUnref(_document);
}

std::unique_ptr<PopplerPdfDocument> PopplerPdfDocument::open(const zkc::String &path)
{
    const platform::PopplerLibrary &poppler = popplerLibrary();
    if (!poppler.loaded)
        return nullptr;
    GError *error = nullptr;
    gchar *uri = poppler.filenameToUri(path.stdString().c_str(), nullptr, &error);
    if (!uri) {
        if (error)
            poppler.errorFree(error);
        return nullptr;
    }
    PopplerDocument *document = poppler.documentNewFromFile(uri, nullptr, &error);
    poppler.free(uri);
    if (!document) {
        if (error)
            poppler.errorFree(error);
        return nullptr;
    }
    std::unique_ptr<PopplerPdfDocument> result(new PopplerPdfDocument);
    result->_document = document;
    return result;
}

std::unique_ptr<PopplerPdfDocument> PopplerPdfDocument::open(const zkc::Data &bytes)
{
    const platform::PopplerLibrary &poppler = popplerLibrary();
    if (!poppler.loaded || bytes.length() == 0)
        return nullptr;
    GBytes *copy = poppler.bytesNew(bytes.bytes(), bytes.length());
    GError *error = nullptr;
    PopplerDocument *document = poppler.documentNewFromBytes(copy, nullptr, &error);
    poppler.bytesUnref(copy);
    if (!document) {
        if (error)
            poppler.errorFree(error);
        return nullptr;
    }
    std::unique_ptr<PopplerPdfDocument> result(new PopplerPdfDocument);
    result->_document = document;
    return result;
}

int64_t PopplerPdfDocument::numberOfPages() const
{
    return popplerLibrary().documentPageCount(_document);
}

PopplerPage *PopplerPdfDocument::pageAtIndex(int64_t index) const
{
    if (index < 0 || index >= numberOfPages())
        return nullptr;
    return popplerLibrary().documentPage(_document, int(index));
}

zkc::Rect popplerPageCropBox(PopplerPage *page)
{
    PopplerRectangle box;
    popplerLibrary().pageCropBox(page, &box);
    return zkc::Rect(box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1);
}

int popplerPageRotation(PopplerPage *page)
{
    int rotation = 0;
    popplerLibrary().objectGet(page, "rotation", &rotation, nullptr);
    return rotation;
}

void drawPopplerPage(PopplerPage *page, CairoCanvas &canvas)
{
    popplerLibrary().pageRenderForPrinting(page, canvas.context());
}

void releasePopplerPage(PopplerPage *page)
{
    if (page)
        popplerLibrary().objectUnref(page);
}

} // namespace zkt
