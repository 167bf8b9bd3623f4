#include "ui/sidebar/FileBrowserSupport.h"

#include <QContextMenuEvent>
#include <QKeyEvent>

#include "app/resources/QDLocalisationManager.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/widgets/table/QDOSXTableView.h"

namespace filebrowser {

QString localised(const char *key)
{
    return zkc::qStringFromString(qd::QDLocalisationManager::defaultManager().getLocalisedString(zkc::String(key)));
}

std::pair<QDOSXTableRowPtr, QPoint> rowForContextMenu(QDOSXTableView *table, QObject *watched, QContextMenuEvent *event)
{
    auto *outline = table->underlyingOutlineView();
    QModelIndex index;
    QPoint at;
    if (event->reason() == QContextMenuEvent::Keyboard) {
        index = outline->currentIndex();
        at = outline->viewport()->mapToGlobal(outline->visualRect(index).center());
    } else {
        const QPoint local = watched == outline ? outline->viewport()->mapFrom(outline, event->pos()) : event->pos();
        index = outline->indexAt(local);
        at = event->globalPos();
    }
    return {table->convertItemToRow(index), at};
}

bool isContextMenuKey(QEvent *event)
{
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    auto *key = static_cast<QKeyEvent *>(event);
    return key->key() == Qt::Key_Menu || (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier);
}

} // namespace filebrowser
