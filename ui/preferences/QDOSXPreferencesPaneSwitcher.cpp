#include "ui/preferences/QDOSXPreferencesPaneSwitcher.h"

#include <QAction>
#include <QActionGroup>
#include <QStackedWidget>
#include <QToolBar>

#include "ui/preferences/QDOSXPreferencesSet.h"

QDOSXPreferencesPaneSwitcher::QDOSXPreferencesPaneSwitcher(QDOSXPreferencesPaneSwitcherDelegate *delegate,
                                                           QToolBar *toolbar, QStackedWidget *stack, QObject *parent)
    : QObject(parent), _delegate(delegate), _toolbar(toolbar), _stack(stack), _group(new QActionGroup(this))
{
    _group->setExclusive(true);
}

void QDOSXPreferencesPaneSwitcher::setupToolbar()
{
    _toolbar->setMovable(false);
    _toolbar->setFloatable(false);
    _toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    _toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    for (const QString &identifier : _delegate->paneIdentifiers()) {
        QDOSXPreferencesPaneView *pane = _delegate->getPaneByIdentifier(identifier);
        if (!pane) {
            continue;
        }
        auto *item = new QAction(pane->paneIcon(), pane->name(), _group);
        item->setObjectName(identifier);
        item->setCheckable(true);
        item->setData(QVariant::fromValue<qlonglong>(pane->tag()));
        connect(item, &QAction::triggered, this, [this, item] { changePanes(item); });
        _toolbar->addAction(item);
        _stack->addWidget(pane);
    }
    if (QDOSXPreferencesPaneView *main = _delegate->getMainPane()) {
        if (QAction *item = itemForIdentifier(main->paneIdentifier())) {
            item->setChecked(true);
        }
    }
}

QAction *QDOSXPreferencesPaneSwitcher::itemForIdentifier(const QString &identifier) const
{
    for (QAction *item : _group->actions()) {
        if (item->objectName() == identifier) {
            return item;
        }
    }
    return nullptr;
}

bool QDOSXPreferencesPaneSwitcher::selectPaneInToolbar(QDOSXPreferencesPaneView *pane)
{
    if (pane) {
        if (QAction *item = itemForIdentifier(pane->paneIdentifier())) {
            item->setChecked(true);
        }
    }
    return showPane(pane);
}

void QDOSXPreferencesPaneSwitcher::showMainPane()
{
    selectPaneInToolbar(_delegate->getMainPane());
}

bool QDOSXPreferencesPaneSwitcher::showPane(QDOSXPreferencesPaneView *pane)
{
    if (!pane) {
        showMainPane();
        return false;
    }
    if (_stack->indexOf(pane) < 0) {
        _stack->addWidget(pane);
    }
    // Only the shown pane counts for the stack's size.
    for (int i = 0; i < _stack->count(); ++i) {
        QWidget *page = _stack->widget(i);
        QSizePolicy::Policy policy = page == pane ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        page->setSizePolicy(policy, policy);
    }
    _stack->setCurrentWidget(pane);
    _stack->updateGeometry();
    if (QWidget *window = _delegate->window()) {
        window->setWindowTitle(pane->title());
        // The window takes the pane's size, its top edge kept.
        window->adjustSize();
        QSize wanted = window->sizeHint().expandedTo(window->minimumSizeHint());
        window->resize(wanted);
    }
    _delegate->selectedPaneWithIdentifier(pane->paneIdentifier());
    return true;
}

void QDOSXPreferencesPaneSwitcher::changePanes(QAction *item)
{
    long tag = item ? long(item->data().toLongLong()) : -1;
    QDOSXPreferencesPaneView *pane = tag < 0 ? nullptr : _delegate->getPaneByTag(tag);
    if (!pane) {
        showMainPane();
        return;
    }
    selectPaneInToolbar(pane);
}

QDOSXPreferencesPaneView *QDOSXPreferencesPaneSwitcher::currentPane() const
{
    return _stack ? qobject_cast<QDOSXPreferencesPaneView *>(_stack->currentWidget()) : nullptr;
}
