#include "ui/preferences/QDOSXPreferencesTypesettingPane.h"

#include <QTabWidget>

#include "app/core/Utilities.h"
#include "app/resources/ImageCache.h"
#include "ui/preferences/QDOSXPreferencesBundleManagerTab.h"
#include "ui/preferences/QDOSXPreferencesExternalTypesetterTab.h"
#include "ui/preferences/QDOSXPreferencesExternalTypesetterPlaceholderTab.h"
#include "ui/preferences/QDOSXPreferencesTypesettingCloudTab.h"
#include "ui/preferences/QDOSXPreferencesSharedLocationsTab.h"
#include "ui/preferences/QDOSXPreferencesTypesettingGeneralPrefsTab.h"

QDOSXPreferencesTypesettingPane::Services QDOSXPreferencesTypesettingPane::applicationServices()
{
    Services services;
    services.sandboxed = qd::isSandboxed();
    return services;
}

QDOSXPreferencesTypesettingPane::QDOSXPreferencesTypesettingPane(long tag, const Services &services)
    : QDOSXPreferencesSetPane(tag), _pane(new QDOSXPreferencesPaneView)
{
    long next = 1;
    if (services.sandboxed) {
        _userInstalledTab = new QDOSXPreferencesExternalTypesetterPlaceholderTab(next++);
        _cloudTab = new QDOSXPreferencesTypesettingCloudTab(next++);
    } else {
        _externalTab = new QDOSXPreferencesExternalTypesetterTab(next++, services.distributionManager);
        _userInstalledTab = _externalTab;
    }
    _bundleManagerTab = new QDOSXPreferencesBundleManagerTab(next, services.bundleChoices, services.bundleManager);
    _generalTab = new QDOSXPreferencesTypesettingGeneralPrefsTab(next + 1, services.sandboxed);
    _locationsTab = new QDOSXPreferencesSharedLocationsTab(next + 2, services.sandboxed);
    for (QDOSXPreferencesSetTab *tab : std::initializer_list<QDOSXPreferencesSetTab *>{
             _userInstalledTab, _cloudTab, _bundleManagerTab, _generalTab, _locationsTab}) {
        if (tab) {
            tab->setParent(this);
        }
    }
    std::vector<QDOSXPreferencesSetTab *> tabs = {_generalTab, _bundleManagerTab, _userInstalledTab};
    if (_cloudTab) {
        tabs.push_back(_cloudTab);
    }
    tabs.push_back(_locationsTab);
    _tabView = hostTabsInPane(_pane, tabs);
    _tabView->setObjectName(QStringLiteral("Typesetting Tabs"));
    finishSetup();
}

QDOSXPreferencesTypesettingPane::~QDOSXPreferencesTypesettingPane() = default;

QString QDOSXPreferencesTypesettingPane::title() const
{
    return preferencesText("typesetting", "Typesetting");
}

QIcon QDOSXPreferencesTypesettingPane::paneIcon() const
{
    return preferencesPaneIcon("system-run", qd::ImageCache::shared()->settingsTypesetPane());
}

void QDOSXPreferencesTypesettingPane::openTexDistributionTab()
{
    _tabView->setCurrentIndex(texliveTabIndex());
}

void QDOSXPreferencesTypesettingPane::openBundleManagerTab()
{
    _tabView->setCurrentIndex(bundleManagerTabIndex());
}

void QDOSXPreferencesTypesettingPane::openBundleManagerTabOnBundle(const std::shared_ptr<qd::BundleListBundle> &bundle)
{
    _tabView->setCurrentIndex(bundleManagerTabIndex());
    if (bundle) {
        _bundleManagerTab->scrollToBundle(bundle, true, true);
    }
}
