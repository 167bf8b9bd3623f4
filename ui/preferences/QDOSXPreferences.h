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

#include "ui/preferences/QDOSXPreferencesSet.h"
#include "ui/preferences/QDOSXPreferencesPaneView.h"
#include "ui/preferences/QDOSXPreferencesSetPane.h"
#include "ui/widgets/QDOSXMultipaneView.h"
#include "ui/widgets/QDOSXMultipaneViewPane.h"
#include "ui/widgets/QDOSXMultipaneViewDelegate.h"
#include "ui/widgets/QDOSXUtilityWindow.h"
#include "ui/preferences/QDOSXPreferencesWindow.h"

class QToolBar;
class QDOSXPreferencesSetPane;
class QDOSXPreferencesGeneralPane;
class QDOSXPreferencesEditorPane;
class QDOSXPreferencesTypesettingPane;

namespace qd {
class BundleListBundle;
}

class QDOSXPreferences : public QObject, public QDOSXMultipaneViewDelegate {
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
    QDOSXMultipaneView *multipaneView() const { return _multipaneView; }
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

    QDOSXPreferencesPaneView *getMainPane() const;
    QDOSXPreferencesPaneView *getPaneByTag(long tag) const;
    QDOSXPreferencesPaneView *getPaneByIdentifier(const QString &identifier) const;

    // The multi-pane view's delegate.
    QWidget *multipaneWindow() override;
    QWidget *multipaneContentView() override;
    QStringList paneIdentifiers() override { return _paneIdentifiers; }
    QDOSXMultipaneViewPane *paneByTag(long long tag) override { return getPaneByTag(long(tag)); }
    QDOSXMultipaneViewPane *paneByIdentifier(const QString &identifier) override
    {
        return getPaneByIdentifier(identifier);
    }
    QDOSXMultipaneViewPane *mainPane() override { return getMainPane(); }
    void selectedPaneWithIdentifier(const QString &identifier) override;

private:
    void setupPanes();
    void selectTypesettingPane();

    QPointer<QDOSXPreferencesWindow> _window;
    QDOSXMultipaneView *_multipaneView = nullptr;
    QMap<QString, QDOSXPreferencesSetPane *> _panes;
    QStringList _paneIdentifiers;
    QDOSXPreferencesGeneralPane *_generalPane = nullptr;
    QDOSXPreferencesEditorPane *_editorPane = nullptr;
    QDOSXPreferencesTypesettingPane *_typesetPane = nullptr;
};
