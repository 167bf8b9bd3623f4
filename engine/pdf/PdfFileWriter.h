#pragma once

#include <string>

class QPDF;

namespace zkt {

// Writes the open document `pdf` to a new file at `path`: the objects the
// trailer reaches, under their own numbers; every object that is not a
// stream packed into compressed object streams, found by a cross-reference
// stream. Streams keep their filters and their bytes as they are, save
// those without a filter (XMP metadata aside), which are deflated, as are
// the object streams, on a few threads while the rest is put together and
// written. Objects the document holds as their text (PdfObjectTexts) are
// written from it. The document is only read (from this thread alone). Throws
// std::exception when the file cannot be written or an object cannot be
// read; the partial file is then left for the caller to remove.
void writePdfFile(QPDF &pdf, const std::string &path);

} // namespace zkt
