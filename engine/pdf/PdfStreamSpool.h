#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <qpdf/QPDFObjectHandle.hh>

namespace zkt {

// Streams' new data put aside in a temporary file (removed as it is made)
// until the finished file is written, which reads each back once: a long
// document's rewritten pages, some 2 KB each deflated, would otherwise sit
// in memory from their rewriting to the end of the pass.
class PdfStreamSpool : public std::enable_shared_from_this<PdfStreamSpool> {
public:
    // A spool in the temporary folder; null when no file can be made there.
    static std::shared_ptr<PdfStreamSpool> make();
    ~PdfStreamSpool();
    PdfStreamSpool(const PdfStreamSpool &) = delete;
    PdfStreamSpool &operator=(const PdfStreamSpool &) = delete;

    // Gives `stream` the data `bytes` under `filter`, kept here; false, and
    // the stream as it was, when they cannot be written here.
    bool replace(QPDFObjectHandle stream, const std::string &bytes, QPDFObjectHandle filter);

private:
    explicit PdfStreamSpool(int file);
    int _file = -1;
    uint64_t _end = 0;
    bool _failed = false;
};

} // namespace zkt
