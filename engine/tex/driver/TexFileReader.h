#pragma once

#include "core/base/Reader.h"
#include "engine/files/FileSystemProxy.h"

#include <memory>

namespace zkt {

// The bytes of one open handle of the file-system proxy, as a zkc::Reader.
class TexFileReader : public zkc::Reader {
public:
    TexFileReader(std::shared_ptr<FileSystemProxy> proxy, ProxyFileHandle handle)
        : _proxy(std::move(proxy)), _handle(handle)
    {}

    // The proxy's feof is not 0, which includes -1 for an unknown handle.
    bool atEnd() override { return _proxy->feof(_handle) != 0; }
    uint8_t readByte() override { return static_cast<uint8_t>(_proxy->fgetc(_handle) & 0xFF); }

private:
    std::shared_ptr<FileSystemProxy> _proxy;
    ProxyFileHandle _handle;
};

} // namespace zkt
