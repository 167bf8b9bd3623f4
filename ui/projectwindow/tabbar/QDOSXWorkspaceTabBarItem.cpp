#include "ui/projectwindow/tabbar/QDOSXWorkspaceTabBarItem.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "app/workspace/WorkspaceTabState.h"
#include "app/workspace/WorkspaceWindowInterfaces.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/projectwindow/tabbar/QDOSXWorkspaceTabBar.h"

namespace {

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
    QColor fill = _selected
                      ? colours.color(QPalette::Base)
                      : (_hovered ? colours.color(QPalette::Window) : colours.color(QPalette::Window).darker(106));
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
    case Qt::Key_Menu: makeContextMenu()->popup(mapToGlobal(QPoint(0, height()))); return;
    default: QWidget::keyPressEvent(event);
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
