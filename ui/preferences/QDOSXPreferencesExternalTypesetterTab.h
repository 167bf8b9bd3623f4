#pragma once

// The "External Typesetter" tab of the Typesetting pane: which installed TeX
// distribution the application runs (the user default "texbin"), whether it
// has the twelve programs of the health check, the shell whose login
// environment the tools run in ("environment_source_shell"), and deleting
// Biber's cache when it is damaged. In the sandbox a placeholder tab takes
// its place and explains why.
//
// Deleting Biber's cache asks biber for its cache folder and removes it only
// when it is a real "cache-*" folder in a "par-*" folder of the temporary
// folder, after the user confirmed; the work runs off the main thread and
// its outcome is told in an alert.

#include <QPointer>

#include <atomic>
#include <memory>
#include <vector>

#include "ui/preferences/QDOSXPreferencesSet.h"
#include "ui/preferences/QDOSXPreferencesPaneView.h"
#include "ui/preferences/QDOSXPreferencesSetTab.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QDOSXPreferencesTypesetDistributionToolMatrix;

namespace zkc {
class Deferred;
}
namespace qd {
class TexliveDistributionManager;
}

class QDOSXPreferencesExternalTypesetterTab : public QDOSXPreferencesSetTab {
    Q_OBJECT
public:
    // manager: the distribution manager to show (none: the application's).
    explicit QDOSXPreferencesExternalTypesetterTab(long tag,
                                                   std::shared_ptr<qd::TexliveDistributionManager> manager = nullptr);
    ~QDOSXPreferencesExternalTypesetterTab() override;
    QDOSXPreferencesPaneView *view() const override { return _view; }
    QString title() const override { return externalTypesetterTabTitle(); }
    static QString externalTypesetterTabTitle() { return QStringLiteral("External Typesetter"); }
    void updateFromSettings() override;

    // TeX Live's download page, opened in the browser.
    static QString texDistributionDownloadPage() { return QStringLiteral("https://tug.org/texlive/"); }
    static void openDownloadTexDistributionPage();

    // The shell candidates, in groups; the paths that exist as files, each
    // group that has one preceded by "--".
    static std::vector<std::vector<QString>> shellCandidateGroups();
    static std::vector<QString> possibleSourceShellOptions(const std::vector<std::vector<QString>> &groups);

    void updateTexToolValidationLabels();
    void updateDistributionDropdown();
    // Makes the folder the active distribution (a blank text or the folder
    // already active changes nothing but the pop-up).
    void updateTexBaseDirectory(const QString &folder);
    void setCustomDistributionButtonPressed();
    void deleteBiberCacheButtonPressed();
    void
    updateEnvironmentSourceShellOptionsList(const std::vector<std::vector<QString>> &groups = shellCandidateGroups());
    // Whether biber is being asked or its cache deleted right now.
    bool biberCacheWorkRunning() const { return _biberWork.load() > 0; }

    QComboBox *distributionListPopup() const { return _distributionListPopup; }
    QLabel *activeDistributionLabel() const { return _activeDistributionLabel; }
    QLabel *healthCheckIconImageView() const { return _healthCheckIcon; }
    QProgressBar *activeDistributionUpdateProgressIndicator() const { return _progress; }
    QDOSXPreferencesTypesetDistributionToolMatrix *healthCheckMatrix() const { return _matrix; }
    QLineEdit *environmentSourceShellTextField() const { return _shellField; }
    QComboBox *environmentSourceShellOptionsListPopup() const { return _shellPopup; }
    QPushButton *downloadButton() const { return _downloadButton; }
    QPushButton *setCustomDistributionButton() const { return _customButton; }
    QPushButton *deleteBiberCacheButton() const { return _deleteBiberButton; }
    std::shared_ptr<qd::TexliveDistributionManager> distributionManager() const { return _manager; }

private:
    void showUpdatingLook();
    void biberCacheFolderAnswered(const QString &folder, bool deletable);
    void deleteBiberCacheFolder(const QString &folder);
    void biberWorkEnded();

    QDOSXPreferencesPaneView *_view;
    std::shared_ptr<qd::TexliveDistributionManager> _manager;
    QPushButton *_downloadButton;
    QPushButton *_customButton;
    QPushButton *_deleteBiberButton;
    QComboBox *_distributionListPopup;
    QProgressBar *_progress;
    QLabel *_activeDistributionLabel;
    QLabel *_healthCheckIcon;
    QDOSXPreferencesTypesetDistributionToolMatrix *_matrix;
    QLineEdit *_shellField;
    QComboBox *_shellPopup;
    std::shared_ptr<zkc::Deferred> _token;
    std::atomic<int> _biberWork{0};
};

// The policy pop-up's texts: "Prompt when first needed", "Allowed",
// "Forbidden".
QStringList typesettingPolicyChoices();
