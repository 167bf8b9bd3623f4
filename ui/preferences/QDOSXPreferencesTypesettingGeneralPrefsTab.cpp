#include "ui/preferences/QDOSXPreferencesTypesettingGeneralPrefsTab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/core/Settings.h"
#include "app/typeset/TypesetChoices.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/preferences/QDOSXPreferencesExternalTypesetterTab.h"
#include "ui/preferences/QDOSXNoMarqelTeXSlideshow.h"

namespace {

QString generalTabText(const zkc::String &string)
{
    return zkc::qStringFromString(string);
}

QWidget *generalSubTabPage(const std::vector<QWidget *> &rows)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 10, 0, 6);
    layout->setSpacing(4);
    for (QWidget *row : rows) {
        layout->addWidget(row);
    }
    layout->addStretch(1);
    return page;
}

} // namespace

QDOSXPreferencesTypesettingGeneralPrefsTab::QDOSXPreferencesTypesettingGeneralPrefsTab(long tag, bool sandboxed)
    : QDOSXPreferencesSetTab(tag), _view(new QDOSXPreferencesPaneView)
{
    using namespace QDOSXPreferenceControls;
    // Behaviours.
    QStringList behaviours;
    for (int64_t behaviour : qd::allPostTypesetPaneBehaviours()) {
        behaviours.append(generalTabText(qd::postTypesetPaneBehaviourDisplayName(behaviour)));
    }
    QString postTitle = preferencesText("postTypesetPaneBehaviour", "Post-typeset pane behaviour");
    _postTypeset = popup(behaviours, postTitle, [](int choice) {
        if (choice >= 0 && choice <= 2) {
            qd::Settings::shared().setPostTypesetPaneBehaviour(choice);
        }
    });
    _animate =
        checkbox(preferencesText("animateTypesetControlsWhileAutoTypesetting", "Animate controls for auto-typeset"),
                 [](bool on) { qd::Settings::shared().setAnimateTypesetControlsWhileAutoTypesetting(on); });
    QStringList orderings;
    for (int64_t ordering : qd::allIndexOrderings()) {
        orderings.append(generalTabText(qd::indexOrderingDisplayName(ordering)));
    }
    QString orderingTitle = preferencesText("indexOrdering", "Ordering of Indices");
    // The stored values are 1, 2 and 3: choice i stores i + 1.
    _indexOrdering = popup(orderings, orderingTitle, [](int choice) {
        if (choice >= 0 && choice <= 2) {
            qd::Settings::shared().setIndexOrdering(choice + 1);
        }
    });
    QString shellEscapeTitle =
        preferencesText("shellEscapeSecurityPolicy", "Shell Escape security policy for Autosense");
    if (!sandboxed) {
        _shellEscape = popup(typesettingPolicyChoices(), shellEscapeTitle, [](int choice) {
            if (choice >= 0 && choice <= 2) {
                qd::Settings::shared().setShellEscapeAutoSenseSecurityPolicy(choice);
            }
        });
    }
    _notify = checkbox(
        preferencesText("osxPostOSNotificationWhenTypesetCompletes", "Post OS notifications of completed typesets"),
        [](bool on) { qd::Settings::shared().setOsxPostOSNotificationWhenTypesetCompletes(on); });
    // clang-format off
    std::vector<QWidget *> behaviourRows = {
        itemRow(_postTypeset, postTitle,
                preferencesText("postTypesetPaneBehaviourDetail",
                                "Specify whether and how the PDF should be shown after a successful typeset and whether "
                                "the PDF or the editor should gain focus.")),
        itemRow(_animate, QString(),
                preferencesText("animateTypesetControlsWhileAutoTypesettingDetail",
                                "Animate the typeset button when typesetting is triggered automatically. You may "
                                "choose to switch this off to reduce distraction while typing.")),
        itemRow(_indexOrdering, orderingTitle,
                preferencesText("indexOrderingDetail",
                                "Indices, glossaries, and other list created by makeindex are ordered by default using "
                                "the word ordering. The default sort is word order (placing 'sea lion' before "
                                "'seal'). Letter ordering reverses that. (Selecting letter ordering amounts to adding "
                                "'-l' to the makeindex calls.)")),
    };
    // clang-format on
    if (_shellEscape) {
        behaviourRows.push_back(itemRow(
            _shellEscape, shellEscapeTitle,
            preferencesText("shellEscapeSecurityPolicyDetail",
                            "Shell escape allows LaTeX packages to run other tools. Although commonly used, Shell "
                            "Escape does expose a security vulnerability. This setting allows users to set a universal "
                            "setting for using Shell Escape in Marqel's autosense system. This setting may be "
                            "overridden as necessary on per project basis.")));
    }
    behaviourRows.push_back(heading(preferencesText("notifications", "Notifications")));
    behaviourRows.push_back(itemRow(_notify, QString(),
                                    QStringLiteral("Marqel can post a notification of a typeset's success or failure "
                                                   "to the desktop's notification service. This setting allows you "
                                                   "to control that.")));

    // Typeset issues.
    _errorPane = checkbox(QStringLiteral("Show Error Pane Post Typeset"),
                          [](bool on) { qd::Settings::shared().setShowAnyErrorsPostTypeset(on); });
    QStringList levels;
    for (int64_t level : qd::allTypesetIssueLevels()) {
        levels.append(generalTabText(qd::typesetIssueLevelDisplayName(level)));
    }
    QString levelTitle = preferencesText("typesetIssueLevel", "Typeset Error Detail Level");
    _issueLevel = popup(levels, levelTitle, [](int choice) {
        if (choice >= 0 && choice <= 2) {
            qd::Settings::shared().setTypesetIssueLevel(choice);
        }
    });
    std::vector<QWidget *> issueRows = {
        itemRow(_errorPane, QString(),
                QStringLiteral("Should the outline view swap to the error pane when a typeset finishes with errors.  "
                               "This only applies to errors, not warnings.")),
        itemRow(_issueLevel, levelTitle,
                preferencesText("typesetIssueLevelDetail",
                                "Level of detail to be reported in the Error Log. In addition to the minimal TeX "
                                "'Errors Only' reporting, you may choose to see detailed LaTeX warnings as well as "
                                "TeX's hair-splitting layout alerts such as overfull or underfull hboxes.")),
    };

    // New projects.
    _useLive = checkbox(QStringLiteral("Use Live Typesetter By Default"),
                        [this](bool on) { useLiveTypesetterByDefaultCheckboxPressed(on); });
    _autoTypeset = checkbox(preferencesText("alwaysAutoTypesetByDefault", "Auto-typeset by default"),
                            [](bool on) { qd::Settings::shared().setAlwaysAutoTypeset(on); });
    _hideIntermediate = checkbox(preferencesText("hideIntermediateFiles", "Hide intermediate files"),
                                 [](bool on) { qd::Settings::shared().setHideIntermediateTypesetFiles(on); });
    std::vector<QWidget *> newProjectRows = {
        itemRow(_useLive, QString(),
                QStringLiteral("When this option is selected, Marqel will use the live typesetter MarqelTeX for all "
                               "new projects. It is strongly recommended that this option is left on.")),
        itemRow(_autoTypeset, QString(),
                preferencesText("alwaysAutoTypesetByDefaultDetail",
                                "Auto-typeset detects a pause in typing by the user and initiates a typeset. This "
                                "options enables it for all newly opened documents by default.")),
        itemRow(_hideIntermediate, QString(),
                preferencesText("hideIntermediateFilesDetail",
                                "Select this option if you would like Marqel to hide the intermediate build files of "
                                "new projects. This keeps the working directory uncluttered with only your .tex and "
                                "PDF files visible.")),
    };

    auto *layout = new QVBoxLayout(_view);
    layout->setContentsMargins(0, 0, 0, 0);
    _subTabs = new QTabWidget;
    _subTabs->setObjectName(QStringLiteral("Typesetting General Sub-tabs"));
    _subTabs->addTab(generalSubTabPage(behaviourRows), QStringLiteral("Behaviours"));
    _subTabs->setTabToolTip(0, QStringLiteral("Various typesetting-related behaviours"));
    _subTabs->addTab(generalSubTabPage(issueRows), QStringLiteral("Typeset Issues"));
    _subTabs->setTabToolTip(1, QStringLiteral("Settings related to typeset issues"));
    _subTabs->addTab(generalSubTabPage(newProjectRows), QStringLiteral("New Projects"));
    _subTabs->setTabToolTip(2, QStringLiteral("Typesetting settings applied to new projects"));
    for (int i = 0; i < _subTabs->count(); ++i) {
        _subTabs->widget(i)->setAccessibleName(_subTabs->tabText(i));
    }
    layout->addWidget(_subTabs);
    finishSetup();
}

