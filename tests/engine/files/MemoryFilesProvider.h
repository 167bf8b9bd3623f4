#pragma once

// Files held in memory for the tests of the engine's file layers and of
// what reads through them.

#include "core/base/Data.h"
#include "engine/files/FSProxyMetadata.h"
#include "engine/files/IFileSystemProxyProvider.h"
#include "engine/files/ProxyDataFile.h"

#include <map>
#include <memory>
#include <string>

namespace zkt {

// A read-only provider over files held in memory by path, counting its
// opens; with cacheable set their contents may be cached (as the pack's
// are). No file of it is ever reported changed unless a test's own provider
// says otherwise.
class MemoryFilesProvider : public IFileSystemProxyProvider {
public:
    explicit MemoryFilesProvider(std::map<std::string, std::string> files = {}, bool cacheable = false)
        : files(std::move(files)), cacheable(cacheable)
    {}
    ProxyReadFileResult openFileForReading(const zkc::Path &path) override
    {
        auto found = files.find(path.representation().stdString());
        if (found == files.end())
            return {};
        opens++;
        return {ProxyDataFile::make(std::make_shared<zkc::Data>(found->second.data(), found->second.size())),
                cacheable ? ProxyReadFileResult::mayCache : ProxyReadFileResult::mayNotCache};
    }
    std::shared_ptr<ProxyWriteFile> openFileForWriting(const zkc::Path &, bool) override { return nullptr; }
    std::shared_ptr<FSProxyMetadata> metadataForPath(const zkc::Path &path) override
    {
        auto found = files.find(path.representation().stdString());
        if (found == files.end())
            return nullptr;
        auto metadata = std::make_shared<FSProxyMetadata>();
        metadata->size = found->second.size();
        return metadata;
    }
    std::shared_ptr<zkc::BaseObservable<>> pathUpdateObservable(const zkc::Path &) override { return nullptr; }

    std::map<std::string, std::string> files;
    bool cacheable;
    int opens = 0;
};

} // namespace zkt
