#pragma once

// One cell of an outline view for a screen reader (or, with no index, one
// column of its hidden header): its text, state and place, the actions of a
// row (press: as a click; toggle: select or unselect) and, as children, the
// buttons the cell's view draws.

#include <QAccessibleInterface>
#include <QPersistentModelIndex>
#include <QPointer>

#include <vector>

#include "ui/widgets/table/QDOSXTableCellButton.h"

class QDOSXOutlineAccessible;
class QDOSXOutlineView;

class QDOSXOutlineCellAccessible : public QAccessibleInterface,
                                   public QAccessibleTableCellInterface,
                                   public QAccessibleActionInterface {
public:
    QDOSXOutlineCellAccessible(QDOSXOutlineView *view, const QModelIndex &index, int column);
    ~QDOSXOutlineCellAccessible() override;

    const QPersistentModelIndex &index() const { return _index; }
    bool isHeader() const { return _column >= 0; }
    // The buttons the cell's view draws now.
    std::vector<QDOSXTableCellButton> buttons() const;

    bool isValid() const override;
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    bool isSelected() const override;
    QList<QAccessibleInterface *> columnHeaderCells() const override;
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override;
    int rowIndex() const override;
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return parent(); }

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    // Where the cell's view is drawn, in the viewport (empty when the row is
    // not shown).
    QRect cellFrame() const;
    // The frame's top left corner on the screen.
    QPoint frameOriginOnScreen() const;

private:
    void refreshButtons() const;

    QPointer<QDOSXOutlineView> _view;
    QPersistentModelIndex _index;
    // A header cell's column (-1 for a row's cell).
    int _column;
    mutable std::vector<QAccessible::Id> _buttons;
    mutable QStringList _buttonNames;
};
