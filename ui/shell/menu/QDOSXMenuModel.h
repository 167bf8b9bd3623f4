#pragma once

// The menu bar as data: every menu, item, title, action name, tag and Linux
// shortcut in menu order. Window commands carry no target and go along the
// responder chain (their receivers are the window controller, the window,
// the editor and the document); the application's own commands go to the
// main menu manager or the application delegate. Items marked Submenu are
// filled in code (encodings, snippets, templates, recent documents, the
// Typeset menu from its own table); items marked Heading show disabled.
// Each item names its command by id (ui/platform/Commands.h) and the
// contexts in which it is enabled: in each of them a performer registers
// the command (tests/ui/menu checks that none is missing).

#include <QKeySequence>
#include <QList>
#include <QString>

#include <vector>

#include "ui/platform/CommandContext.h"

class QObject;

namespace pf {
class Action;
}

namespace QDOSXMenuModel {

enum class Receiver {
    Chain,          // the responder chain from the focus widget
    Manager,        // the main menu manager
    Delegate,       // the application delegate
    TypesetManager, // the typeset menu manager
};

enum class Kind {
    Item,
    Separator,
    Heading, // a disabled title inside a menu
    Submenu, // filled in code; `action` names which one
    Menu,    // a nested menu whose items follow until EndMenu
    EndMenu,
};

enum class Form {
    Plain,
    Ellipsis, // the text followed by "..."
};

struct Item {
    Kind kind = Kind::Item;
    // The texts pool's key, or empty when `fixedTitle` is the title.
    const char *key = "";
    const char *fixedTitle = "";
    Form form = Form::Plain;
    const char *action = "";
    QList<QKeySequence> shortcuts;
    long long tag = 0;
    Receiver receiver = Receiver::Chain;
    bool checkable = false;
    // Where the item is enabled: a performer of `action` serves each.
    pf::CommandContexts contexts;
};

struct Menu {
    // The texts pool's key, or empty for a fixed title.
    const char *key;
    const char *fixedTitle;
    std::vector<Item> items;
};

// The menus of the bar, left to right: File, Edit, Typeset, Workspace,
// Window, Help. The Typeset menu's items come from the typeset menu manager.
const std::vector<Menu> &menus();

// The Typeset menu's items, which the typeset menu manager puts in the menu
// of the bar's Submenu `kTypesetMenu`.
const std::vector<Item> &typesetMenuItems();

// A new menu action of the item (Kind::Item): its title, tag, shortcuts
// (working anywhere in the window) and check box, sent to `target` or, with
// none, along the responder chain.
pf::Action *makeAction(const Item &item, QObject *target, QObject *parent);

// The title an item or menu shows: the pool's text of its key (ellipsised
// when its form says so) or its fixed title.
QString titleOf(const Item &item);
QString titleOf(const Menu &menu);

// The names of the filled submenus.
inline constexpr const char *kRecentDocumentsMenu = "recentDocuments";
inline constexpr const char *kTemplateMenu = "templates";
inline constexpr const char *kEncodingMenu = "encodings";
inline constexpr const char *kSnippetsMenu = "snippets";
inline constexpr const char *kTypesetMenu = "typeset";

} // namespace QDOSXMenuModel
