#include "ui/widgets/QDOSXMultipaneView.h"

#include <QActionGroup>
#include <QBoxLayout>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QToolBar>

#include <algorithm>

#include "ui/platform/View.h"

QDOSXMultipaneViewPane::QDOSXMultipaneViewPane(QWidget *parent) : QWidget(parent)
{
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
}

QAction *QDOSXMultipaneViewPane::toolbarItem()
{
    if (!_item) {
        _item = new QAction(_icon, _name, this);
        _item->setObjectName(_identifier);
        _item->setToolTip(_tooltip);
        _item->setData(_tag);
        _item->setCheckable(true);
    }
    return _item;
}

QDOSXMultipaneView::QDOSXMultipaneView(QDOSXMultipaneViewDelegate *delegate, QObject *parent)
    : QObject(parent), _delegate(delegate)
{
}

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
        responder->registerAction("goToNextTab:", pf::Responder::PlainAction([this] { _step(1); }));
        responder->registerAction("goToPreviousTab:", pf::Responder::PlainAction([this] { _step(-1); }));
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
    return std::max(0, window->height() - content->height());
}

QRect QDOSXMultipaneView::frameForPane(const QRect &window, const QSize &pane, int chrome, const QRect &available)
{
    int height = pane.height() + chrome;
    int top = window.top();
    if (available.isValid() && top + height > available.bottom() + 1) {
        top = std::max(available.top(), available.bottom() + 1 - height);
    }
    return QRect(window.left(), top, pane.width(), height);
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
        _current->hide();
        if (content->layout()) {
            content->layout()->removeWidget(_current);
        }
    }
    // A pane never sized by hand takes the size its layout asks for.
    QSize size(0, 0);
    if (pane) {
        size = pane->testAttribute(Qt::WA_Resized) ? pane->size() : pane->sizeHint().expandedTo(pane->minimumSizeHint());
    }
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    // The window manager's title bar stays above the area's top.
    int decoration = window->geometry().top() - window->frameGeometry().top();
    QRect available = screen ? screen->availableGeometry().adjusted(0, decoration, 0, 0) : QRect();
    window->setGeometry(frameForPane(window->geometry(), size, chrome, available));
    if (pane) {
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

void QDOSXMultipaneView::showNextPane() { _step(1); }
void QDOSXMultipaneView::showPreviousPane() { _step(-1); }
