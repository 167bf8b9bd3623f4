#pragma once

// One open file of the cloud file system: what the controller needs to read
// and write its contents. The contents are never kept here; every read asks
// the service again and every write goes through.

#include <functional>
#include <memory>

#include "app/filesystem/VirtualisedFileSystem.h"
#include "cloud/File.h"

namespace qd {

class ConnectFileSystemSyncController;

class ConnectFileSystemEditSession : public VirtualisedFileSystemEditSession {
public:
    using EventHandler = std::function<void(VirtualisedFileSystemEditSession::EventType)>;

    ConnectFileSystemEditSession() = default;
    virtual ~ConnectFileSystemEditSession() = default;

    std::shared_ptr<zkc::BaseError<>> init(std::shared_ptr<ConnectFileSystemSyncController> controller,
                                           std::shared_ptr<qdw::File> file, const zkc::String &projectId,
                                           const zkc::String &filePath, const zkc::String &projectFolderPath,
                                           const EventHandler &eventHandler);

    std::pair<std::shared_ptr<zkc::Data>, StoreError<EFileSystemReadResult>> getContents() override;
    StoreError<EFileSystemWriteResult> writeContents(std::shared_ptr<zkc::Data> data) override;

    std::shared_ptr<qdw::File> file() const { return cloudFile; }
    const zkc::String &projectId() const { return project; }
    // The file's path inside its project.
    const zkc::String &filePath() const { return pathInProject; }
    // The project's local folder: "temporary_files" and the project's id.
    const zkc::String &projectFolderPath() const { return projectFolder; }

private:
    std::shared_ptr<ConnectFileSystemSyncController> controller;
    std::shared_ptr<qdw::File> cloudFile;
    EventHandler eventHandler;
    zkc::String project;
    zkc::String pathInProject;
    zkc::String projectFolder;
};

} // namespace qd
