#pragma once

#include "core/base/Data.h"
#include "engine/files/ProxyCallbackFileProvider.h"
#include "engine/files/ProxyReadFile.h"
#include "engine/files/ProxyWriteFile.h"

#include <cstdint>
#include <memory>

namespace zkt {

// A file held in memory. The data object is shared with whoever handed it in,
// so a reader sees the bytes as they are at the moment of each read. Writes
// append to the end of the data whatever the position.
class ProxyDataFile : public ProxyWriteFile,
                      public ProxyReadFile,
                      public zkc::BinarySerialisable,
                      public ProxyCallbackFileProvider {
public:
    ProxyDataFile() : _data(std::make_shared<zkc::Data>()) {}
    explicit ProxyDataFile(std::shared_ptr<zkc::Data> data);

    // A file over data (a new empty data when null) at position 0.
    static std::shared_ptr<ProxyDataFile> make(std::shared_ptr<zkc::Data> data);
    // A read-only file over bytes that nobody changes once handed in (a
    // blob of the pack): read from its start, contents() gives the data
    // itself rather than a copy of it. Writes to it are refused.
    static std::shared_ptr<ProxyDataFile> makeUnchanging(std::shared_ptr<zkc::Data> data);

    bool feof() override;
    size_t fread(void *destination, size_t size, size_t count) override;
    size_t freadUntil(std::string &out, uint8_t first, uint8_t second, size_t limit = SIZE_MAX) override;
    std::shared_ptr<zkc::Data> contents() override;
    size_t fwrite(const void *source, size_t size, size_t count) override;

    bool atEnd() override { return feof(); }
    bool read(void *destination, size_t length) override { return fread(destination, length, 1) == 1; }
    bool write(const void *source, size_t length) override { return fwrite(source, length, 1) == 1; }
    uint64_t position() override { return _position; }
    size_t readItems(void *destination, size_t size, size_t count) override { return fread(destination, size, count); }
    size_t writeItems(const void *source, size_t size, size_t count) override { return fwrite(source, size, count); }
    void readRest(zkc::Data &data) override;

    void setPosition(uint64_t position) { _position = position; }
    const std::shared_ptr<zkc::Data> &data() const { return _data; }

    // Record: the position (8 bytes), then the data's own record.
    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer) override;
    std::shared_ptr<zkc::BaseError<>> initWithReader(zkc::Reader &reader) override;

private:
    uint64_t _position = 0;
    std::shared_ptr<zkc::Data> _data;
    bool _unchanging = false;
};

} // namespace zkt
