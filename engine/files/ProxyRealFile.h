#pragma once

#include "core/base/Data.h"
#include "core/base/Error.h"
#include "core/text/String.h"
#include "engine/files/ProxyReadFile.h"
#include "engine/files/ProxyWriteFile.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>

namespace zkt {

// A file on disk behind a C stream. Mode 1 reads; any other mode writes (the
// file is created or emptied when it is first opened).
class ProxyRealFile : public ProxyWriteFile, public ProxyReadFile, public zkc::BinarySerialisable {
public:
    static constexpr int32_t readMode = 1;
    static constexpr int32_t writeMode = 2;

    ProxyRealFile() = default;
    ~ProxyRealFile() override;
    ProxyRealFile(const ProxyRealFile &) = delete;
    ProxyRealFile &operator=(const ProxyRealFile &) = delete;

    static std::pair<std::shared_ptr<ProxyRealFile>, std::shared_ptr<zkc::BaseError<>>> make(const zkc::String &path,
                                                                                             int32_t mode);

    std::shared_ptr<zkc::BaseError<>> init(const zkc::String &path, int32_t mode);

    bool feof() override;
    size_t fread(void *destination, size_t size, size_t count) override;
    size_t freadUntil(std::string &out, uint8_t first, uint8_t second, size_t limit = SIZE_MAX) override;
    std::shared_ptr<zkc::Data> contents() override;
    size_t fwrite(const void *source, size_t size, size_t count) override;

    // Record: mode, path, the stream's offset. Reading it opens the file again
    // and moves to the saved offset.
    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer) override;
    std::shared_ptr<zkc::BaseError<>> initWithReader(zkc::Reader &reader) override;

    const zkc::String &path() const { return _path; }
    int32_t mode() const { return _mode; }

private:
    std::shared_ptr<zkc::BaseError<>> _open(const zkc::String &path, int32_t mode, bool keepContents);
    void _close();

    int64_t _size = 0;
    int64_t _position = 0;
    zkc::String _path;
    int32_t _mode = readMode;
    FILE *_stream = nullptr;
};

} // namespace zkt
