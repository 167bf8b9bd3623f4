#include "engine/output/platform/PdfFilePass.h"

#include <cstdio>
#include <exception>
#include <string>
#include <unistd.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "core/base/File.h"

namespace zkt {

std::shared_ptr<zkc::BaseError<>> rewritePdfFile(const zkc::String &path, const std::vector<PdfFileStep> &steps)
{
    if (steps.empty())
        return nullptr;
    std::string source = path.stdString();
    std::string target = source + ".pass";
    try {
        // Read whole: the steps visit objects all over the file.
        std::shared_ptr<zkc::Data> bytes = zkc::readDataFromPath(path);
        if (!bytes)
            return zkc::makeError(zkc::String("rewritePdfFile: cannot read ") + path);
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile(source.c_str(), reinterpret_cast<const char *>(bytes->bytes()), bytes->length());
        bool changed = false;
        for (const PdfFileStep &step : steps)
            if (step && step(pdf))
                changed = true;
        if (!changed)
            return nullptr;
        QPDFWriter writer(pdf, target.c_str());
        writer.setStaticID(false);
        writer.setObjectStreamMode(qpdf_o_preserve);
        // Streams keep their filters; only new streams without one are
        // compressed.
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setCompressStreams(true);
        writer.write();
    } catch (const std::exception &e) {
        ::unlink(target.c_str());
        return zkc::makeError(zkc::String("rewritePdfFile: ") + zkc::String(e.what()));
    }
    if (std::rename(target.c_str(), source.c_str()) != 0) {
        ::unlink(target.c_str());
        return zkc::makeError(zkc::String("rewritePdfFile: cannot replace ") + path);
    }
    return nullptr;
}

} // namespace zkt
