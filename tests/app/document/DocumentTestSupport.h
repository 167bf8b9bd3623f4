#pragma once

#include "app/core/Alerts.h"
#include "app/core/Settings.h"
#include "app/core/platform/AlertPresenter.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/workspace/WorkspaceController.h"
#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/queue/MainLoop.h"
#include "core/queue/PollMainLoop.h"

#include "app/AppTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qd::testing {

// The platform side of a document, in memory: a path, a modification time
// and a record of what the document asked of it.
class FakeBackend : public DocumentCommonBackend {
public:
    explicit FakeBackend(zkc::String path = zkc::String()) : path(std::move(path)) {}
    void forceDiskWrite() override { ++forcedWrites; }
    void setDocumentCommon(std::weak_ptr<DocumentCommon> d) override { document = std::move(d); }
    zkc::String filePath() override { return path; }
    void basePathMovedTo(const zkc::String &p) override
    {
        path = p;
        moves.push_back(p.stdString());
    }
    void saveUnsavedChangesCompletion(std::function<void()> completion) override
    {
        ++saves;
        if (completion) {
            completion();
        }
    }
    void closeDocumentCompletion(std::function<void(bool)> completion) override
    {
        ++closes;
        if (completion) {
            completion(true);
        }
    }
    void revertDocumentToDisk() override { ++reverts; }
    int64_t unixFileModificationDate() override { return modified; }
    void setUnixFileModificationDate(int64_t seconds) override { modified = seconds; }
    std::shared_ptr<zkc::ObservableValue<bool>> documentDirtyStateObservable() override { return nullptr; }

    zkc::String path;
    int64_t modified = 0;
    std::weak_ptr<DocumentCommon> document;
    int forcedWrites = 0, saves = 0, closes = 0, reverts = 0;
    std::vector<std::string> moves;
};

class FakeDocumentWorkspace : public DocumentWorkspace {
public:
    bool lacksRootItem() override { return !root; }
    std::shared_ptr<FileSystemItem> rootItem() override { return root; }
    void setRootItem(const std::shared_ptr<FileSystemItem> &item) override { root = item; }
    zkc::String temporaryTypesetPath() override { return temporary; }
    void runChangeCallback() override { ++changes; }

    std::shared_ptr<FileSystemItem> root;
    zkc::String temporary;
    int changes = 0;
};

// A project controller that records what documents tell it.
class FakeController : public WorkspaceController {
public:
    std::shared_ptr<EditorController> editorController() override { return nullptr; }
    std::shared_ptr<ParserSubfileScope> tryCreateSubfileScope(const zkc::String &, const zkc::String &, bool,
                                                              const std::shared_ptr<DocumentModelLocation> &,
                                                              EQDDocumentIncludeFileType,
                                                              const std::shared_ptr<ParserSubfile> &) override
    {
        return nullptr;
    }
    void linkDocumentToWorkspace(const std::shared_ptr<DocumentCommon> &) override { ++links; }
    void unlinkDocumentFromWorkspace(const std::shared_ptr<DocumentCommon> &) override { ++unlinks; }
    void documentTextReplaced(const std::shared_ptr<DocumentCommon> &) override { ++textReplacements; }
    std::shared_ptr<DocumentCommon> rootDocumentCommon() override { return root.lock(); }
    std::shared_ptr<DocumentCommon> currentDocumentCommon() override { return current.lock(); }
    void jumpToLocation(const std::shared_ptr<DocumentModelLocation> &location, bool, bool,
                        std::function<void(bool)>) override
    {
        jumps.push_back(location);
    }
    void requestLiveTypesetIfAppropriate() override { ++liveTypesets; }
    void liveCatchup(const zkc::String &name, long long kind, long long line) override
    {
        catchups.push_back(name.stdString() + ":" + std::to_string(kind) + ":" + std::to_string(line));
    }
    std::shared_ptr<DocumentWorkspace> workspace() override { return space; }

    std::weak_ptr<DocumentCommon> root, current;
    std::shared_ptr<FakeDocumentWorkspace> space = std::make_shared<FakeDocumentWorkspace>();
    int links = 0, unlinks = 0, textReplacements = 0, liveTypesets = 0;
    std::vector<std::shared_ptr<DocumentModelLocation>> jumps;
    std::vector<std::string> catchups;
};

// An editor: its replacements go into the document's model.
class FakeEditor : public DocumentEditor {
public:
    explicit FakeEditor(std::shared_ptr<DocumentCommon> document) : document(document) {}
    void replaceTextInRange(zkc::Range range, const zkc::String &text) override
    {
        auto held = document.lock();
        replacements.push_back({range, held && held->isPerformingProgrammaticEdit()});
        if (held) {
            held->documentModel()->replaceCharactersInRange(range, text);
        }
    }
    void performGroupedEdit(const std::function<void()> &edits) override
    {
        ++groups;
        edits();
    }
    void documentModelReplaced() override { ++modelReplacements; }
    std::shared_ptr<DocumentLinkMerger> connectDocumentMerger() override { return nullptr; }

    std::weak_ptr<DocumentCommon> document;
    std::vector<std::pair<zkc::Range, bool>> replacements;
    int groups = 0, modelReplacements = 0;
};

inline std::shared_ptr<zkc::Data> bytesOf(const std::string &s)
{
    return std::make_shared<zkc::Data>(reinterpret_cast<const uint8_t *>(s.data()), s.size());
}

inline std::string fileBytes(const std::string &path)
{
    auto data = zkc::readDataFromPath(zkc::String(path.c_str()));
    return data ? std::string(reinterpret_cast<const char *>(data->bytes()), data->length()) : std::string("<none>");
}

// Runs the main loop's due tasks until none is left; records alerts and
// answers them with the button of the given title (none: no answer).
class DocumentFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop = dynamic_cast<zkc::PollMainLoop *>(&zkc::MainLoop::shared());
        ASSERT_NE(loop, nullptr);
        drain();
        previousEncoding = Settings::shared().extendedEncoding();
        platform::setAlertPresenter([this](const platform::AlertPresentation &p) {
            std::string buttons;
            for (const auto &b : p.buttons) {
                buttons += "[" + b.stdString() + "]";
            }
            alerts.push_back(p.title.stdString() + " | " + p.message.stdString() + " | " + buttons);
            platform::AlertAnswer answer;
            answer.button = -1;
            for (size_t i = 0; i < p.buttons.size(); ++i) {
                if (p.buttons[i].stdString() == answerWith) {
                    answer.button = (long)i;
                }
            }
            return answer;
        });
    }
    void TearDown() override
    {
        drain();
        platform::setAlertPresenter(nullptr);
        Settings::shared().setExtendedEncoding(previousEncoding);
    }
    void drain()
    {
        for (int round = 0; round < 100 && loop->runDue() > 0; ++round) {}
    }

    zkc::PollMainLoop *loop = nullptr;
    uint32_t previousEncoding = 0;
    std::vector<std::string> alerts;
    std::string answerWith;
};

} // namespace qd::testing
