#pragma once

// One viewer of a project's typeset output: the tool bar above, and below it
// the page display or, while there is nothing to show, a placeholder. It
// forwards what the viewer manager hands it to its GPU viewer and keeps its
// own editor scroll lock, whose last value the settings remember for viewers
// made later.

#include "app/viewer/SyncPositions.h"
#include "app/workspace/PDFViewState.h"
#include "ui/projectwindow/viewer/DisplayFrames.h"
#include "ui/projectwindow/platform/DisplayableView.h"
#include "ui/projectwindow/viewer/DocumentViewerToolbar.h"
#include "ui/projectwindow/viewer/ToolbarInputPopover.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QStackedWidget;

namespace qd {

class DisplayableDocument;
class DocumentViewerManager;
class WorkspaceController;

class DocumentViewer final : public QWidget,
                             public DocumentViewerToolbarDelegate,
                             public DocumentViewerInputDelegate,
                             public DisplayableViewDelegate {
    Q_OBJECT
public:
    DocumentViewer(QWidget *parent, bool mainView, const std::shared_ptr<WorkspaceController> &workspaceController);
    ~DocumentViewer() override;

    std::shared_ptr<GPUViewer> coreViewer() const { return _displayView->coreViewer(); }
    DisplayableView *displayView() const { return _displayView; }
    DocumentViewerToolbar *toolbar() const { return _toolbar; }
    bool isMainView() const { return _mainView; }

    // Always true: a document without pages (or none) shows the placeholder.
    bool showDisplayable(const std::shared_ptr<DisplayableDocument> &document);
    // Shows the placeholder with a message of why nothing can be shown.
    void showProblem(const QString &detail);
    bool placeholderShown() const;
    QString placeholderTitle() const;
    QString placeholderDetail() const;

    void syncJump(const ViewerPosition &position, bool onlyIfAutosyncing);
    ViewerPosition currentPageEstimationPosition();
    ViewerPosition currentInterpolatedPagePosition();
    PDFViewState currentState();
    uint64_t numberOfPages();
    bool displayingDocument();
    void updateTypesetState(bool pdfOnDiskNeedsSave, bool liveTypesetAvailable, bool liveTypesetPaused);
    void setRevealPDFHandler(std::function<void()> handler) { _revealPDFHandler = std::move(handler); }
    void setLiveTypesetPauseStateChangeHandler(std::function<void(bool)> handler)
    {
        _pauseHandler = std::move(handler);
    }

    DocumentViewerManager *manager() const;
    void setManager(DocumentViewerManager *manager);
    DisplayFrameScreen *attachedDisplayFrame() const { return _displayFrame; }
    void setAttachedDisplayFrame(DisplayFrameScreen *frame);
    void frameDidDie();
    void bringIntoFocus();

    bool editorPDFScrollLockOn() const { return _editorPDFScrollLockOn; }
    void setEditorPDFScrollLockOn(bool on);
    bool thisViewAutosyncing() const { return _toolbar->editorPDFScrollLockOn(); }
    void editorPDFScrollLockUpdate();

    // DisplayableViewDelegate
    void contentViewDidScroll() override;
    // DocumentViewerToolbarDelegate
    void editorPDFScrollLockPressed() override;
    void clickedExternalDisplaysMenu(QWidget *button) override;
    void clickedCloseExternalDisplay() override;
    void clickedRevealPDFInFileBrowser() override;
    void liveTypesetPauseStateChanged(bool paused) override;
    // DocumentViewerInputDelegate
    uint64_t displayValueForType(int64_t type) override;
    void setDisplayValue(uint64_t value, int64_t type) override;

private:
    void showPlaceholder(bool shown);

    bool _mainView;
    std::shared_ptr<WorkspaceController> _workspaceController;
    DisplayableView *_displayView = nullptr;
    DocumentViewerToolbar *_toolbar = nullptr;
    QStackedWidget *_content = nullptr;
    QWidget *_placeholder = nullptr;
    QLabel *_placeholderTitle = nullptr;
    QLabel *_placeholderDetail = nullptr;
    QPointer<DocumentViewerManager> _manager;
    QPointer<DisplayFrameScreen> _displayFrame;
    std::function<void()> _revealPDFHandler;
    std::function<void(bool)> _pauseHandler;
    bool _editorPDFScrollLockOn = false;
};

} // namespace qd
