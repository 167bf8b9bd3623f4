#pragma once

#include <cstdint>
#include <memory>

#include "core/base/Data.h"
#include "core/base/Geometry.h"
#include "core/text/String.h"

typedef struct _PopplerDocument PopplerDocument;
typedef struct _PopplerPage PopplerPage;

namespace zkt {

class CairoCanvas;

// A PDF file opened with poppler. Used by one thread at a time.
class PopplerPdfDocument {
public:
    ~PopplerPdfDocument();
    PopplerPdfDocument(const PopplerPdfDocument &) = delete;
    PopplerPdfDocument &operator=(const PopplerPdfDocument &) = delete;

    // Empty when the file cannot be opened as a PDF document.
    static std::unique_ptr<PopplerPdfDocument> open(const zkc::String &path);
    // The same for a file's bytes, read before (poppler keeps a copy).
    static std::unique_ptr<PopplerPdfDocument> open(const zkc::Data &bytes);

    int64_t numberOfPages() const;
    // Page `index` counted from 0; null when there is none. Owned by the
    // document.
    PopplerPage *pageAtIndex(int64_t index) const;

private:
    PopplerPdfDocument() = default;
    PopplerDocument *_document = nullptr;
};

// The page's crop box and rotation in degrees.
zkc::Rect popplerPageCropBox(PopplerPage *page);
int popplerPageRotation(PopplerPage *page);
// Draws the page in its own space (PDF units, y downwards) on the canvas.
void drawPopplerPage(PopplerPage *page, CairoCanvas &canvas);
void releasePopplerPage(PopplerPage *page);

} // namespace zkt
