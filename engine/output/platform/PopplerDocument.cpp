#include "engine/output/platform/PopplerDocument.h"

#include <glib.h>
#include <poppler.h>

#include "engine/output/platform/CairoCanvas.h"

namespace zkt {

PopplerPdfDocument::~PopplerPdfDocument()
{
    if (_document)
        g_object_unref(_document);
}

std::unique_ptr<PopplerPdfDocument> PopplerPdfDocument::open(const zkc::String &path)
{
    GError *error = nullptr;
    gchar *uri = g_filename_to_uri(path.stdString().c_str(), nullptr, &error);
    if (!uri) {
        if (error)
            g_error_free(error);
        return nullptr;
    }
    PopplerDocument *document = poppler_document_new_from_file(uri, nullptr, &error);
    g_free(uri);
    if (!document) {
        if (error)
            g_error_free(error);
        return nullptr;
    }
    std::unique_ptr<PopplerPdfDocument> result(new PopplerPdfDocument);
    result->_document = document;
    return result;
}

int64_t PopplerPdfDocument::numberOfPages() const { return poppler_document_get_n_pages(_document); }

PopplerPage *PopplerPdfDocument::pageAtIndex(int64_t index) const
{
    if (index < 0 || index >= numberOfPages())
        return nullptr;
    return poppler_document_get_page(_document, int(index));
}

zkc::Rect popplerPageCropBox(PopplerPage *page)
{
    PopplerRectangle box;
    poppler_page_get_crop_box(page, &box);
    return zkc::Rect(box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1);
}

int popplerPageRotation(PopplerPage *page)
{
    int rotation = 0;
    g_object_get(page, "rotation", &rotation, nullptr);
    return rotation;
}

void drawPopplerPage(PopplerPage *page, CairoCanvas &canvas) { poppler_page_render_for_printing(page, canvas.context()); }

void releasePopplerPage(PopplerPage *page)
{
    if (page)
        g_object_unref(page);
}

} // namespace zkt
