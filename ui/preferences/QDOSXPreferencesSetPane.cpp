#include "ui/preferences/QDOSXPreferencesSetPane.h"

#include "ui/preferences/QDOSXPreferencesPaneView.h"

void QDOSXPreferencesSetPane::finishSetup()
{
    if (QDOSXPreferencesPaneView *view = pane()) {
        view->setMinimumWidth(width());
        view->setTag(tag());
        view->setPaneIdentifier(QString::fromLatin1(metaObject()->className()));
        view->setName(title());
        view->setTitle(QStringLiteral("Marqel %1 - %2").arg(preferencesText("preferences", "Preferences"), title()));
        view->setPaneIcon(paneIcon());
        view->setTooltip(title());
        view->setAccessibleName(title());
    }
    observeSettings();
}
