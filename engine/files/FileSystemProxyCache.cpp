#include "engine/files/FileSystemProxyCache.h"

namespace zkt {

namespace {
uint64_t lengthOf(const std::shared_ptr<zkc::Data> &data)
{
    return data ? data->length() : 0;
}
} // namespace

std::pair<std::shared_ptr<zkc::Data>, bool> FileSystemProxyCache::lookup(const zkc::String &path)
{
    auto found = _entries.find(path);
    if (found == _entries.end())
        return {nullptr, false};
    found->second.stamp = _clock++;
    return {found->second.data, true};
}

void FileSystemProxyCache::insert(std::shared_ptr<zkc::Data> data, const zkc::String &path)
{
    uint64_t stamp = _clock++;
    auto &entry = _entries[path];
    // A replaced entry gives back what it held, so the total keeps matching
    // the bytes actually in the table.
    _total -= lengthOf(entry.data);
    entry.stamp = stamp;
    entry.data = std::move(data);
    _total += lengthOf(entry.data);
    _evictOne();
}

void FileSystemProxyCache::_evictOne()
{
    if (_total <= _capacity)
        return;
    auto oldest = _entries.end();
    for (auto it = _entries.begin(); it != _entries.end(); ++it) {
        if (oldest == _entries.end() || it->second.stamp < oldest->second.stamp)
            oldest = it;
    }
    if (oldest == _entries.end()) {
        _entries.clear();
        _total = 0;
        return;
    }
    _total -= lengthOf(oldest->second.data);
    _entries.erase(oldest);
}

void FileSystemProxyCache::clear()
{
    _entries.clear();
    _total = 0;
}

} // namespace zkt
