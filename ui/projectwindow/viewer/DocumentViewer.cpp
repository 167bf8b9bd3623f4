#include "ui/projectwindow/viewer/DocumentViewer.h"

#include "app/core/Settings.h"
#include "app/viewer/DisplayableDocument.h"
#include "ui/projectwindow/viewer/DisplayFrames.h"
#include "ui/projectwindow/viewer/DocumentViewerManager.h"

#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

namespace qd {

DocumentViewer::DocumentViewer(QWidget *parent, bool mainView,
                               const std::shared_ptr<WorkspaceController> &workspaceController)
    : QWidget(parent), _mainView(mainView), _workspaceController(workspaceController)
{
    setAccessibleName(QStringLiteral("Document Viewer"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    _content = new QStackedWidget(this);
    _placeholder = new QWidget(_content);
    _placeholder->setAccessibleName(QStringLiteral("Document Viewer Placeholder"));
    auto *placeholderLayout = new QVBoxLayout(_placeholder);
    placeholderLayout->addStretch(1);
    _placeholderTitle = new QLabel(tr("PDF does not exist!"), _placeholder);
    QFont titleFont = _placeholderTitle->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setBold(true);
    _placeholderTitle->setFont(titleFont);
    _placeholderTitle->setAlignment(Qt::AlignCenter);
    auto *icon = new QLabel(_placeholder);
    QIcon gear =
        QIcon::fromTheme(QStringLiteral("emblem-system"), style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    icon->setPixmap(gear.pixmap(QSize(40, 36)));
    icon->setAlignment(Qt::AlignCenter);
    icon->setAccessibleName(QStringLiteral("Gear"));
    _placeholderDetail = new QLabel(tr("Please typeset your document to generate a PDF."), _placeholder);
    _placeholderDetail->setAlignment(Qt::AlignCenter);
    _placeholderDetail->setWordWrap(true);
    _placeholderDetail->setForegroundRole(QPalette::PlaceholderText);
    placeholderLayout->addWidget(_placeholderTitle);
    placeholderLayout->addWidget(icon);
    placeholderLayout->addWidget(_placeholderDetail);
    placeholderLayout->addStretch(1);
    _content->addWidget(_placeholder);

    _displayView = new DisplayableView(_content, workspaceController);
    _displayView->setDelegate(this);
    _content->addWidget(_displayView);

    _toolbar = new DocumentViewerToolbar(this, mainView, _displayView->coreViewer(), this, this);
    layout->addWidget(_toolbar);
    layout->addWidget(_content, 1);
    _content->setMinimumHeight(20);
    showPlaceholder(true);
    setEditorPDFScrollLockOn(Settings::shared().lastEditorPDFScrollLockOn());
}

DocumentViewer::~DocumentViewer()
{
    setAttachedDisplayFrame(nullptr);
}

void DocumentViewer::showPlaceholder(bool shown)
{
    _content->setCurrentWidget(shown ? _placeholder : static_cast<QWidget *>(_displayView));
}

bool DocumentViewer::placeholderShown() const
{
    return _content->currentWidget() == _placeholder;
}

QString DocumentViewer::placeholderTitle() const
{
    return _placeholderTitle->text();
}

QString DocumentViewer::placeholderDetail() const
{
    return _placeholderDetail->text();
}

bool DocumentViewer::showDisplayable(const std::shared_ptr<DisplayableDocument> &document)
{
    if (!document) {
        showPlaceholder(true);
        return true;
    }
    bool shown = _displayView->showDisplayable(document);
    bool pages = document->pageCount() > 0 && coreViewer()->pageCount() > 0;
    if (shown && pages) {
        _placeholderTitle->setText(tr("PDF does not exist!"));
        _placeholderDetail->setText(tr("Please typeset your document to generate a PDF."));
        showPlaceholder(false);
    } else {
        if (document->pageCount() > 0) {
            showProblem(tr("The PDF could not be read."));
        } else {
            showProblem(tr("The PDF has no pages."));
        }
    }
    return true;
}

void DocumentViewer::showProblem(const QString &detail)
{
    _placeholderTitle->setText(tr("PDF cannot be shown"));
    _placeholderDetail->setText(detail);
    showPlaceholder(true);
}

void DocumentViewer::syncJump(const ViewerPosition &position, bool onlyIfAutosyncing)
{
    if (position.isScrollPosition) {
        if (onlyIfAutosyncing && !thisViewAutosyncing()) {
            return;
        }
        coreViewer()->scrollToPagePosition(position, 0.0);
        return;
    }
    coreViewer()->showSyncIndicator(position);
}

ViewerPosition DocumentViewer::currentPageEstimationPosition()
{
    return coreViewer()->currentPagePosition(0.35, 0.5);
}

ViewerPosition DocumentViewer::currentInterpolatedPagePosition()
{
    return coreViewer()->currentPagePosition(0.35, 0.0);
}

PDFViewState DocumentViewer::currentState()
{
    return coreViewer()->currentState();
}

uint64_t DocumentViewer::numberOfPages()
{
    return coreViewer()->pageCount();
}

bool DocumentViewer::displayingDocument()
{
    return coreViewer()->hasDisplayableDocument();
}

void DocumentViewer::updateTypesetState(bool pdfOnDiskNeedsSave, bool liveTypesetAvailable, bool liveTypesetPaused)
{
    _toolbar->updatePDFDirty(pdfOnDiskNeedsSave);
    _toolbar->setLiveTypesetState(liveTypesetAvailable, liveTypesetPaused);
}

void DocumentViewer::setAttachedDisplayFrame(DisplayFrameScreen *frame)
{
    if (_displayFrame && _displayFrame != frame) {
        _displayFrame->didRemoveFrame();
    }
    _displayFrame = frame;
}

void DocumentViewer::frameDidDie()
{
    if (_manager) {
        _manager->closeExternalPdfViewAndWindow(this);
    }
}

void DocumentViewer::bringIntoFocus()
{
    _displayView->setFocus(Qt::OtherFocusReason);
}

void DocumentViewer::setEditorPDFScrollLockOn(bool on)
{
    _editorPDFScrollLockOn = on;
    Settings::shared().setLastEditorPDFScrollLockOn(on);
    _toolbar->setEditorPDFScrollLockOn(on);
    editorPDFScrollLockUpdate();
}

void DocumentViewer::editorPDFScrollLockUpdate()
{
    if (thisViewAutosyncing()) {
        coreViewer()->editorPDFScrollLockUpdate();
    }
}

void DocumentViewer::contentViewDidScroll()
{
    editorPDFScrollLockUpdate();
}

void DocumentViewer::editorPDFScrollLockPressed()
{
    setEditorPDFScrollLockOn(!_editorPDFScrollLockOn);
}

void DocumentViewer::clickedExternalDisplaysMenu(QWidget *button)
{
    if (!_manager) {
        return;
    }
    QMenu *menu = _manager->displayMenuForWindow(window());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(button ? button->mapToGlobal(QPoint(0, button->height())) : QCursor::pos());
}

void DocumentViewer::clickedCloseExternalDisplay()
{
    if (_manager) {
        _manager->closeExternalPdfViewAndWindow(this);
    }
}

void DocumentViewer::clickedRevealPDFInFileBrowser()
{
    if (_revealPDFHandler) {
        _revealPDFHandler();
    }
}

void DocumentViewer::liveTypesetPauseStateChanged(bool paused)
{
    if (_pauseHandler) {
        _pauseHandler(paused);
    }
}

uint64_t DocumentViewer::displayValueForType(int64_t type)
{
    if (type == kDisplayValuePage) {
        // The page the tool bar names.
        uint64_t page = coreViewer()->currentPageInformationObservable()->get().page;
        return page > 0 ? page : uint64_t(std::max<int64_t>(0, currentPageEstimationPosition().page)) + 1;
    }
    if (type == kDisplayValueZoom) {
        double m = coreViewer()->magnificationObservable()->get();
        return uint64_t(std::max(0.0, std::trunc(m * 100 + 1e-9)));
    }
    return 0;
}

void DocumentViewer::setDisplayValue(uint64_t value, int64_t type)
{
    if (type == kDisplayValuePage) {
        uint64_t count = numberOfPages();
        if (count == 0) {
            return;
        }
        uint64_t page = std::clamp<uint64_t>(value, 1, count);
        coreViewer()->goToPage(page - 1);
        contentViewDidScroll();
    } else if (type == kDisplayValueZoom) {
        coreViewer()->setMagnification(double(value) / 100.0);
        contentViewDidScroll();
    }
}

DocumentViewerManager *DocumentViewer::manager() const
{
    return _manager;
}

void DocumentViewer::setManager(DocumentViewerManager *manager)
{
    _manager = manager;
}

} // namespace qd
