#pragma once

// The menus of a project window: the whole menu bar of the main menu
// manager (ui/shell/menu), with the Typeset menu of the typeset menu manager
// below and the recent documents' submenu.

#include <QList>

#include "ui/platform/View.h"

class QAction;
class QMenu;
class QObject;

namespace pf {
class Window;
}

namespace QDOSXMainMenu {
// Fills the window's menu bar; the window's commands reach its controller
// along the responder chain.
void populateProjectWindowMenus(pf::Window *window, QObject *controller);
// The Recent Documents submenu, filled from the recent items each time it shows.
QMenu *makeOpenRecentMenu(QWidget *parent);
} // namespace QDOSXMainMenu
