#pragma once

#include <QList>

#include "ui/platform/View.h"

class QAction;
class QMenu;
class QObject;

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
