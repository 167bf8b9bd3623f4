#pragma once

#include <QWidget>

#include <map>
#include <memory>
#include <vector>

#include "app/bundles/BundleManager.h"
#include "ui/preferences/QDOSXBundleView.h"

namespace zkc {
class Deferred;
}

class QDOSXBundlesDocumentView : public QWidget {
    Q_OBJECT
public:
    QDOSXBundlesDocumentView(const std::shared_ptr<qd::BundleListChoices> &choices, QWidget *parent = nullptr);
    ~QDOSXBundlesDocumentView() override;
    static int rowHeight() { return 40; }
    static int rowSpacing() { return 5; }
    // Required, then chosen, then unchosen optional bundles.
    std::vector<QString> orderedBundleIds() const;
    void updateBundleFrames(bool animated);
    // The row's place in the document; empty without a row.
    QRect viewRectForBundle(const std::shared_ptr<qd::BundleListBundle> &bundle) const;
    void flashBundleViewForBundle(const std::shared_ptr<qd::BundleListBundle> &bundle);
    QDOSXBundleView *bundleView(const QString &identifier) const;
    void bundlesChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    std::shared_ptr<qd::BundleListChoices> _choices;
    std::map<QString, QDOSXBundleView *> _bundleViewById;
    std::shared_ptr<zkc::Deferred> _token;
};
