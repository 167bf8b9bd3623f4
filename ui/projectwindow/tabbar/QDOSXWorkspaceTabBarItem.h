#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QToolButton;
namespace qd {
class WorkspaceTabBarItemDataSource;
}

// One tab of the bar: its title (elided in the middle of the tab) and a
// close button shown while the pointer is over the tab.
class QDOSXWorkspaceTabBarItem : public QWidget {
    Q_OBJECT
public:
    QDOSXWorkspaceTabBarItem(const std::shared_ptr<qd::WorkspaceTabBarItemDataSource> &dataSource, int position,
                             QWidget *parent);

    std::shared_ptr<qd::WorkspaceTabBarItemDataSource> dataSource() const { return _dataSource; }
    int position() const { return _position; }
    QString title() const { return _title; }
    bool selected() const { return _selected; }
    void setSelected(bool selected);
    QToolButton *closeButton() const { return _closeButton; }
    // The slot the bar last gave the tab.
    QRect slotFrame() const { return _slot; }
    void setSlotFrame(const QRect &frame) { _slot = frame; }
    void updateTitle();
    // The tab's menu: "Close this Tab" and "Duplicate".
    QMenu *makeContextMenu();

    std::function<void(QDOSXWorkspaceTabBarItem *)> singleClickHandler;
    std::function<void(QDOSXWorkspaceTabBarItem *)> closeHandler;
    std::function<void(QDOSXWorkspaceTabBarItem *)> duplicateHandler;
    std::function<void(QDOSXWorkspaceTabBarItem *)> dragEndedHandler;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void updateCloseButton();

    std::shared_ptr<qd::WorkspaceTabBarItemDataSource> _dataSource;
    int _position = 1;
    QString _title;
    QToolButton *_closeButton = nullptr;
    QRect _slot;
    QPoint _lastDragPoint;
    bool _pressed = false;
    bool _dragging = false;
    bool _selected = false;
    bool _hovered = false;
};
