#pragma once

// The main menu manager: builds the menu bar of the menu model into a main
// window (every project window, the organiser, the preferences), keeps check
// marks and snippet keys in step with the settings, tidies the File menu's
// duplicate items, and answers the application's own menu commands:
// encodings, snippets and templates, the autocomplete file, the about
// window, page setup, spell checking while typing, the product's web pages,
// and the window commands every window has (minimise, zoom, full screen).
//
// Items are pf::Actions. Window commands go along the responder chain and
// are enabled exactly while a responder of the chain answers them; the
// chain is asked again when a menu is about to show and before a shortcut
// fires. The manager sits at the end of the chain, after the application
// delegate, where it also answers the text-editing commands (undo, cut,
// find ...) of Qt's text fields.

#include <QList>
#include <QPointer>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "ui/platform/View.h"

class QAction;
class QMainWindow;
class QMenu;
class QMenuBar;

namespace qd {
class Snippet;
class Template;
} // namespace qd

namespace zkc {
class Deferred;
}

#include "ui/shell/menu/QDOSXAboutPanel.h"

class QDOSXMainMenuManager : public pf::ActionTarget {
    Q_OBJECT
public:
    static QDOSXMainMenuManager *shared();
    ~QDOSXMainMenuManager() override;

    // Puts the manager at the end of the responder chain (after the
    // application delegate), starts following the settings and asking the
    // chain before shortcuts fire. Idempotent.
    void install();

    // Fills the window's menu bar with the whole menu and makes its
    // shortcuts work anywhere in the window.
    void installMenuBar(QMainWindow *window);
    // The same for a window that is not a main window (a dialog): the bar
    // is made here and put at the top of the window's layout. A shortcut
    // of the window's own that an item takes over goes (the item answers
    // it along the responder chain instead).
    QMenuBar *installMenuBar(QWidget *window);
    // Every item of a bar, its submenus' included, in menu order (no
    // separators, no items that open submenus).
    static QList<QAction *> itemsOf(QMenuBar *bar);

    // ----- the data-filled submenus (also for tests and benchmarks)
    // One item per offered encoding, groups split by separators.
    static void fillEncodingMenu(QMenu *menu, QObject *target);
    // Check marks (and accessibility identifiers) on the encoding in force.
    static void updateEncodingSelection(QMenu *menu);
    // The Add/Edit item, then the snippets grouped by group name (shorter
    // names first), each group under a disabled heading. Base 1 gives the
    // snippets' keys with Alt, 2 with Alt+Shift, anything else none; a key
    // already taken (by an earlier snippet or by `taken`) is not given again.
    static void fillSnippetMenu(QMenu *menu, const std::vector<std::shared_ptr<qd::Snippet>> &snippets, int64_t base,
                                QObject *target, const QList<QKeySequence> &taken = {});
    static void fillTemplateMenu(QMenu *menu, const std::vector<std::shared_ptr<qd::Template>> &templates,
                                 QObject *target);
    // Tidies a menu and its submenus: items that save under another name
    // without a target go; the document's duplicate becomes "Duplicate this
    // file..." (Ctrl+Shift+S) with the project's duplicate right after it.
    // Items added to the menu later bring another pass.
    void fixMenuItems(QMenu *menu);

    // ----- encodings
    // The outcome of a change of encoding: empty when every open document
    // was written in the new encoding and the setting changed; otherwise
    // nothing changed and the text names the file and the reason.
    struct EncodingChange {
        bool changed = false;
        QString failedFile;
        QString error;
    };
    // Checks that every open document's text can be held by the encoding,
    // writes each into a temporary file beside its own, and only when all
    // of them were written stores the setting and puts the new files in
    // place.
    EncodingChange convertOpenDocumentsToEncoding(uint32_t encoding);
    // The menu command: at once without open documents, else after the
    // user's confirmation; failures are told in an alert.
    void setDocumentEncoding(uint32_t encoding);

    // ----- other commands
    // Opens an untitled document holding the template's text; false for a
    // tag outside the current list.
    bool newDocumentFromTemplate(long long tag);
    // An untitled document with the template's text, in a window of its own.
    bool newUntitledDocument(const std::shared_ptr<qd::Template> &documentTemplate);
    // The autocomplete file of the support folder, made empty when missing,
    // opened in a project window; its path.
    QString editAutocompletedCommandsFile();
    void showAboutPanel();
    QDOSXAboutPanel *aboutPanel() const { return _aboutPanel; }
    // The release-notes page of a version ("1.9.2" gives .../release-notes/192).
    static QString releaseNotesAddress(const QString &version);

    bool respondsToAction(const std::string &name) const override;
    bool validateAction(const std::string &name, QAction *action) override;

private:
    QDOSXMainMenuManager();
    void _settingsChanged();
    void _rebuildSnippetMenus();
    QList<QKeySequence> _barShortcuts(QMenuBar *bar) const;
    void _fillMenuBar(QWidget *window, QMenuBar *bar);
    bool _performTextCommand(const std::string &name, QObject *sender);
    bool eventFilter(QObject *watched, QEvent *event) override;

    struct Bar {
        QPointer<QWidget> window;
        QPointer<QMenuBar> bar;
        QPointer<QMenu> encodings;
        QPointer<QMenu> snippets;
        QPointer<QAction> spellCheck;
    };
    std::vector<Bar> _bars;
    bool _installed = false;
    int64_t _currentSnippetBaseKey = 0;
    std::shared_ptr<zkc::Deferred> _settingsToken;
    QPointer<QDOSXAboutPanel> _aboutPanel;
    std::vector<QPointer<QMenu>> _tidiedMenus;
    bool _tidying = false;
};
