#pragma once

#include "core/base/Data.h"
#include "core/text/String.h"
#include "engine/files/ProxyCallbackFileProvider.h"
#include "engine/files/ProxyReadFile.h"
#include "engine/files/ProxyWriteFile.h"

#include <cstdint>
#include <memory>

namespace zkt {

class ProxyDataFile;

// A file whose bytes come from a callback source. It is saved as a
// restoration id and re-attached after a restore by the provider that owns it.
class ProxyCallbackFile : public ProxyWriteFile, public ProxyReadFile {
public:
    ProxyCallbackFile(std::shared_ptr<ProxyCallbackFileProvider> source, const zkc::String &providerId,
                      const zkc::String &path);

    static std::shared_ptr<ProxyCallbackFile> make(std::shared_ptr<ProxyCallbackFileProvider> source,
                                                   const zkc::String &providerId, const zkc::String &path);

    bool feof() override;
    size_t fread(void *destination, size_t size, size_t count) override;
    // A source held in memory, or one that can search ahead itself, is
    // searched in place; any other is read a byte at a time.
    size_t freadUntil(std::string &out, uint8_t first, uint8_t second, size_t limit = SIZE_MAX) override;
    std::shared_ptr<zkc::Data> contents() override;
    size_t fwrite(const void *source, size_t size, size_t count) override;

    const zkc::String &path() const { return _path; }
    const zkc::String &providerId() const { return _providerId; }
    const std::shared_ptr<ProxyCallbackFileProvider> &source() const { return _source; }

private:
    zkc::String _path;
    zkc::String _providerId;
    std::shared_ptr<ProxyCallbackFileProvider> _source;
    // The source when it is an in-memory file, else null.
    ProxyDataFile *_dataSource = nullptr;
};

// Names a callback file across a save and restore: which provider, which
// path, and how far it had been read.
class ProxyCallbackFileRestorationId : public zkc::BinarySerialisable {
public:
    ProxyCallbackFileRestorationId() = default;
    explicit ProxyCallbackFileRestorationId(ProxyCallbackFile &file);

    // "(path, providerId, position)"
    zkc::String description() const;

    // Record: provider id, path, position.
    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer) override;
    std::shared_ptr<zkc::BaseError<>> initWithReader(zkc::Reader &reader) override;

    zkc::String path;
    zkc::String providerId;
    uint64_t position = 0;
};

} // namespace zkt
