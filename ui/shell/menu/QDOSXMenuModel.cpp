#include "ui/shell/menu/QDOSXMenuModel.h"

#include <type_traits>

#include "app/resources/QDLocalisationManager.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Action.h"
#include "ui/platform/Commands.h"

namespace QDOSXMenuModel {

namespace {

using K = QKeySequence;
constexpr auto Ctrl = Qt::CTRL;
constexpr auto Shift = Qt::SHIFT;
constexpr auto Alt = Qt::ALT;

using pf::CommandContext;

// An item's command is performed by its receiver; one sent along the chain
// is a window's, unless `in` names other contexts.
Item item(const char *key, pf::CommandId command, QList<QKeySequence> keys = {}, Receiver receiver = Receiver::Chain,
          Form form = Form::Plain, long long tag = 0)
{
    Item made;
    made.key = key;
    made.action = command.name();
    made.shortcuts = std::move(keys);
    made.receiver = receiver;
    made.form = form;
    made.tag = tag;
    made.contexts = receiver == Receiver::Chain ? CommandContext::Window : CommandContext::Application;
    return made;
}

// An item whose tag is one of its command's enums (cmd::FindPanelAction ...).
template <typename Tag, typename = std::enable_if_t<std::is_enum_v<Tag>>>
Item item(const char *key, pf::CommandId command, QList<QKeySequence> keys, Receiver receiver, Form form, Tag tag)
{
    return item(key, command, std::move(keys), receiver, form, static_cast<long long>(tag));
}

Item fixed(const char *title, pf::CommandId action, QList<QKeySequence> keys = {}, Receiver receiver = Receiver::Chain,
           long long tag = 0)
{
    Item made = item("", action, std::move(keys), receiver, Form::Plain, tag);
    made.fixedTitle = title;
    return made;
}

template <typename Tag, typename = std::enable_if_t<std::is_enum_v<Tag>>>
Item fixed(const char *title, pf::CommandId action, QList<QKeySequence> keys, Receiver receiver, Tag tag)
{
    return fixed(title, action, std::move(keys), receiver, static_cast<long long>(tag));
}

Item separator()
{
    Item made;
    made.kind = Kind::Separator;
    return made;
}

Item heading(const char *title)
{
    Item made;
    made.kind = Kind::Heading;
    made.fixedTitle = title;
    return made;
}

Item submenu(const char *key, const char *which)
{
    Item made;
    made.kind = Kind::Submenu;
    made.key = key;
    made.action = which;
    return made;
}

Item nestedMenu(const char *key, const char *fixedTitle = "")
{
    Item made;
    made.kind = Kind::Menu;
    made.key = key;
    made.fixedTitle = fixedTitle;
    return made;
}

Item endMenu()
{
    Item made;
    made.kind = Kind::EndMenu;
    return made;
}

Item checkable(Item made)
{
    made.checkable = true;
    return made;
}

// The item is enabled in these contexts (a performer registers it in each).
Item in(pf::CommandContexts contexts, Item made)
{
    made.contexts = contexts;
    return made;
}

std::vector<Menu> buildMenus()
{
    const auto M = Receiver::Manager;
    const auto D = Receiver::Delegate;
    const auto E = Form::Ellipsis;
    const pf::CommandContexts A = CommandContext::Application, W = CommandContext::Window, Ed = CommandContext::Editor,
                              V = CommandContext::Viewer, S = CommandContext::Sidebar,
                              TEXT = CommandContext::Editor | CommandContext::TextField;
    std::vector<Menu> all;
    all.push_back({"fileMenuTitle",
                   "",
                   {
                       item("newDocument", cmd::newDocument, {K(Ctrl | Qt::Key_N)}, M),
                       item("newTab", cmd::createTab, {K(Ctrl | Shift | Qt::Key_T)}),
                       separator(),
                       item("open", cmd::openDocument, {K(Ctrl | Qt::Key_O)}, D, E),
                       submenu("recentDocuments", kRecentDocumentsMenu),
                       submenu("newFromTemplate", kTemplateMenu),
                       item("addEditTemplates", cmd::revealTemplateDirectory, {}, M, E),
                       separator(),
                       item("closeWindow", cmd::performClose, {K(Ctrl | Shift | Qt::Key_W)}),
                       in(W | A, item("closeTab", cmd::closeCurrentTab, {K(Ctrl | Qt::Key_W)})),
                       item("save", cmd::saveDocument, {K(Ctrl | Qt::Key_S)}),
                       // Retitled "Duplicate this file..." and given its keys by the
                       // tidying, which also puts the project's duplicate behind it.
                       item("duplicate", cmd::duplicateDocument),
                       item("rename", cmd::renameDocument),
                       item("moveTo", cmd::moveDocument),
                       item("revertTo", cmd::revertDocumentToSaved),
                       fixed("Duplicate Project...", cmd::duplicateEntireProject),
                       separator(),
                       item("jumpTo", cmd::jumpTo, {K(Ctrl | Shift | Qt::Key_J)}),
                       separator(),
                       item("pageSetup", cmd::runPageLayout, {K(Ctrl | Shift | Qt::Key_P)}, M, E),
                       item("printLatexSource", cmd::printLatex, {}, Receiver::Chain, E),
                       item("printPdf", cmd::printPDF, {K(Ctrl | Qt::Key_P)}, Receiver::Chain, E),
                       fixed("Show PDF in File Manager...", cmd::revealPDFInFinder),
                       item("emailPdf", cmd::emailProjectOutputPDF),
                       item("emailProjectAsZip", cmd::emailProjectAsZip),
                       item("exportProjectAsZip", cmd::exportProjectAsZip),
                       item("exportProjectAsFolder", cmd::exportProjectAsFolder),
                       separator(),
                       submenu("fileEncoding", kEncodingMenu),
                       separator(),
                       item("quitMarqel", cmd::terminate, {K(Ctrl | Qt::Key_Q)}, D),
                   }});
    all.push_back(
        {"edit",
         "",
         {
             in(TEXT, item("undo", cmd::undo, {K(Ctrl | Qt::Key_Z)})),
             in(TEXT, item("redo", cmd::redo, {K(Ctrl | Shift | Qt::Key_Z)})),
             separator(),
             in(TEXT, item("cut", cmd::cut, {K(Ctrl | Qt::Key_X)})),
             in(TEXT | V, item("Copy", cmd::copy, {K(Ctrl | Qt::Key_C)})),
             in(TEXT, item("paste", cmd::paste, {K(Ctrl | Qt::Key_V)})),
             in(TEXT, item("Delete", cmd::delete_)),
             in(TEXT | V, item("selectAll", cmd::selectAll, {K(Ctrl | Qt::Key_A)})),
             separator(),
             in(Ed, item("toggleBlockComment", cmd::toggleBlockComment, {K(Ctrl | Qt::Key_Slash)})),
             in(Ed, item("indentBlock", cmd::blockIndent, {K(Ctrl | Qt::Key_BracketRight)})),
             in(Ed, item("unindentBlock", cmd::blockUnindent, {K(Ctrl | Qt::Key_BracketLeft)})),
             in(Ed, item("autocomplete", cmd::autocompleteButtonPressed, {K(Ctrl | Qt::Key_Space)})),
             separator(),
             in(S, item("globalSearch", cmd::bringGlobalSearchToFocus, {K(Ctrl | Shift | Qt::Key_F)})),
             nestedMenu("find"),
             in(Ed, item("find", cmd::performFindPanelAction, {K(Ctrl | Qt::Key_F)}, Receiver::Chain, E,
                         cmd::FindPanelAction::ShowFindInterface)),
             // The second keys are the desktop's usual ones.
             in(Ed, item("findAndReplace", cmd::performFindPanelAction, {K(Ctrl | Qt::Key_H), K(Ctrl | Qt::Key_R)},
                         Receiver::Chain, E, cmd::FindPanelAction::ShowReplaceInterface)),
             in(Ed, item("findNext", cmd::performFindPanelAction, {K(Ctrl | Qt::Key_G), K(Qt::Key_F3)}, Receiver::Chain,
                         Form::Plain, cmd::FindPanelAction::NextMatch)),
             in(Ed,
                item("findPrevious", cmd::performFindPanelAction, {K(Ctrl | Shift | Qt::Key_G), K(Shift | Qt::Key_F3)},
                     Receiver::Chain, Form::Plain, cmd::FindPanelAction::PreviousMatch)),
             in(Ed, item("useSelectionForFind", cmd::performFindPanelAction, {K(Ctrl | Qt::Key_E)}, Receiver::Chain,
                         Form::Plain, cmd::FindPanelAction::SetSearchString)),
             in(Ed, item("jumpToSelection", cmd::centerSelectionInVisibleArea, {K(Ctrl | Qt::Key_J)})),
             endMenu(),
             nestedMenu("spellingAndGrammar"),
             in(Ed, item("showSpellingAndGrammar", cmd::showGuessPanel)),
             in(Ed, item("checkDocumentNow", cmd::checkSpelling, {K(Ctrl | Qt::Key_Semicolon)})),
             checkable(item("checkSpellingWhileTyping", cmd::toggleSpellCheck, {}, M)),
             endMenu(),
             nestedMenu("transformations"),
             item("convertToNativeLineEndings", cmd::convertFromWindowsLineEndings),
             in(Ed, item("makeUpperCase", cmd::uppercaseWord)),
             in(Ed, item("makeLowerCase", cmd::lowercaseWord)),
             in(Ed, item("capitalize", cmd::capitalizeWord)),
             endMenu(),
             separator(),
             submenu("snippets", kSnippetsMenu),
             separator(),
             item("addEditAutocompletedCommands", cmd::editAutocompletedCommandsFile, {}, M, E),
             in(A, item("preferences", cmd::showPreferencesWindow, {K(Ctrl | Qt::Key_Comma)})),
         }});
    all.push_back({"typeset", "", {submenu("typeset", kTypesetMenu)}});
    all.push_back(
        {"",
         "Workspace",
         {
             // Filled in with "Editor ↔ Preview" by titleOf.
             fixed("", cmd::editorPreviewFocusToggle, {K(Ctrl | Shift | Qt::Key_E)}),
             separator(),
             item("goToNextEditorLocation", cmd::pushedForwardArrow, {K(Alt | Qt::Key_Right)}),
             item("goToPreviousEditorLocation", cmd::pushedBackwardArrow, {K(Alt | Qt::Key_Left)}),
             separator(),
             item("syncPDFWithCurrentEditorLocation", cmd::syncPDFWithEditor, {K(Ctrl | Qt::Key_D)}),
             item("syncEditorWithCurrentPDFLocation", cmd::syncEditorWithPDF, {K(Ctrl | Shift | Qt::Key_D)}),
             separator(),
             item("goToNextTab", cmd::goToNextTab, {K(Ctrl | Qt::Key_PageDown)}),
             item("goToPreviousTab", cmd::goToPreviousTab, {K(Ctrl | Qt::Key_PageUp)}),
             separator(),
             item("toggleOutline", cmd::paneHotkey, {K(Ctrl | Qt::Key_1)}, Receiver::Chain, Form::Plain,
                  cmd::PaneHotkey::ToggleOutline),
             item("editorPaneOnly", cmd::paneHotkey, {K(Ctrl | Qt::Key_2)}, Receiver::Chain, Form::Plain,
                  cmd::PaneHotkey::EditorOnly),
             item("editorAndOutputPanes", cmd::paneHotkey, {K(Ctrl | Qt::Key_3)}, Receiver::Chain, Form::Plain,
                  cmd::PaneHotkey::EditorAndOutput),
             item("outputPaneOnly", cmd::paneHotkey, {K(Ctrl | Qt::Key_4)}, Receiver::Chain, Form::Plain,
                  cmd::PaneHotkey::OutputOnly),
             separator(),
             heading("Typeset Result"),
             item("showTypesetIssues", cmd::paneHotkey, {K(Ctrl | Qt::Key_8)}, Receiver::Chain, Form::Plain,
                  cmd::PaneHotkey::TypesetIssues),
             item("showTypesetLog", cmd::paneHotkey, {K(Ctrl | Qt::Key_9)}, Receiver::Chain, Form::Plain,
                  cmd::PaneHotkey::TypesetLog),
             separator(),
             nestedMenu("", "Open a Project Metadata Pane..."),
             in(S, fixed("Contents", cmd::selectProjectMetadataPane, {K(Ctrl | Alt | Qt::Key_1)}, Receiver::Chain,
                         cmd::MetadataPane::Contents)),
             in(S, fixed("TODOs", cmd::selectProjectMetadataPane, {K(Ctrl | Alt | Qt::Key_2)}, Receiver::Chain,
                         cmd::MetadataPane::TODOs)),
             in(S, fixed("Vazovod", cmd::selectProjectMetadataPane, {K(Ctrl | Alt | Qt::Key_3)}, Receiver::Chain,
                         cmd::MetadataPane::Vazovod)),
             in(S, fixed("File Browser", cmd::selectProjectMetadataPane, {K(Ctrl | Alt | Qt::Key_4)}, Receiver::Chain,
                         cmd::MetadataPane::FileBrowser)),
             in(S, fixed("Typeset Errors", cmd::selectProjectMetadataPane, {K(Ctrl | Alt | Qt::Key_5)}, Receiver::Chain,
                         cmd::MetadataPane::TypesetErrors)),
             in(S, item("search", cmd::selectProjectMetadataPane, {K(Ctrl | Alt | Qt::Key_6)}, Receiver::Chain,
                        Form::Plain, cmd::MetadataPane::Search)),
             endMenu(),
             separator(),
             heading("Document Viewer"),
             // The second keys stand for the hidden alternative items.
             in(V, item("zoomIn", cmd::performPDFZoomIn, {K(Ctrl | Qt::Key_Plus), K(Ctrl | Qt::Key_Equal)})),
             in(V, item("zoomOut", cmd::performPDFZoomOut, {K(Ctrl | Qt::Key_Minus), K(Ctrl | Qt::Key_Underscore)})),
             item("choosePdfInOutputPane", cmd::choosePdfInOutputPane),
             item("chooseLogInOutputPane", cmd::chooseLogInOutputPane),
         }});
    all.push_back({"window",
                   "",
                   {
                       item("minimize", cmd::performMiniaturize, {K(Ctrl | Qt::Key_M)}, M),
                       item("zoom", cmd::performZoom, {}, M),
                       // F11 goes in and out of full screen, as on the desktop.
                       item("toggleFullScreen", cmd::toggleFullScreen, {K(Qt::Key_F11)}, M),
                       fixed("Enter Full Screen", cmd::enterFullScreen, {K(Ctrl | Qt::META | Qt::Key_F)}, M),
                       separator(),
                       in(A, item("showOrganiser", cmd::showOrganiser, {K(Ctrl | Shift | Qt::Key_O)})),
                   }});
    all.push_back({"help",
                   "",
                   {
                       in(A, fixed("Quick Guide", cmd::showAppGuide, {K(Qt::Key_F1)})),
                       item("marqelHelp", cmd::openMarqelHelp, {}, M),
                       separator(),
                       item("contactUs", cmd::contactUsPressed, {}, M),
                       item("releaseNotes", cmd::releaseNotesMenuItemPressed, {}, M),
                       item("marqelForIOS", cmd::openMarqelIOSHomepage, {}, M, E),
                       fixed("Marqel for Windows...", cmd::openMarqelWindowsHomepage, {}, M),
                       separator(),
                       item("aboutMarqel", cmd::showAboutPanel, {}, M),
                   }});
    return all;
}

std::vector<Item> buildTypesetMenuItems()
{
    const auto E = Form::Ellipsis;
    return {
        item("typeset", cmd::typesetMenuItemSelected, {K(Ctrl | Qt::Key_T)}),
        item("forceFullTypeset", cmd::hardResetFileHashesAndTypesetMenuItemSelected,
             {K(Ctrl | Shift | Alt | Qt::Key_T)}),
        separator(),
        item("manageGlobalBuildScripts", cmd::addEditBuildScripts, {}, Receiver::TypesetManager, E),
        item("createOpenLocalBuildScript", cmd::openLocalBuildScript, {}, Receiver::Chain, E),
        separator(),
        item("toggleAutoTypeset", cmd::toggleAutoTypeset, {K(Ctrl | Qt::Key_L)}),
        item("removeIntermediateFiles", cmd::cleanIntermediateFiles, {K(Ctrl | Qt::Key_K)}),
        item("abortTypesetting", cmd::abortTypesetting, {K(Ctrl | Qt::Key_Period)}),
    };
}

QString poolText(const char *key)
{
    return zkc::qStringFromString(qd::QDLocalisationManager::defaultManager().getLocalisedString(zkc::String(key)));
}

} // namespace

const std::vector<Menu> &menus()
{
    static const std::vector<Menu> all = buildMenus();
    return all;
}

const std::vector<Item> &typesetMenuItems()
{
    static const std::vector<Item> all = buildTypesetMenuItems();
    return all;
}

pf::Action *makeAction(const Item &item, QObject *target, QObject *parent)
{
    const QString text = titleOf(item);
    auto *action = new pf::Action(item.action, text, parent);
    action->setObjectName(text);
    action->setTag(item.tag);
    if (!item.shortcuts.isEmpty()) {
        action->setShortcuts(item.shortcuts);
        action->setShortcutContext(Qt::WindowShortcut);
    }
    action->setTarget(target);
    action->setCheckable(item.checkable);
    return action;
}

QString titleOf(const Item &item)
{
    if (item.kind == Kind::Separator || item.kind == Kind::EndMenu) {
        return QString();
    }
    if (qstrcmp(item.action, cmd::editorPreviewFocusToggle.name()) == 0) {
        return QStringLiteral("%1 \u2194 %2").arg(poolText("editor"), poolText("preview"));
    }
    QString text = *item.key ? poolText(item.key) : QString::fromUtf8(item.fixedTitle);
    return item.form == Form::Ellipsis ? text + QStringLiteral("...") : text;
}

QString titleOf(const Menu &menu)
{
    return *menu.key ? poolText(menu.key) : QString::fromUtf8(menu.fixedTitle);
}

} // namespace QDOSXMenuModel
