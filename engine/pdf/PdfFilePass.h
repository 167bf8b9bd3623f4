#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Error.h"
#include "core/text/String.h"

class QPDF;

namespace zkt {

// One step of the pass over a finished PDF file: it changes the open
// document and says whether it changed anything. A step that throws loses
// its own change only (the pass runs again without it) and is reported.
using PdfFileStep = std::function<bool(QPDF &)>;

// Deflates `size` bytes at `data` into `packed` as the pass deflates a
// plain stream (zlib's usual level, the writer's own); false when it
// cannot. A step may give a stream so deflated itself, from a thread of its
// own, when it shrank: the pass would have made the same bytes of it.
bool deflateStreamBytes(const unsigned char *data, size_t size, std::string &packed);

// Deflates each stream of `pdf` that has no filter (save XMP metadata),
// several at a time; how many it deflated. A stream that would not shrink
// stays as it is.
size_t deflatePlainStreams(QPDF &pdf);

// What becomes of the process once a file is finished: it goes on (the
// application), or it ends as soon as the file is in place (a command that
// typesets one document), which may then leave the memory of the opened
// document to its exit instead of freeing it object by object.
enum class PdfFileEnding { processGoesOn, processEnds };

// Opens the PDF file at `path` once, runs `steps` in their order on it, and
// when any of them changed the document writes it once (a new file moved
// over the old one). Streams a step did not replace are copied as they are,
// without being decoded or compressed again. The steps, and what they
// hold, are let go of once they have all run, before the file is written.
std::shared_ptr<zkc::BaseError<>> rewritePdfFile(const zkc::String &path, std::vector<PdfFileStep> steps,
                                                 PdfFileEnding ending = PdfFileEnding::processGoesOn);

} // namespace zkt
