#include "engine/tex/driver/platform/PdfDocumentReader.h"

#include "engine/output/platform/PopplerLibrary.h"

namespace zkt::platform {

std::optional<int> pdfPageCount(const void *bytes, size_t length)
{
    if (!bytes || length == 0)
        return std::nullopt;
    const PopplerLibrary &poppler = popplerLibrary();
    if (!poppler.loaded)
        return std::nullopt;
    GBytes *data = poppler.bytesNew(bytes, length);
    GError *error = nullptr;
    PopplerDocument *document = poppler.documentNewFromBytes(data, nullptr, &error);
    poppler.bytesUnref(data);
    if (!document) {
        if (error)
            poppler.errorFree(error);
        return std::nullopt;
    }
    int pages = poppler.documentPageCount(document);
    poppler.objectUnref(document);
    return pages;
}

} // namespace zkt::platform
