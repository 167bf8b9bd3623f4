#include "engine/bibliography/ProxyBibliographyFileAccess.h"

#include "core/base/Data.h"
#include "core/base/Path.h"
#include "engine/files/FileSystemProxy.h"

namespace zkt {

namespace {

std::string joined(const std::string &folder, const std::string &name)
{
    if (folder.empty() || (!name.empty() && name[0] == '/'))
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

zkc::Path pathOf(const std::string &text)
{
    return zkc::Path(zkc::String(text));
}

} // namespace

ProxyBibliographyFileAccess::ProxyBibliographyFileAccess(std::shared_ptr<FileSystemProxy> proxy,
                                                         std::vector<std::string> searchFolders)
    : _proxy(std::move(proxy)), _searchFolders(std::move(searchFolders))
{}

std::optional<std::string> ProxyBibliographyFileAccess::resolveFile(const std::string &folder, const std::string &name,
                                                                    int kind)
{
    if (name.empty())
        return std::nullopt;
    std::string inFolder = joined(folder, name);
    if (_proxy->fileExists(pathOf(inFolder)))
        return inFolder;
    if (kind == 1 || name[0] == '/')
        return std::nullopt;
    for (const auto &searchFolder : _searchFolders) {
        std::string candidate = joined(searchFolder, name);
        if (_proxy->fileExists(pathOf(candidate)))
            return candidate;
    }
    return std::nullopt;
}

BibliographyFileAccess::Handle ProxyBibliographyFileAccess::openForReading(const std::string &path)
{
    return _proxy->fopen(pathOf(path), FileSystemProxy::readMode);
}

BibliographyFileAccess::Handle ProxyBibliographyFileAccess::openForWriting(const std::string &folder,
                                                                           const std::string &name)
{
    if (name.empty())
        return 0;
    return _proxy->fopen(pathOf(joined(folder, name)), FileSystemProxy::writeMode);
}

bool ProxyBibliographyFileAccess::_fill(Handle handle, ReadBuffer &buffer)
{
    if (buffer.position < buffer.bytes.size())
        return true;
    buffer.bytes.resize(65536);
    size_t got = _proxy->fread(buffer.bytes.data(), 1, buffer.bytes.size(), handle);
    buffer.bytes.resize(got);
    buffer.position = 0;
    return got > 0;
}

bool ProxyBibliographyFileAccess::atEnd(Handle handle)
{
    if (!handle)
        return true;
    return !_fill(handle, _buffers[handle]);
}

size_t ProxyBibliographyFileAccess::readLine(Handle handle, uint8_t *line, size_t limit)
{
    if (!handle)
        return 0;
    ReadBuffer &buffer = _buffers[handle];
    size_t stored = 0;
    while (stored < limit) {
        if (!_fill(handle, buffer))
            return stored;
        uint8_t c = buffer.bytes[buffer.position++];
        if (c == '\n')
            return stored;
        if (c == '\r') {
            // A carriage return ends the line, and so does one followed by a line feed.
            if (_fill(handle, buffer) && buffer.bytes[buffer.position] == '\n')
                ++buffer.position;
            return stored;
        }
        line[stored++] = c;
    }
    return stored;
}

bool ProxyBibliographyFileAccess::write(Handle handle, const void *bytes, size_t length)
{
    if (!handle)
        return false;
    return _proxy->fwrite(bytes, 1, length, handle) == length;
}

void ProxyBibliographyFileAccess::close(Handle handle)
{
    if (!handle)
        return;
    _buffers.erase(handle);
    _proxy->fclose(handle);
}

std::optional<std::vector<uint8_t>> ProxyBibliographyFileAccess::contentsOfFile(const std::string &folder,
                                                                                const std::string &name)
{
    auto data = _proxy->contentsOfFile(pathOf(joined(folder, name)));
    if (!data)
        return std::nullopt;
    return std::vector<uint8_t>(data->bytes(), data->bytes() + data->length());
}

} // namespace zkt
