#include "engine/output/platform/PdfFilePass.h"

#include <cstdio>
#include <exception>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "core/base/Data.h"
#include "core/base/File.h"

namespace zkt {

namespace {

constexpr off_t wholeFileLimit = 64 << 20;

} // namespace

std::shared_ptr<zkc::BaseError<>> rewritePdfFile(const zkc::String &path, const std::vector<PdfFileStep> &steps)
{
    if (steps.empty())
        return nullptr;
    std::string source = path.stdString();
    std::string target = source + ".pass";
    // A file of usual size is read whole: the steps visit objects all over
    // it, each a seek and a read of a file. Larger ones (pictures) are read
    // where needed.
    std::shared_ptr<zkc::Data> bytes;
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0)
        return zkc::makeError(zkc::String("rewritePdfFile: cannot read ") + path);
    if (info.st_size <= wholeFileLimit) {
        bytes = zkc::readDataFromPath(path);
        if (!bytes)
            return zkc::makeError(zkc::String("rewritePdfFile: cannot read ") + path);
    }
    // A step that fails loses its own change only: the pass starts again
    // from the file without it.
    std::vector<bool> skipped(steps.size(), false);
    std::string failures;
    while (true) {
        size_t running = steps.size();
        try {
            QPDF pdf;
            pdf.setSuppressWarnings(true);
            if (bytes)
                pdf.processMemoryFile(source.c_str(), reinterpret_cast<const char *>(bytes->bytes()),
                                      bytes->length());
            else
                pdf.processFile(source.c_str());
            bool changed = false;
            for (running = 0; running < steps.size(); running++)
                if (!skipped[running] && steps[running] && steps[running](pdf))
                    changed = true;
            running = steps.size();
            if (!changed)
                break;
            QPDFWriter writer(pdf, target.c_str());
            writer.setStaticID(false);
            // Objects other than streams go into compressed object streams,
            // as pdfTeX packs them: a long document's many small objects
            // (pages, annotations, fonts' dictionaries) take a fraction of
            // their room.
            writer.setObjectStreamMode(qpdf_o_generate);
            // Streams keep their filters; only new streams without one are
            // compressed.
            writer.setDecodeLevel(qpdf_dl_none);
            writer.setCompressStreams(true);
            writer.write();
        } catch (const std::exception &e) {
            ::unlink(target.c_str());
            failures += (failures.empty() ? "" : "; ") + std::string(e.what());
            if (running < steps.size()) {
                skipped[running] = true;
                continue;
            }
            return zkc::makeError(zkc::String("rewritePdfFile: ") + zkc::String(failures));
        }
        if (std::rename(target.c_str(), source.c_str()) != 0) {
            ::unlink(target.c_str());
            return zkc::makeError(zkc::String("rewritePdfFile: cannot replace ") + path);
        }
        break;
    }
    if (!failures.empty())
        return zkc::makeError(zkc::String("rewritePdfFile: a step failed: ") + zkc::String(failures));
    return nullptr;
}

} // namespace zkt
