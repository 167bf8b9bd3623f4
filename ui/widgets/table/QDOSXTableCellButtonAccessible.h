#pragma once

// A button drawn in a table cell, for a screen reader: named as the cell's
// view names it, placed where it is drawn, pressed with the press action
// (after the reader's call has returned, for a press may open a menu or a
// panel that waits for the user).

#include <QAccessibleInterface>

class QDOSXOutlineCellAccessible;

class QDOSXTableCellButtonAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    QDOSXTableCellButtonAccessible(QDOSXOutlineCellAccessible *cell, int place, const QString &name,
                                   const QString &help);

    bool isValid() const override;
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QDOSXOutlineCellAccessible *_cell;
    // The button's place among the cell view's buttons.
    int _place;
    QString _name;
    QString _help;
};
