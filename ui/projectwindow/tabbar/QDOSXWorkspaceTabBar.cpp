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

QIcon closeIcon(const QColor &colour)
{
    QPixmap pixmap(QSize(32, 32));
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, 3);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawLine(QPointF(10, 10), QPointF(22, 22));
    painter.drawLine(QPointF(22, 10), QPointF(10, 22));
    painter.end();
    return QIcon(pixmap);
}

} // namespace

// ----- the bar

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

QSize QDOSXWorkspaceTabBar::sizeHint() const { return QSize(400, barHeight()); }
QSize QDOSXWorkspaceTabBar::minimumSizeHint() const { return QSize(0, barHeight()); }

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
        for (int j = i - 1; j >= 0 && _tabItems[j]->slotFrame().x() + _tabItems[j]->slotFrame().width() > centre;
             --j) {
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

// ----- one tab

QDOSXWorkspaceTabBarItem::QDOSXWorkspaceTabBarItem(const std::shared_ptr<qd::WorkspaceTabBarItemDataSource> &dataSource,
                                                   int position, QWidget *parent)
    : QWidget(parent), _dataSource(dataSource), _position(position)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, true);
    QFont small = font();
    small.setPointSizeF(std::max(7.0, small.pointSizeF() - 1));
    setFont(small);
    _closeButton = new QToolButton(this);
    _closeButton->setAutoRaise(true);
    _closeButton->setFocusPolicy(Qt::NoFocus);
    _closeButton->setToolTip(QStringLiteral("Close this Tab"));
    _closeButton->setAccessibleName(QStringLiteral("Close this Tab"));
    _closeButton->setIconSize(QSize(12, 12));
    _closeButton->setFixedSize(16, 16);
    connect(_closeButton, &QToolButton::clicked, this, [this] {
        if (closeHandler) {
            closeHandler(this);
        }
    });
    updateCloseButton();
    if (_dataSource) {
        QPointer<QDOSXWorkspaceTabBarItem> weak(this);
        _dataSource->setChangeHandler([weak] {
            if (weak) {
                weak->updateTitle();
            }
        });
    }
    updateTitle();
}

void QDOSXWorkspaceTabBarItem::updateTitle()
{
    _title = _dataSource ? zkc::qStringFromString(_dataSource->title()) : QString();
    setToolTip(_dataSource ? zkc::qStringFromString(_dataSource->toolTip()) : QString());
    setObjectName(QString::number(_position));
    setAccessibleName(QStringLiteral("Workspace Tab %1").arg(_position));
    setAccessibleDescription(_title);
    update();
}

void QDOSXWorkspaceTabBarItem::setSelected(bool selected)
{
    if (selected == _selected) {
        return;
    }
    _selected = selected;
    QAccessible::State changed;
    changed.selected = true;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    update();
}

void QDOSXWorkspaceTabBarItem::updateCloseButton()
{
    // The close icon shows on the tab under the pointer (or with the focus).
    const bool shown = _hovered || hasFocus();
    _closeButton->setIcon(shown ? closeIcon(palette().color(QPalette::WindowText)) : QIcon());
}

void QDOSXWorkspaceTabBarItem::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _closeButton->move(5, (height() - 16) / 2);
}

void QDOSXWorkspaceTabBarItem::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPalette &colours = palette();
    QColor fill = _selected ? colours.color(QPalette::Base)
                            : (_hovered ? colours.color(QPalette::Window)
                                        : colours.color(QPalette::Window).darker(106));
    // One pixel on the right shows the bar's border between tabs.
    painter.fillRect(QRect(0, 1, width() - 1, height() - 2), fill);
    painter.setPen(colours.color(QPalette::Mid));
    painter.drawLine(width() - 1, 0, width() - 1, height());
    if (!_selected) {
        painter.drawLine(0, height() - 1, width(), height() - 1);
    }
    const int c = 16;
    QRect text(c + 10, 0, std::max(0, width() - 2 * c - 10), height());
    painter.setPen(_selected ? colours.color(QPalette::WindowText) : colours.color(QPalette::PlaceholderText));
    painter.drawText(text, Qt::AlignCenter, painter.fontMetrics().elidedText(_title, Qt::ElideRight, text.width()));
    if (hasFocus()) {
        painter.setPen(QPen(colours.color(QPalette::Highlight), 1.5));
        painter.drawRect(QRectF(1.5, 2.5, width() - 4, height() - 5));
    }
}

void QDOSXWorkspaceTabBarItem::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    _pressed = true;
    _dragging = false;
    _lastDragPoint = mapToParent(event->position().toPoint());
    // Selection happens on the press; the press on the selected tab does
    // nothing more.
    if (!_selected) {
        raise();
        if (singleClickHandler) {
            singleClickHandler(this);
        }
    }
}

void QDOSXWorkspaceTabBarItem::mouseMoveEvent(QMouseEvent *event)
{
    if (!_pressed || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    _dragging = true;
    raise();
    QPoint point = mapToParent(event->position().toPoint());
    move(x() + point.x() - _lastDragPoint.x(), y());
    _lastDragPoint = point;
}

void QDOSXWorkspaceTabBarItem::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    _pressed = false;
    if (!_dragging) {
        return;
    }
    _dragging = false;
    if (dragEndedHandler) {
        // The bar may rebuild its tabs (and let this one go) meanwhile.
        QPointer<QDOSXWorkspaceTabBarItem> self(this);
        dragEndedHandler(this);
        Q_UNUSED(self);
    }
}

void QDOSXWorkspaceTabBarItem::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click on a tab duplicates nothing: it is a press.
    mousePressEvent(event);
}

QMenu *QDOSXWorkspaceTabBarItem::makeContextMenu()
{
    auto *menu = new QMenu(QStringLiteral("Contextual Menu"), this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QDOSXWorkspaceTabBarItem> weak(this);
    menu->addAction(QStringLiteral("Close this Tab"), this, [weak] {
        if (weak && weak->closeHandler) {
            weak->closeHandler(weak);
        }
    });
    menu->addAction(QStringLiteral("Duplicate"), this, [weak] {
        if (weak && weak->duplicateHandler) {
            weak->duplicateHandler(weak);
        }
    });
    return menu;
}

void QDOSXWorkspaceTabBarItem::contextMenuEvent(QContextMenuEvent *event)
{
    // Neither selects the tab nor brings it forward.
    makeContextMenu()->popup(event->globalPos());
}

void QDOSXWorkspaceTabBarItem::keyPressEvent(QKeyEvent *event)
{
    auto *bar = qobject_cast<QDOSXWorkspaceTabBar *>(parentWidget());
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!_selected && singleClickHandler) {
            singleClickHandler(this);
        }
        return;
    case Qt::Key_Delete:
        if (closeHandler) {
            closeHandler(this);
        }
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (bar) {
            const auto &items = bar->tabItems();
            int index = _position - 1 + (event->key() == Qt::Key_Left ? -1 : 1);
            if (index >= 0 && index < static_cast<int>(items.size())) {
                items[index]->setFocus(Qt::TabFocusReason);
            }
        }
        return;
    case Qt::Key_Menu:
        makeContextMenu()->popup(mapToGlobal(QPoint(0, height())));
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void QDOSXWorkspaceTabBarItem::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    _hovered = true;
    updateCloseButton();
    update();
}

void QDOSXWorkspaceTabBarItem::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    _hovered = false;
    updateCloseButton();
    update();
}

void QDOSXWorkspaceTabBarItem::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    updateCloseButton();
    update();
}

void QDOSXWorkspaceTabBarItem::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    updateCloseButton();
    update();
}
