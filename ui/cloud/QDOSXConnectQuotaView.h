#pragma once

// The plan quota strip: the plan's name and what it allows (private projects,
// unique collaborators) above a progress bar of the private projects in use
// with the text used/allowed, and a button that opens the account page of
// the service's web site. It follows the account's sign-in status and the
// project cache's change results.

#include <QString>

#include <memory>

#include "ui/widgets/QDOSXView.h"

class QLabel;
class QProgressBar;
class QToolButton;

namespace qdw {
class Plan;
}
namespace zkc {
class Deferred;
}

class QDOSXConnectQuotaStatsView : public QDOSXView {
    Q_OBJECT
public:
    QDOSXConnectQuotaStatsView();
    void updatePlan(const std::shared_ptr<qdw::Plan> &plan);
    QLabel *planLabel() const { return _planLabel; }
    QLabel *projectQuotaLabel() const { return _projectQuotaLabel; }
    QLabel *collaboratorQuotaLabel() const { return _collaboratorQuotaLabel; }
    QToolButton *settingsButton() const { return _settingsButton; }
    void settingsButtonPressed();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitToWidth();

    QToolButton *_settingsButton;
    QLabel *_planLabel;
    QLabel *_projectQuotaLabel;
    QLabel *_collaboratorQuotaLabel;
    std::vector<QWidget *> _separators;
};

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
