#pragma once

// Small helpers that the file browser and the folder-access views share: the
// interface texts by key, and the row and place a context menu opens for
// (at the pointer, or for the current row when the keyboard asked).

#include <QPoint>
#include <QString>

#include <utility>

#include "ui/widgets/table/QDOSXTableRowData.h"

class QContextMenuEvent;
class QEvent;
class QDOSXTableView;
class QObject;

namespace filebrowser {

// The localised text of the key.
QString localised(const char *key);

// The row a context-menu event on the table's outline view (or its viewport,
// `watched`) is for, and where the menu opens (global coordinates).
std::pair<QDOSXTableRowPtr, QPoint> rowForContextMenu(QDOSXTableView *table, QObject *watched,
                                                      QContextMenuEvent *event);

// Whether the event is a key press of the Menu key or Shift+F10, which open
// the context menu of the current row.
bool isContextMenuKey(QEvent *event);

} // namespace filebrowser
