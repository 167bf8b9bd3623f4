#pragma once

// Projects on disk opened by a project controller, with the main queue
// pumped in real time while background parses and loads run.

#include "app/core/AppController.h"
#include "app/core/AppState.h"
#include "app/core/Settings.h"
#include "app/core/platform/AlertPresenter.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/LocalFileSystem.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "app/workspace/platform/FileWorkspaceController.h"
#include "core/queue/MainLoop.h"
#include "core/queue/PollMainLoop.h"
#include "core/text/Encoding.h"
#include "tests/app/AppTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qd::testing {

inline void writeProjectFile(const std::string &path, const std::string &text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The local file system's item for an absolute path.
inline std::shared_ptr<FileSystemItem> localItem(const std::string &path)
{
    return FileSystemManager::shared()->localFileSystem()->itemForPath(zkc::String(path.c_str())).first;
}

class ProjectFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop = dynamic_cast<zkc::PollMainLoop *>(&zkc::MainLoop::shared());
        ASSERT_NE(loop, nullptr);
        ASSERT_NE(FileSystemManager::shared(), nullptr);
        previousEncoding = Settings::shared().extendedEncoding();
        Settings::shared().setExtendedEncoding(zkc::cfStringEncodingForEncoding(zkc::kEncodingUTF8));
        platform::setAlertPresenter([this](const platform::AlertPresentation &p) {
            alerts.push_back(p.title.stdString() + " | " + p.message.stdString());
            platform::AlertAnswer answer;
            answer.button = -1;
            return answer;
        });
        app = AppController::createWithState(AppState::createWithPath(zkc::String(scratch / "appstate.json")));
        root = scratch / "project";
        std::filesystem::create_directories(root);
        pump();
    }
    void TearDown() override
    {
        pump();
        platform::setAlertPresenter(nullptr);
        Settings::shared().setExtendedEncoding(previousEncoding);
    }
    // Runs what is due on the main queue, repeatedly.
    void pump()
    {
        for (int round = 0; round < 1000 && loop->runDue() > 0; ++round) {}
    }
    // Pumps until the condition holds (true) or the time is up (false).
    bool pumpUntil(const std::function<bool()> &condition, double seconds = 20)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            pump();
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        pump();
        return condition();
    }
    std::string file(const std::string &relative) const { return root + "/" + relative; }
    void write(const std::string &relative, const std::string &text) { writeProjectFile(file(relative), text); }

    std::shared_ptr<Workspace> workspaceFor(const std::string &relative)
    {
        auto workspace = app->workspaceForRootItem(localItem(file(relative)));
        workspace->setShowSubSectionsInOutline(true);
        workspace->setShowSubSubSectionsInOutline(true);
        workspace->setShowParagraphsInOutline(true);
        return workspace;
    }
    // A controller of the given kind over the project of the root file,
    // opened; the full-load handler sets `loaded`.
    template <typename T = FileWorkspaceController>
    std::shared_ptr<T> open(const std::string &relative, long long *openCode = nullptr)
    {
        auto controller = WorkspaceController::create<T>(app, workspaceFor(relative));
        loaded = false;
        controller->initiateOpenFromRootDocumentFullLoadHandler(
            [openCode](EQDDocumentOpenCode code) {
                if (openCode) {
                    *openCode = code;
                }
            },
            // A load that ends after this test (one that failed waiting for
            // it) must not touch the fixture the next test's pumping outlived.
            [this, alive = std::weak_ptr<int>(fixtureAlive)] {
                if (alive.lock()) {
                    loaded = true;
                }
            });
        return controller;
    }
    // The paths of the project's documents, relative to the project folder
    // (others as they are), sorted.
    std::vector<std::string> documentPaths(const std::shared_ptr<WorkspaceController> &controller)
    {
        std::vector<std::string> paths;
        for (const auto &document : controller->allDocuments()) {
            std::string path = document->path().stdString();
            if (path.rfind(root + "/", 0) == 0) {
                path = path.substr(root.size() + 1);
            }
            paths.push_back(path);
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    // No load pending and no parse in flight.
    static bool quiet(const std::shared_ptr<WorkspaceController> &controller)
    {
        bool idle = controller->loadCount() == 0;
        for (const auto &model : controller->allDocumentModels()) {
            idle = idle && model && model->parsesInFlight() == 0;
        }
        return idle;
    }
    void closeAndWait(const std::shared_ptr<WorkspaceController> &controller)
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        controller->closeWorkspaceWithCompletion([done] { *done = true; });
        EXPECT_TRUE(pumpUntil([&] { return done->load(); }));
    }

    zkc::testing::ScratchFolder scratch;
    zkc::PollMainLoop *loop = nullptr;
    std::shared_ptr<AppController> app;
    std::string root;
    bool loaded = false;
    std::shared_ptr<int> fixtureAlive = std::make_shared<int>(0);
    uint32_t previousEncoding = 0;
    std::vector<std::string> alerts;
};

} // namespace qd::testing
