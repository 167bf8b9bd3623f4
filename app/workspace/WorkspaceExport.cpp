// Export of an open project into a folder or a zip archive.

#include "app/workspace/WorkspaceExport.h"

#include "app/document/DocumentCommon.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/workspace/SubfileCache.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/Path.h"
#include "core/base/Temporary.h"
#include "core/queue/Background.h"
#include "core/queue/Queue.h"
#include "engine/files/ReadWriteFileSystemProxy.h"

#include <zip.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace qd {

namespace {

// Both paths name one file (links followed).
bool sameFileOnDisk(const std::string &a, const std::string &b)
{
    struct stat first {};
    struct stat second {};
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) {
        return false;
    }
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string joinedPath(const std::string &folder, const std::string &name)
{
    if (folder.empty()) {
        return name;
    }
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string folderOfPath(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return std::string();
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string lastComponent(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The root file's folder with a final "/".
std::string rootFolderWithSlash(const std::string &rootPath)
{
    std::string folder = folderOfPath(rootPath);
    if (folder.empty() || folder.back() != '/') {
        folder += "/";
    }
    return folder;
}

std::string standardised(const zkc::String &path)
{
    return path.stringByStandardizingPath().stdString();
}

} // namespace

// ----- export to a folder

zkc::String WorkspaceController::exportedPDFPathIfExists()
{
    auto pdf = associatedPDFItem();
    if (!pdf) {
        return zkc::String();
    }
    auto manager = FileSystemManager::shared();
    auto fileSystem = manager ? manager->fileSystemForIdentifier(pdf->fileSystem) : nullptr;
    if (!fileSystem) {
        zkc::error("[QDWorkspaceController associatedPDFPathIfExists]: fs is nullptr");
        return zkc::String();
    }
    zkc::String path = fileSystem->pathOnDiskForItem(pdf);
    return zkc::isFileAtPath(path) ? path : zkc::String();
}

void WorkspaceController::exportProjectToFolderCompletion(const zkc::String &destination,
                                                          std::function<void(bool, zkc::String)> completion)
{
    auto self = shared_from_this();
    auto finish = [completion](bool done, const zkc::String &path) {
        if (completion) {
            completion(done, path);
        }
    };
    saveAllUnsavedCompletion([self, destination, finish] {
        auto root = self->rootDocument();
        if (!root || root->path().isEmpty()) {
            finish(false, zkc::String());
            return;
        }
        if (zkc::ensureFolderExists(destination)) {
            zkc::error("WorkspaceController::exportProjectToFolderCompletion: error from ensureFolderExists");
            finish(false, zkc::String());
            return;
        }
        std::string target = destination.stdString();
        std::string rootFolder = rootFolderWithSlash(standardised(root->path()));
        for (const auto &document : self->allDocuments()) {
            std::string source = document ? standardised(document->path()) : std::string();
            if (source.empty()) {
                continue;
            }
            bool below = source.rfind(rootFolder, 0) == 0;
            std::string copy = joinedPath(target, below ? source.substr(rootFolder.size()) : lastComponent(source));
            if (below) {
                (void)zkc::ensureFolderExists(zkc::String(folderOfPath(copy)));
            } else if (zkc::fileExistsAtPath(zkc::String(copy))) {
                continue;
            }
            // Exporting into the project's own folder: the copy would be the
            // file itself, which copying empties first.
            if (sameFileOnDisk(source, copy)) {
                continue;
            }
            if (zkc::copyPath(zkc::String(source), zkc::String(copy))) {
                finish(false, zkc::String());
                return;
            }
        }
        zkc::String pdf = self->exportedPDFPathIfExists();
        if (!pdf.isEmpty()) {
            std::string copy = joinedPath(target, lastComponent(pdf.stdString()));
            if (!zkc::fileExistsAtPath(zkc::String(copy)) && zkc::copyPath(pdf, zkc::String(copy))) {
                finish(false, zkc::String());
                return;
            }
        }
        finish(true, zkc::String(joinedPath(target, lastComponent(root->path().stdString()))));
    });
}

// ----- zip archives

ZipArchive::~ZipArchive()
{
    if (_handle) {
        zipClose(static_cast<zipFile>(_handle), nullptr);
    }
}

bool ZipArchive::isSafeEntryName(const zkc::String &name)
{
    std::string text = name.stdString();
    if (text.empty() || text[0] == '/' || text.find('\\') != std::string::npos ||
        text.find('\0') != std::string::npos) {
        return false;
    }
    size_t start = 0;
    while (true) {
        size_t slash = text.find('/', start);
        std::string component = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (component.empty() || component == "." || component == "..") {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
        start = slash + 1;
    }
}

bool ZipArchive::open(const zkc::String &path)
{
    if (_handle) {
        return false;
    }
    _handle = zipOpen(path.stdString().c_str(), APPEND_STATUS_CREATE);
    return _handle != nullptr;
}

bool ZipArchive::addFile(const zkc::String &diskPath, const zkc::String &entryName)
{
    if (!_handle || !isSafeEntryName(entryName)) {
        return false;
    }
    auto file = static_cast<zipFile>(_handle);
    zip_fileinfo info{};
    if (auto modified = zkc::modificationTimeOfPath(diskPath)) {
        time_t seconds = (time_t)*modified;
        struct tm local {};
        if (localtime_r(&seconds, &local)) {
            info.tmz_date.tm_sec = (uInt)local.tm_sec;
            info.tmz_date.tm_min = (uInt)local.tm_min;
            info.tmz_date.tm_hour = (uInt)local.tm_hour;
            info.tmz_date.tm_mday = (uInt)local.tm_mday;
            info.tmz_date.tm_mon = (uInt)local.tm_mon;
            info.tmz_date.tm_year = local.tm_year >= 80 ? (uInt)(local.tm_year - 80) : 0;
        }
    }
    std::string name = entryName.stdString();
    bool ascii = true;
    for (unsigned char c : name) {
        ascii = ascii && c < 0x80;
    }
    // Names beyond ASCII are marked as UTF-8 (general purpose flag bit 11).
    uLong flags = ascii ? 0 : (1u << 11);
    if (zipOpenNewFileInZip4(file, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                             Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                             flags) != ZIP_OK) {
        return false;
    }
    auto data = zkc::readDataFromPath(diskPath);
    if (!data) {
        zipCloseFileInZip(file);
        return false;
    }
    const char *bytes = reinterpret_cast<const char *>(data->bytes());
    size_t remaining = data->length();
    while (remaining > 0) {
        unsigned chunk = (unsigned)std::min<size_t>(remaining, 1u << 30);
        if (zipWriteInFileInZip(file, bytes, chunk) != ZIP_OK) {
            zipCloseFileInZip(file);
            return false;
        }
        bytes += chunk;
        remaining -= chunk;
    }
    return zipCloseFileInZip(file) == ZIP_OK;
}

bool ZipArchive::close()
{
    if (!_handle) {
        return false;
    }
    int result = zipClose(static_cast<zipFile>(_handle), nullptr);
    _handle = nullptr;
    return result == ZIP_OK;
}

namespace {

std::shared_ptr<zkc::BaseError<>> writeProjectArchive(const std::shared_ptr<WorkspaceController> &controller,
                                                      const zkc::String &path,
                                                      const std::shared_ptr<zkt::ReadWriteFileSystemProxy> &layer)
{
    auto root = controller->rootDocument();
    if (!root || root->path().isEmpty()) {
        return zkc::makeError(zkc::String("The project has no root file on disk: no archive was written."));
    }
    auto fileSet = controller->workspaceFileSet();

    // The archive is written beside its place and moved there once whole, so
    // that a failed export leaves whatever was there as it was.
    std::string target = path.stdString();
    std::string folder = folderOfPath(target);
    std::string pattern =
        joinedPath(folder.empty() ? std::string(".") : folder, "." + lastComponent(target) + ".XXXXXX");
    std::vector<char> scratch(pattern.begin(), pattern.end());
    scratch.push_back('\0');
    int descriptor = ::mkstemp(scratch.data());
    if (descriptor < 0) {
        return zkc::makeError(zkc::String("Could not write the archive at ") + path + ": " +
                              zkc::String(std::strerror(errno)));
    }
    mode_t mask = ::umask(0);
    ::umask(mask);
    (void)::fchmod(descriptor, 0666 & ~mask);
    ::close(descriptor);
    std::string partial(scratch.data());
    auto discard = [&partial] { ::unlink(partial.c_str()); };

    ZipArchive archive;
    if (!archive.open(zkc::String(partial))) {
        discard();
        return zkc::makeError(zkc::String("Could not write the archive at ") + path + ".");
    }
    std::string rootPath = standardised(root->path());
    std::string prefix = lastComponent(rootPath);
    if (size_t dot = prefix.rfind('.'); dot != std::string::npos && dot > 0) {
        prefix = prefix.substr(0, dot);
    }
    std::string rootFolder = rootFolderWithSlash(rootPath);
    std::shared_ptr<zkc::BaseError<>> failure;
    auto failed = [&failure](const zkc::String &message) {
        zkc::error("writeWorkspaceControllerAsZipArchive: ", message);
        if (!failure) {
            failure = zkc::makeError(message);
        }
    };
    auto add = [&](const std::string &disk, const std::string &name) {
        if (!ZipArchive::isSafeEntryName(zkc::String(name))) {
            failed(zkc::String("refused the entry name '") + zkc::String(name) + "' for " + zkc::String(disk));
        } else if (!archive.addFile(zkc::String(disk), zkc::String(name))) {
            failed(zkc::String("error writing file ") + zkc::String(name) + " to zip");
        }
    };

    for (const auto &document : fileSet ? fileSet->documents() : std::vector<std::shared_ptr<DocumentCommon>>()) {
        std::string source = document ? standardised(document->path()) : std::string();
        if (source.empty()) {
            continue;
        }
        bool below = source.rfind(rootFolder, 0) == 0;
        add(source, prefix + "/" + (below ? source.substr(rootFolder.size()) : lastComponent(source)));
    }
    if (layer) {
        for (const auto &key : layer->listFiles()) {
            std::string name = prefix + "/" + key.stdString();
            if (!ZipArchive::isSafeEntryName(zkc::String(name))) {
                failed(zkc::String("refused the entry name '") + zkc::String(name) + "'");
                continue;
            }
            auto file = layer->snapshotOfPath(zkc::Path(key));
            if (!file) {
                failed(zkc::String("the blob came out nil: ") + key);
                continue;
            }
            // Copied a piece at a time: a file the layer keeps on disk is
            // never in memory whole.
            auto pieces = [&file](const zkc::ByteSink &sink) {
                std::vector<unsigned char> piece(64u << 10);
                for (uint64_t at = 0; at < file.length;) {
                    size_t got = file.readAt(at, piece.data(), piece.size());
                    if (got == 0 || !sink(piece.data(), got))
                        return false;
                    at += got;
                }
                return true;
            };
            auto copy = zkc::TemporaryFileSystemItem::create(zkc::String("dat"));
            if (auto error = zkc::writeAtomically(pieces, copy->path())) {
                failed(zkc::String("could not copy ") + key + ": " + error->message);
                continue;
            }
            add(copy->path().stdString(), name);
        }
    }
    zkc::String pdf = controller->exportedPDFPathIfExists();
    if (!pdf.isEmpty()) {
        add(pdf.stdString(), prefix + "/" + lastComponent(pdf.stdString()));
    }
    if (!archive.close()) {
        zkc::error("writeWorkspaceControllerAsZipArchive: error writing closing zip");
        discard();
        return zkc::makeError(zkc::String("writeWorkspaceControllerAsZipArchive: error closing zip"));
    }
    if (failure) {
        discard();
        return failure;
    }
    if (::rename(partial.c_str(), target.c_str()) != 0) {
        int code = errno;
        discard();
        return zkc::makeError(zkc::String("Could not move the archive to ") + path + ": " +
                              zkc::String(std::strerror(code)));
    }
    return nullptr;
}

} // namespace

void writeWorkspaceControllerAsZipArchive(const std::shared_ptr<WorkspaceController> &controller,
                                          const zkc::String &path, bool includeIntermediates,
                                          std::function<void(std::shared_ptr<zkc::BaseError<>>)> completion)
{
    if (!completion) {
        completion = [](std::shared_ptr<zkc::BaseError<>>) {};
    }
    if (!controller) {
        zkc::runBlockInBackground([completion] { completion(zkc::makeError(zkc::String("No project to export."))); });
        return;
    }
    auto write = [controller, path, completion](std::shared_ptr<zkt::ReadWriteFileSystemProxy> layer) {
        completion(writeProjectArchive(controller, path, layer));
    };
    auto start = [controller, includeIntermediates, write] {
        auto typesetter = includeIntermediates ? controller->typesetController() : nullptr;
        if (!typesetter) {
            write(nullptr);
            return;
        }
        typesetter->callWithUpdatedIntermediate(write);
    };
    auto cache = controller->subfileCache();
    if (!cache) {
        zkc::runBlockInBackground(start);
        return;
    }
    // The cache's subfiles change under this lock elsewhere (linking,
    // resolving includes).
    std::lock_guard<std::recursive_mutex> lock(controller->recursiveMutex());
    cache->closeUnreferencedDocuments(start);
}

} // namespace qd
