#pragma once

#include "engine/files/LayerSpill.h"
#include "engine/files/ProxyCallbackFileProvider.h"
#include "engine/files/ReadWriteFileSystemProxy.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zkt {

// An open file of the writable layer, over the bytes its entry held when it
// was opened: in memory, or spilled to disk. Writes append whatever the
// position; a file that grows past LayerSpill::kSpillBytes moves to a spill,
// and its entry with it while the entry still holds those bytes (a file
// opened afterwards reads the spill; one opened before reads the bytes as
// they stood then). Without a spill to be had it stays in memory.
class LayerFile : public ProxyCallbackFileProvider {
public:
    LayerFile(std::shared_ptr<ReadWriteFileSystemProxy::FileEntry> entry, uint64_t position);

    bool atEnd() override;
    bool read(void *destination, size_t length) override { return readItems(destination, length, 1) == 1; }
    bool write(const void *source, size_t length) override { return writeItems(source, length, 1) == 1; }
    uint64_t position() override { return _position; }
    size_t readItems(void *destination, size_t size, size_t count) override;
    size_t writeItems(const void *source, size_t size, size_t count) override;
    bool readUntil(std::string &out, uint8_t first, uint8_t second, size_t limit, size_t &count) override;
    void readRest(zkc::Data &data) override;

private:
    uint64_t _length() const { return _spill ? _spill->length() : _data->length(); }
    void _spillNow();

    std::shared_ptr<ReadWriteFileSystemProxy::FileEntry> _entry;
    std::shared_ptr<zkc::Data> _data;
    std::shared_ptr<LayerSpill> _spill;
    uint64_t _position;
};

} // namespace zkt
