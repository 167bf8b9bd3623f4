#pragma once

// How the core reaches a project window: every operation of the project's
// display goes to the window controller, held weakly; once the window is
// gone an operation does nothing and answers the neutral value (false, 0,
// nothing), and a completion handed in is dropped; but for the blocking
// message's, which runs all the same so that the operation waiting on it
// goes on.

#include <QPointer>

#include "app/workspace/WorkspaceServices.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"

namespace qd {

class WorkspaceControllerDisplayAdaptor : public WorkspaceControllerDisplay {
public:
    explicit WorkspaceControllerDisplayAdaptor(QDOSXProjectWindowController *controller);

    QDOSXProjectWindowController *controller() const { return _controller; }

    std::vector<std::shared_ptr<IGPUViewer>> viewers() override;
    std::shared_ptr<WorkspaceOutputViewDisplay> outputDisplay() override;
    std::shared_ptr<IEditorDisplay> editorDisplay() override;
    void focusEditor() override;
    void updateTitle() override;
    void prepareToClose() override;
    void warnNoTexLive() override;
    bool capableOfSplitScreen() override { return _controller != nullptr; }
    bool sidebarVisible() override;
    void setSidebarVisible(bool visible) override;
    void setVisibleDocument(const std::shared_ptr<DocumentCommon> &document) override;
    int64_t displayPaneLayout() override;
    bool pdfExternallyDisplayed() override;
    void setDisplayPaneLayout(int64_t layout) override;
    void showBlockingMessage(const zkc::String &title, const zkc::String &text, std::function<void()> shown) override;
    void showBlockingMessageWithAction(const zkc::String &title, const zkc::String &text,
                                       const zkc::String &actionTitle, std::function<void()> action,
                                       std::function<void()> shown) override;
    void hideBlockingMessage(std::function<void()> hidden) override;
    void notifyLoadComplete() override;
    void displayTypesetLog(const std::shared_ptr<TypesetLog> &log, const zkc::String &bibtexLog) override;
    void displayJobConfiguration(const std::shared_ptr<TypesetConfig> &config, bool localBuildScriptExists,
                                 bool liveTypesetAvailable) override;
    void notifySwitchingOutOfLiveTypesetMode() override;
    void didCompleteTypesetJob(const std::shared_ptr<TypesetJob> &job) override;
    void didCompleteLivePreviewJob(const std::shared_ptr<TypesetJob> &job) override;
    void setDisplayedTypesettingState(WorkspaceDisplayTypesetState state, std::function<void()> completion) override;
    void setFocussedElement(int64_t element, bool bringForward) override;
    void showTypesetOutput(const zkc::String &pdfPath) override;
    void prepareForLocationJump(std::function<void()> ready) override;
    std::shared_ptr<IGlobalSearchDisplay> globalSearchDisplay() override;
    void refreshForwardBackDisplay() override;
    void tabStatesUpdated() override;
    void ensureIssuesVisible() override;
    void suggestSolicitationOfSSBOnPath(const zkc::String &path, SSBSolicitationPurpose purpose,
                                        std::function<void(SSBSolicitationUserChoice)> answer) override;

private:
    QPointer<QDOSXProjectWindowController> _controller;
};

} // namespace qd
