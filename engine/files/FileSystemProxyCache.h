#pragma once

#include "core/base/Data.h"
#include "core/text/String.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

namespace zkt {

// Whole-file contents kept by path, oldest use evicted first.
class IFileSystemProxyCache {
public:
    // The cached data and whether the path was found.
    virtual std::pair<std::shared_ptr<zkc::Data>, bool> lookup(const zkc::String &path) = 0;
    virtual void insert(std::shared_ptr<zkc::Data> data, const zkc::String &path) = 0;
    virtual void clear() = 0;
    virtual ~IFileSystemProxyCache() = default;
};

// Each insert may evict at most one entry, the least recently used, so the
// total can stay above the capacity until later inserts. Not locked: the proxy
// that owns it holds its own mutex around every call.
class FileSystemProxyCache : public IFileSystemProxyCache {
public:
    explicit FileSystemProxyCache(uint64_t capacity) : _capacity(capacity) {}

    std::pair<std::shared_ptr<zkc::Data>, bool> lookup(const zkc::String &path) override;
    void insert(std::shared_ptr<zkc::Data> data, const zkc::String &path) override;
    void clear() override;

    uint64_t total() const { return _total; }
    size_t entryCount() const { return _entries.size(); }

private:
    struct Entry {
        uint64_t stamp = 0;
        std::shared_ptr<zkc::Data> data;
    };
    void _evictOne();

    uint64_t _clock = 0;
    uint64_t _capacity;
    uint64_t _total = 0;
    std::map<zkc::String, Entry> _entries;
};

} // namespace zkt
