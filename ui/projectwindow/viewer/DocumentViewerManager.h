#pragma once

// Every document viewer of one project window: the primary one, which the
// window places in its PDF pane, and one more for each screen on which the
// user opens the PDF full size. Documents, jumps, typesetting states and
// handlers go to every viewer; questions are answered by the viewer the user
// works in.

#include "app/viewer/SyncPositions.h"
#include "app/workspace/PDFViewState.h"
#include "ui/projectwindow/viewer/DisplayFrames.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QWidget;

namespace qd {

class DisplayableDocument;
class DocumentViewer;
class IGPUViewer;
class WorkspaceController;
class WorkspaceOutputViewDisplay;

class DocumentViewerManager final : public QObject {
    Q_OBJECT
public:
    explicit DocumentViewerManager(const std::shared_ptr<WorkspaceController> &workspaceController,
                                   QObject *parent = nullptr);
    ~DocumentViewerManager() override;

    // The primary viewer has no parent until the window places it.
    DocumentViewer *primaryPDFView() const { return _primaryView; }
    std::vector<DocumentViewer *> allPDFViews() const;
    std::vector<DocumentViewer *> externalViews() const;
    bool multipleDisplaysVisible() const { return allPDFViews().size() > 1; }
    // The viewer whose window is active and holds the focus; else the
    // primary one.
    DocumentViewer *activePdfView() const;
    std::vector<std::shared_ptr<IGPUViewer>> viewers() const;

    // What the core shows and asks through the window's output pane.
    bool showDisplayable(const std::shared_ptr<DisplayableDocument> &document);
    void syncJump(const ViewerPosition &position, bool onlyIfAutosyncing);
    ViewerPosition currentInterpolatedPagePosition() const;
    PDFViewState currentPDFState() const;
    // The pane's side of the core: the manager, held weakly.
    std::shared_ptr<WorkspaceOutputViewDisplay> outputDisplay();

    // A PDF file on disk to show (empty: none), for a window without a
    // project controller (with one, the controller's showDisplayable brings
    // the same output). A file that cannot be opened leaves the placeholder
    // up with the reason.
    void showTypesetOutput(const QString &pdfPath);

    void updateTypesetState(bool pdfOnDiskNeedsSave, bool liveTypesetAvailable, bool liveTypesetPaused);
    void setRevealPDFHandler(std::function<void()> handler);
    void setLiveTypesetPauseStateChangeHandler(std::function<void(bool)> handler);

    // The menu of screens on which the PDF can be opened, for a window.
    QMenu *displayMenuForWindow(QWidget *window);
    // Opens a viewer full screen on the frame's screen; nothing when the
    // screen is gone.
    DocumentViewer *setupDisplayFrame(DisplayFrameScreen *frame);
    // Closes the viewer's window; the viewer goes a turn of the event loop
    // later.
    void closeExternalPdfViewAndWindow(DocumentViewer *viewer);
    void closeAllExternalViews();

private:
    DocumentViewer *makePdfView(bool main);

    std::shared_ptr<WorkspaceController> _workspaceController;
    QPointer<DocumentViewer> _primaryView;
    std::vector<QPointer<DocumentViewer>> _pdfViews;
    std::vector<QPointer<DisplayFrameScreen>> _cachedAvailableFrames;
    std::shared_ptr<DisplayableDocument> _displayableDocument;
    QString _problem;
    std::function<void()> _revealPdfHandler;
    std::function<void(bool)> _pauseHandler;
    bool _pdfDirty = false, _liveAvailable = false, _livePaused = false;
    std::shared_ptr<WorkspaceOutputViewDisplay> _outputDisplay;
};

} // namespace qd
