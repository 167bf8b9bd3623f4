#include "ui/projectwindow/viewer/ViewerPane.h"

#include "app/viewer/GPUViewer.h"
#include "app/workspace/WorkspaceServices.h"
#include "ui/projectwindow/viewer/DocumentViewer.h"
#include "ui/projectwindow/viewer/DocumentViewerManager.h"

namespace qd {

ViewerPane::ViewerPane(const std::shared_ptr<WorkspaceController> &workspaceController)
    : _manager(std::make_unique<DocumentViewerManager>(workspaceController))
{}

// The window deletes the primary viewer with itself; the manager only the
// external ones and a primary viewer no window took.
ViewerPane::~ViewerPane() = default;

void ViewerPane::registerAsViewerMaker()
{
    QDOSXProjectPanes::setViewerMaker([](const QDOSXProjectPaneContext &context) -> std::unique_ptr<QDOSXViewerPane> {
        return std::make_unique<ViewerPane>(context.workspaceController);
    });
}

QWidget *ViewerPane::widget()
{
    return _manager->primaryPDFView();
}

void ViewerPane::focus()
{
    if (DocumentViewer *viewer = _manager->primaryPDFView()) {
        viewer->bringIntoFocus();
    }
}

std::shared_ptr<WorkspaceOutputViewDisplay> ViewerPane::outputDisplay()
{
    return _manager->outputDisplay();
}

std::vector<std::shared_ptr<IGPUViewer>> ViewerPane::viewers()
{
    return _manager->viewers();
}

void ViewerPane::showTypesetOutput(const QString &pdfPath)
{
    _manager->showTypesetOutput(pdfPath);
}

void ViewerPane::updateTypesetState(bool pdfOnDiskNeedsSave, bool liveTypesetAvailable, bool liveTypesetPaused)
{
    _manager->updateTypesetState(pdfOnDiskNeedsSave, liveTypesetAvailable, liveTypesetPaused);
}

void ViewerPane::setRevealPDFHandler(std::function<void()> handler)
{
    _manager->setRevealPDFHandler(std::move(handler));
}

void ViewerPane::setLiveTypesetPauseStateChangeHandler(std::function<void(bool)> handler)
{
    _manager->setLiveTypesetPauseStateChangeHandler(std::move(handler));
}

void ViewerPane::closeAllExternalViews()
{
    _manager->closeAllExternalViews();
}

bool ViewerPane::multipleDisplaysVisible() const
{
    return _manager->multipleDisplaysVisible();
}

} // namespace qd
