#pragma once

// The "General Preferences" tab of the Typesetting pane, in three sub-tabs:
// Behaviours (what follows a typeset, animating the typeset controls, the
// ordering of indexes, the shell-escape policy of auto-sense, desktop
// notifications), Typeset Issues (the error pane after a failed typeset, the
// detail of the issue list) and New Projects (the defaults of new projects;
// switching off the built-in engine asks first through a slideshow).

#include <QPointer>

#include "ui/preferences/QDOSXPreferencesSet.h"
#include "ui/preferences/QDOSXPreferencesPaneView.h"
#include "ui/preferences/QDOSXPreferencesSetTab.h"
#include "ui/widgets/QDOSXSlideshow.h"
#include "ui/preferences/QDOSXNoMarqelTeXSlideshow.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QTabWidget;

class QDOSXPreferencesTypesettingGeneralPrefsTab : public QDOSXPreferencesSetTab {
    Q_OBJECT
public:
    // sandboxed: the run cannot use external tools (no shell-escape row).
    QDOSXPreferencesTypesettingGeneralPrefsTab(long tag, bool sandboxed);
    ~QDOSXPreferencesTypesettingGeneralPrefsTab() override;
    QDOSXPreferencesPaneView *view() const override { return _view; }
    QString title() const override;
    void updateFromSettings() override;

    QTabWidget *subTabs() const { return _subTabs; }
    QComboBox *postTypesetPaneBehaviourPopup() const { return _postTypeset; }
    QCheckBox *animateTypesetControlsCheckbox() const { return _animate; }
    QComboBox *indexOrderingPopup() const { return _indexOrdering; }
    // None in the sandbox.
    QComboBox *shellEscapeSecurityPolicyPopup() const { return _shellEscape; }
    QCheckBox *postNotificationCheckbox() const { return _notify; }
    QCheckBox *postTypesetErrorPaneCheckbox() const { return _errorPane; }
    QComboBox *typesetIssueLevelPopup() const { return _issueLevel; }
    QCheckBox *useLiveTypesetterByDefaultCheckbox() const { return _useLive; }
    QCheckBox *autoTypesetByDefaultCheckbox() const { return _autoTypeset; }
    QCheckBox *hideIntermediateFilesCheckbox() const { return _hideIntermediate; }
    QDOSXNoMarqelTeXSlideshow *noMarqelTeXSlideshow() const { return _slideshow; }

    void useLiveTypesetterByDefaultCheckboxPressed(bool on);
    void noMarqelTeXSlideshowCancelled();
    void noMarqelTeXSlideshowConfirmed();
    void noMarqelTeXSlideshowWindowClosed();

private:
    void destroyNoMarqelTeXSlideshow();

    QDOSXPreferencesPaneView *_view;
    QTabWidget *_subTabs;
    QComboBox *_postTypeset;
    QCheckBox *_animate;
    QComboBox *_indexOrdering;
    QComboBox *_shellEscape = nullptr;
    QCheckBox *_notify;
    QCheckBox *_errorPane;
    QComboBox *_issueLevel;
    QCheckBox *_useLive;
    QCheckBox *_autoTypeset;
    QCheckBox *_hideIntermediate;
    QPointer<QDOSXNoMarqelTeXSlideshow> _slideshow;
};
