#include "ui/shell/menu/QDOSXMenuModel.h"

#include "app/resources/QDLocalisationManager.h"
#include "core/platform/qt/QtBridge.h"

namespace QDOSXMenuModel {

namespace {

using K = QKeySequence;
constexpr auto Ctrl = Qt::CTRL;
constexpr auto Shift = Qt::SHIFT;
constexpr auto Alt = Qt::ALT;

Item item(const char *key, const char *action, QList<QKeySequence> keys = {}, Receiver receiver = Receiver::Chain,
          Form form = Form::Plain, long long tag = 0)
{
    Item made;
    made.key = key;
    made.action = action;
    made.shortcuts = std::move(keys);
    made.receiver = receiver;
    made.form = form;
    made.tag = tag;
    return made;
}

Item fixed(const char *title, const char *action, QList<QKeySequence> keys = {}, Receiver receiver = Receiver::Chain,
           long long tag = 0)
{
    Item made = item("", action, std::move(keys), receiver, Form::Plain, tag);
    made.fixedTitle = title;
    return made;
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

std::vector<Menu> buildMenus()
{
    const auto M = Receiver::Manager;
    const auto D = Receiver::Delegate;
    const auto E = Form::Ellipsis;
    std::vector<Menu> all;
    all.push_back(
        {"fileMenuTitle",
         "",
         {
             item("newDocument", "newDocument:", {K(Ctrl | Qt::Key_N)}, M),
             item("newTab", "createTab:", {K(Ctrl | Shift | Qt::Key_T)}),
             separator(),
             item("open", "openDocument:", {K(Ctrl | Qt::Key_O)}, D, E),
             submenu("recentDocuments", kRecentDocumentsMenu),
             submenu("newFromTemplate", kTemplateMenu),
             item("addEditTemplates", "revealTemplateDirectory:", {}, M, E),
             separator(),
             item("closeWindow", "performClose:", {K(Ctrl | Shift | Qt::Key_W)}),
             item("closeTab", "closeCurrentTab:", {K(Ctrl | Qt::Key_W)}),
             item("save", "saveDocument:", {K(Ctrl | Qt::Key_S)}),
             // Retitled "Duplicate this file..." and given its keys by the
             // tidying, which also puts the project's duplicate behind it.
             item("duplicate", "duplicateDocument:"),
             item("rename", "renameDocument:"),
             item("moveTo", "moveDocument:"),
             item("revertTo", "revertDocumentToSaved:"),
             fixed("Duplicate Project...", "duplicateEntireProject:"),
             separator(),
             item("jumpTo", "jumpTo:", {K(Ctrl | Shift | Qt::Key_J)}),
             separator(),
             item("pageSetup", "runPageLayout:", {K(Ctrl | Shift | Qt::Key_P)}, M, E),
             item("printLatexSource", "printLatex:", {}, Receiver::Chain, E),
             item("printPdf", "printPDF:", {K(Ctrl | Qt::Key_P)}, Receiver::Chain, E),
             fixed("Show PDF in File Manager...", "revealPDFInFinder:"),
             item("emailPdf", "emailProjectOutputPDF:"),
             item("emailProjectAsZip", "emailProjectAsZip:"),
             item("exportProjectAsZip", "exportProjectAsZip:"),
             item("exportProjectAsFolder", "exportProjectAsFolder:"),
             separator(),
             submenu("fileEncoding", kEncodingMenu),
             separator(),
             item("quitMarqel", "terminate:", {K(Ctrl | Qt::Key_Q)}, D),
         }});
    all.push_back(
        {"edit",
         "",
         {
             item("undo", "undo:", {K(Ctrl | Qt::Key_Z)}),
             item("redo", "redo:", {K(Ctrl | Shift | Qt::Key_Z)}),
             separator(),
             item("cut", "cut:", {K(Ctrl | Qt::Key_X)}),
             item("Copy", "copy:", {K(Ctrl | Qt::Key_C)}),
             item("paste", "paste:", {K(Ctrl | Qt::Key_V)}),
             item("Delete", "delete:"),
             item("selectAll", "selectAll:", {K(Ctrl | Qt::Key_A)}),
             separator(),
             item("toggleBlockComment", "toggleBlockComment:", {K(Ctrl | Qt::Key_Slash)}),
             item("indentBlock", "blockIndent:", {K(Ctrl | Qt::Key_BracketRight)}),
             item("unindentBlock", "blockUnindent:", {K(Ctrl | Qt::Key_BracketLeft)}),
             item("autocomplete", "autocompleteButtonPressed:", {K(Ctrl | Qt::Key_Space)}),
             separator(),
             item("globalSearch", "bringGlobalSearchToFocus:", {K(Ctrl | Shift | Qt::Key_F)}),
             nestedMenu("find"),
             item("find", "performFindPanelAction:", {K(Ctrl | Qt::Key_F)}, Receiver::Chain, E, 1),
             // The second keys are the desktop's usual ones.
             item("findAndReplace", "performFindPanelAction:", {K(Ctrl | Qt::Key_H), K(Ctrl | Qt::Key_R)},
                  Receiver::Chain, E, 12),
             item("findNext", "performFindPanelAction:", {K(Ctrl | Qt::Key_G), K(Qt::Key_F3)}, Receiver::Chain,
                  Form::Plain, 2),
             item("findPrevious", "performFindPanelAction:", {K(Ctrl | Shift | Qt::Key_G), K(Shift | Qt::Key_F3)},
                  Receiver::Chain, Form::Plain, 3),
             item("useSelectionForFind", "performFindPanelAction:", {K(Ctrl | Qt::Key_E)}, Receiver::Chain,
                  Form::Plain, 7),
             item("jumpToSelection", "centerSelectionInVisibleArea:", {K(Ctrl | Qt::Key_J)}),
             endMenu(),
             nestedMenu("spellingAndGrammar"),
             item("showSpellingAndGrammar", "showGuessPanel:"),
             item("checkDocumentNow", "checkSpelling:", {K(Ctrl | Qt::Key_Semicolon)}),
             checkable(item("checkSpellingWhileTyping", "toggleSpellCheck:", {}, M)),
             endMenu(),
             nestedMenu("transformations"),
             item("convertToNativeLineEndings", "convertFromWindowsLineEndings:"),
             item("makeUpperCase", "uppercaseWord:"),
             item("makeLowerCase", "lowercaseWord:"),
             item("capitalize", "capitalizeWord:"),
             endMenu(),
             separator(),
             submenu("snippets", kSnippetsMenu),
             separator(),
             item("addEditAutocompletedCommands", "editAutocompletedCommandsFile:", {}, M, E),
             item("preferences", "showPreferencesWindow:", {K(Ctrl | Qt::Key_Comma)}),
         }});
    all.push_back({"typeset", "", {submenu("typeset", kTypesetMenu)}});
    all.push_back(
        {"",
         "Workspace",
         {
             // Filled in with "Editor ↔ Preview" by titleOf.
             fixed("", "editorPreviewFocusToggle:", {K(Ctrl | Shift | Qt::Key_E)}),
             separator(),
             item("goToNextEditorLocation", "pushedForwardArrow:", {K(Alt | Qt::Key_Right)}),
             item("goToPreviousEditorLocation", "pushedBackwardArrow:", {K(Alt | Qt::Key_Left)}),
             separator(),
             item("syncPDFWithCurrentEditorLocation", "syncPDFWithEditor:", {K(Ctrl | Qt::Key_D)}),
             item("syncEditorWithCurrentPDFLocation", "syncEditorWithPDF:", {K(Ctrl | Shift | Qt::Key_D)}),
             separator(),
             item("goToNextTab", "goToNextTab:", {K(Ctrl | Qt::Key_PageDown)}),
             item("goToPreviousTab", "goToPreviousTab:", {K(Ctrl | Qt::Key_PageUp)}),
             separator(),
             item("toggleOutline", "paneHotkey:", {K(Ctrl | Qt::Key_1)}, Receiver::Chain, Form::Plain, 1),
             item("editorPaneOnly", "paneHotkey:", {K(Ctrl | Qt::Key_2)}, Receiver::Chain, Form::Plain, 2),
             item("editorAndOutputPanes", "paneHotkey:", {K(Ctrl | Qt::Key_3)}, Receiver::Chain, Form::Plain, 3),
             item("outputPaneOnly", "paneHotkey:", {K(Ctrl | Qt::Key_4)}, Receiver::Chain, Form::Plain, 4),
             separator(),
             heading("Typeset Result"),
             item("showTypesetIssues", "paneHotkey:", {K(Ctrl | Qt::Key_8)}, Receiver::Chain, Form::Plain, 8),
             item("showTypesetLog", "paneHotkey:", {K(Ctrl | Qt::Key_9)}, Receiver::Chain, Form::Plain, 9),
             separator(),
             nestedMenu("", "Open a Project Metadata Pane..."),
             fixed("Contents", "selectProjectMetadataPane:", {K(Ctrl | Alt | Qt::Key_1)}, Receiver::Chain, 1),
             fixed("TODOs", "selectProjectMetadataPane:", {K(Ctrl | Alt | Qt::Key_2)}, Receiver::Chain, 2),
             fixed("Vazovod", "selectProjectMetadataPane:", {K(Ctrl | Alt | Qt::Key_3)}, Receiver::Chain, 3),
             fixed("File Browser", "selectProjectMetadataPane:", {K(Ctrl | Alt | Qt::Key_4)}, Receiver::Chain, 4),
             fixed("Typeset Errors", "selectProjectMetadataPane:", {K(Ctrl | Alt | Qt::Key_5)}, Receiver::Chain, 5),
             item("search", "selectProjectMetadataPane:", {K(Ctrl | Alt | Qt::Key_6)}, Receiver::Chain, Form::Plain,
                  6),
             endMenu(),
             separator(),
             heading("Document Viewer"),
             // The second keys stand for the hidden alternative items.
             item("zoomIn", "performPDFZoomIn:", {K(Ctrl | Qt::Key_Plus), K(Ctrl | Qt::Key_Equal)}),
             item("zoomOut", "performPDFZoomOut:", {K(Ctrl | Qt::Key_Minus), K(Ctrl | Qt::Key_Underscore)}),
             item("choosePdfInOutputPane", "choosePdfInOutputPane:"),
             item("chooseLogInOutputPane", "chooseLogInOutputPane:"),
         }});
    all.push_back({"window",
                   "",
                   {
                       item("minimize", "performMiniaturize:", {K(Ctrl | Qt::Key_M)}, M),
                       item("zoom", "performZoom:", {}, M),
                       // F11 goes in and out of full screen, as on the desktop.
                       item("toggleFullScreen", "toggleFullScreen:", {K(Qt::Key_F11)}, M),
                       fixed("Enter Full Screen", "enterFullScreen:", {K(Ctrl | Qt::META | Qt::Key_F)}, M),
                       separator(),
                       item("showOrganiser", "showOrganiser:", {K(Ctrl | Shift | Qt::Key_O)}),
                   }});
    all.push_back({"help",
                   "",
                   {
                       fixed("Quick Guide", "showAppGuide:", {K(Qt::Key_F1)}),
                       item("marqelHelp", "openMarqelHelp:", {}, M),
                       separator(),
                       item("contactUs", "contactUsPressed:", {}, M),
                       item("releaseNotes", "releaseNotesMenuItemPressed:", {}, M),
                       item("marqelForIOS", "openMarqelIOSHomepage:", {}, M, E),
                       fixed("Marqel for Windows...", "openMarqelWindowsHomepage:", {}, M),
                       separator(),
                       item("aboutMarqel", "showAboutPanel:", {}, M),
                   }});
    return all;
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

QString titleOf(const Item &item)
{
    if (item.kind == Kind::Separator || item.kind == Kind::EndMenu) {
        return QString();
    }
    if (qstrcmp(item.action, "editorPreviewFocusToggle:") == 0) {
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
