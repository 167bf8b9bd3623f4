#include "app/workspace/SubfilePool.h"

#include "app/document/DocumentCommon.h"
#include "app/document/UneditableDocumentCommonBackend.h"
#include "app/document/platform/FileDocumentBackend.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/VirtualisedFileSystem.h"
#include "app/workspace/ParserSubfile.h"
#include "core/queue/Queue.h"

#include <algorithm>

namespace qd {

namespace {

std::mutex &subdocumentOpenerMutex()
{
    static std::mutex *mutex = new std::mutex();
    return *mutex;
}

PlatformSubdocumentOpener &subdocumentOpener()
{
    static auto *opener = new PlatformSubdocumentOpener();
    return *opener;
}

// Without an interface: a document already open at the very path is found,
// otherwise the file is opened over a file backend.
void openSubdocumentOverFile(const std::shared_ptr<FileSystemItem> &item, SubfileDocumentCompletion completion)
{
    auto manager = FileSystemManager::shared();
    auto fileSystem = manager && item ? manager->fileSystemForIdentifier(item->fileSystem) : nullptr;
    if (!fileSystem) {
        zkc::Queue::mainQueue()->async([completion] {
            if (completion) {
                completion(EQDDocumentOpenCodeFailed, nullptr);
            }
        });
        return;
    }
    zkc::String path = fileSystem->pathOnDiskForItem(item);
    zkc::Queue::mainQueue()->async([path, completion] {
        // Paths are compared as they are: on a case-sensitive disk two names
        // that differ only in case are two files.
        for (const auto &open : DocumentCommonRegistry::shared().openDocuments()) {
            if (open->hasBackend() && open->isViewable() && !open->isClosing() && open->path() == path) {
                if (completion) {
                    completion(EQDDocumentOpenCodeOpened, open);
                }
                return;
            }
        }
        auto [code, document] = FileDocumentBackend::openDocument(path, documentCollaborationResolver());
        if (completion) {
            completion((EQDDocumentOpenCode)code, code == 0 ? document : nullptr);
        }
    });
}

} // namespace

void setPlatformSubdocumentOpener(PlatformSubdocumentOpener opener)
{
    std::lock_guard<std::mutex> lock(subdocumentOpenerMutex());
    subdocumentOpener() = std::move(opener);
}

void platformOpenSubdocument(const std::shared_ptr<FileSystemItem> &item, SubfileDocumentCompletion completion)
{
    PlatformSubdocumentOpener opener;
    {
        std::lock_guard<std::mutex> lock(subdocumentOpenerMutex());
        opener = subdocumentOpener();
    }
    auto copy = item ? std::make_shared<FileSystemItem>(item->path, item->fileSystem) : nullptr;
    if (opener) {
        opener(copy, std::move(completion));
    } else {
        openSubdocumentOverFile(copy, std::move(completion));
    }
}

std::shared_ptr<SubfilePool> SubfilePool::shared()
{
    static std::shared_ptr<SubfilePool> &pool = *new std::shared_ptr<SubfilePool>(std::make_shared<SubfilePool>());
    return pool;
}

void SubfilePool::addRootDocument(const std::shared_ptr<DocumentCommon> &document)
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    if (std::find(_rootDocuments.begin(), _rootDocuments.end(), document) == _rootDocuments.end()) {
        _rootDocuments.push_back(document);
    }
}

void SubfilePool::removeRootDocument(const std::shared_ptr<DocumentCommon> &document)
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    auto it = std::find(_rootDocuments.begin(), _rootDocuments.end(), document);
    if (it != _rootDocuments.end()) {
        _rootDocuments.erase(it);
    }
}

namespace {

// Gives the document the subfile and the subfile the document (main queue).
void attachSubfileDocument(const std::shared_ptr<ParserSubfile> &subfile,
                           const std::shared_ptr<DocumentCommon> &document)
{
    if (document) {
        document->setParserSubfile(subfile);
    }
    subfile->loadCompleteWithResultingDocument(document);
}

} // namespace

