#include "ui/projectwindow/viewer/DocumentViewerManager.h"

#include "app/pdf/DisplayablePDF.h"
#include "app/workspace/WorkspaceServices.h"
#include "core/base/Log.h"
#include "core/queue/Queue.h"
#include "ui/projectwindow/platform/PopplerPageSource.h"
#include "ui/projectwindow/viewer/DisplayFrames.h"
#include "ui/projectwindow/viewer/DocumentViewer.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QVBoxLayout>
#include <QWindow>

namespace qd {

namespace {

// The pane's side of the core, holding the manager weakly: once the window
// has gone every answer is empty.
class OutputViewDisplayAdaptor final : public WorkspaceOutputViewDisplay {
public:
    explicit OutputViewDisplayAdaptor(DocumentViewerManager *manager) : _manager(manager) {}
    void showDisplayable(const std::shared_ptr<DisplayableDocument> &document) override
    {
        if (_manager) {
            _manager->showDisplayable(document);
        }
    }
    void syncJump(const ViewerPosition &position, bool onlyIfAutosyncing) override
    {
        if (_manager) {
            _manager->syncJump(position, onlyIfAutosyncing);
        }
    }
    ViewerPosition currentInterpolatedPagePosition() override
    {
        return _manager ? _manager->currentInterpolatedPagePosition() : ViewerPosition();
    }
    PDFViewState currentPDFState() override
    {
        return _manager ? _manager->currentPDFState() : PDFViewState::nullState();
    }

private:
    QPointer<DocumentViewerManager> _manager;
};

// A borderless window that takes the keyboard.
class ExternalDisplayWindow final : public QWidget {
public:
    ExternalDisplayWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    {
        setAttribute(Qt::WA_DeleteOnClose, false);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }
};

} // namespace

DocumentViewerManager::DocumentViewerManager(const std::shared_ptr<WorkspaceController> &workspaceController,
                                             QObject *parent)
    : QObject(parent), _workspaceController(workspaceController)
{
    PopplerPageSource::install();
    DisplayFrameManager::displayManager();
    _primaryView = makePdfView(true);
}

DocumentViewerManager::~DocumentViewerManager()
{
    for (DocumentViewer *viewer : externalViews()) {
        if (DisplayFrameScreen *frame = viewer->attachedDisplayFrame()) {
            frame->setInUse(false);
        }
        viewer->window()->deleteLater();
    }
    // A primary viewer that no window took goes with the manager.
    if (_primaryView && !_primaryView->parent()) {
        delete _primaryView.data();
    }
}

DocumentViewer *DocumentViewerManager::makePdfView(bool main)
{
    auto *viewer = new DocumentViewer(nullptr, main, _workspaceController);
    viewer->resize(800, 400);
    viewer->showDisplayable(_displayableDocument);
    if (!_problem.isEmpty()) {
        viewer->showProblem(_problem);
    }
    viewer->setManager(this);
    viewer->setRevealPDFHandler(_revealPdfHandler);
    // Every viewer hears the pause handler, external ones too, so that all
    // of them change the one state of the core.
    viewer->setLiveTypesetPauseStateChangeHandler(_pauseHandler);
    viewer->updateTypesetState(_pdfDirty, _liveAvailable, _livePaused);
    _pdfViews.push_back(viewer);
    return viewer;
}

std::vector<DocumentViewer *> DocumentViewerManager::allPDFViews() const
{
    std::vector<DocumentViewer *> views;
    for (const auto &viewer : _pdfViews) {
        if (viewer) {
            views.push_back(viewer);
        }
    }
    return views;
}

std::vector<DocumentViewer *> DocumentViewerManager::externalViews() const
{
    std::vector<DocumentViewer *> views;
    for (DocumentViewer *viewer : allPDFViews()) {
        if (viewer != _primaryView) {
            views.push_back(viewer);
        }
    }
    return views;
}

DocumentViewer *DocumentViewerManager::activePdfView() const
{
    QWidget *focus = QApplication::focusWidget();
    for (DocumentViewer *viewer : allPDFViews()) {
        if (viewer->window()->isActiveWindow() && focus && viewer->isAncestorOf(focus)) {
            return viewer;
        }
    }
    return _primaryView;
}

std::vector<std::shared_ptr<IGPUViewer>> DocumentViewerManager::viewers() const
{
    std::vector<std::shared_ptr<IGPUViewer>> found;
    for (DocumentViewer *viewer : allPDFViews()) {
        found.push_back(viewer->coreViewer());
    }
    return found;
}

bool DocumentViewerManager::showDisplayable(const std::shared_ptr<DisplayableDocument> &document)
{
    if (!document) {
        return false;
    }
    _displayableDocument = document;
    _problem.clear();
    for (DocumentViewer *viewer : allPDFViews()) {
        viewer->showDisplayable(document);
    }
    return true;
}

void DocumentViewerManager::showTypesetOutput(const QString &pdfPath)
{
    if (pdfPath.isEmpty()) {
        return;
    }
    // With a project controller the same output follows as a displayable
    // document with its SyncTeX data (the output display's showDisplayable):
    // the file is not opened twice.
    if (_workspaceController) {
        return;
    }
    std::shared_ptr<zkc::BaseError<>> error;
    auto pdf = DisplayablePDF::create(zkc::String(pdfPath.toStdString()), false, error);
    if (!pdf) {
        _problem = tr("The PDF \"%1\" could not be opened.").arg(QFileInfo(pdfPath).fileName());
        for (DocumentViewer *viewer : allPDFViews()) {
            viewer->showProblem(_problem);
        }
        return;
    }
    showDisplayable(pdf);
}

void DocumentViewerManager::syncJump(const ViewerPosition &position, bool onlyIfAutosyncing)
{
    for (DocumentViewer *viewer : allPDFViews()) {
        viewer->syncJump(position, onlyIfAutosyncing);
    }
}

ViewerPosition DocumentViewerManager::currentInterpolatedPagePosition() const
{
    DocumentViewer *viewer = activePdfView();
    return viewer ? viewer->currentInterpolatedPagePosition() : ViewerPosition();
}

PDFViewState DocumentViewerManager::currentPDFState() const
{
    DocumentViewer *viewer = activePdfView();
    return viewer ? viewer->currentState() : PDFViewState::nullState();
}

std::shared_ptr<WorkspaceOutputViewDisplay> DocumentViewerManager::outputDisplay()
{
    if (!_outputDisplay) {
        _outputDisplay = std::make_shared<OutputViewDisplayAdaptor>(this);
    }
    return _outputDisplay;
}

void DocumentViewerManager::updateTypesetState(bool pdfOnDiskNeedsSave, bool liveTypesetAvailable,
                                               bool liveTypesetPaused)
{
    _pdfDirty = pdfOnDiskNeedsSave;
    _liveAvailable = liveTypesetAvailable;
    _livePaused = liveTypesetPaused;
    for (DocumentViewer *viewer : allPDFViews()) {
        viewer->updateTypesetState(pdfOnDiskNeedsSave, liveTypesetAvailable, liveTypesetPaused);
    }
}

void DocumentViewerManager::setRevealPDFHandler(std::function<void()> handler)
{
    _revealPdfHandler = handler;
    for (DocumentViewer *viewer : allPDFViews()) {
        viewer->setRevealPDFHandler(handler);
    }
}

void DocumentViewerManager::setLiveTypesetPauseStateChangeHandler(std::function<void(bool)> handler)
{
    _pauseHandler = handler;
    for (DocumentViewer *viewer : allPDFViews()) {
        viewer->setLiveTypesetPauseStateChangeHandler(handler);
    }
}

QMenu *DocumentViewerManager::displayMenuForWindow(QWidget *window)
{
    auto *menu = new QMenu();
    menu->setAccessibleName(QStringLiteral("External Displays Menu"));
    _cachedAvailableFrames.clear();
    QAction *header = menu->addAction(tr("External displays"));
    header->setEnabled(false);
    QPointer<DocumentViewerManager> self(this);
    int tag = 0;
    for (DisplayFrameScreen *frame : DisplayFrameManager::displayManager()->screensForWindow(window)) {
        QString title = frame->name();
        if (frame->inUse()) {
            title += tr(" (in use)");
        }
        QAction *item = menu->addAction(QStringLiteral("    ") + title);
        item->setData(tag++);
        item->setEnabled(!frame->inUse());
        QPointer<DisplayFrameScreen> chosen(frame);
        connect(item, &QAction::triggered, this, [self, chosen] {
            if (self && chosen) {
                self->setupDisplayFrame(chosen);
            } else if (self) {
                zkc::error("[DocumentViewerManager setupDisplayFrame] Screen for selected DisplayFrameScreen no "
                           "longer exists");
            }
        });
        _cachedAvailableFrames.push_back(frame);
    }
    if (_cachedAvailableFrames.empty()) {
        QAction *none = menu->addAction(QStringLiteral("    ") + tr("No external displays found"));
        none->setEnabled(false);
    }
    if (multipleDisplaysVisible()) {
        menu->addSeparator();
        menu->addAction(tr("Close All"), this, &DocumentViewerManager::closeAllExternalViews);
    }
    return menu;
}

DocumentViewer *DocumentViewerManager::setupDisplayFrame(DisplayFrameScreen *frame)
{
    QScreen *screen = frame ? frame->screen() : nullptr;
    if (!screen || !QGuiApplication::screens().contains(screen)) {
        zkc::error("[DocumentViewerManager setupDisplayFrame] Screen for selected DisplayFrameScreen no longer exists");
        return nullptr;
    }
    frame->setInUse(true);
    DocumentViewer *viewer = makePdfView(false);
    frame->setPdfView(viewer);
    auto *window = new ExternalDisplayWindow();
    window->setWindowTitle(tr("PDF on %1").arg(frame->name()));
    window->layout()->addWidget(viewer);
    window->setGeometry(screen->availableGeometry());
    window->winId();
    window->windowHandle()->setScreen(screen);
    window->setGeometry(screen->geometry());
    window->showFullScreen();
    viewer->setAttachedDisplayFrame(frame);
    if (_primaryView) {
        PDFViewState state = _primaryView->coreViewer()->currentState();
        if (!state.isNull()) {
            viewer->coreViewer()->restoreState(state);
        }
    }
    viewer->bringIntoFocus();
    return viewer;
}

void DocumentViewerManager::closeExternalPdfViewAndWindow(DocumentViewer *viewer)
{
    if (!viewer || viewer == _primaryView) {
        return;
    }
    if (DisplayFrameScreen *frame = viewer->attachedDisplayFrame()) {
        frame->setInUse(false);
        frame->setPdfView(nullptr);
    }
    QWidget *window = viewer->window();
    window->close();
    QPointer<DocumentViewerManager> self(this);
    QPointer<DocumentViewer> gone(viewer);
    QPointer<QWidget> windowGone(window);
    zkc::Queue::mainQueue()->async([self, gone, windowGone] {
        if (self) {
            auto &views = self->_pdfViews;
            views.erase(std::remove(views.begin(), views.end(), gone), views.end());
            views.erase(std::remove(views.begin(), views.end(), QPointer<DocumentViewer>()), views.end());
        }
        if (windowGone) {
            windowGone->deleteLater();
        }
    });
}

void DocumentViewerManager::closeAllExternalViews()
{
    for (DocumentViewer *viewer : externalViews()) {
        closeExternalPdfViewAndWindow(viewer);
    }
}

} // namespace qd
