#pragma once

// Helpers that the classes of SidebarContents share.

#include <QCursor>
#include <QContextMenuEvent>
#include <QMenu>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/parser/Markers.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "app/workspace/WorkspaceWindowInterfaces.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "core/queue/Queue.h"
#include "ui/platform/Graphics.h"
#include "ui/sidebar/FileBrowserSupport.h"
#include "ui/sidebar/QDOSXProjectSidebarPaneHost.h"
#include "ui/widgets/QDOSXControls.h"

namespace sidebarcontents {

inline std::shared_ptr<qd::platform::PlatformImage> platformImageOf(const std::shared_ptr<qd::Image> &image)
{
    return image ? image->platformImage() : nullptr;
}

// The menu of a row of a table opened by the pointer or the Menu key.
template <typename Build>
bool openRowMenu(QDOSXTableView *table, QObject *watched, QEvent *event, QObject *owner, Build build)
{
    auto *outline = table->underlyingOutlineView();
    if (watched == outline && filebrowser::isContextMenuKey(event)) {
        QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, QPoint(), QCursor::pos());
        return openRowMenu(table, outline, &menuEvent, owner, build);
    }
    if (event->type() != QEvent::ContextMenu || (watched != outline && watched != outline->viewport())) {
        return false;
    }
    auto [row, at] = filebrowser::rowForContextMenu(table, watched, static_cast<QContextMenuEvent *>(event));
    if (!row) {
        return true;
    }
    auto *menu = new QMenu(outline);
    build(row, menu);
    if (menu->actions().isEmpty()) {
        delete menu;
        return true;
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(at);
    menu->setActiveAction(menu->actions().first());
    (void)owner;
    return true;
}

} // namespace sidebarcontents