std::shared_ptr<ParserSubfile> SubfilePool::createFileTypeSupplementarySearchPathLoadHandlerBadEncodingHandler(
    const std::shared_ptr<FileSystemItem> &file, EQDDocumentIncludeFileType type,
    const std::shared_ptr<FileSystemItem> &supplementarySearchPath,
    std::function<void(EQDDocumentOpenCode, std::shared_ptr<ParserSubfile>)> loadHandler,
    std::function<void(std::shared_ptr<DocumentCommon>)> badEncodingHandler)
{
    if (!file) {
        return nullptr;
    }
    // A root document's path is a disk path, while an item's path is
    // relative to its file system: both forms are compared.
    auto manager = FileSystemManager::shared();
    auto fileSystem = manager ? manager->fileSystemForIdentifier(file->fileSystem) : nullptr;
    zkc::String diskPath = fileSystem ? fileSystem->pathOnDiskForItem(file) : zkc::String();
    std::lock_guard<std::recursive_mutex> lock(_lock);
    for (const auto &root : _rootDocuments) {
        if (!root) {
            continue;
        }
        zkc::String rootPath = root->path();
        if (rootPath == file->path || (!diskPath.isEmpty() && rootPath == diskPath)) {
            return nullptr;
        }
    }
    zkc::String description = file->description();
    Entry *found = nullptr;
    for (auto &entry : _subfiles) {
        if (entry.subfile->item() && entry.subfile->item()->description() == description) {
            found = &entry;
            break;
        }
    }
    std::shared_ptr<ParserSubfile> subfile;
    if (found) {
        subfile = found->subfile;
        zkc::Queue::mainQueue()->async([loadHandler, subfile] {
            if (loadHandler) {
                loadHandler(EQDDocumentOpenCodeOpened, subfile);
            }
        });
        ++found->useCount;
        return subfile;
    }
    subfile = std::make_shared<ParserSubfile>(file, type, supplementarySearchPath);
    _subfiles.push_back(Entry{1, subfile});
    std::weak_ptr<SubfilePool> weakPool = weak_from_this();
    auto failed = [loadHandler, subfile] {
        zkc::Queue::mainQueue()->async([loadHandler, subfile] {
            if (loadHandler) {
                loadHandler(EQDDocumentOpenCodeFailed, nullptr);
            }
            subfile->loadCompleteWithResultingDocument(nullptr);
        });
    };
    auto retry = [loadHandler, badEncodingHandler, subfile, failed](EQDDocumentOpenCode code,
                                                                    std::shared_ptr<DocumentCommon> document) {
        if (code == EQDDocumentOpenCodeOpened) {
            zkc::Queue::mainQueue()->async([loadHandler, subfile, document] {
                attachSubfileDocument(subfile, document);
                if (loadHandler) {
                    loadHandler(EQDDocumentOpenCodeEncodingUndetermined, subfile);
                }
            });
        } else {
            failed();
        }
        if (badEncodingHandler) {
            zkc::Queue::mainQueue()->async([badEncodingHandler, document] { badEncodingHandler(document); });
        }
    };
    auto finish = [weakPool, loadHandler, subfile, failed, retry](EQDDocumentOpenCode code,
                                                                  std::shared_ptr<DocumentCommon> document) {
        switch (code) {
        case EQDDocumentOpenCodeOpened:
            zkc::Queue::mainQueue()->async([loadHandler, subfile, document] {
                attachSubfileDocument(subfile, document);
                if (loadHandler) {
                    loadHandler(EQDDocumentOpenCodeOpened, subfile);
                }
            });
            break;
        case EQDDocumentOpenCodeEncodingUndetermined:
            if (auto pool = weakPool.lock()) {
                pool->openAndCreateSubdocumentFromSearchPathForcedUneditableCompletion(subfile->item(), true, retry);
            }
            break;
        default:
            // Every load ends with an answer: a project's close waits for
            // its subfiles' loads.
            failed();
            break;
        }
    };
    bool readOnly = type == EQDDocumentIncludeFileTypeImage || type == (EQDDocumentIncludeFileType)9;
    openAndCreateSubdocumentFromSearchPathForcedUneditableCompletion(file, readOnly, finish);
    return subfile;
}

