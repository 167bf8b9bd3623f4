#include "engine/pdf/PdfFilePass.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include <qpdf/Buffer.hh>
#include <qpdf/InputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <zlib.h>

#include "core/base/Data.h"
#include "core/base/File.h"
#include "engine/pdf/PdfFileWriter.h"
#include "engine/pdf/PdfObjectTexts.h"
#include "engine/pdf/SideBySide.h"
#include "core/base/Sanitizers.h"

namespace zkt {

namespace {

// A build under a sanitizer frees everything, for the leak check.
#if defined(ZK_ADDRESS_SANITIZER) || defined(ZK_THREAD_SANITIZER)
constexpr bool freesEverything = true;
#else
constexpr bool freesEverything = false;
#endif

// Threads that deflate the streams the steps left plain.
constexpr unsigned maxDeflaters = 4;

// A PDF file read for qpdf through a window of its bytes, each refill one
// pread at an offset: qpdf moves about the file a few bytes at a time (each
// line of a cross-reference table, each object's header), and through a
// stdio stream every such move cost a system call (some 100 000 on a
// 500-page document). Only the window is held, never the whole file.
class WindowedFileSource final : public InputSource {
public:
    explicit WindowedFileSource(const std::string &path) : _name(path)
    {
        _fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (_fd < 0 || ::fstat(_fd, &info) != 0) {
            if (_fd >= 0)
                ::close(_fd);
            throw std::runtime_error(path + ": " + std::strerror(errno));
        }
        _size = qpdf_offset_t(info.st_size);
        _window.resize(windowBytes);
    }
    ~WindowedFileSource() override { ::close(_fd); }
    WindowedFileSource(const WindowedFileSource &) = delete;
    WindowedFileSource &operator=(const WindowedFileSource &) = delete;

    std::string const &getName() const override { return _name; }
    qpdf_offset_t tell() override { return _offset; }

    void seek(qpdf_offset_t offset, int whence) override
    {
        qpdf_offset_t base = whence == SEEK_SET ? 0 : whence == SEEK_END ? _size : _offset;
        if (whence != SEEK_SET && whence != SEEK_END && whence != SEEK_CUR)
            throw std::logic_error(_name + ": seek with an unknown origin");
        if (offset < -base)
            throw std::runtime_error(_name + ": seek before the beginning of the file");
        _offset = base + offset;
    }

    void rewind() override { _offset = 0; }

    size_t read(char *buffer, size_t length) override
    {
        if (_offset >= _size) {
            last_offset = _size;
            return 0;
        }
        last_offset = _offset;
        size_t wanted = size_t(std::min<qpdf_offset_t>(qpdf_offset_t(length), _size - _offset));
        size_t done = 0;
        // What the window holds first; a long read past it goes straight
        // into the caller's buffer.
        while (done < wanted) {
            qpdf_offset_t at = _offset + qpdf_offset_t(done);
            if (at >= _start && at < _start + qpdf_offset_t(_filled)) {
                size_t n = std::min(wanted - done, size_t(_start + qpdf_offset_t(_filled) - at));
                std::memcpy(buffer + done, _window.data() + (at - _start), n);
                done += n;
                continue;
            }
            if (wanted - done >= windowBytes) {
                done += readAt(at, buffer + done, wanted - done);
                break;
            }
            if (!fill(at))
                break;
        }
        _offset += qpdf_offset_t(done);
        return done;
    }

    qpdf_offset_t findAndSkipNextEOL() override
    {
        if (_offset >= _size) {
            last_offset = _size;
            _offset = _size;
            return _size;
        }
        // The first end of line from here, then past every \r and \n after
        // it.
        qpdf_offset_t eol = -1;
        while (_offset < _size) {
            const char *p = windowAt(_offset);
            if (!p)
                break;
            size_t held = size_t(_start + qpdf_offset_t(_filled) - _offset);
            if (eol < 0) {
                size_t k = 0;
                while (k < held && p[k] != '\r' && p[k] != '\n')
                    k++;
                _offset += qpdf_offset_t(k);
                if (k == held)
                    continue;
                eol = _offset;
                _offset++;
                p++;
                held--;
            }
            size_t k = 0;
            while (k < held && (p[k] == '\r' || p[k] == '\n'))
                k++;
            _offset += qpdf_offset_t(k);
            if (k < held)
                break;
        }
        if (eol < 0) {
            _offset = _size;
            return _size;
        }
        return eol;
    }

