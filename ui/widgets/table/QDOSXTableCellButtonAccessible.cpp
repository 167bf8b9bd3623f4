#include "ui/widgets/table/QDOSXTableCellButtonAccessible.h"

#include <QCoreApplication>
#include <QWindow>

#include "ui/widgets/table/QDOSXOutlineCellAccessible.h"
#include "ui/widgets/table/QDOSXTableButtonPress.h"
#include "ui/widgets/table/QDOSXTableView.h"

QDOSXTableCellButtonAccessible::QDOSXTableCellButtonAccessible(QDOSXOutlineCellAccessible *cell, int place,
                                                               const QString &name, const QString &help)
    : _cell(cell), _place(place), _name(name), _help(help)
{}

bool QDOSXTableCellButtonAccessible::isValid() const
{
    return _cell && _cell->isValid();
}

QWindow *QDOSXTableCellButtonAccessible::window() const
{
    return _cell ? _cell->window() : nullptr;
}

QAccessibleInterface *QDOSXTableCellButtonAccessible::parent() const
{
    return _cell;
}

QString QDOSXTableCellButtonAccessible::text(QAccessible::Text t) const
{
    switch (t) {
    case QAccessible::Name: return _name;
    case QAccessible::Description: return _help;
    default: return QString();
    }
}

QRect QDOSXTableCellButtonAccessible::rect() const
{
    if (!isValid()) {
        return QRect();
    }
    const auto buttons = _cell->buttons();
    const QRect frame = _cell->cellFrame();
    if (_place >= int(buttons.size()) || frame.isNull()) {
        return QRect();
    }
    return buttons[size_t(_place)].rect.translated(_cell->frameOriginOnScreen());
}

QAccessible::State QDOSXTableCellButtonAccessible::state() const
{
    QAccessible::State state;
    if (!isValid()) {
        state.invalid = true;
        return state;
    }
    const QAccessible::State cell = _cell->state();
    state.invisible = cell.invisible;
    state.offscreen = cell.offscreen;
    return state;
}

void *QDOSXTableCellButtonAccessible::interface_cast(QAccessible::InterfaceType type)
{
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
}

QStringList QDOSXTableCellButtonAccessible::actionNames() const
{
    return {pressAction()};
}

void QDOSXTableCellButtonAccessible::doAction(const QString &actionName)
{
    if (actionName != pressAction() || !isValid()) {
        return;
    }
    const auto buttons = _cell->buttons();
    if (_place >= int(buttons.size()) || buttons[size_t(_place)].name != _name || !buttons[size_t(_place)].press) {
        return;
    }
    const QRect onScreen = rect();
    qdosxTableLater(QCoreApplication::instance(),
                    [press = buttons[size_t(_place)].press, onScreen] { press(onScreen); });
}
