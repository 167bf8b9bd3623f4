#pragma once

#include <memory>

#include "ui/widgets/QDOSXView.h"

class QLabel;
class QToolButton;
namespace qdw {
class Plan;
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
