#include "engine/pdf/PdfStreamSpool.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include <qpdf/Pipeline.hh>

namespace zkt {

std::shared_ptr<PdfStreamSpool> PdfStreamSpool::make()
{
    const char *folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/zktex-streams-XXXXXX";
    int file = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (file < 0)
        return nullptr;
    ::unlink(pattern.c_str());
    return std::shared_ptr<PdfStreamSpool>(new PdfStreamSpool(file));
}

PdfStreamSpool::PdfStreamSpool(int file) : _file(file) {}

PdfStreamSpool::~PdfStreamSpool()
{
    ::close(_file);
}

bool PdfStreamSpool::replace(QPDFObjectHandle stream, const std::string &bytes, QPDFObjectHandle filter)
{
    if (_failed)
        return false;
    uint64_t at = _end;
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::pwrite(_file, bytes.data() + done, bytes.size() - done, off_t(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A full disk: the rest stay in memory.
            _failed = true;
            return false;
        }
        done += size_t(n);
    }
    _end += bytes.size();
    size_t size = bytes.size();
    std::shared_ptr<PdfStreamSpool> self = shared_from_this();
    stream.replaceStreamData(
        [self, at, size](Pipeline *pipeline) {
            std::string back(size, '\0');
            for (size_t done = 0; done < size;) {
                ssize_t n = ::pread(self->_file, back.data() + done, size - done, off_t(at + done));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    throw std::runtime_error(std::string("a rewritten stream cannot be read back: ") +
                                             (n < 0 ? std::strerror(errno) : "the temporary file is short"));
                done += size_t(n);
            }
            pipeline->write(reinterpret_cast<const unsigned char *>(back.data()), back.size());
            pipeline->finish();
        },
        filter, QPDFObjectHandle::newNull());
    return true;
}

} // namespace zkt
