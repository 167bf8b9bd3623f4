#pragma once

// Stand-ins for the project window's views as the synchronisation sees them:
// an editor view, an output pane and PDF viewers that record what they are
// asked, and a project controller that records its jumps.

#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/document/DocumentModelLocation.h"
#include "app/editor/EditorController.h"
#include "app/viewer/GPUViewer.h"
#include "app/viewer/SyncTexHubProtocol.h"
#include "app/workspace/WorkspaceServices.h"
#include "app/workspace/platform/FileWorkspaceController.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qd::testing {

class SyncEditorDisplay : public IEditorDisplay {
public:
    std::weak_ptr<SyncTexHubProtocol> synctexController() override { return hub; }
    void setSynctexController(const std::weak_ptr<SyncTexHubProtocol> &given) override { hub = given; }
    double interpolatedLineAtTopOfEditor() override { return topLine; }
    void setInterpolatedLineAtTopOfEditor(double line) override { topLinesSet.push_back(line); }
    zkc::Range selectedRange() override { return selection; }
    void flashFindIndicatorForRange(zkc::Range range) override { flashes.push_back(range); }

    std::weak_ptr<SyncTexHubProtocol> hub;
    double topLine = 0;
    std::vector<double> topLinesSet;
    zkc::Range selection{-1, 0};
    std::vector<zkc::Range> flashes;
};

class SyncOutputDisplay : public WorkspaceOutputViewDisplay {
public:
    void showDisplayable(const std::shared_ptr<DisplayableDocument> &output) override { shown.push_back(output); }
    void syncJump(const ViewerPosition &position, bool onlyIfAutosyncing) override
    {
        jumps.push_back(position);
        jumpFlags.push_back(onlyIfAutosyncing);
        if (onJump) {
            onJump();
        }
    }
    ViewerPosition currentInterpolatedPagePosition() override { return top; }

    std::vector<std::shared_ptr<DisplayableDocument>> shown;
    std::vector<ViewerPosition> jumps;
    std::vector<bool> jumpFlags;
    std::function<void()> onJump;
    ViewerPosition top;
};

class SyncViewer : public IGPUViewer {
public:
    SyncViewer()
    {
        std::shared_ptr<zkc::BaseError<>> error;
        value = zkc::ObservableValue<int64_t>::create(0, error);
    }
    int64_t darkModeImageGradingType() override { return value->get(); }
    void setDarkModeImageGradingType(int64_t type) override
    {
        ++gradingCalls;
        value->set(type);
    }
    std::shared_ptr<zkc::ObservableValue<int64_t>> darkModeImageGradingTypeValue() override { return value; }
    void setSyncTexHub(const std::weak_ptr<SyncTexHubProtocol> &given) override { hub = given; }
    void setVisiblePageRangeChangedCallback(std::function<void()> callback) override
    {
        pageRangeChanged = std::move(callback);
    }
    void restoreState(const PDFViewState &state) override { restored.push_back(state); }
    zkc::Range visiblePageRange() override { return zkc::Range(0, 1); }

    std::shared_ptr<zkc::ObservableValue<int64_t>> value;
    int gradingCalls = 0;
    std::weak_ptr<SyncTexHubProtocol> hub;
    std::function<void()> pageRangeChanged;
    std::vector<PDFViewState> restored;
};

class SyncWindowDisplay : public WorkspaceControllerDisplay {
public:
    std::vector<std::shared_ptr<IGPUViewer>> viewers() override { return shownViewers; }
    std::shared_ptr<WorkspaceOutputViewDisplay> outputDisplay() override { return output; }
    std::shared_ptr<IEditorDisplay> editorDisplay() override { return editor; }
    void focusEditor() override { ++focusCount; }
    void notifyLoadComplete() override { ++loadCompleteCount; }

    std::shared_ptr<SyncOutputDisplay> output = std::make_shared<SyncOutputDisplay>();
    std::shared_ptr<SyncEditorDisplay> editor = std::make_shared<SyncEditorDisplay>();
    std::vector<std::shared_ptr<IGPUViewer>> shownViewers;
    int focusCount = 0;
    int loadCompleteCount = 0;
};

// A jump as the controller asked for it: the document's path, the location's
// range and its line (from 1).
struct SyncJump {
    std::string path;
    zkc::Range range;
    long long line = 0;
};

class SyncJumpController : public FileWorkspaceController {
public:
    void jumpToLocation(const std::shared_ptr<DocumentModelLocation> &location, bool, bool,
                        std::function<void(bool)> completion) override
    {
        SyncJump jump;
        if (location) {
            auto model = location->documentModel();
            jump.range = location->range();
            jump.line = location->lineNumber();
            for (const auto &document : allDocuments()) {
                if (document && document->documentModel() == model) {
                    jump.path = document->path().stdString();
                }
            }
        }
        jumps.push_back(jump);
        if (completion) {
            completion(true);
        }
    }
    std::vector<SyncJump> jumps;
};

} // namespace qd::testing
