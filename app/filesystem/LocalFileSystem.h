#pragma once

#include "app/filesystem/FileSystem.h"

namespace zkc {
class InotifyLocalFileSystemWatcher;
}

namespace qd {

// The computer's own disk: identifier "local", root "/". Every operation works
// on the calling thread and calls its callback before it returns; removing an
// item moves it to the Trash. New projects are made in the folder "Projects"
// of the application's support folder.
class LocalFileSystem : public FileSystem {
public:
    // Sets the file system up and makes the projects folder when missing.
    Error init();

    std::shared_ptr<Image> fileSystemImage() override;
    std::pair<Item, Error> itemForPath(const zkc::String &path) override;
    std::pair<std::shared_ptr<ItemWatcher>, Error> createWatcher(const zkc::String &path) override;
    bool containsItem(const Item &item) override;
    std::pair<bool, bool> itemExists(const Item &item) override;
    std::pair<std::shared_ptr<FileSystemItemMetadata>, Error> metadataForItem(const Item &item) override;
    // Names that are not valid UTF-8 are left out (and logged).
    std::pair<std::vector<Item>, Error> contentsOfDirectory(const Item &folder) override;
    Error openFileAtPath(const zkc::String &path, ItemCallback callback) override;
    Error closeFileAtPath(const Item &item, ErrorCallback callback) override;
    // Always an atomic replacement; a path that is a symbolic link stays one
    // (the file it points to is replaced).
    void writeData(std::shared_ptr<zkc::Data> data, const zkc::String &path, bool replace,
                   ErrorCallback callback) override;
    void readData(const zkc::String &path, DataCallback callback) override;
    // An empty file where nothing was; an existing file is left as it is.
    Error createFileAtPath(const zkc::String &path) override;
    Error createDirectoryAtPath(const zkc::String &path) override;
    Error removeItem(const Item &item) override;
    // The title and the description are not kept on the local disk.
    Error createProject(const zkc::String &rootFileName, const zkc::String &title, const zkc::String &description,
                        ItemCallback callback) override;
    Error createFileInProject(const zkc::String &projectPath, const zkc::String &name, ItemCallback callback) override;
    Error createDirectoryInProject(const zkc::String &projectPath, const zkc::String &name,
                                   ItemCallback callback) override;

    zkc::String projectsDirectory() const { return _projectsDirectory; }

private:
    std::pair<Item, Error> _projectItemForPath(const zkc::String &path);
    // The write's outcome as a code and a detail.
    std::pair<int, zkc::String> _writeData(const std::shared_ptr<zkc::Data> &data, const zkc::String &path,
                                           bool replace);
    Error _createInProject(const zkc::String &projectPath, const zkc::String &name, ItemCallback callback, bool folder);

    zkc::String _projectsDirectory;
};

// A folder watcher over the kernel's file notifications; changes are
// announced on the main thread.
class LocalItemWatcher : public FileSystem::ItemWatcher {
public:
    static std::pair<std::shared_ptr<LocalItemWatcher>, FileSystem::Error> make(const FileSystem::Item &item,
                                                                                const zkc::String &diskPath);
    FileSystem::Error init(const FileSystem::Item &item, const zkc::String &diskPath);

private:
    std::shared_ptr<zkc::InotifyLocalFileSystemWatcher> _backend;
};

} // namespace qd
