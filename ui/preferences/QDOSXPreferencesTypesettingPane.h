#pragma once

// The Typesetting pane: the fifth toolbar pane, a tab view over the
// typesetting tabs. Outside the sandbox: General Preferences, MarqelTeX
// Typesetter (the bundle manager), External Typesetter (the TeX
// distribution) and Shared Files; in the sandbox the external typesetter's
// tab explains why it is not there and a Cloud Typesetter tab comes before
// Shared Files. The window's entry points open it on the TeX distribution's
// tab or on the bundle manager, optionally scrolled to one bundle, which
// flashes.

#include <memory>

#include "ui/preferences/QDOSXPreferencesSet.h"
#include "ui/preferences/QDOSXPreferencesPaneView.h"
#include "ui/preferences/QDOSXPreferencesSetPane.h"
#include "ui/preferences/QDOSXPreferencesSetTab.h"

class QTabWidget;
class QDOSXPreferencesBundleManagerTab;
class QDOSXPreferencesExternalTypesetterTab;
class QDOSXPreferencesSharedLocationsTab;
class QDOSXPreferencesTypesettingCloudTab;
class QDOSXPreferencesTypesettingGeneralPrefsTab;

namespace qd {
class BundleListBundle;
class BundleListChoices;
class BundleManager;
class TexliveDistributionManager;
} // namespace qd

class QDOSXPreferencesTypesettingPane : public QDOSXPreferencesSetPane {
    Q_OBJECT
public:
    // What the pane shows; each empty member stands for the application's own.
    struct Services {
        bool sandboxed = false;
        std::shared_ptr<qd::TexliveDistributionManager> distributionManager;
        std::shared_ptr<qd::BundleListChoices> bundleChoices;
        std::shared_ptr<qd::BundleManager> bundleManager;
    };
    // Sandboxed as the application runs.
    static Services applicationServices();

    explicit QDOSXPreferencesTypesettingPane(long tag, const Services &services = applicationServices());
    ~QDOSXPreferencesTypesettingPane() override;
    QDOSXPreferencesPaneView *pane() const override { return _pane; }
    QString title() const override;
    QIcon paneIcon() const override;

    void openBundleManagerTab();
    void openBundleManagerTabOnBundle(const std::shared_ptr<qd::BundleListBundle> &bundle);
    void openTexDistributionTab();

    static int texliveTabIndex() { return 2; }
    static int bundleManagerTabIndex() { return 1; }
    QTabWidget *tabView() const { return _tabView; }
    QDOSXPreferencesTypesettingGeneralPrefsTab *generalTab() const { return _generalTab; }
    QDOSXPreferencesBundleManagerTab *bundleManagerTab() const { return _bundleManagerTab; }
    // None in the sandbox.
    QDOSXPreferencesExternalTypesetterTab *externalTypesetterTab() const { return _externalTab; }
    QDOSXPreferencesSetTab *userInstalledTab() const { return _userInstalledTab; }
    // Only in the sandbox.
    QDOSXPreferencesTypesettingCloudTab *cloudTypesetterTab() const { return _cloudTab; }
    QDOSXPreferencesSharedLocationsTab *locationsTab() const { return _locationsTab; }

private:
    QDOSXPreferencesPaneView *_pane;
    QTabWidget *_tabView = nullptr;
    QDOSXPreferencesSetTab *_userInstalledTab = nullptr;
    QDOSXPreferencesExternalTypesetterTab *_externalTab = nullptr;
    QDOSXPreferencesTypesettingCloudTab *_cloudTab = nullptr;
    QDOSXPreferencesBundleManagerTab *_bundleManagerTab = nullptr;
    QDOSXPreferencesTypesettingGeneralPrefsTab *_generalTab = nullptr;
    QDOSXPreferencesSharedLocationsTab *_locationsTab = nullptr;
};
