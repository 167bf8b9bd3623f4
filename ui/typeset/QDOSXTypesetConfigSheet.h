#pragma once

// The sheet in which a project's typesetter and typeset options are chosen:
// the built-in typesetter that typesets live, or the traditional one (TeX
// Live on this computer, or in the sandbox the cloud typesetter), the
// Auto-Typeset and Auto-Sense switches, and tabs of options (summary,
// general, bibliographies, indices, R, build scripts). Every choice the user
// makes is written at once to the project's typeset settings, which check
// it and tell their observers (the project's workspace file is saved); the
// sheet then shows the settings again. Showing never writes: only a choice
// of the user does. There is no apply or cancel: Close and Escape end it.

#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/typeset/TypesetChoices.h"
#include "app/typeset/TypesetConfig.h"
#include "core/observe/Deferred.h"
#include "core/text/String.h"
#include "ui/widgets/QDOSXSheet.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QVBoxLayout;
class QToolButton;
class QDOSXPopupButton;

namespace qd {
class TypesetSettings;
class IndexerRun;
} // namespace qd

class QDOSXTypesetConfigSheet : public QDOSXSheet {
    Q_OBJECT
public:
    QDOSXTypesetConfigSheet(const std::shared_ptr<qd::TypesetSettings> &settings, bool sandboxed);
    ~QDOSXTypesetConfigSheet() override;

    std::shared_ptr<qd::TypesetSettings> settings() const { return _settings; }
    void updateSummary(const qd::TypesetConfig::Summary &summary);
    void setLiveTypesetAvailable(bool available);
    bool localBuildScriptExists() const { return _localBuildScriptExists; }
    void setLocalBuildScriptExists(bool exists) { _localBuildScriptExists = exists; }

    void pushConfigurationToUI(const std::shared_ptr<qd::TypesetSettings> &settings);
    void configChanged();
    bool live() const;
    void setLive(bool live);
    static double edgePadding() { return 10; }

    // The help page on custom typesetting: an https page of the web server.
    static QUrl buildScriptsHelpURL();
    // Opens the address only when it is an https page of the web server, or
    // a local folder that exists; false otherwise.
    static bool openTrustedURL(const QUrl &url);

    // ----- actions
    void typesetterRadioButtonPressed(QAbstractButton *sender);
    void autoTypesetCheckboxPressed();
    void autoSenseCheckboxPressed();
    void jumpToBundleManagerButtonPressed();
    void jumpToTexlivePreferencesButtonPressed();
    void closeButtonPressed();
    void typesetLocationMenuSelected();
    void formatMenuSelected();
    void typesetEngineMenuSelected();
    void buildScriptMenuSelected();
    void bibEnginePopUpMenuSelected();
    void wovenRMenuSelected();
    void shellEscapeCheckboxPressed();
    void hideIntermediateFilesCheckboxPressed();
    void anIndexingCheckboxPressed(QCheckBox *sender);
    void addEditBuildScripts();
    void buildScriptsLearnMoreButtonPressed();

