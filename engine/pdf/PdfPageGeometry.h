#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/base/Data.h"
#include "engine/tex/driver/platform/ImageDecoding.h"

namespace zkt {

// platform::readPdfPageGeometry, done with qpdf (in the module that finishes
// PDF files; the engine calls it through the module).
bool readPdfPageGeometryWithQpdf(const std::shared_ptr<zkc::Data> &data, std::vector<platform::PdfPageGeometry> &pages,
                                 std::string &error);

} // namespace zkt
