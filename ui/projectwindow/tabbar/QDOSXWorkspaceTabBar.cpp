#include "ui/projectwindow/tabbar/QDOSXWorkspaceTabBar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "app/workspace/WorkspaceTabState.h"
#include "app/workspace/WorkspaceWindowInterfaces.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/projectwindow/tabbar/QDOSXWorkspaceTabBarItem.h"

namespace {

// The bar reads as a tab list and each tab as a page tab.
class TabAccessible : public QAccessibleWidget {
public:
    TabAccessible(QWidget *widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (auto *item = qobject_cast<QDOSXWorkspaceTabBarItem *>(widget())) {
            state.selectable = true;
            state.selected = item->selected();
            state.checked = item->selected();
        }
        return state;
    }
    QStringList actionNames() const override
    {
        if (qobject_cast<QDOSXWorkspaceTabBarItem *>(widget())) {
            return QStringList{pressAction()} + QAccessibleWidget::actionNames();
        }
        return QAccessibleWidget::actionNames();
    }
    void doAction(const QString &name) override
    {
        auto *item = qobject_cast<QDOSXWorkspaceTabBarItem *>(widget());
        if (item && name == pressAction()) {
            if (!item->selected() && item->singleClickHandler) {
                item->singleClickHandler(item);
            }
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface *tabAccessibleFactory(const QString &, QObject *object)
{
    if (auto *bar = qobject_cast<QDOSXWorkspaceTabBar *>(object)) {
        return new TabAccessible(bar, QAccessible::PageTabList);
    }
    if (auto *item = qobject_cast<QDOSXWorkspaceTabBarItem *>(object)) {
        return new TabAccessible(item, QAccessible::PageTab);
    }
    return nullptr;
}

void installTabAccessibility()
{
    static bool installed = false;
    if (!installed) {
        installed = true;
        QAccessible::installFactory(tabAccessibleFactory);
    }
}

} // namespace

QDOSXWorkspaceTabBar::QDOSXWorkspaceTabBar(const std::shared_ptr<qd::WorkspaceTabBarDataSource> &dataSource,
                                           const std::shared_ptr<qd::WorkspaceTabBarSelectionTarget> &selectionTarget,
                                           QWidget *parent)
    : QWidget(parent), _dataSource(dataSource), _selectionTarget(selectionTarget)
{
    installTabAccessibility();
    setObjectName(QStringLiteral("Workspace Tabs"));
    setAccessibleName(QStringLiteral("Workspace Tabs"));
    setFixedHeight(barHeight());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (dataSource) {
        QPointer<QDOSXWorkspaceTabBar> weak(this);
        dataSource->setTabItemsChangedCallback([weak] {
            if (weak) {
                weak->updateTabItems();
            }
        });
        dataSource->setTabDisplayUpdatedCallback([weak] {
            if (weak) {
                weak->updateTabSelectionsIfNecessary();
            }
        });
    }
    updateTabItems();
}

QDOSXWorkspaceTabBar::~QDOSXWorkspaceTabBar()
{
    if (auto source = _dataSource.lock()) {
        source->setTabItemsChangedCallback(nullptr);
        source->setTabDisplayUpdatedCallback(nullptr);
    }
}

QSize QDOSXWorkspaceTabBar::sizeHint() const
{
    return QSize(400, barHeight());
}
QSize QDOSXWorkspaceTabBar::minimumSizeHint() const
{
    return QSize(0, barHeight());
}

void QDOSXWorkspaceTabBar::updateTabItems()
{
    auto source = _dataSource.lock();
    if (!source) {
        layoutTabs(false);
        return;
    }
    QWidget *focused = focusWidget();
    int focusedPosition = 0;
    for (auto *item : _tabItems) {
        if (item == focused || item->isAncestorOf(focused)) {
            focusedPosition = item->position();
        }
        item->hide();
        item->deleteLater();
    }
    _tabItems.clear();
    auto items = source->tabBarItems();
    auto current = source->currentTabState();
    QPointer<QDOSXWorkspaceTabBar> weak(this);
    int position = 1;
    QWidget *previous = nullptr;
    for (const auto &tab : items) {
        auto *item = new QDOSXWorkspaceTabBarItem(tab, position++, this);
        _tabItems.push_back(item);
        item->setSelected(current && tab.get() == static_cast<qd::WorkspaceTabBarItemDataSource *>(current.get()));
        item->singleClickHandler = [weak](QDOSXWorkspaceTabBarItem *clicked) {
            auto target = weak ? weak->_selectionTarget.lock() : nullptr;
            if (target) {
                target->selectTab(clicked->dataSource());
            }
        };
        item->closeHandler = [weak](QDOSXWorkspaceTabBarItem *closed) {
            auto data = weak ? weak->_dataSource.lock() : nullptr;
            if (data) {
                data->closeTab(closed->dataSource());
            }
        };
        item->duplicateHandler = [weak](QDOSXWorkspaceTabBarItem *copied) {
            auto data = weak ? weak->_dataSource.lock() : nullptr;
            if (data) {
                data->duplicateTab(copied->dataSource());
            }
        };
        item->dragEndedHandler = [weak](QDOSXWorkspaceTabBarItem *dragged) {
            if (weak) {
                weak->tabDragged(dragged);
            }
        };
        item->show();
        if (previous) {
            setTabOrder(previous, item);
        }
        previous = item;
        if (focusedPosition == item->position()) {
            item->setFocus(Qt::OtherFocusReason);
        }
    }
    layoutTabs(false);
}

void QDOSXWorkspaceTabBar::updateTabSelectionsIfNecessary()
{
    auto source = _dataSource.lock();
    if (!source) {
        return;
    }
    auto items = source->tabBarItems();
    auto current = source->currentTabState();
    // A tab's title follows the document it shows now.
    for (auto *item : _tabItems) {
        item->updateTitle();
    }
    auto found = std::find_if(items.begin(), items.end(), [&](const auto &tab) {
        return current && tab.get() == static_cast<qd::WorkspaceTabBarItemDataSource *>(current.get());
    });
    if (found == items.end()) {
        return;
    }
    size_t index = static_cast<size_t>(found - items.begin());
    if (index >= _tabItems.size() || _tabItems[index]->selected()) {
        return;
    }
    for (size_t i = 0; i < _tabItems.size(); ++i) {
        _tabItems[i]->setSelected(i == index);
    }
}

bool QDOSXWorkspaceTabBar::shouldHide() const
{
    auto source = _dataSource.lock();
    if (!source) {
        return true;
    }
    size_t count = source->tabBarItems().size();
    if (count == 0) {
        return true;
    }
    return count == 1 && source->shouldHideSingleTab();
}

void QDOSXWorkspaceTabBar::layoutTabs(bool animated)
{
    if (shouldHide()) {
        setVisible(false);
        return;
    }
    setVisible(true);
    const int n = static_cast<int>(_tabItems.size());
    if (n == 0) {
        return;
    }
    const double w = std::min(static_cast<double>(width()) / n, maxTabWidth());
    for (int i = 0; i < n; ++i) {
        // Whole pixels: each tab ends where the next begins.
        const int left = static_cast<int>(std::lround(i * w));
        const int right = static_cast<int>(std::lround((i + 1) * w));
        QRect slot(left, 0, right - left, height());
        QDOSXWorkspaceTabBarItem *item = _tabItems[i];
        item->setSlotFrame(slot);
        if (animated && item->geometry() != slot) {
            auto *animation = new QPropertyAnimation(item, "geometry", item);
            animation->setDuration(300);
            animation->setEndValue(slot);
            animation->start(QAbstractAnimation::DeleteWhenStopped);
        } else {
            item->setGeometry(slot);
        }
    }
    update();
}

void QDOSXWorkspaceTabBar::tabDragged(QDOSXWorkspaceTabBarItem *item)
{
    auto source = _dataSource.lock();
    if (!source || !item) {
        return;
    }
    auto items = source->tabBarItems();
    auto found = std::find(items.begin(), items.end(), item->dataSource());
    const int n = static_cast<int>(_tabItems.size());
    if (found == items.end() || found - items.begin() >= n) {
        return;
    }
    const int i = static_cast<int>(found - items.begin());
    const double x = item->x(), w = item->width();
    const QRect slot = item->slotFrame();
    const double lx = slot.x(), lw = slot.width();
    const double centre = x + w / 2;
    int target = -1;
    if (std::abs(x - lx) <= w / 2) {
        // Not far enough: back to its slot.
    } else if (x > lx + w / 2) {
        // Moved right: past every slot whose left edge the centre crossed.
        for (int j = i + 1; j < n && centre > _tabItems[j]->slotFrame().x(); ++j) {
            target = j;
        }
    } else if (lx + lw - w / 2 > x + w) {
        // Moved left: past every slot whose right edge the centre crossed.
        for (int j = i - 1; j >= 0 && _tabItems[j]->slotFrame().x() + _tabItems[j]->slotFrame().width() > centre; --j) {
            target = j;
        }
    }
    if (target < 0) {
        layoutTabs(true);
        return;
    }
    source->moveTabAtIndex(i, target);
}

void QDOSXWorkspaceTabBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutTabs(false);
}

void QDOSXWorkspaceTabBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Only the bar's own empty part comes here: the tabs keep theirs.
    auto source = _dataSource.lock();
    if (source && event->button() == Qt::LeftButton) {
        source->duplicateTab(nullptr);
    }
}

void QDOSXWorkspaceTabBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window).darker(106));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, 0, width(), 0);
    painter.drawLine(0, height() - 1, width(), height() - 1);
}
