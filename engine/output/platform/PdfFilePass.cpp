#include "engine/output/platform/PdfFilePass.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <exception>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <zlib.h>

#include "core/base/Data.h"
#include "core/base/File.h"

namespace zkt {

namespace {

// Threads that deflate the streams the steps left plain.
constexpr unsigned maxDeflaters = 4;

// Deflates `size` bytes at `data` into `packed` at zlib's usual level (the
// writer's own); false when it cannot.
bool deflateWhole(const unsigned char *data, size_t size, std::string &packed)
{
    if (size > UINT_MAX / 2)
        return false;
    uLongf room = compressBound(uLong(size));
    packed.resize(room);
    if (compress2(reinterpret_cast<Bytef *>(packed.data()), &room, data, uLong(size), Z_DEFAULT_COMPRESSION) != Z_OK)
        return false;
    packed.resize(room);
    return true;
}

} // namespace

size_t deflatePlainStreams(QPDF &pdf)
{
    // The steps give the streams they rewrite plainly, so that a later step
    // reads them without inflating them again; each is compressed once,
    // here, on a few threads at a time, rather than one after another by
    // the writer. The writer leaves XMP metadata plain, and so is it left.
    std::vector<QPDFObjectHandle> plain;
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        if (!object.isStream())
            continue;
        QPDFObjectHandle dict = object.getDict();
        if (!dict.getKey("/Filter").isNull() || !dict.getKey("/DecodeParms").isNull()
            || dict.isDictionaryOfType("/Metadata"))
            continue;
        plain.push_back(object);
    }
    // The streams' bytes are copied out of qpdf's buffers a few hundred
    // kilobytes at a time, each part replaced by its deflated bytes before
    // the next is copied: a long document's pages are not held twice over.
    constexpr size_t partBytes = size_t(256) << 10;
    size_t deflated = 0;
    std::vector<QPDFObjectHandle> streams;
    std::vector<std::shared_ptr<Buffer>> texts;
    std::vector<std::string> packed;
    for (size_t from = 0; from < plain.size();) {
        streams.clear();
        texts.clear();
        for (size_t bytes = 0; from < plain.size() && bytes < partBytes; from++) {
            // Without a filter the stream's bytes are its data.
            std::shared_ptr<Buffer> data = plain[from].getRawStreamData();
            if (!data || data->getSize() == 0)
                continue;
            bytes += data->getSize();
            streams.push_back(plain[from]);
            texts.push_back(std::move(data));
        }
        if (streams.empty())
            continue;
        packed.assign(streams.size(), std::string());
        std::vector<uint8_t> done(streams.size(), 0);
        std::atomic<size_t> next{0};
        auto work = [&] {
            for (size_t k = next++; k < texts.size(); k = next++)
                done[k] = deflateWhole(texts[k]->getBuffer(), texts[k]->getSize(), packed[k]) ? 1 : 0;
        };
        unsigned threads = std::min<unsigned>({maxDeflaters, std::max(1u, std::thread::hardware_concurrency()),
                                               unsigned((streams.size() + 7) / 8)});
        std::vector<std::thread> helpers;
        for (unsigned t = 1; t < threads; t++) {
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error &) {
                break; // this thread does the rest
            }
        }
        work();
        for (auto &helper : helpers)
            helper.join();
        for (size_t k = 0; k < streams.size(); k++) {
            // A stream that did not shrink is left for the writer, as before.
            bool shrank = done[k] && packed[k].size() < texts[k]->getSize();
            texts[k].reset();
            if (shrank) {
                streams[k].replaceStreamData(packed[k], QPDFObjectHandle::newName("/FlateDecode"),
                                             QPDFObjectHandle::newNull());
                deflated++;
            }
            std::string().swap(packed[k]);
        }
    }
    return deflated;
}

std::shared_ptr<zkc::BaseError<>> rewritePdfFile(const zkc::String &path, const std::vector<PdfFileStep> &steps)
{
    if (steps.empty())
        return nullptr;
    std::string source = path.stdString();
    std::string target = source + ".pass";
    // The file is read where the steps need it, through the system's cache,
    // rather than copied whole into memory: qpdf keeps what it parses, and a
    // copy of a long document's file would sit beside that to the end.
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0)
        return zkc::makeError(zkc::String("rewritePdfFile: cannot read ") + path);
    // A step that fails loses its own change only: the pass starts again
    // from the file without it.
    std::vector<bool> skipped(steps.size(), false);
    std::string failures;
    while (true) {
        size_t running = steps.size();
        try {
            QPDF pdf;
            pdf.setSuppressWarnings(true);
            pdf.processFile(source.c_str());
            bool changed = false;
            for (running = 0; running < steps.size(); running++)
                if (!skipped[running] && steps[running] && steps[running](pdf))
                    changed = true;
            running = steps.size();
            if (!changed)
                break;
            try {
                deflatePlainStreams(pdf);
            } catch (const std::exception &) {
                // The writer deflates what is left plain.
            }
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
