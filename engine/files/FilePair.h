#pragma once

#include "core/base/Error.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"
#include "engine/files/ProxyReadFile.h"
#include "engine/files/ProxyWriteFile.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zkt {

class IFileSystemProxyProvider;

// One entry of the proxy's table of open files: a read file, a write file (a
// pair made by the proxy holds exactly one of them) and the bytes given back
// with ungetc, which are read again before the file.
struct FilePair {
    static constexpr uint64_t dataFileKind = 0;
    static constexpr uint64_t realFileKind = 1;
    static constexpr uint64_t callbackFileKind = 2;

    std::shared_ptr<ProxyReadFile> readFile;
    std::shared_ptr<ProxyWriteFile> writeFile;
    std::vector<uint8_t> pushbackBuffer;

    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer) const;
    // Callback files are re-attached through the first provider of the list
    // that recognises their restoration id.
    std::shared_ptr<zkc::BaseError<>>
    initWithReader(zkc::Reader &reader, const std::vector<std::shared_ptr<IFileSystemProxyProvider>> &providers);
};

} // namespace zkt
