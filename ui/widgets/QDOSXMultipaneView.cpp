#include "ui/widgets/QDOSXMultipaneView.h"

#include <QActionGroup>
#include <QBoxLayout>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QToolBar>

#include <algorithm>

#include "ui/platform/Commands.h"
#include "ui/platform/View.h"
#include "ui/widgets/QDOSXMultipaneViewPane.h"
#include "ui/widgets/QDOSXMultipaneViewDelegate.h"

QDOSXMultipaneView::QDOSXMultipaneView(QDOSXMultipaneViewDelegate *delegate, QObject *parent)
    : QObject(parent), _delegate(delegate)
{}

void QDOSXMultipaneView::setupToolbar(const QString &identifier)
{
    QWidget *window = _delegate->multipaneWindow();
    if (!window) {
        return;
    }
    _toolbar = window->findChild<QToolBar *>(identifier);
    if (!_toolbar) {
        if (auto *main = qobject_cast<QMainWindow *>(window)) {
            _toolbar = main->addToolBar(identifier);
        } else {
            _toolbar = new QToolBar(identifier, window);
            if (auto *column = qobject_cast<QBoxLayout *>(window->layout())) {
                column->insertWidget(0, _toolbar);
            }
        }
        _toolbar->setObjectName(identifier);
    }
    _toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    _toolbar->setMovable(false);
    _toolbar->setFloatable(false);
    _toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    _toolbar->toggleViewAction()->setEnabled(false);
    auto *group = new QActionGroup(_toolbar);
    group->setExclusive(true);
    for (const QString &id : _delegate->paneIdentifiers()) {
        QDOSXMultipaneViewPane *pane = _delegate->paneByIdentifier(id);
        if (!pane) {
            continue;
        }
        QAction *item = pane->toolbarItem();
        group->addAction(item);
        _toolbar->addAction(item);
        long long tag = pane->tag();
        connect(item, &QAction::triggered, this, [this, tag] { _changePanes(tag); });
    }
    if (QDOSXMultipaneViewPane *main = _delegate->mainPane()) {
        main->toolbarItem()->setChecked(true);
    }
    window->setWindowTitle(QString());
    // The window's Go to next/previous tab commands walk the panes; a window
    // outside the responder chain gets the keys itself.
    if (auto *responder = pf::responderOf(window)) {
        responder->registerAction(cmd::goToNextTab, pf::CommandContext::Window,
                                  pf::Responder::PlainAction([this] { _step(1); }));
        responder->registerAction(cmd::goToPreviousTab, pf::CommandContext::Window,
                                  pf::Responder::PlainAction([this] { _step(-1); }));
    } else {
        auto *next = new QAction(QStringLiteral("Next Pane"), window);
        next->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown));
        connect(next, &QAction::triggered, this, [this] { _step(1); });
        auto *previous = new QAction(QStringLiteral("Previous Pane"), window);
        previous->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp));
        connect(previous, &QAction::triggered, this, [this] { _step(-1); });
        window->addAction(next);
        window->addAction(previous);
    }
}

void QDOSXMultipaneView::showMainPane()
{
    showPane(_delegate->mainPane());
}

bool QDOSXMultipaneView::selectPaneInToolbar(QDOSXMultipaneViewPane *pane)
{
    if (pane) {
        pane->toolbarItem()->setChecked(true);
    } else if (_toolbar) {
        for (QAction *action : _toolbar->actions()) {
            action->setChecked(false);
        }
    }
    return showPane(pane);
}

namespace {

// The scroll area that shows the content view, when it lies in one.
QScrollArea *scrollAreaOf(QWidget *content)
{
    QWidget *viewport = content ? content->parentWidget() : nullptr;
    auto *area = viewport ? qobject_cast<QScrollArea *>(viewport->parentWidget()) : nullptr;
    return area && area->widget() == content ? area : nullptr;
}

// The size a pane sized by hand before its first showing was given, kept
// from then on (the layouts it is shown in resize it as well).
const char *const kHandSize = "multipaneHandSize";

} // namespace

int QDOSXMultipaneView::chromeHeight() const
{
    QWidget *window = _delegate->multipaneWindow();
    QWidget *content = _delegate->multipaneContentView();
    if (!window || !content) {
        return 0;
    }
    // The tool bar, the menu bar and anything else around the content, as
    // laid out now.
    if (window->layout()) {
        window->layout()->activate();
    }
    QScrollArea *area = scrollAreaOf(content);
    return std::max(0, window->height() - (area ? area->height() : content->height()));
}

QRect QDOSXMultipaneView::frameForPane(const QRect &window, const QSize &pane, int chrome, const QRect &available)
{
    int height = pane.height() + chrome;
    // Never taller than the area: the pane scrolls instead.
    if (available.isValid()) {
        height = std::min(height, available.height());
    }
    int top = window.top(), left = window.left();
    if (available.isValid()) {
        if (top + height > available.bottom() + 1) {
            top = available.bottom() + 1 - height;
        }
        top = std::max(available.top(), top);
        // Not off either side either, as far as the width allows.
        left = std::max(available.left(), std::min(left, available.right() + 1 - pane.width()));
    }
    return QRect(left, top, pane.width(), height);
}

