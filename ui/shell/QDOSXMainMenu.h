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

// The Typeset menu, made from its table (QDOSXMenuModel::typesetMenuItems):
// Typeset, Force full typeset, Manage Global Build Scripts..., Create/Open
// the Local Build Script for Current Project..., Toggle Auto-Typeset,
// Remove Intermediate Files, Abort Typesetting. The global build-scripts
// item goes to the manager, the others to `controller`, or along the
// responder chain without one.
class QDOSXTypesetMenuManager : public pf::ActionTarget {
    Q_OBJECT
public:
    static QDOSXTypesetMenuManager *shared();
    // New items at every call.
    QList<QAction *> typesetMenuItems(QObject *controller, QObject *parent);
    // Empties the menu and adds the items.
    void setupTypesetMenu(QMenu *menu, QObject *controller);

private:
    QDOSXTypesetMenuManager();
};
