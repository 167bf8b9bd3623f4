#pragma once

// A project of three files opened by a project controller, with a window in
// memory that records what the controller asks of it and an editor view
// whose text follows every replacement.

#include "app/document/DocumentModelLocation.h"
#include "app/editor/EditorController.h"
#include "app/search/GlobalSearchController.h"
#include "app/workspace/WorkspaceTabState.h"
#include "tests/app/editor/EditorTestSupport.h"
#include "tests/app/workspace/ProjectTestSupport.h"
#include "tests/app/workspace/WorkspaceTestSupport.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qd::testing {

class RecordingOutput : public WorkspaceOutputViewDisplay {
public:
    PDFViewState currentPDFState() override { return state; }
    PDFViewState state = PDFViewState::nullState();
};

class RecordingSearchDisplay : public IGlobalSearchDisplay {
public:
    void updateSearchResults(const std::shared_ptr<GlobalSearchOutcome> &) override {}
    void clearSearchResults() override {}
    void searchCompleted() override {}
};

// The project window: every call the controller makes is counted or kept.
class RecordingWindow : public WorkspaceControllerDisplay {
public:
    std::shared_ptr<IEditorDisplay> editorDisplay() override { return editor; }
    void scrollToSelectedRange() override { ++scrolls; }
    void refreshForwardBackDisplay() override { ++historyRefreshes; }
    void tabStatesUpdated() override { ++tabUpdates; }
    void focusEditor() override { ++focusRequests; }
    std::shared_ptr<IGlobalSearchDisplay> globalSearchDisplay() override { return search; }
    std::shared_ptr<WorkspaceOutputViewDisplay> outputDisplay() override { return output; }
    void prepareForLocationJump(std::function<void()> ready) override
    {
        ++jumpPreparations;
        ready();
    }
    void didJumpToLocation() override { ++jumpsShown; }
    void displayTypesetLog(const std::shared_ptr<TypesetLog> &log, const zkc::String &bibtexLog) override
    {
        shownLogs.push_back(log);
        shownBibtexLog = bibtexLog.stdString();
    }
    void suggestSolicitationOfSSBOnPath(const zkc::String &path, SSBSolicitationPurpose purpose,
                                        std::function<void(SSBSolicitationUserChoice)> answer) override
    {
        accessRequests.push_back(path.stdString() + " " + std::to_string((int)purpose));
        pendingAnswer = std::move(answer);
    }

    std::shared_ptr<EchoDisplay> editor = std::make_shared<EchoDisplay>();
    std::shared_ptr<RecordingOutput> output = std::make_shared<RecordingOutput>();
    std::shared_ptr<RecordingSearchDisplay> search;
    int scrolls = 0, historyRefreshes = 0, tabUpdates = 0, focusRequests = 0, jumpPreparations = 0, jumpsShown = 0;
    std::vector<std::string> accessRequests;
    std::vector<std::shared_ptr<TypesetLog>> shownLogs;
    std::string shownBibtexLog;
    std::function<void(SSBSolicitationUserChoice)> pendingAnswer;
};

class WindowProjectFixture : public ProjectFixture {
protected:
    // main.tex includes a.tex and b.tex; the window and its editor are bound.
    void openProject()
    {
        write("main.tex", "\\documentclass{article}\n\\begin{document}\n\\input{a}\n\\input{b}\n"
                          "Main text here.\n\\end{document}\n");
        write("a.tex", "Alpha line one.\nAlpha line two.\nAlpha line three.\n");
        write("b.tex", "Beta first.\r\nBeta second.\r\nBeta third.\r\n");
        controller = open("main.tex");
        ASSERT_TRUE(pumpUntil([&] { return loaded; }));
        window = std::make_shared<RecordingWindow>();
        controller->setWorkspaceDisplay(window);
        controller->createEditorController(window->editor);
        ASSERT_TRUE(pumpUntil([&] { return document("a.tex") && document("b.tex"); }));
        pump();
    }
    void TearDown() override
    {
        if (controller) {
            closeAndWait(controller);
        }
        ProjectFixture::TearDown();
    }
    std::shared_ptr<DocumentCommon> document(const std::string &relative)
    {
        return controller->documentForPath(zkc::String(file(relative)));
    }
    std::shared_ptr<DocumentModelLocation> at(const std::string &relative, long long location,
                                              unsigned long long length)
    {
        return DocumentModelLocation::create(document(relative)->documentModel(), location, length);
    }
    // The file name of the document the editor shows.
    std::string shownFile()
    {
        auto current = controller->currentDocumentCommon();
        return current ? current->path().lastPathComponent().stdString() : std::string();
    }
    // Jumps and answers what the completion heard: 1 true, 0 false, -1 never.
    int jump(const std::shared_ptr<DocumentModelLocation> &location, bool addToHistory = true)
    {
        int heard = -1;
        controller->jumpToLocation(location, addToHistory, false, [&heard](bool done) { heard = done ? 1 : 0; });
        pump();
        return heard;
    }

    std::shared_ptr<FileWorkspaceController> controller;
    std::shared_ptr<RecordingWindow> window;
};

} // namespace qd::testing