void SubfilePool::releaseFile(const std::shared_ptr<ParserSubfile> &subfile, std::function<void()> completion)
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    auto it =
        std::find_if(_subfiles.begin(), _subfiles.end(), [&](const Entry &entry) { return entry.subfile == subfile; });
    if (it == _subfiles.end()) {
        if (completion) {
            completion();
        }
        return;
    }
    if (it->useCount > 1) {
        --it->useCount;
        if (completion) {
            completion();
        }
        return;
    }
    auto held = it->subfile;
    _subfiles.erase(it);
    _disposeOfFileLocked(held, std::move(completion));
}

void SubfilePool::disposeOfFile(const std::shared_ptr<ParserSubfile> &subfile, std::function<void()> completion)
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    _disposeOfFileLocked(subfile, std::move(completion));
}

void SubfilePool::_disposeOfFileLocked(const std::shared_ptr<ParserSubfile> &subfile, std::function<void()> completion)
{
    if (!subfile) {
        if (completion) {
            completion();
        }
        return;
    }
    subfile->markDisposed();
    auto document = subfile->documentCommon();
    if (document) {
        document->closeDocument([completion](bool) {
            if (completion) {
                completion();
            }
        });
    } else if (completion) {
        completion();
    }
}

void SubfilePool::openAndCreateSubdocumentFromSearchPathForcedUneditableCompletion(
    const std::shared_ptr<FileSystemItem> &item, bool forcedUneditable, SubfileDocumentCompletion completion)
{
    auto manager = FileSystemManager::shared();
    auto fileSystem = manager && item ? manager->fileSystemForIdentifier(item->fileSystem) : nullptr;
    if (!fileSystem) {
        if (completion) {
            completion(EQDDocumentOpenCodeFailed, nullptr);
        }
        return;
    }
    std::weak_ptr<FileSystem> weakFileSystem = fileSystem;
    auto whenOpened = [forcedUneditable, completion, weakFileSystem](std::shared_ptr<FileSystemItem> opened,
                                                                     std::shared_ptr<zkc::BaseError<>> error) {
        if (error || !opened) {
            if (completion) {
                completion(EQDDocumentOpenCodeFailed, nullptr);
            }
            return;
        }
        if (!forcedUneditable) {
            platformOpenSubdocument(opened, completion);
            return;
        }
        auto manager = FileSystemManager::shared();
        auto openedFileSystem = manager ? manager->fileSystemForIdentifier(opened->fileSystem) : nullptr;
        if (!openedFileSystem) {
            openedFileSystem = weakFileSystem.lock();
        }
        zkc::String diskPath = openedFileSystem ? openedFileSystem->pathOnDiskForItem(opened) : opened->path;
        auto backend = std::make_shared<UneditableDocumentCommonBackend>();
        backend->safeInit(diskPath);
        auto document = DocumentCommon::create(backend, nullptr, true);
        if (completion) {
            completion(EQDDocumentOpenCodeOpened, document);
        }
    };
    // The pool reads a subfile through its place on disk and holds no file
    // of a store that lets one user at a time have it: the document that
    // opens over it, and the typesetter, must be able to have it after.
    auto virtualised = std::dynamic_pointer_cast<VirtualisedFileSystem>(fileSystem);
    auto error = virtualised ? virtualised->fetchFileAtPath(item->path, whenOpened)
                             : fileSystem->openFileAtPath(item->path, whenOpened);
    if (error && completion) {
        completion(EQDDocumentOpenCodeFailed, nullptr);
    }
}

long long SubfilePool::useCount(const std::shared_ptr<ParserSubfile> &subfile)
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    for (const auto &entry : _subfiles) {
        if (entry.subfile == subfile) {
            return entry.useCount;
        }
    }
    return 0;
}

bool SubfilePool::isRootDocument(const std::shared_ptr<DocumentCommon> &document)
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return std::find(_rootDocuments.begin(), _rootDocuments.end(), document) != _rootDocuments.end();
}

size_t SubfilePool::subfileCount()
{
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return _subfiles.size();
}

} // namespace qd
