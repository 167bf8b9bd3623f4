#include "ui/preferences/QDOSXPreferencesTypesettingPane.h"

#include "app/resources/ImageCache.h"

QDOSXPreferencesTypesettingPane::QDOSXPreferencesTypesettingPane(long tag)
    : QDOSXPreferencesSetPane(tag), _pane(new QDOSXPreferencesPaneView)
{
    _pane->setMinimumHeight(300);
    finishSetup();
}

QString QDOSXPreferencesTypesettingPane::title() const
{
    return preferencesText("typesetting", "Typesetting");
}

QIcon QDOSXPreferencesTypesettingPane::paneIcon() const
{
    return preferencesPaneIcon("system-run", qd::ImageCache::shared()->settingsTypesetPane());
}
