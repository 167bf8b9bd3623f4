#pragma once

// The plan quota strip: the plan's name and what it allows (private projects,
// unique collaborators) above a progress bar of the private projects in use
// with the text used/allowed, and a button that opens the account page of
// the service's web site. It follows the account's sign-in status and the
// project cache's change results.

#include <QString>

#include <memory>

#include "ui/widgets/QDOSXView.h"
#include "ui/cloud/QDOSXConnectQuotaStatsView.h"

class QLabel;
class QProgressBar;
class QToolButton;

namespace qdw {
class Plan;
}
namespace zkc {
class Deferred;
}

class QDOSXConnectQuotaView : public QDOSXView {
    Q_OBJECT
public:
    explicit QDOSXConnectQuotaView(const pf::Rect &frame = pf::Rect(0, 0, 10, 10), QWidget *parent = nullptr);
    ~QDOSXConnectQuotaView() override;

    static double requiredHeight() { return 54; }

    void updateAccountUsage();
    QDOSXConnectQuotaStatsView *statsView() const { return _statsView; }
    QProgressBar *quotaProgressIndicator() const { return _quotaProgressIndicator; }
    QLabel *quotaLabel() const { return _quotaLabel; }

private:
    QDOSXConnectQuotaStatsView *_statsView;
    QProgressBar *_quotaProgressIndicator;
    QLabel *_quotaLabel;
    std::shared_ptr<zkc::Deferred> _accountStatusChangeToken;
    std::shared_ptr<zkc::Deferred> _projectCacheChangeToken;
};
