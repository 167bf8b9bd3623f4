#include "engine/tex/driver/EngineFileServices.h"

#include "engine/files/BinaryRecord.h"

#include "core/base/Log.h"
#include "engine/files/BlobbedPackfile.h"
#include "engine/tex/driver/FileIdManager.h"
#include "engine/tex/driver/ImageNames.h"
#include "engine/tex/driver/TexImageManager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zkt {

namespace {

ProxyFileHandle handleOf(TexFile file)
{
    return ProxyFileHandle(reinterpret_cast<uintptr_t>(file));
}
TexFile fileOf(ProxyFileHandle handle)
{
    return reinterpret_cast<TexFile>(uintptr_t(handle));
}

// True for a name that would leave the job's folder: absolute, or with a ".."
// component.
bool leavesFolder(const std::string &name)
{
    if (name.empty() || name[0] == '/')
        return true;
    size_t i = 0;
    while (i <= name.size()) {
        size_t j = name.find('/', i);
        if (j == std::string::npos)
            j = name.size();
        if (name.compare(i, j - i, "..") == 0 && j - i == 2)
            return true;
        i = j + 1;
    }
    return false;
}

} // namespace

EngineFileServices::EngineFileServices(std::shared_ptr<SearchPaths> searchPaths, bool unicodeMode)
    : _searchPaths(std::move(searchPaths)), _proxy(_searchPaths->fileSystemProxy()),
      _lineInput(std::make_unique<LineInput>(_proxy, unicodeMode)), _fileIds(FileIdManager::shared())
{}

EngineFileServices::~EngineFileServices() = default;

void EngineFileServices::beginJob()
{
    _proxy->closeAllFiles();
    _lineInput->clearFileReaders();
    _lineInput->clearFailure();
    _missingFiles.reset();
    _refusedOutputs.clear();
    _loggedErrors.clear();
}

void EngineFileServices::endJob()
{
    _proxy->closeAllFiles();
    _lineInput->clearFileReaders();
}

TexFile EngineFileServices::openInput(const std::string &name, int kind, std::string &openedName)
{
    ESearchPathSet set = kind == 0   ? ESearchPathSet::bibliography
                         : kind == 2 ? ESearchPathSet::fonts
                                     : ESearchPathSet::texInputs;
    std::string found = name;
    ResolvedPath resolved = kind == 1 ? _searchPaths->resolveTexInput(zkc::String(name), &found)
                                      : _searchPaths->resolveFile(zkc::String(name), set);
    if (!resolved.found) {
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".bb") == 0 && _imageManager)
            return _openBoundingBox(name, openedName);
        return nullptr;
    }
    ProxyFileHandle handle = _proxy->fopen(resolved.path, FileSystemProxy::readMode);
    if (!handle) {
        zkc::error("ZKTexCore::Openin: File exists, but could not be opened: fnam = '",
                   resolved.path.representation().stdString(), "'");
        return nullptr;
    }
    openedName = found;
    if (kind == 1) {
        _lastInputName = found.compare(0, 2, "./") == 0 ? found.substr(2) : found;
        _lastInputSourceName = _sourceNameOf(resolved.path, handle);
    }
    return fileOf(handle);
}

std::string EngineFileServices::_sourceNameOf(const zkc::Path &resolved, ProxyFileHandle handle)
{
    // A name in the job's folder may still be answered from elsewhere (the
    // drivers' folder answers its plain names): the disk tells.
    std::string disk = _proxy->diskPathOfFile(handle).stdString();
    if (!resolved.isAbsolute()) {
        std::string name = resolved.representation().stdString();
        if (name.compare(0, 2, "./") == 0)
            name.erase(0, 2);
        if (disk.empty() || (!_jobFolder.empty() && disk == _jobFolder + "/" + name))
            return std::string();
        return disk;
    }
    if (!disk.empty())
        return disk;
    std::string path = resolved.representation().stdString();
    std::string packRoot = packfileResourcePath().representation().stdString() + "/";
    if (path.compare(0, packRoot.size(), packRoot) == 0) {
        std::string onDisk = _packFileOnDisk(resolved);
        if (!onDisk.empty())
            return onDisk;
    }
    return path;
}

