#pragma once

// The preferences window: one controller for the whole run, five panes in
// the toolbar (General, Sidebar, Editor, Document Viewer, Typesetting), the
// pane shown last remembered in the user defaults ("lastPreferencesPaneIdentifier")
// and shown again. Ctrl+PgDown and Ctrl+PgUp (and the actions goToNextTab:
// and goToPreviousTab:) step through the panes; Escape hides the window.
// The application's "showPreferencesWindow:" action opens it.

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

#include "ui/preferences/QDOSXPreferencesPaneSwitcher.h"
#include "ui/widgets/QDOSXUtilityWindow.h"

class QStackedWidget;
class QToolBar;
class QDOSXPreferencesSetPane;
class QDOSXPreferencesGeneralPane;
class QDOSXPreferencesEditorPane;
class QDOSXPreferencesTypesettingPane;

namespace qd {
class BundleListBundle;
}

class QDOSXPreferencesWindow : public QDOSXUtilityWindow {
    Q_OBJECT
public:
    QDOSXPreferencesWindow();
    QToolBar *toolbar() const { return _toolbar; }
    QStackedWidget *stack() const { return _stack; }

private:
    QToolBar *_toolbar;
    QStackedWidget *_stack;
};

class QDOSXPreferences : public QObject, public QDOSXPreferencesPaneSwitcherDelegate {
    Q_OBJECT
public:
    // The one controller, made at the first call.
    static QDOSXPreferences *sharedPreferences();
    // A controller of its own (the shared one, and tests that start anew).
    QDOSXPreferences();
    ~QDOSXPreferences() override;

    static QString lastPreferencesPaneIdentifierKey() { return QStringLiteral("lastPreferencesPaneIdentifier"); }
    QString lastPreferencesPaneIdentifier() const;

    QDOSXPreferencesWindow *preferencesWindow() const { return _window; }
    QDOSXPreferencesPaneSwitcher *multipaneView() const { return _multipaneView; }
    QDOSXPreferencesSetPane *paneSet(const QString &identifier) const { return _panes.value(identifier); }
    QDOSXPreferencesGeneralPane *generalPane() const { return _generalPane; }
    QDOSXPreferencesEditorPane *editorPane() const { return _editorPane; }
    QDOSXPreferencesTypesettingPane *typesettingPane() const { return _typesetPane; }

    // Brings the window forward with the keyboard in it.
    void showWindow();
    void openBundleManagerPane();
    void openBundleManagerPaneOnBundle(const std::shared_ptr<qd::BundleListBundle> &bundle);
    void openTexDistributionPane();
    // The index of the stored pane among the identifiers; -1 when none.
    int currentTabIndex() const;
    void goToNextTab();
    void goToPreviousTab();

    // The pane switcher's delegate.
    QWidget *window() const override;
    QDOSXPreferencesPaneView *getMainPane() const override;
    QDOSXPreferencesPaneView *getPaneByTag(long tag) const override;
    QDOSXPreferencesPaneView *getPaneByIdentifier(const QString &identifier) const override;
    QStringList paneIdentifiers() const override { return _paneIdentifiers; }
    void selectedPaneWithIdentifier(const QString &identifier) override;

private:
    void setupPanes();
    void selectTypesettingPane();

    QPointer<QDOSXPreferencesWindow> _window;
    QDOSXPreferencesPaneSwitcher *_multipaneView = nullptr;
    QMap<QString, QDOSXPreferencesSetPane *> _panes;
    QStringList _paneIdentifiers;
    QDOSXPreferencesGeneralPane *_generalPane = nullptr;
    QDOSXPreferencesEditorPane *_editorPane = nullptr;
    QDOSXPreferencesTypesettingPane *_typesetPane = nullptr;
};