QDOSXPreferencesTypesettingGeneralPrefsTab::~QDOSXPreferencesTypesettingGeneralPrefsTab()
{
    delete _slideshow.data();
}

QString QDOSXPreferencesTypesettingGeneralPrefsTab::title() const
{
    return preferencesText("generalPreferences", "General Preferences");
}

void QDOSXPreferencesTypesettingGeneralPrefsTab::updateFromSettings()
{
    using QDOSXPreferenceControls::selectChoice;
    auto &settings = qd::Settings::shared();
    _animate->setChecked(settings.animateTypesetControlsWhileAutoTypesetting());
    int64_t behaviour = settings.postTypesetPaneBehaviour();
    if (behaviour >= 0 && behaviour < 3) {
        selectChoice(_postTypeset, int(behaviour));
    }
    int64_t ordering = settings.indexOrdering();
    if (ordering >= 1 && ordering <= 3) {
        selectChoice(_indexOrdering, int(ordering - 1));
    }
    int64_t shellEscape = settings.shellEscapeAutoSenseSecurityPolicy();
    if (_shellEscape && shellEscape >= 0 && shellEscape < 3) {
        selectChoice(_shellEscape, int(shellEscape));
    }
    _notify->setChecked(settings.osxPostOSNotificationWhenTypesetCompletes());
    _errorPane->setChecked(settings.showAnyErrorsPostTypeset());
    int64_t level = settings.typesetIssueLevel();
    if (level >= 0 && level < 3) {
        selectChoice(_issueLevel, int(level));
    }
    // While the slideshow asks, the box stays as the user left it.
    if (!_slideshow) {
        _useLive->setChecked(!settings.marqelTeXSwitchedOffForNewProjects());
    }
    _autoTypeset->setChecked(settings.alwaysAutoTypeset());
    _hideIntermediate->setChecked(settings.hideIntermediateTypesetFiles());
}