std::string EngineFileServices::_packFileOnDisk(const zkc::Path &packPath)
{
    std::string path = packPath.representation().stdString();
    auto packMetadata = _proxy->metadataForPath(packPath);
    if (!packMetadata)
        return std::string();
    // A match made before stands while neither side changed; so does the
    // want of one.
    auto known = _packMatches.find(path);
    if (known != _packMatches.end() && known->second.packSize == packMetadata->size) {
        const PackMatch &match = known->second;
        if (match.diskPath.empty())
            return std::string();
        auto disk = _proxy->metadataForPath(match.candidate);
        if (disk && disk->size == match.disk.size && disk->modificationTime == match.disk.modificationTime)
            return match.diskPath;
    }
    PackMatch match;
    match.packSize = packMetadata->size;
    std::string name = path.substr(path.rfind('/') + 1);
    std::string packRoot = packfileResourcePath().representation().stdString();
    std::shared_ptr<zkc::Data> packBytes;
    for (const zkc::Path &folder : _searchPaths->texFolders()) {
        std::string text = folder.representation().stdString();
        // The job's folder and the pack itself are passed over.
        if (!folder.isAbsolute() || text == packRoot || text.compare(0, packRoot.size() + 1, packRoot + "/") == 0)
            continue;
        zkc::Path candidate = zkc::Path::fromString(zkc::String(text + (text.back() == '/' ? "" : "/") + name));
        auto disk = _proxy->metadataForPath(candidate);
        if (!disk || disk->size != packMetadata->size)
            continue;
        ProxyFileHandle handle = _proxy->fopen(candidate, FileSystemProxy::readMode);
        if (!handle)
            continue;
        std::string diskPath = _proxy->diskPathOfFile(handle).stdString();
        _proxy->fclose(handle);
        if (diskPath.empty())
            continue;
        if (!packBytes)
            packBytes = _proxy->contentsOfFile(packPath);
        auto diskBytes = _proxy->contentsOfFileUncached(candidate);
        if (!packBytes || !diskBytes || packBytes->length() != diskBytes->length() ||
            std::memcmp(packBytes->bytes(), diskBytes->bytes(), packBytes->length()) != 0)
            continue;
        match.diskPath = diskPath;
        match.candidate = candidate;
        match.disk = *disk;
        break;
    }
    _packMatches[path] = match;
    return match.diskPath;
}

void EngineFileServices::setImageServices(std::shared_ptr<JobSpecificTexImageManager> manager,
                                          std::function<void(int64_t)> used,
                                          std::function<void(const std::string &)> issue)
{
    _imageManager = std::move(manager);
    _imageUsed = std::move(used);
    _imageIssue = std::move(issue);
}

TexFile EngineFileServices::_openBoundingBox(const std::string &name, std::string &openedName)
{
    std::string image = name.substr(0, name.size() - 3);
    // "IMAGE.pageN": page N of the image, when IMAGE is not a file itself.
    int64_t page = 1;
    ResolvedPath resolved = _searchPaths->resolveFile(zkc::String(image), ESearchPathSet::texInputs);
    if (!resolved.found) {
        size_t dot = image.rfind(".page");
        if (dot == std::string::npos || dot + 5 >= image.size() ||
            image.find_first_not_of("0123456789", dot + 5) != std::string::npos || image.size() - dot > 14)
            return nullptr;
        page = std::atoll(image.c_str() + dot + 5);
        image.erase(dot);
        resolved = _searchPaths->resolveFile(zkc::String(image), ESearchPathSet::texInputs);
        if (!resolved.found)
            return nullptr;
    }
    if (isEpsImageName(image))
        return nullptr;
    std::shared_ptr<zkc::Data> text;
    if (!imageNameStaysInside(image)) {
        if (_imageIssue)
            _imageIssue("MarqelTeX: the image \"" + image +
                        "\" was not included: image names must stay inside the project and the TeX trees");
    } else {
        zkc::String path = resolved.path.representation();
        int64_t c = _imageManager->imageForPath(path);
        std::shared_ptr<TexImageManager> store = _imageManager->imageManager();
        if (c < 0) {
            if (_imageIssue)
                _imageIssue(imageFailureMessage(image, _imageManager->failureForPath(path)));
        } else if (store->imageCount(c) == 0) {
            if (_imageIssue)
                _imageIssue(imageFailureMessage(image, "the PDF file has no pages"));
        } else {
            // A page the file does not have is measured (and drawn) as its
            // first; the image special reports it.
            if (page < 1 || uint64_t(page) > store->imageCount(c))
                page = 1;
            text = store->boundingBoxData(c, uint64_t(page - 1));
            if (_imageUsed)
                _imageUsed(c);
        }
    }
    // An image that cannot be included still takes an inch square on the
    // page, so that the document is typeset around it.
    if (!text) {
        static const char placeholder[] = "%%BoundingBox: 0 0 72 72\n";
        text = std::make_shared<zkc::Data>(placeholder, sizeof placeholder - 1);
    }
    ProxyFileHandle handle = _proxy->openReadFile(text);
    if (!handle)
        return nullptr;
    openedName = name;
    return fileOf(handle);
}

TexFile EngineFileServices::openOutput(const std::string &name, std::string &openedName)
{
    std::string key = name;
    while (key.compare(0, 2, "./") == 0)
        key.erase(0, 2);
    if (leavesFolder(key)) {
        _refusedOutputs.push_back(name);
        logError("ZKTexCore::openOutputFile: refused to write \"" + name + "\": outputs stay inside the job's folder");
        return nullptr;
    }
    ProxyFileHandle handle = _proxy->fopen(zkc::Path::fromString(zkc::String(key)), FileSystemProxy::writeMode);
    if (!handle)
        return nullptr;
    openedName = name;
    return fileOf(handle);
}

