#include "app/typeset/TypesetJobSources.h"

#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"

namespace qd {

std::shared_ptr<FileSystemItem> ITypesetFileSet::rootItem() const
{
    auto root = rootDocument();
    if (!root)
        return nullptr;
    auto space = workspace();
    if (auto item = space ? space->rootItem() : nullptr)
        return std::make_shared<FileSystemItem>(
            item->path.stringByDeletingPathExtension().stringByAppendingPathExtension("pdf"), item->fileSystem);
    zkc::String path = root->typesettablePath(space, kTypesetWhenAsked);
    if (path.isEmpty())
        return nullptr;
    path = path.stringByDeletingPathExtension().stringByAppendingPathExtension("pdf");
    // Items of the local disk name their path without the leading "/".
    while (path.hasPrefix("/"))
        path = path.substringFromIndex(1);
    return std::make_shared<FileSystemItem>(path, localFileSystemIdentifier);
}

} // namespace qd
