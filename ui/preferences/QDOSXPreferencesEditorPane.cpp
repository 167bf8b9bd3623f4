#include "ui/preferences/QDOSXPreferencesEditorPane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDialog>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>

#include "app/core/Settings.h"
#include "app/editor/AutocompleteAppearance.h"
#include "app/editor/EditorTheme.h"
#include "app/resources/Font.h"
#include "app/resources/ImageCache.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/editor/EditorThemeAttributes.h"
#include "ui/platform/Graphics.h"
#include "ui/preferences/platform/PreferencesPlatform.h"
#include "ui/preferences/QDOSXPreferencesEditingAidsTab.h"
#include "ui/preferences/QDOSXPreferencesEditorLookNFeelTab.h"

QDOSXPreferencesEditorPane::QDOSXPreferencesEditorPane(long tag)
    : QDOSXPreferencesSetPane(tag), _pane(new QDOSXPreferencesPaneView)
{
    finishSetup();
    _aids = new QDOSXPreferencesEditingAidsTab(1);
    _lookNFeel = new QDOSXPreferencesEditorLookNFeelTab(2);
    _aids->setParent(this);
    _lookNFeel->setParent(this);
    _tabView = hostTabsInPane(_pane, {_aids, _lookNFeel});
}

QDOSXPreferencesEditorPane::~QDOSXPreferencesEditorPane() = default;

QString QDOSXPreferencesEditorPane::title() const
{
    return preferencesText("editor", "Editor");
}

QIcon QDOSXPreferencesEditorPane::paneIcon() const
{
    return preferencesPaneIcon("accessories-text-editor", qd::ImageCache::shared()->settingsEditorPane());
}

void QDOSXPreferencesEditorPane::closeFontPanelIfShowing()
{
    if (_lookNFeel) {
        _lookNFeel->closeFontPanelIfShowing();
    }
}
