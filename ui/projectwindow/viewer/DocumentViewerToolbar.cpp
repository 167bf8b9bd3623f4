#include "ui/projectwindow/viewer/DocumentViewerToolbar.h"

#include <QHash>

#include "ui/platform/InterfaceIcons.h"

#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/QDOSXClickableView.h"

#include "app/core/Alerts.h"
#include "core/queue/Queue.h"
#include "ui/projectwindow/viewer/ToolbarInputPopover.h"

#include "core/platform/qt/QtBridge.h"

#include <QAccessible>
#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace qd {

DocumentViewerToolbar::DocumentViewerToolbar(QWidget *parent, bool mainView, const std::shared_ptr<GPUViewer> &viewer,
                                             DocumentViewerToolbarDelegate *delegate,
                                             DocumentViewerInputDelegate *inputDelegate)
    : QWidget(parent), _mainView(mainView), _viewer(viewer), _delegate(delegate), _inputDelegate(inputDelegate)
{
    setAccessibleName(QStringLiteral("Document Viewer Toolbar"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 1, 4, 1);
    layout->setSpacing(1);
    // The bar hides controls to fit, so it asks for no width of its own.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    auto viewerCall = [this](auto member) { return [this, member] { ((*_viewer).*member)(); }; };
    QAction *grid = makeAction(QStringLiteral("grid"), QStringLiteral("view-grid"), QStringLiteral("▦"), tr("Show All"),
                               QStringLiteral("Show Thumbnails"), true);
    connect(grid, &QAction::triggered, this, [this] {
        _viewer->toggleGridMode();
        updateGridModeImage();
    });
    QAction *zoomOut = makeAction(QStringLiteral("zoomOut"), QStringLiteral("zoom-out"), QStringLiteral("−"),
                                  tr("Zoom out on PDF"), QStringLiteral("PDF Zoom Out Button"), false);
    connect(zoomOut, &QAction::triggered, this, viewerCall(&GPUViewer::zoomOut));
    QAction *zoomIn = makeAction(QStringLiteral("zoomIn"), QStringLiteral("zoom-in"), QStringLiteral("+"),
                                 tr("Zoom in on PDF"), QStringLiteral("PDF Zoom In Button"), false);
    connect(zoomIn, &QAction::triggered, this, viewerCall(&GPUViewer::zoomIn));
    QAction *first = makeAction(QStringLiteral("firstPage"), QStringLiteral("go-first"), QStringLiteral("⏮"),
                                tr("Go to first page"), tr("Go to first page"), false);
    connect(first, &QAction::triggered, this, [this] { _viewer->goToFirstPage(); });
    QAction *previous = makeAction(QStringLiteral("previousPage"), QStringLiteral("go-previous"), QStringLiteral("◀"),
                                   tr("Go to previous page"), tr("Go to previous page"), false);
    connect(previous, &QAction::triggered, this, [this] { _viewer->goToPreviousPage(); });
    QAction *next = makeAction(QStringLiteral("nextPage"), QStringLiteral("go-next"), QStringLiteral("▶"),
                               tr("Go to next page"), tr("Go to next page"), false);
    connect(next, &QAction::triggered, this, [this] { _viewer->goToNextPage(); });
    QAction *last = makeAction(QStringLiteral("lastPage"), QStringLiteral("go-last"), QStringLiteral("⏭"),
                               tr("Go to last page"), tr("Go to last page"), false);
    connect(last, &QAction::triggered, this, [this] { _viewer->goToLastPage(); });
    QAction *lock = makeAction(QStringLiteral("scrollLock"), QStringLiteral("object-locked"), QStringLiteral("⇅"),
                               tr("Scroll Lock"), tr("Scroll Lock"), true);
    connect(lock, &QAction::triggered, this, [this] {
        // The viewer decides and sets the state back.
        setEditorPDFScrollLockOn(_scrollLockOn);
        if (_delegate) {
            _delegate->editorPDFScrollLockPressed();
        }
    });
    QAction *reveal = makeAction(QStringLiteral("revealPDF"), QStringLiteral("folder-open"), QStringLiteral("⌂"),
                                 tr("Show PDF in File Manager"), tr("Show PDF in File Manager"), false);
    connect(reveal, &QAction::triggered, this, [this] {
        if (_delegate) {
            _delegate->clickedRevealPDFInFileBrowser();
        }
    });
    QAction *external = makeAction(QStringLiteral("externalDisplays"), QStringLiteral("video-display"),
                                   QStringLiteral("⧉"), tr("External Monitors"), tr("External Monitors"), false);
    QAction *close = makeAction(QStringLiteral("closeExternal"), QStringLiteral("window-close"), QStringLiteral("✕"),
                                tr("Close"), tr("Close"), false);
    connect(close, &QAction::triggered, this, [this] {
        if (_delegate) {
            _delegate->clickedCloseExternalDisplay();
        }
    });
    QAction *pause = makeAction(QStringLiteral("pause"), QStringLiteral("media-playback-pause"), QStringLiteral("⏸"),
                                tr("Pause Live Typeset"), QStringLiteral("Pause Live Typeset"), true);
    connect(pause, &QAction::triggered, this, [this] {
        bool paused = !_paused;
        // The core's state answers through setLiveTypesetState.
        action(QStringLiteral("pause"))->setChecked(_paused);
        if (_delegate) {
            _delegate->liveTypesetPauseStateChanged(paused);
        }
    });
    QAction *more =
        makeAction(QStringLiteral("moreOptions"), QStringLiteral("open-menu"), QStringLiteral("⋯"),
                   tr("More Document Viewer Options"), QStringLiteral("More Document Viewer Options"), false);

    addButton(grid, 8);
    addButton(zoomOut, 4);
    _currentZoomScaleLabelContainer = makeTextView(&_currentZoomScaleLabel, 30, QStringLiteral("PDF Zoom Level"),
                                                   tr("Zoom level: click to type one"), kDisplayValueZoom);
    layout->addWidget(_currentZoomScaleLabelContainer);
    _items.push_back({_currentZoomScaleLabelContainer, 0});
    addButton(zoomIn, 4);
    addSeparator(2);
    addButton(first, 1);
    addButton(previous, 3);
    _pageLabelContainer = makeTextView(&_pageLabel, 50, QStringLiteral("Page Number"),
                                       tr("Current page: click to type a page number"), kDisplayValuePage);
    _pageLabelContainer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(_pageLabelContainer, 1);
    _items.push_back({_pageLabelContainer, 0});
    addButton(next, 3);
    addButton(last, 1);
    addSeparator(2);
    addButton(lock, 6);
    if (_mainView) {
        addButton(reveal, -1);
        QToolButton *button = addButton(external, 5);
        connect(external, &QAction::triggered, this, [this, button] {
            if (_delegate) {
                _delegate->clickedExternalDisplaysMenu(button);
            }
        });
    } else {
        addButton(close, -1);
    }
    _pauseButton = addButton(pause, -1);
    _pauseButton->setVisible(false);
    QToolButton *moreButton = addButton(more, 9);
    _built = true;
    connect(more, &QAction::triggered, this, [this, moreButton] {
        QMenu *menu = makeMoreOptionsMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(moreButton->mapToGlobal(QPoint(0, moreButton->height())));
    });

    observe();
    updateControlVisibility();
    updateCurrentPageInformation();
    updatePDFScaleFactor();
    updateGridModeImage();
    setLiveTypesetState(false, false);
}

// The bar's icon of a button in the palette's button text colour: the
// theme's symbolic one or the application's own drawing, so that the bar is
// all of one colour and its working buttons do not look disabled (the
// theme's full-colour icons, faint or coloured at this size, stood beside
// monochrome ones); null for a button without one.
QIcon DocumentViewerToolbar::ownIcon(const QString &name) const
{
    static const QHash<QString, QString> own = {
        {QStringLiteral("grid"), QStringLiteral("pdfToolbarGridModeIcon")},
        {QStringLiteral("scrollLock"), QStringLiteral("pdfToolbarSyncLockIcon")},
        {QStringLiteral("moreOptions"), QStringLiteral("pdfViewMoreOptionsMenu")},
        {QStringLiteral("zoomIn"), QStringLiteral("pdfToolbarZoomIn")},
        {QStringLiteral("zoomOut"), QStringLiteral("pdfToolbarZoomOut")},
        {QStringLiteral("firstPage"), QStringLiteral("pdfToolbarPageFirst")},
        {QStringLiteral("previousPage"), QStringLiteral("pdfToolbarPagePrevious")},
        {QStringLiteral("nextPage"), QStringLiteral("pdfToolbarPageNext")},
        {QStringLiteral("lastPage"), QStringLiteral("pdfToolbarPageLast")},
        {QStringLiteral("revealPDF"), QStringLiteral("pdfToolbarRevealPDF")},
        {QStringLiteral("externalDisplays"), QStringLiteral("pdfToolbarAttachExternalMonitor")},
        {QStringLiteral("closeExternal"), QStringLiteral("closeWindow")},
        {QStringLiteral("pause"), QStringLiteral("pdfToolbarLiveTypesetPause")}};
    const auto found = own.constFind(name);
    return found == own.constEnd() ? QIcon() : pf::interfaceIcon(*found, palette().color(QPalette::ButtonText));
}

// A text of the bar (the page or the zoom level): a label in the small
// interface font, centred in a clickable view at least `width` wide that opens
// the input pop-up of the given type. The view is a button to the keyboard
// (Tab reaches it, Space or Return presses it) and to screen readers.
QDOSXClickableView *DocumentViewerToolbar::makeTextView(QDOSXLabel **label, double width, const QString &name,
                                                        const QString &tooltip, int64_t type)
{
    auto *container = new QDOSXClickableView(pf::Rect(0, 0, width, 30), this);
    container->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    container->setAccessibilityLabel(name);
    container->setToolTip(tooltip);
    // As the bar's other buttons: the keyboard reaches it by Tab, a click
    // leaves the focus where it was.
    container->setFocusPolicy(Qt::TabFocus);
    // Until its text is set it asks for its width alone; with it, for the
    // text's width and height (the bar's buttons, taller, set the bar's).
    container->setPreferredSize(pf::Size(width, 0));
    container->setProperty("zkMinimumWidth", width);
    QPointer<DocumentViewerToolbar> bar(this);
    container->setClickHandler([bar, type](QEvent *) {
        if (bar) {
            bar->showControllerOfType(type);
        }
    });
    auto *text = new QDOSXLabel(container->bounds());
    text->setFont(InterfaceStyle::shared()->smallFont());
    text->setVerticalAlignment(1);
    text->setHorizontalAlignment(2);
    text->setMultiline(false);
    text->setTruncateWithEllipsis(true);
    text->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    text->setAccessibilityLabel(name);
    container->addSubview(text);
    *label = text;
    return container;
}

// Sets a text and widens its view to hold it whole in the label's font (the
// desktop's, scaled), never narrower than the view's own width.
void DocumentViewerToolbar::setLabelText(QDOSXLabel *label, const QString &text)
{
    label->setText(text);
    auto *container = static_cast<QDOSXClickableView *>(label->superview());
    const QFontMetricsF metrics(pf::qFontFromFont(label->font()));
    const double wanted = std::ceil(metrics.horizontalAdvance(text)) + 12;
    const double width = std::max(container->property("zkMinimumWidth").toDouble(), wanted);
    const double height = std::ceil(metrics.height()) + 4;
    if (container->preferredSize().width != width || container->preferredSize().height != height) {
        container->setPreferredSize(pf::Size(width, height));
    }
}

QAction *DocumentViewerToolbar::makeAction(const QString &name, const QString &icon, const QString &fallback,
                                           const QString &tooltip, const QString &accessible, bool toggle)
{
    auto *made = new QAction(this);
    made->setObjectName(name);
    const QIcon drawn = ownIcon(name);
    if (!drawn.isNull()) {
        made->setIcon(drawn);
        made->setText(accessible);
    } else if (QIcon::hasThemeIcon(icon)) {
        made->setIcon(QIcon::fromTheme(icon));
        made->setText(accessible);
    } else {
        made->setText(fallback);
    }
    made->setToolTip(tooltip);
    made->setCheckable(toggle);
    made->setProperty("accessibleName", accessible);
    _actions.push_back(made);
    return made;
}

QToolButton *DocumentViewerToolbar::addButton(QAction *action, int priority)
{
    auto *button = new QToolButton(this);
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAccessibleName(action->property("accessibleName").toString());
    button->setFocusPolicy(Qt::TabFocus);
    static_cast<QHBoxLayout *>(layout())->addWidget(button);
    _items.push_back({button, priority});
    return button;
}

void DocumentViewerToolbar::addSeparator(int priority)
{
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    static_cast<QHBoxLayout *>(layout())->addWidget(line);
    _items.push_back({line, priority});
}

QAction *DocumentViewerToolbar::action(const QString &name) const
{
    for (QAction *a : _actions) {
        if (a->objectName() == name) {
            return a;
        }
    }
    return nullptr;
}

void DocumentViewerToolbar::observe()
{
    QPointer<DocumentViewerToolbar> self(this);
    auto later = [self](void (DocumentViewerToolbar::*member)()) {
        return [self, member] {
            zkc::Queue::mainQueue()->async([self, member] {
                if (self) {
                    (self.data()->*member)();
                }
            });
        };
    };
    _tokens.push_back(_viewer->hasPagesObservable()->observable()->addObserverBlock(
        later(&DocumentViewerToolbar::updateControlVisibility)));
    _tokens.push_back(_viewer->currentPageInformationObservable()->observable()->addObserverBlock(
        later(&DocumentViewerToolbar::updateCurrentPageInformation)));
    _tokens.push_back(_viewer->magnificationObservable()->observable()->addObserverBlock(
        later(&DocumentViewerToolbar::updatePDFScaleFactor)));
    _tokens.push_back(_viewer->gridModeObservable()->observable()->addObserverBlock([self] {
        zkc::Queue::mainQueue()->async([self] {
            if (self) {
                self->updateGridModeImage();
                self->updateControlVisibility();
                self->updateCurrentPageInformation();
                self->updatePDFScaleFactor();
            }
        });
    }));
}

void DocumentViewerToolbar::setEditorPDFScrollLockOn(bool on)
{
    _scrollLockOn = on;
    QAction *lock = action(QStringLiteral("scrollLock"));
    lock->setChecked(on);
    lock->setToolTip(on ? tr("Scroll Lock (on)") : tr("Scroll Lock"));
}

void DocumentViewerToolbar::updatePDFDirty(bool dirty)
{
    _pdfIsDirty = dirty;
    QAction *reveal = action(QStringLiteral("revealPDF"));
    reveal->setToolTip(dirty ? tr("Show PDF in File Manager (the PDF on disk is out of date)")
                             : tr("Show PDF in File Manager"));
}

void DocumentViewerToolbar::setLiveTypesetState(bool available, bool paused)
{
    _pauseAvailable = available;
    _paused = paused;
    QAction *pause = action(QStringLiteral("pause"));
    pause->setChecked(paused);
    pause->setToolTip(paused ? tr("Live typeset currently paused. Click to start.") : tr("Pause Live Typeset"));
    _pauseButton->setAccessibleDescription(paused ? QStringLiteral("Paused") : QStringLiteral("Live"));
    retile();
}

void DocumentViewerToolbar::updateControlVisibility()
{
    bool pages = _viewer->hasPagesObservable()->get();
    bool grid = _viewer->isGridMode();
    action(QStringLiteral("grid"))->setEnabled(pages);
    action(QStringLiteral("revealPDF"))->setEnabled(pages);
    for (const char *name : {"scrollLock", "zoomIn", "zoomOut"}) {
        action(QLatin1String(name))->setEnabled(pages && !grid);
    }
    QPalette::ColorGroup group = pages && !grid ? QPalette::Active : QPalette::Disabled;
    const QColor text = palette().color(group, QPalette::WindowText);
    for (QDOSXLabel *label : {_pageLabel, _currentZoomScaleLabel}) {
        label->setTextColour(QDColour::withRGBA(text.redF(), text.greenF(), text.blueF(), text.alphaF()));
        label->superview()->setEnabled(pages);
    }
    updateCurrentPageInformation();
    updatePDFScaleFactor();
    retile();
}

QString DocumentViewerToolbar::pageText() const
{
    return _pageLabel->text();
}

QString DocumentViewerToolbar::zoomText() const
{
    return _currentZoomScaleLabel->text();
}

void DocumentViewerToolbar::updateCurrentPageInformation()
{
    bool pages = _viewer->hasPagesObservable()->get();
    bool grid = _viewer->isGridMode();
    QAction *first = action(QStringLiteral("firstPage")), *previous = action(QStringLiteral("previousPage"));
    QAction *next = action(QStringLiteral("nextPage")), *last = action(QStringLiteral("lastPage"));
    if (!pages) {
        for (QAction *a : {first, previous, next, last}) {
            a->setEnabled(false);
        }
        setLabelText(_pageLabel, tr("No Pages"));
        return;
    }
    CurrentPageInformation information = _viewer->currentPageInformationObservable()->get();
    setLabelText(_pageLabel, tr("Page %1 of %2").arg(information.page).arg(information.count));
    first->setEnabled(!grid && information.page > 1);
    previous->setEnabled(!grid && information.page > 1);
    next->setEnabled(!grid && information.page < information.count);
    last->setEnabled(!grid && information.page < information.count);
}

void DocumentViewerToolbar::updatePDFScaleFactor()
{
    bool pages = _viewer->hasPagesObservable()->get();
    if (pages && !_viewer->isGridMode()) {
        double m = _viewer->magnificationObservable()->get();
        setLabelText(_currentZoomScaleLabel, QStringLiteral("%1%").arg(int64_t(std::trunc(m * 100 + 1e-9))));
    } else {
        setLabelText(_currentZoomScaleLabel, QStringLiteral("100%"));
    }
}

void DocumentViewerToolbar::updateGridModeImage()
{
    action(QStringLiteral("grid"))->setChecked(_viewer->isGridMode());
}

ToolbarInputPopover *DocumentViewerToolbar::showControllerOfType(int64_t type)
{
    if (!_viewer->hasPagesObservable()->get()) {
        return nullptr;
    }
    auto *popover = new ToolbarInputPopover(_inputDelegate, type, this);
    popover->showBelow(type == kDisplayValuePage ? _pageLabelContainer : _currentZoomScaleLabelContainer);
    return popover;
}

QMenu *DocumentViewerToolbar::makeMoreOptionsMenu()
{
    auto *menu = new QMenu(tr("More Options Menu"), this);
    menu->setAccessibleName(QStringLiteral("Document Viewer More Options Menu"));
    bool grid = _viewer->isGridMode();
    auto addGroup = [menu](const std::shared_ptr<ActionGroup> &group, bool enabled, const QString &kind) {
        QAction *header = menu->addSection(zkc::qStringFromString(group->title()));
        header->setEnabled(false);
        auto *exclusive = new QActionGroup(menu);
        for (const auto &item : group->actions()) {
            QAction *entry = menu->addAction(zkc::qStringFromString(item->title()));
            entry->setCheckable(true);
            entry->setChecked(item->state());
            entry->setEnabled(enabled);
            entry->setObjectName(
                QStringLiteral("(%1,%2)").arg(kind, item->state() ? QStringLiteral("On") : QStringLiteral("Off")));
            exclusive->addAction(entry);
            auto callback = item->callback();
            QObject::connect(entry, &QAction::triggered, menu, [callback] {
                if (callback) {
                    callback();
                }
            });
        }
    };
    addGroup(_viewer->pageModeActionGroup(), !grid, QStringLiteral("Page Mode Option"));
    menu->addSeparator();
    addGroup(_viewer->darkModeImageGradingTypeActionGroup(), true, QStringLiteral("Grading Option"));
    return menu;
}

void DocumentViewerToolbar::retile()
{
    // Which items show is worked out first and then applied, changing only
    // what differs: showing everything for a moment made the bar taller (its
    // texts are taller than its icons in a larger font), which resized it,
    // which laid it out again from inside itself, without end.
    static const char *const kRetiling = "zkRetiling";
    if (property(kRetiling).toBool()) {
        return;
    }
    setProperty(kRetiling, true);
    std::vector<bool> shown(_items.size());
    for (size_t i = 0; i < _items.size(); ++i) {
        shown[i] = _items[i].widget != _pauseButton || _pauseAvailable;
    }
    // Everything that may show, then the lowest priorities hidden until the
    // rest fits.
    auto needed = [&] {
        int total = layout()->contentsMargins().left() + layout()->contentsMargins().right();
        for (size_t i = 0; i < _items.size(); ++i) {
            if (shown[i]) {
                total += _items[i].widget->sizeHint().width() + layout()->spacing();
            }
        }
        return total;
    };
    for (int priority = 0; priority <= 9 && needed() > width(); priority++) {
        for (size_t i = 0; i < _items.size(); ++i) {
            if (_items[i].priority == priority) {
                shown[i] = false;
            }
        }
    }
    for (size_t i = 0; i < _items.size(); ++i) {
        if (_items[i].widget->isVisibleTo(this) != shown[i]) {
            _items[i].widget->setVisible(shown[i]);
        }
    }
    setProperty(kRetiling, false);
}

void DocumentViewerToolbar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    retile();
}

void DocumentViewerToolbar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (_built && (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)) {
        if (event->type() == QEvent::PaletteChange) {
            // Our own icons take the new text colour.
            for (QAction *made : _actions) {
                if (!made->icon().isNull()) {
                    const QIcon recoloured = ownIcon(made->objectName());
                    if (!recoloured.isNull()) {
                        made->setIcon(recoloured);
                    }
                }
            }
        }
        updateControlVisibility();
    }
}

} // namespace qd
