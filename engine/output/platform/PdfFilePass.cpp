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

constexpr off_t wholeFileLimit = 64 << 20;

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
    std::vector<QPDFObjectHandle> streams;
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        if (!object.isStream())
            continue;
        QPDFObjectHandle dict = object.getDict();
        if (!dict.getKey("/Filter").isNull() || !dict.getKey("/DecodeParms").isNull()
            || dict.isDictionaryOfType("/Metadata"))
            continue;
        streams.push_back(object);
    }
    if (streams.empty())
        return 0;
    // A batch at a time: the plain copies and the deflated texts of the
    // whole file are never held at once beside the file itself.
    constexpr size_t batch = 128;
    size_t deflated = 0;
    std::vector<std::shared_ptr<Buffer>> texts;
    std::vector<std::string> packed;
    std::vector<uint8_t> done;
    for (size_t from = 0; from < streams.size(); from += batch) {
        size_t count = std::min(batch, streams.size() - from);
        texts.assign(count, nullptr);
        packed.assign(count, std::string());
        done.assign(count, 0);
        // Without a filter the stream's bytes are its data.
        for (size_t k = 0; k < count; k++)
            texts[k] = streams[from + k].getRawStreamData();
        std::atomic<size_t> next{0};
        auto work = [&] {
            for (size_t k = next++; k < count; k = next++)
                if (texts[k] && texts[k]->getSize() > 0)
                    done[k] = deflateWhole(texts[k]->getBuffer(), texts[k]->getSize(), packed[k]) ? 1 : 0;
        };
        unsigned threads = std::min<unsigned>({maxDeflaters, std::max(1u, std::thread::hardware_concurrency()),
                                               unsigned((count + 7) / 8)});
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
        for (size_t k = 0; k < count; k++) {
            // A stream that did not shrink is left for the writer, as before.
            bool shrank = done[k] && packed[k].size() < texts[k]->getSize();
            texts[k].reset();
            if (shrank) {
                streams[from + k].replaceStreamData(packed[k], QPDFObjectHandle::newName("/FlateDecode"),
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