    // ----- the controls
    QRadioButton *internalTypesetterRadioButton() const { return _internalTypesetterRadioButton; }
    QRadioButton *externalTypesetterRadioButton() const { return _externalTypesetterRadioButton; }
    QCheckBox *autoTypesetCheckbox() const { return _autoTypesetCheckbox; }
    QCheckBox *autoSenseCheckbox() const { return _autoSenseCheckbox; }
    QLabel *builtinTypesetterLabel() const { return _builtinTypesetterLabel; }
    QLabel *externalDescriptionLabel() const { return _externalDescriptionLabel; }
    QLabel *externalTaglineLabel() const { return _externalTaglineLabel; }
    QTabWidget *tabs() const { return _tabs; }
    QListWidget *summaryList() const { return _summaryList; }
    QDOSXPopupButton *typesetLocationPopUpButton() const { return _typesetLocationPopUpButton; }
    QDOSXPopupButton *typesetEnginePopUpButton() const { return _typesetEnginePopUpButton; }
    QDOSXPopupButton *formatPopUpButton() const { return _formatPopUpButton; }
    QDOSXPopupButton *bibEnginePopUpButton() const { return _bibEnginePopUpButton; }
    QDOSXPopupButton *wovenRFlavourPopUpButton() const { return _wovenRFlavourPopUpButton; }
    QDOSXPopupButton *buildScriptPopUpButton() const { return _buildScriptPopUpButton; }
    QCheckBox *shellEscapeCheckbox() const { return _shellEscapeCheckbox; }
    QCheckBox *hideIntermediateFilesCheckbox() const { return _hideIntermediateFilesCheckbox; }
    // The eight index checkboxes in grid order: makeidx, glossaries index,
    // glossaries, nomenclature, numbers, notations, symbols, acronyms.
    const std::vector<QCheckBox *> &indexCheckboxes() const { return _indexCheckboxes; }
    QToolButton *bundleButton() const { return _bundleButton; }
    QToolButton *distributionButton() const { return _distributionButton; }
    QPushButton *closeButton() const { return _closeButton; }
    QPushButton *learnMoreButton() const { return _learnMoreButton; }
    QPushButton *addEditBuildScriptsButton() const { return _addEditButton; }
    // How many times the summary list was rebuilt, and the controls refreshed.
    long long summaryRebuilds() const { return _summaryRebuilds; }
    long long refreshes() const { return _refreshes; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *createTypesetterChoiceView();
    QWidget *createDetailedConfigView();
    QWidget *createConfigSummaryView();
    QWidget *createGeneralConfigOptionsView();
    QWidget *createBibliographyConfigOptionsView();
    QWidget *createIndexingConfigOptionsView();
    QWidget *createBuildScriptConfigOptionsView();
    QWidget *createRConfigOptionsView();
    QDOSXPopupButton *makePopUp(void (QDOSXTypesetConfigSheet::*action)());
    // A titled pop-up item at the end of a tab's column.
    QDOSXPopupButton *addPopUpItem(QVBoxLayout *column, void (QDOSXTypesetConfigSheet::*action)(), const QString &title,
                                   const QString &accessibilityTitle, const QString &explanation);
    void setupDropdownForTypesetEngineChoices(const std::vector<qd::TypesetEngine> &engines,
                                              const std::shared_ptr<qd::TypesetSettings> &settings);
    // Runs an action of the user; nothing while the controls are refreshed.
    bool userAction() const { return !_refreshing; }

    bool _sandboxed;
    std::shared_ptr<qd::TypesetSettings> _settings;
    std::vector<zkc::String> _summary;
    std::shared_ptr<zkc::Deferred> _configChangeObserverToken;
    bool _refreshing = false;
    bool _liveAvailable = true;
    bool _localBuildScriptExists = false;
    long long _summaryRebuilds = 0;
    long long _refreshes = 0;

    QRadioButton *_internalTypesetterRadioButton = nullptr;
    QRadioButton *_externalTypesetterRadioButton = nullptr;
    QButtonGroup *_typesetterGroup = nullptr;
    QCheckBox *_autoTypesetCheckbox = nullptr;
    QLabel *_builtinTypesetterLabel = nullptr;
    QLabel *_externalDescriptionLabel = nullptr;
    QLabel *_externalTaglineLabel = nullptr;
    QCheckBox *_autoSenseCheckbox = nullptr;
    QTabWidget *_tabs = nullptr;
    QListWidget *_summaryList = nullptr;
    QToolButton *_bundleButton = nullptr;
    QToolButton *_distributionButton = nullptr;
    QPushButton *_closeButton = nullptr;
    QPushButton *_learnMoreButton = nullptr;
    QPushButton *_addEditButton = nullptr;

    QDOSXPopupButton *_typesetLocationPopUpButton = nullptr;
    QDOSXPopupButton *_typesetEnginePopUpButton = nullptr;
    QDOSXPopupButton *_formatPopUpButton = nullptr;
    QDOSXPopupButton *_bibEnginePopUpButton = nullptr;
    QDOSXPopupButton *_wovenRFlavourPopUpButton = nullptr;
    QDOSXPopupButton *_buildScriptPopUpButton = nullptr;
    QCheckBox *_hideIntermediateFilesCheckbox = nullptr;
    QCheckBox *_shellEscapeCheckbox = nullptr;
    std::vector<QCheckBox *> _indexCheckboxes;
    std::vector<std::shared_ptr<qd::IndexerRun>> _indexPresets;
    std::vector<std::shared_ptr<qd::IndexerRun> (*)()> _indexFactories;

    std::vector<qd::TypesetLocation> _currentlyDisplayedLocations;
    std::vector<qd::TypesetFormat> _currentlyDisplayedFormats;
    std::vector<qd::TypesetEngine> _currentlyDisplayedEngines;
    std::vector<std::pair<signed char, qd::BibliographyEngine>> _currentlyDisplayedBibEngines;
    std::vector<std::pair<signed char, qd::WovenRFlavour>> _currentlyDisplayedRFlavours;
    std::vector<zkc::String> _currentlyAvailableBuildScripts;
};
