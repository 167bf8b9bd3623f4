#pragma once

// The project window's PDF pane: the window's document viewers (through
// their manager), plugged into the window by the maker registered at start.

#include "ui/projectwindow/QDOSXProjectPanes.h"
#include "ui/projectwindow/QDOSXViewerPane.h"

#include <memory>

namespace qd {

class DocumentViewerManager;

class ViewerPane final : public QDOSXViewerPane {
public:
    explicit ViewerPane(const std::shared_ptr<WorkspaceController> &workspaceController);
    ~ViewerPane() override;

    // Every project window made from now on gets a viewer pane.
    static void registerAsViewerMaker();

    DocumentViewerManager *manager() const { return _manager.get(); }

    QWidget *widget() override;
    void focus() override;
    std::shared_ptr<WorkspaceOutputViewDisplay> outputDisplay() override;
    std::vector<std::shared_ptr<IGPUViewer>> viewers() override;
    void showTypesetOutput(const QString &pdfPath) override;
    void updateTypesetState(bool pdfOnDiskNeedsSave, bool liveTypesetAvailable, bool liveTypesetPaused) override;
    void setRevealPDFHandler(std::function<void()> handler) override;
    void setLiveTypesetPauseStateChangeHandler(std::function<void(bool)> handler) override;
    void closeAllExternalViews() override;
    bool multipleDisplaysVisible() const override;

private:
    std::unique_ptr<DocumentViewerManager> _manager;
};

} // namespace qd
