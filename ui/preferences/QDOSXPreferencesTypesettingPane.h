#pragma once

// The Typesetting pane: the fifth toolbar pane, whose tabs (TeX
// distribution, bundle manager and the others) come later. The entry points
// that open the window on one of them show this pane for now.

#include <memory>

#include "ui/preferences/QDOSXPreferencesSet.h"

namespace qd {
class BundleListBundle;
}

class QDOSXPreferencesTypesettingPane : public QDOSXPreferencesSetPane {
    Q_OBJECT
public:
    explicit QDOSXPreferencesTypesettingPane(long tag);
    QDOSXPreferencesPaneView *pane() const override { return _pane; }
    QString title() const override;
    QIcon paneIcon() const override;

    void openBundleManagerTab() {}
    void openBundleManagerTabOnBundle(const std::shared_ptr<qd::BundleListBundle> &) {}
    void openTexDistributionTab() {}

private:
    QDOSXPreferencesPaneView *_pane;
};