void QDOSXPreferencesTypesettingGeneralPrefsTab::useLiveTypesetterByDefaultCheckboxPressed(bool on)
{
    if (on) {
        qd::Settings::shared().setMarqelTeXSwitchedOffForNewProjects(false);
        return;
    }
    // Turning the built-in engine off asks first.
    if (!_slideshow) {
        QPointer<QDOSXPreferencesTypesettingGeneralPrefsTab> weak(this);
        _slideshow = new QDOSXNoMarqelTeXSlideshow(
            [weak] {
                if (weak) {
                    weak->noMarqelTeXSlideshowCancelled();
                }
            },
            [weak] {
                if (weak) {
                    weak->noMarqelTeXSlideshowConfirmed();
                }
            });
        _slideshow->setCloseHandler([weak] {
            if (weak) {
                weak->noMarqelTeXSlideshowWindowClosed();
            }
        });
    }
    if (QWidget *window = _slideshow->window()) {
        // A sheet of the preferences window: nothing else there answers
        // until it is gone.
        if (QWidget *owner = _view->window(); owner && owner != _view) {
            window->setParent(owner, window->windowFlags());
        }
        window->setWindowModality(Qt::WindowModal);
    }
    _slideshow->show();
}

void QDOSXPreferencesTypesettingGeneralPrefsTab::noMarqelTeXSlideshowCancelled()
{
    if (_slideshow && _slideshow->window()) {
        _slideshow->window()->close();
    }
    _useLive->setChecked(true);
    qd::Settings::shared().setMarqelTeXSwitchedOffForNewProjects(false);
}

void QDOSXPreferencesTypesettingGeneralPrefsTab::noMarqelTeXSlideshowConfirmed()
{
    if (_slideshow && _slideshow->window()) {
        _slideshow->window()->close();
    }
    _useLive->setChecked(false);
    qd::Settings::shared().setMarqelTeXSwitchedOffForNewProjects(true);
}

void QDOSXPreferencesTypesettingGeneralPrefsTab::noMarqelTeXSlideshowWindowClosed()
{
    if (!_slideshow) {
        return;
    }
    destroyNoMarqelTeXSlideshow();
    _useLive->setChecked(true);
    qd::Settings::shared().setMarqelTeXSwitchedOffForNewProjects(false);
}

void QDOSXPreferencesTypesettingGeneralPrefsTab::destroyNoMarqelTeXSlideshow()
{
    // Dropped once the window's closing has run its course.
    if (_slideshow) {
        _slideshow->deleteLater();
        _slideshow = nullptr;
    }
}
