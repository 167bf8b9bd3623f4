#pragma once

// The "Shared Files" tab of the Typesetting pane: three lists of folders
// that every project's external TeX tools search: shared TeX files
// (TEXINPUTS, "texinputs_path"), shared BIB files (BIBINPUTS,
// "bibinputs_path") and shared BST files (BSTINPUTS, "bstinputs_path"),
// each stored as the folders joined by ":". A list shows its folders as
// tokens (a folder that does not exist shows as plain text); a path typed
// in the line below it (Return or one of ",;:" ends it, "~" names the home)
// is added, Delete removes the selected folder, and "Add" picks one in a
// folder panel. Every edit is stored at once, in the list's order, each
// folder once. In the sandbox each folder of an edited list is first asked
// about (access granted or declined) before the list is stored.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "ui/preferences/QDOSXPreferencesSet.h"
#include "ui/preferences/QDOSXPreferencesPaneView.h"
#include "ui/preferences/QDOSXPreferencesSetTab.h"
#include "ui/preferences/QDOSXPreferencesSharedLocationInputView.h"

class QFileDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class QDOSXPreferencesSharedLocationsTab : public QDOSXPreferencesSetTab {
    Q_OBJECT
public:
    // The answer of one question about a folder's access: 0 declined, 1 an
    // attempt was made (the folder may be reachable now).
    using AccessAnswer = std::function<void(int choice)>;
    // Asks about one folder and answers once (or never, when the user walks
    // away).
    using AccessAsker = std::function<void(const QString &path, AccessAnswer answer)>;

    // sandboxed: folders are asked about before they are stored.
    QDOSXPreferencesSharedLocationsTab(long tag, bool sandboxed);
    QDOSXPreferencesPaneView *view() const override { return _view; }
    QString title() const override;
    void updateFromSettings() override;

    // The folders of a stored list: split at ":", empty pieces skipped.
    static QStringList foldersOfSetting(const QString &setting);
    static QString settingOfType(int type);

    QDOSXPreferencesSharedLocationInputView *inputView(int type) const;
    // Stores the folders of the list of that type (0 TEX, 1 BIB, 2 BST).
    void registerLocations(const QStringList &paths, int type);
    void addLocationButtonPressed(int type);
    // Adds a folder picked in the panel.
    void addLocation(const QString &folder, int type);
    QFileDialog *addLocationPanel() const;

    // The way folders are asked about in the sandbox; whether a folder is
    // reachable.
    void setAccessAsker(AccessAsker asker) { _asker = std::move(asker); }
    void setAccessCheck(std::function<bool(const QString &)> check) { _hasAccess = std::move(check); }

private:
    void gainAccess(QStringList remaining, int type, QStringList granted);
    void updateSettingsWithRegisteredLocations(const QStringList &paths, int type);

    bool _sandboxed;
    QDOSXPreferencesPaneView *_view;
    QDOSXPreferencesSharedLocationInputView *_inputs[3];
    QPointer<QFileDialog> _panel;
    AccessAsker _asker;
    std::function<bool(const QString &)> _hasAccess;
};
