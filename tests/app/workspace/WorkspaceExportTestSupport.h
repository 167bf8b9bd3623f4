#pragma once

// Projects exported to a folder or a zip archive, with the project's PDF
// beside its root file.

#include "app/workspace/WorkspaceExport.h"
#include "tests/app/workspace/ProjectTestSupport.h"

#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace qd::testing {

// A project controller whose PDF is the root file's name with ".pdf".
class PDFBesideRootController : public FileWorkspaceController {
public:
    std::shared_ptr<FileSystemItem> associatedPDFItem() override
    {
        auto space = projectWorkspace();
        auto root = space ? space->rootItem() : nullptr;
        if (!root) {
            return nullptr;
        }
        return std::make_shared<FileSystemItem>(
            root->path.stringByDeletingPathExtension().stringByAppendingPathExtension(zkc::String("pdf")),
            root->fileSystem);
    }
};

inline std::string fileText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

class ExportFixture : public ProjectFixture {
protected:
    std::shared_ptr<PDFBesideRootController> openController(const std::string &relative)
    {
        auto controller = open<PDFBesideRootController>(relative);
        EXPECT_TRUE(pumpUntil([&] { return loaded; }));
        EXPECT_TRUE(pumpUntil([&] { return quiet(controller); }));
        return controller;
    }
    // Exports to the folder; (done, root path) as the completion heard them.
    std::pair<bool, std::string> exportTo(const std::shared_ptr<WorkspaceController> &controller,
                                          const std::string &folder)
    {
        auto heard = std::make_shared<std::pair<int, std::string>>(-1, std::string());
        controller->exportProjectToFolderCompletion(zkc::String(folder), [heard](bool done, zkc::String path) {
            *heard = {done ? 1 : 0, path.stdString()};
        });
        EXPECT_TRUE(pumpUntil([&] { return heard->first >= 0; }));
        return {heard->first == 1, heard->second};
    }
    // Writes the archive; the error's message, "" on success.
    std::string zipTo(const std::shared_ptr<WorkspaceController> &controller, const std::string &path)
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto message = std::make_shared<std::string>();
        writeWorkspaceControllerAsZipArchive(controller, zkc::String(path), false,
                                             [done, message](std::shared_ptr<zkc::BaseError<>> error) {
                                                 *message = error ? error->message.stdString() : std::string();
                                                 *done = true;
                                             });
        EXPECT_TRUE(pumpUntil([&] { return done->load(); }));
        return *message;
    }
};

} // namespace qd::testing
