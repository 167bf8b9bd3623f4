#include "ui/preferences/QDOSXPreferencesBundleManagerTab.h"

#include <QComboBox>
#include <QTimer>
#include <QVBoxLayout>

#include "app/bundles/BundleList.h"
#include "app/bundles/BundleManager.h"
#include "app/core/ApplicationSupport.h"
#include "app/core/Settings.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/preferences/QDOSXBundleListView.h"
#include "ui/preferences/QDOSXBundleManagerStatusView.h"
#include "ui/preferences/QDOSXPreferencesExternalTypesetterTab.h"

QStringList QDOSXPreferencesBundleManagerTab::serverChoices()
{
    QStringList choices;
    bool defaultShown = false;
    for (const auto &server : qd::bundleManagerServers()) {
        QString title = zkc::qStringFromString(server.title);
        if (server.recommended && !defaultShown) {
            title = QStringLiteral("%1 - Default").arg(title);
            defaultShown = true;
        }
        choices.append(title);
    }
    return choices;
}

QDOSXPreferencesBundleManagerTab::QDOSXPreferencesBundleManagerTab(long tag,
                                                                   std::shared_ptr<qd::BundleListChoices> choices,
                                                                   std::shared_ptr<qd::BundleManager> manager)
    : QDOSXPreferencesSetTab(tag), _view(new QDOSXPreferencesPaneView)
{
    using namespace QDOSXPreferenceControls;
    if (!choices) {
        choices = qd::BundleListChoices::current();
    }
    if (!manager) {
        manager = qd::BundleManager::shared();
    }
    _downloadPolicy =
        popup(typesettingPolicyChoices(), QStringLiteral("Automated Bundle Download Policy"), [](int choice) {
            if (choice >= 0 && choice <= 2) {
                qd::Settings::shared().setMarqeltexDownloadPolicy(choice);
            }
        });
    _server = popup(serverChoices(), QStringLiteral("Bundle Manager Server Location"), [](int choice) {
        auto servers = qd::bundleManagerServers();
        if (choice >= 0 && size_t(choice) < servers.size()) {
            qd::Settings::shared().setBundleServerUrl(servers[size_t(choice)].address);
        }
    });
    _statusView = new QDOSXBundleManagerStatusView(manager);
    _bundlesView = new QDOSXBundleListView(choices);
    _bundlesView->setMinimumHeight(100);

    auto *layout = new QVBoxLayout(_view);
    layout->setContentsMargins(0, 10, 0, 6);
    layout->setSpacing(4);
    layout->addWidget(itemRow(
        _downloadPolicy, QStringLiteral("Automated Bundle Download"),
        QStringLiteral("Automatically download packages when a MarqelTeX typeset fails due to the lack of the "
                       "package.  Please note that these are MarqelTeX bundles, and do not refer to any other TeX "
                       "distribution, the packages from which are not necessarily compatible with MarqelTeX.")));
    layout->addWidget(itemRow(
        _server, QStringLiteral("Bundle Manager Server Location"),
        QStringLiteral("Users in Asia Pacific and Oceania (Australia and New Zealand) may experience slower bundle "
                       "server downloads using the default EU server. It is recommended that they select our "
                       "Singapore server for their downloads.")));
    layout->addWidget(heading(preferencesText("status", "Status")));
    auto *status = new QWidget;
    auto *statusLayout = new QVBoxLayout(status);
    statusLayout->setContentsMargins(20, 0, 20, 0);
    statusLayout->addWidget(_statusView);
    // Room for the manager's issues under the state, when there are any.
    status->setMinimumHeight(50);
    layout->addWidget(status);
    layout->addWidget(heading(QStringLiteral("All Bundles")));
    auto *list = new QWidget;
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(10, 0, 10, 0);
    listLayout->addWidget(_bundlesView);
    layout->addWidget(list, 1);
    _view->setMinimumHeight(550);
    finishSetup();
    const auto &bundles =
        choices ? choices->bundleList().bundles() : std::vector<std::shared_ptr<qd::BundleListBundle>>();
    if (!bundles.empty()) {
        _bundlesView->scrollToBundle(bundles.front(), false, false);
    }
}

void QDOSXPreferencesBundleManagerTab::updateFromSettings()
{
    auto &settings = qd::Settings::shared();
    int64_t policy = settings.marqeltexDownloadPolicy();
    if (policy >= 0 && policy < 3) {
        QDOSXPreferenceControls::selectChoice(_downloadPolicy, int(policy));
    }
    zkc::String url = settings.bundleServerUrl();
    auto servers = qd::bundleManagerServers();
    for (size_t i = 0; i < servers.size(); ++i) {
        if (servers[i].address == url) {
            QDOSXPreferenceControls::selectChoice(_server, int(i));
            break;
        }
    }
}

void QDOSXPreferencesBundleManagerTab::scrollToBundle(const std::shared_ptr<qd::BundleListBundle> &bundle,
                                                      bool animated, bool flash)
{
    _bundlesView->scrollToBundle(bundle, animated, flash);
}