QSize QDOSXMultipaneView::paneSize(QDOSXMultipaneViewPane *pane)
{
    if (!pane) {
        return QSize(0, 0);
    }
    QVariant hand = pane->property(kHandSize);
    if (!hand.isValid()) {
        hand = pane->testAttribute(Qt::WA_Resized) ? QVariant(pane->size()) : QVariant(QSize());
        pane->setProperty(kHandSize, hand);
    }
    const QSize size = hand.toSize();
    if (size.isValid()) {
        return size;
    }
    // A pane never sized by hand takes the size its layout asks for now,
    // smaller as well as larger than before; a pane of wrapped texts is as
    // tall as they are at its width.
    QSize wanted = pane->sizeHint().expandedTo(pane->minimumSizeHint()).expandedTo(pane->minimumSize());
    wanted = wanted.boundedTo(pane->maximumSize());
    if (pane->hasHeightForWidth()) {
        wanted.setHeight(std::max(pane->heightForWidth(wanted.width()), pane->minimumHeight()));
    }
    return wanted;
}

void QDOSXMultipaneView::fitWindowToPane(QDOSXMultipaneViewPane *pane, int chrome)
{
    QWidget *window = _delegate->multipaneWindow();
    if (!window) {
        return;
    }
    QSize size = paneSize(pane);
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    // The window manager's title bar stays above the area's top.
    int decoration = window->geometry().top() - window->frameGeometry().top();
    QRect available = screen ? screen->availableGeometry().adjusted(0, decoration, 0, 0) : QRect();
    // A pane wider than the area scrolls sideways: its scroll bar takes a
    // strip below it; one taller than the area scrolls down, with a strip
    // beside it.
    const int bar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, window);
    bool wide = available.isValid() && size.width() > available.width();
    QSize shown(size.width(), size.height() + (wide ? bar : 0));
    QRect frame = frameForPane(window->geometry(), shown, chrome, available);
    if (frame.height() < shown.height() + chrome) {
        shown.setWidth(shown.width() + bar);
        wide = available.isValid() && shown.width() > available.width();
    }
    if (wide) {
        shown.setWidth(available.width());
    }
    frame = frameForPane(window->geometry(), shown, chrome, available);
    // A window the user cannot resize keeps the size it is given.
    if (window->minimumSize() == window->maximumSize()) {
        window->setFixedSize(frame.size());
    }
    window->setGeometry(frame);
}

bool QDOSXMultipaneView::eventFilter(QObject *watched, QEvent *event)
{
    // The pane on show asks for another size (a part of it shown, hidden or
    // grown): the window follows, once the pane's layout is done.
    if (event->type() == QEvent::LayoutRequest && watched == _current && !_refitQueued) {
        _refitQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                _refitQueued = false;
                if (_current) {
                    fitWindowToPane(_current, chromeHeight());
                }
            },
            Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

bool QDOSXMultipaneView::showPane(QDOSXMultipaneViewPane *pane)
{
    bool given = pane != nullptr;
    if (!pane) {
        pane = _delegate->mainPane();
    }
    QWidget *window = _delegate->multipaneWindow();
    QWidget *content = _delegate->multipaneContentView();
    if (!window || !content) {
        return given;
    }
    int chrome = chromeHeight();
    if (_current && _current != pane) {
        _current->removeEventFilter(this);
        _current->hide();
        if (content->layout()) {
            content->layout()->removeWidget(_current);
        }
    }
    fitWindowToPane(pane, chrome);
    if (pane) {
        pane->installEventFilter(this);
        if (content->layout()) {
            content->layout()->addWidget(pane);
        } else {
            pane->setParent(content);
            pane->move(0, 0);
        }
        pane->show();
        _current = pane;
        _delegate->selectedPaneWithIdentifier(pane->paneIdentifier());
    }
    return given;
}

void QDOSXMultipaneView::_changePanes(long long tag)
{
    QDOSXMultipaneViewPane *pane = tag < 0 ? nullptr : _delegate->paneByTag(tag);
    showPane(pane ? pane : _delegate->mainPane());
}

void QDOSXMultipaneView::_step(int by)
{
    QStringList ids = _delegate->paneIdentifiers();
    if (ids.isEmpty()) {
        return;
    }
    int at = _current ? static_cast<int>(ids.indexOf(_current->paneIdentifier())) : 0;
    int next = ((at + by) % ids.size() + ids.size()) % ids.size();
    selectPaneInToolbar(_delegate->paneByIdentifier(ids[next]));
}

void QDOSXMultipaneView::showNextPane()
{
    _step(1);
}
void QDOSXMultipaneView::showPreviousPane()
{
    _step(-1);
}
