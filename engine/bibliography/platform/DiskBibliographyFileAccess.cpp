#include "engine/bibliography/platform/DiskBibliographyFileAccess.h"

#include <cstdio>
#include <sys/stat.h>

namespace zkt {

struct DiskBibliographyFileAccess::OpenFile {
    FILE *in = nullptr;  // a file read, through its own buffer
    FILE *out = nullptr; // a file written
};

DiskBibliographyFileAccess::DiskBibliographyFileAccess(std::vector<std::string> searchFolders)
    : _searchFolders(std::move(searchFolders))
{}

DiskBibliographyFileAccess::~DiskBibliographyFileAccess()
{
    for (size_t i = 0; i < _files.size(); ++i)
        if (_files[i])
            close(i + 1);
}

std::string DiskBibliographyFileAccess::joinPath(const std::string &folder, const std::string &name)
{
    if (folder.empty() || (!name.empty() && name[0] == '/'))
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

static bool isRegularFile(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> DiskBibliographyFileAccess::resolveFile(const std::string &folder, const std::string &name,
                                                                   int kind)
{
    if (name.empty())
        return std::nullopt;
    std::string inFolder = joinPath(folder, name);
    if (isRegularFile(inFolder))
        return inFolder;
    if (kind == 1 || name[0] == '/')
        return std::nullopt;
    for (const auto &searchFolder : _searchFolders) {
        std::string candidate = joinPath(joinPath(folder, searchFolder), name);
        if (isRegularFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

BibliographyFileAccess::Handle DiskBibliographyFileAccess::openForReading(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    auto file = std::make_unique<OpenFile>();
    file->in = f;
    _files.push_back(std::move(file));
    return _files.size();
}

BibliographyFileAccess::Handle DiskBibliographyFileAccess::openForWriting(const std::string &folder,
                                                                          const std::string &name)
{
    if (name.empty())
        return 0;
    FILE *f = std::fopen(joinPath(folder, name).c_str(), "wb");
    if (!f)
        return 0;
    auto file = std::make_unique<OpenFile>();
    file->out = f;
    _files.push_back(std::move(file));
    return _files.size();
}

DiskBibliographyFileAccess::OpenFile *DiskBibliographyFileAccess::_find(Handle handle) const
{
    if (handle == 0 || handle > _files.size())
        return nullptr;
    return _files[handle - 1].get();
}

bool DiskBibliographyFileAccess::atEnd(Handle handle)
{
    OpenFile *file = _find(handle);
    if (!file || !file->in)
        return true;
    int c = getc_unlocked(file->in);
    if (c == EOF)
        return true;
    std::ungetc(c, file->in);
    return false;
}

size_t DiskBibliographyFileAccess::readLine(Handle handle, uint8_t *buffer, size_t limit)
{
    OpenFile *file = _find(handle);
    if (!file || !file->in)
        return 0;
    FILE *f = file->in;
    size_t stored = 0;
    while (stored < limit) {
        int c = getc_unlocked(f);
        if (c == EOF || c == '\n')
            return stored;
        if (c == '\r') {
            int next = getc_unlocked(f);
            if (next != '\n' && next != EOF)
                std::ungetc(next, f);
            return stored;
        }
        buffer[stored++] = static_cast<uint8_t>(c);
    }
    return stored;
}

bool DiskBibliographyFileAccess::write(Handle handle, const void *bytes, size_t length)
{
    OpenFile *file = _find(handle);
    if (!file || !file->out)
        return false;
    return std::fwrite(bytes, 1, length, file->out) == length;
}

void DiskBibliographyFileAccess::close(Handle handle)
{
    OpenFile *file = _find(handle);
    if (!file)
        return;
    if (file->out)
        std::fclose(file->out);
    if (file->in)
        std::fclose(file->in);
    _files[handle - 1].reset();
    while (!_files.empty() && !_files.back())
        _files.pop_back();
}

size_t DiskBibliographyFileAccess::openHandleCount() const
{
    size_t n = 0;
    for (const auto &f : _files)
        if (f)
            ++n;
    return n;
}

std::optional<std::vector<uint8_t>> DiskBibliographyFileAccess::contentsOfFile(const std::string &folder,
                                                                               const std::string &name)
{
    FILE *f = std::fopen(joinPath(folder, name).c_str(), "rb");
    if (!f)
        return std::nullopt;
    std::vector<uint8_t> data;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long size = std::ftell(f);
        if (size > 0)
            data.reserve(static_cast<size_t>(size));
        std::rewind(f);
    }
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        data.insert(data.end(), chunk, chunk + n);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        return std::nullopt;
    return data;
}

} // namespace zkt
