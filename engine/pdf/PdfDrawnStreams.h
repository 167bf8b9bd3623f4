#pragma once

#include <cstddef>
#include <functional>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace zkt {

// Walks every content stream the pages of a PDF draw: each page's contents,
// and the forms, patterns and soft-mask groups their resources name, at any
// depth. `stream` hears each stream once, with the resources it is drawn
// with and the number (from 0) of the page it was first found on;
// `resources`, when given, hears each resource dictionary once, before the
// streams it names.
void forEachDrawnStream(
    QPDF &pdf, const std::function<void(QPDFObjectHandle stream, QPDFObjectHandle resources, size_t page)> &stream,
    const std::function<void(QPDFObjectHandle resources)> &resources = {});

} // namespace zkt
