#include "engine/tex/driver/platform/PdfDocumentReader.h"

#include <poppler.h>

namespace zkt::platform {

std::optional<int> pdfPageCount(const void *bytes, size_t length)
{
    if (!bytes || length == 0)
        return std::nullopt;
    GBytes *data = g_bytes_new(bytes, length);
    GError *error = nullptr;
    PopplerDocument *document = poppler_document_new_from_bytes(data, nullptr, &error);
    g_bytes_unref(data);
    if (!document) {
        if (error)
            g_error_free(error);
        return std::nullopt;
    }
    int pages = poppler_document_get_n_pages(document);
    g_object_unref(document);
    return pages;
}

} // namespace zkt::platform
