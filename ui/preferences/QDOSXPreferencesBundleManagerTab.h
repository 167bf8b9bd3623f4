#pragma once

// The "MarqelTeX Typesetter" tab of the Typesetting pane: whether missing
// bundles of the built-in engine may be downloaded on their own
// ("marqeltex_download_policy"), which server they come from
// ("bundle_server_url"), the bundle manager's state, and every bundle with
// the choice of the optional ones (stored under "bundle_choices").

#include <memory>

#include "ui/preferences/QDOSXPreferencesSet.h"
#include "ui/preferences/QDOSXPreferencesPaneView.h"
#include "ui/preferences/QDOSXPreferencesSetTab.h"

class QComboBox;
class QDOSXBundleListView;
class QDOSXBundleManagerStatusView;

namespace qd {
class BundleListBundle;
class BundleListChoices;
class BundleManager;
} // namespace qd

class QDOSXPreferencesBundleManagerTab : public QDOSXPreferencesSetTab {
    Q_OBJECT
public:
    // choices, manager: the ones to show (none: the application's).
    explicit QDOSXPreferencesBundleManagerTab(long tag, std::shared_ptr<qd::BundleListChoices> choices = nullptr,
                                              std::shared_ptr<qd::BundleManager> manager = nullptr);
    QDOSXPreferencesPaneView *view() const override { return _view; }
    QString title() const override { return QStringLiteral("MarqelTeX Typesetter"); }
    // The pop-ups follow the settings, also after a restore or a reset.
    void updateFromSettings() override;
    void scrollToBundle(const std::shared_ptr<qd::BundleListBundle> &bundle, bool animated, bool flash);

    // The server pop-up's texts: each server's title, the first default one
    // followed by " - Default".
    static QStringList serverChoices();

    QComboBox *downloadPolicyButton() const { return _downloadPolicy; }
    QComboBox *bundleServerURLPopupButton() const { return _server; }
    QDOSXBundleManagerStatusView *statusView() const { return _statusView; }
    QDOSXBundleListView *bundlesView() const { return _bundlesView; }

private:
    QDOSXPreferencesPaneView *_view;
    QComboBox *_downloadPolicy;
    QComboBox *_server;
    QDOSXBundleManagerStatusView *_statusView;
    QDOSXBundleListView *_bundlesView;
};
