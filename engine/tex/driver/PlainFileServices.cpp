#include "engine/tex/driver/PlainFileServices.h"

#include <filesystem>
#include <mutex>
#include <sys/stat.h>

#include "engine/files/BinaryRecord.h"
#include "engine/files/FileSystemProxy.h"
#include "engine/files/ProxyRealFile.h"

namespace zkt {

namespace {

bool isRegularDiskFile(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string joinedPath(const std::string &folder, const std::string &name)
{
    if (name.empty() || name[0] == '/' || folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The one provider of the services' proxy: reads take the path the services
// resolved, as it is; writes land below the output folder (the proxy has
// already refused absolute names and names that climb out with "..").
class PlainDiskProvider final : public IFileSystemProxyProvider {
public:
    explicit PlainDiskProvider(std::string outputFolder) : _outputFolder(std::move(outputFolder)) {}

    ProxyReadFileResult openFileForReading(const zkc::Path &path) override
    {
        auto [file, error] = ProxyRealFile::make(path.representation(), ProxyRealFile::readMode);
        if (error)
            return {};
        return {file, ProxyReadFileResult::mayNotCache};
    }

    std::shared_ptr<ProxyWriteFile> openFileForWriting(const zkc::Path &path, bool) override
    {
        std::string full = joinedPath(_outputFolder, path.representation().stdString());
        auto [file, error] = ProxyRealFile::make(full, ProxyRealFile::writeMode);
        if (error)
            return nullptr;
        return file;
    }

    std::shared_ptr<FSProxyMetadata> metadataForPath(const zkc::Path &path) override
    {
        struct stat st;
        if (::stat(path.representation().stdString().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return nullptr;
        auto metadata = std::make_shared<FSProxyMetadata>();
        metadata->modificationTime = st.st_mtime;
        metadata->creationTime = st.st_ctime;
        metadata->size = uint64_t(st.st_size);
        return metadata;
    }

    std::shared_ptr<zkc::BaseObservable<>> pathUpdateObservable(const zkc::Path &) override { return nullptr; }

private:
    std::string _outputFolder;
};

// Handles of the proxy are the engine's file handles; an open file's handle
// is never 0, so it is never the null handle.
ProxyFileHandle plainHandleOf(TexFile file)
{
    return ProxyFileHandle(reinterpret_cast<uintptr_t>(file));
}
TexFile plainFileOf(ProxyFileHandle handle)
{
    return reinterpret_cast<TexFile>(uintptr_t(handle));
}

bool writeBytesRecord(zkc::Writer &writer, const std::string &bytes)
{
    return writeLittleEndian<uint64_t>(writer, bytes.size()) && writer.writeBytes(bytes.data(), bytes.size());
}

bool readBytesRecord(zkc::Reader &reader, std::string &bytes)
{
    uint64_t length = 0;
    return readLittleEndian(reader, length) && readByteRun(reader, length, bytes);
}

} // namespace

PlainFileServices::PlainFileServices(std::string job, std::vector<std::string> search, std::string output)
    : jobFolder(std::move(job)), searchFolders(std::move(search)), outputFolder(std::move(output)),
      proxy(FileSystemProxy::create())
{
    proxy->init({std::make_shared<PlainDiskProvider>(outputFolder)});
}

PlainFileServices::~PlainFileServices()
{
    proxy->closeAllFiles();
}

// An absolute name as given; otherwise the name in the job folder, then in
// each search folder.
std::vector<std::string> PlainFileServices::candidatePaths(const std::string &name) const
{
    if (!name.empty() && name[0] == '/')
        return {name};
    std::vector<std::string> candidates{joinedPath(jobFolder, name)};
    for (const auto &folder : searchFolders)
        candidates.push_back(joinedPath(folder, name));
    return candidates;
}

TexFile PlainFileServices::openInput(const std::string &name, int, std::string &openedName)
{
    for (const auto &path : candidatePaths(name)) {
        if (!isRegularDiskFile(path))
            continue;
        ProxyFileHandle handle = proxy->fopen(zkc::Path::fromString(path), FileSystemProxy::readMode);
        if (!handle) {
            logError("ZKTexCore::Openin: File exists, but could not be opened: fnam = '" + path + "'");
            continue;
        }
        openedName = name;
        return plainFileOf(handle);
    }
    missingFiles.push_back(name);
    return nullptr;
}

TexFile PlainFileServices::openOutput(const std::string &name, std::string &openedName)
{
    ProxyFileHandle handle = proxy->fopen(zkc::Path::fromString(name), FileSystemProxy::writeMode);
    if (!handle)
        return nullptr;
    openedName = name;
    return plainFileOf(handle);
}

static void appendUTF8Decoded(const std::string &bytes, std::u32string &out)
{
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char c = bytes[i];
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || i + size_t(extra) >= bytes.size() + (extra == 0 ? 1 : 0)) {
            out.push_back(c);
            i++;
            continue;
        }
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; k++) {
            unsigned char d = bytes[i + k];
            if ((d & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (d & 0x3F);
        }
        if (!ok) {
            out.push_back(c);
            i++;
            continue;
        }
        out.push_back(cp);
        i += size_t(extra) + 1;
    }
}

bool PlainFileServices::readLine(TexFile file, std::u32string &line)
{
    ProxyFileHandle f = plainHandleOf(file);
    line.clear();
    std::string &bytes = lineBytes;
    bytes.clear();
    // LF, CR and CR LF each end a line. The line is taken through its first
    // LF or CR in one read; after a CR the next byte is looked at and given
    // back unless it is the LF of a CR LF.
    if (proxy->freadUntil(f, '\n', '\r', bytes) == 0)
        return false;
    char last = bytes.back();
    if (last == '\n' || last == '\r') {
        bytes.pop_back();
        if (last == '\r') {
            int d = proxy->fgetc(f);
            if (d != '\n' && d != EOF)
                proxy->ungetc(d, f);
        }
    }
    if (unicodeMode) {
        appendUTF8Decoded(bytes, line);
    } else {
        line.resize(bytes.size());
        for (size_t i = 0; i < bytes.size(); i++)
            line[i] = static_cast<unsigned char>(bytes[i]);
    }
    return true;
}

bool PlainFileServices::readTerminalLine(std::u32string &)
{
    return false;
}

void PlainFileServices::write(TexFile file, const char *bytes, size_t count)
{
    proxy->fwrite(bytes, 1, count, plainHandleOf(file));
}

void PlainFileServices::close(TexFile file)
{
    proxy->fclose(plainHandleOf(file));
}

bool PlainFileServices::readFontFile(const std::string &name, std::string &bytes)
{
    // Indexes of the files below each search folder, by file name, made on
    // first use and kept for the process (the first path in name order wins).
    static std::mutex indexMutex;
    static std::map<std::string, std::map<std::string, std::string>> indexes;
    std::vector<std::string> candidates = candidatePaths(name);
    if (!name.empty() && name[0] != '/' && name.find('/') == std::string::npos) {
        std::lock_guard<std::mutex> lock(indexMutex);
        for (const auto &folder : searchFolders) {
            auto it = indexes.find(folder);
            if (it == indexes.end()) {
                std::map<std::string, std::string> index;
                std::error_code ec;
                namespace fs = std::filesystem;
                for (fs::recursive_directory_iterator i(folder, fs::directory_options::skip_permission_denied, ec), end;
                     !ec && i != end; i.increment(ec)) {
                    if (!i->is_regular_file(ec))
                        continue;
                    std::string file = i->path().filename().string(), path = i->path().string();
                    auto [entry, added] = index.emplace(file, path);
                    if (!added && path < entry->second)
                        entry->second = path;
                }
                it = indexes.emplace(folder, std::move(index)).first;
            }
            auto found = it->second.find(name);
            if (found != it->second.end())
                candidates.push_back(found->second);
        }
    }
    for (const auto &path : candidates) {
        if (!isRegularDiskFile(path))
            continue;
        auto contents = proxy->contentsOfFile(zkc::Path::fromString(path));
        if (!contents)
            continue;
        bytes.assign(reinterpret_cast<const char *>(contents->bytes()), contents->length());
        return true;
    }
    return false;
}

int32_t PlainFileServices::fileIdForPath(const std::string &path)
{
    auto it = fileIds.find(path);
    if (it != fileIds.end())
        return it->second;
    int32_t id = int32_t(fileIds.size()) + 1;
    fileIds[path] = id;
    return id;
}

void PlainFileServices::logError(const std::string &message)
{
    std::fprintf(stderr, "Error: %s\n", message.c_str());
}

void PlainFileServices::printLines(const char *a, const char *b, const char *c)
{
    for (const char *s : {a, b, c})
        if (s)
            std::printf("%s\n", s);
    std::fflush(stdout);
}

std::shared_ptr<zkc::BaseError<>> PlainFileServices::serialiseTo(zkc::Writer &writer)
{
    if (auto error = proxy->serialiseTo(writer))
        return zkc::makeError("PlainFileServices::serialiseTo: failed to write the open files", error);
    if (!writeLittleEndian<uint64_t>(writer, fileIds.size()))
        return zkc::makeError("PlainFileServices::serialiseTo: failed to write the file id count");
    for (const auto &[path, id] : fileIds) {
        if (!writeBytesRecord(writer, path))
            return zkc::makeError("PlainFileServices::serialiseTo: failed to write a file id path");
        if (!writeLittleEndian<int32_t>(writer, id))
            return zkc::makeError("PlainFileServices::serialiseTo: failed to write a file id");
    }
    if (!writeLittleEndian<uint64_t>(writer, missingFiles.size()))
        return zkc::makeError("PlainFileServices::serialiseTo: failed to write the missing file count");
    for (const auto &name : missingFiles) {
        if (!writeBytesRecord(writer, name))
            return zkc::makeError("PlainFileServices::serialiseTo: failed to write a missing file name");
    }
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> PlainFileServices::restoreFrom(zkc::Reader &reader)
{
    // The files still open are closed first: a write file holding bytes in
    // its buffer would otherwise write them out over the restored file when
    // it goes.
    proxy->closeAllFiles();
    if (auto error = proxy->restoreFrom(reader))
        return zkc::makeError("PlainFileServices::restoreFrom: failed to read the open files", error);
    uint64_t count = 0;
    if (!readLittleEndian(reader, count))
        return zkc::makeError("PlainFileServices::restoreFrom: failed to read the file id count");
    fileIds.clear();
    for (uint64_t k = 0; k < count; k++) {
        std::string path;
        int32_t id = 0;
        if (!readBytesRecord(reader, path))
            return zkc::makeError("PlainFileServices::restoreFrom: failed to read a file id path");
        if (!readLittleEndian(reader, id))
            return zkc::makeError("PlainFileServices::restoreFrom: failed to read a file id");
        fileIds[path] = id;
    }
    if (!readLittleEndian(reader, count))
        return zkc::makeError("PlainFileServices::restoreFrom: failed to read the missing file count");
    missingFiles.clear();
    for (uint64_t k = 0; k < count; k++) {
        std::string name;
        if (!readBytesRecord(reader, name))
            return zkc::makeError("PlainFileServices::restoreFrom: failed to read a missing file name");
        missingFiles.push_back(std::move(name));
    }
    return nullptr;
}

} // namespace zkt