    void unreadCh(char) override
    {
        if (_offset > 0)
            _offset--;
    }

private:
    static constexpr size_t windowBytes = size_t(64) << 10;

    // The window's bytes from `at` on, refilled there when it does not
    // hold them; null when the file gives none.
    const char *windowAt(qpdf_offset_t at)
    {
        if (!(at >= _start && at < _start + qpdf_offset_t(_filled)) && !fill(at))
            return nullptr;
        return _window.data() + (at - _start);
    }

    bool fill(qpdf_offset_t at)
    {
        _start = at;
        _filled = readAt(at, _window.data(), _window.size());
        return _filled > 0;
    }

    size_t readAt(qpdf_offset_t at, char *into, size_t length)
    {
        size_t done = 0;
        while (done < length) {
            ssize_t n = ::pread(_fd, into + done, length - done, off_t(at) + off_t(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw std::runtime_error(_name + ": " + std::strerror(errno));
            if (n == 0)
                break;
            done += size_t(n);
        }
        return done;
    }

    std::string _name;
    int _fd = -1;
    qpdf_offset_t _size = 0;
    qpdf_offset_t _offset = 0;
    std::vector<char> _window;
    qpdf_offset_t _start = 0;
    size_t _filled = 0;
};

} // namespace

bool deflateStreamBytes(const unsigned char *data, size_t size, std::string &packed)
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

namespace {

// The streams of `pdf` that have no filter, save XMP metadata (which the
// writer leaves plain, and so is it left).
std::vector<QPDFObjectHandle> plainStreams(QPDF &pdf)
{
    std::vector<QPDFObjectHandle> plain;
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        if (!object.isStream())
            continue;
        QPDFObjectHandle dict = object.getDict();
        if (!dict.getKey("/Filter").isNull() || !dict.getKey("/DecodeParms").isNull() ||
            dict.isDictionaryOfType("/Metadata"))
            continue;
        plain.push_back(object);
    }
    return plain;
}

} // namespace

size_t deflatePlainStreams(QPDF &pdf)
{
    // The steps give the streams they rewrite plainly, so that a later step
    // reads them without inflating them again; each is compressed once,
    // here, on a few threads at a time, rather than one after another by
    // the writer.
    std::vector<QPDFObjectHandle> plain = plainStreams(pdf);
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
                done[k] = deflateStreamBytes(texts[k]->getBuffer(), texts[k]->getSize(), packed[k]) ? 1 : 0;
        };
        unsigned threads =
            std::min<unsigned>({maxDeflaters, availableProcessors(), unsigned((streams.size() + 7) / 8)});
        runSideBySide(threads, work);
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

std::shared_ptr<zkc::BaseError<>> rewritePdfFile(const zkc::String &path, std::vector<PdfFileStep> steps,
                                                 PdfFileEnding ending)
{
    const size_t count = steps.size();
    if (count == 0)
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
    std::vector<bool> skipped(count, false);
    std::string failures;
    while (true) {
        size_t running = count;
        try {
            auto document = std::make_unique<QPDF>();
            QPDF &pdf = *document;
            // The objects the steps add as their text, gone with this try.
            PdfObjectTexts::Attached texts(pdf);
            pdf.setSuppressWarnings(true);
            pdf.processInputSource(std::make_shared<WindowedFileSource>(source));
            bool changed = false;
            for (running = 0; running < count; running++)
                if (!skipped[running] && steps[running] && steps[running](pdf))
                    changed = true;
            running = count;
            if (!changed)
                break;
            // Every step has run, and none runs again (a file that cannot be
            // written is not tried without one): what they hold goes before
            // the file is put together beside the document.
            std::vector<PdfFileStep>().swap(steps);
            // Written anew: the plain streams deflated on threads of their
            // own while the rest is put together.
            writePdfFile(pdf, target);
            // The file is written and closed; the document's objects hold
            // nothing more to write. A process that ends once the file is in
            // place leaves their memory to its exit rather than take apart
            // its hundreds of thousands of objects one by one.
            if (ending == PdfFileEnding::processEnds && !freesEverything)
                (void)document.release();
        } catch (const std::exception &e) {
            ::unlink(target.c_str());
            failures += (failures.empty() ? "" : "; ") + std::string(e.what());
            if (running < count) {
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
