#pragma once

// The General pane, the window's main pane: localisation, the organiser at
// launch, the power-save policy, the toolbar style, and the troubleshooting
// actions: restore the factory settings (after a confirmation), remove the
// saved workspace states, back the settings up to a file and restore them
// from one. Every failure of those gets an alert and changes nothing.

#include "ui/preferences/QDOSXPreferencesSet.h"
#include "ui/preferences/QDOSXPreferencesPaneView.h"
#include "ui/preferences/QDOSXPreferencesSetPane.h"

class QCheckBox;
class QComboBox;
class QPushButton;

class QDOSXPreferencesGeneralPane : public QDOSXPreferencesSetPane {
    Q_OBJECT
public:
    explicit QDOSXPreferencesGeneralPane(long tag);
    QDOSXPreferencesPaneView *pane() const override { return _view; }
    QString title() const override;
    QIcon paneIcon() const override;
    void updateFromSettings() override;

    // The troubleshooting actions (the buttons' work).
    void restoreSettingsToFactoryDefaults();
    void resetWorkspaceCache();
    void backupSettingsToFile();
    void restoreSettingsFromFile();
    // The work after a panel: write the backup; read a restore file.
    void writeBackup(const QString &path);
    void restoreFromPath(const QString &path);

    QCheckBox *suppressLocalisationCheckbox() const { return _suppressLocalisation; }
    QCheckBox *showOrganiserCheckbox() const { return _showOrganiser; }
    QComboBox *powerSavePolicyPopup() const { return _powerPolicy; }
    QComboBox *toolbarSettingPopup() const { return _toolbarMode; }

    // The largest restore file read (a settings backup is a few kilobytes).
    static qint64 largestRestoreFile() { return 4 * 1024 * 1024; }

private:
    QDOSXPreferencesPaneView *_view;
    QCheckBox *_suppressLocalisation;
    QCheckBox *_showOrganiser;
    QComboBox *_powerPolicy;
    QComboBox *_toolbarMode;
};