bool EngineFileServices::readLine(TexFile file, std::u32string &line)
{
    LineInput &input = *_lineInput;
    input.first = 0;
    line.clear();
    if (!input.input_ln(handleOf(file)))
        return false;
    line.resize(size_t(input.last));
    for (int32_t k = 0; k < input.last; k++)
        line[size_t(k)] = char32_t(input.buffer[k]);
    return true;
}

bool EngineFileServices::readLineInto(TexFile file, int32_t *codes, size_t room, size_t &length, bool &truncated)
{
    LineInput &input = *_lineInput;
    input.first = 0;
    length = 0;
    truncated = false;
    if (!input.input_ln(handleOf(file)))
        return false;
    // The line reader keeps no code point above U+FFFF: the line is copied
    // as it is, as far as there is room.
    size_t n = size_t(std::max(input.last, 0));
    truncated = n > room;
    length = truncated ? room : n;
    static_assert(sizeof(input.buffer[0]) == sizeof(int32_t));
    std::memcpy(codes, input.buffer, length * sizeof(int32_t));
    return true;
}

bool EngineFileServices::readTerminalLine(std::u32string &)
{
    return false;
}

void EngineFileServices::write(TexFile file, const char *bytes, size_t count)
{
    _proxy->fwrite(bytes, 1, count, handleOf(file));
}

bool EngineFileServices::writeChecked(TexFile file, const char *bytes, size_t count)
{
    return _proxy->fwrite(bytes, 1, count, handleOf(file)) == count;
}

void EngineFileServices::close(TexFile file)
{
    _lineInput->forgetFile(handleOf(file));
    _proxy->fclose(handleOf(file));
}

bool EngineFileServices::readFontFile(const std::string &name, std::string &bytes)
{
    ResolvedPath resolved = _searchPaths->resolveFile(zkc::String(name), ESearchPathSet::fonts);
    if (!resolved.found)
        return false;
    auto contents = _proxy->contentsOfFile(resolved.path);
    if (!contents)
        return false;
    bytes.assign(reinterpret_cast<const char *>(contents->bytes()), contents->length());
    return true;
}

void EngineFileServices::noteMissingFile(const std::string &name)
{
    _missingFiles.noteMissingFile(zkc::String(name));
}

int32_t EngineFileServices::fileIdForPath(const std::string &path)
{
    if (!_lastInputSourceName.empty() && path == _lastInputName)
        return _fileIds->idForPath(zkc::String(_lastInputSourceName));
    return _fileIds->idForPath(zkc::String(path));
}

void EngineFileServices::logError(const std::string &message)
{
    zkc::error(message);
    if (_loggedErrors.size() < 1000)
        _loggedErrors.push_back(message);
}

void EngineFileServices::printLines(const char *a, const char *b, const char *c)
{
    std::string text;
    for (const char *s : {a, b, c})
        if (s)
            text += s;
    zkc::error(text);
}

std::shared_ptr<zkc::BaseError<>> EngineFileServices::serialiseTo(zkc::Writer &writer)
{
    if (auto error = _searchPaths->serialiseTo(writer))
        return error;
    if (!writeLittleEndian<uint64_t>(writer, _downloadWarnings.size()))
        return zkc::makeError("ZKTexCore::serialiseTo: Failed to serialise _haveGivenDownloadWarningForFile.size()");
    for (const auto &name : _downloadWarnings) {
        std::string bytes = name.stdString();
        if (!writeLittleEndian<uint64_t>(writer, bytes.size()) || !writer.writeBytes(bytes.data(), bytes.size()))
            return zkc::makeError("ZKTexCore::serialiseTo: Failed to serialise _haveGivenDownloadWarningForFile");
    }
    return _missingFiles.serialiseTo(writer);
}

std::shared_ptr<zkc::BaseError<>> EngineFileServices::restoreFrom(zkc::Reader &reader)
{
    _proxy->closeAllFiles();
    _lineInput->clearFileReaders();
    if (auto error = _searchPaths->restoreFrom(reader))
        return error;
    uint64_t count = 0;
    if (!readLittleEndian(reader, count))
        return zkc::makeError("ZKTexCore::restoreFrom: Failed to deserialise _haveGivenDownloadWarningForFile.size()");
    _downloadWarnings.clear();
    for (uint64_t k = 0; k < count; k++) {
        uint64_t length = 0;
        std::string bytes;
        if (!readLittleEndian(reader, length) || !readByteRun(reader, length, bytes))
            return zkc::makeError("ZKTexCore::restoreFrom: Failed to deserialise _haveGivenDownloadWarningForFile");
        _downloadWarnings.insert(zkc::String(bytes));
    }
    if (auto error = _missingFiles.restoreFrom(reader))
        return zkc::makeError("ZKTexCore::restoreFrom: Failed to deserialise _missingFileTracker", error);
    return nullptr;
}

} // namespace zkt
