#include "ui/cloud/QDOSXConnectQuotaStatsView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QToolButton>

#include "app/core/ApplicationSupport.h"
#include "cloud/AccountManager.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/cloud/CloudIcons.h"
#include "ui/cloud/CloudViewSupport.h"

namespace {

QWidget *quotaSeparatorLine()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedWidth(10);
    line->setFixedHeight(10);
    return line;
}

} // namespace

QDOSXConnectQuotaStatsView::QDOSXConnectQuotaStatsView() : QDOSXView(pf::Rect(0, 0, 10, 10))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _settingsButton = new QToolButton;
    _settingsButton->setAutoRaise(true);
    _settingsButton->setIcon(cloudicons::settingsIcon());
    _settingsButton->setToolTip(QStringLiteral("Manage your account..."));
    _settingsButton->setAccessibleName(QStringLiteral("Manage your account..."));
    _settingsButton->setFixedWidth(20);
    connect(_settingsButton, &QToolButton::clicked, this, [this] { settingsButtonPressed(); });
    _planLabel = new QLabel;
    _projectQuotaLabel = new QLabel;
    _collaboratorQuotaLabel = new QLabel;
    for (QLabel *label : {_planLabel, _projectQuotaLabel, _collaboratorQuotaLabel}) {
        label->setForegroundRole(QPalette::PlaceholderText);
        label->setTextFormat(Qt::PlainText);
    }
    _planLabel->setAccessibleName(QStringLiteral("Plan"));
    _projectQuotaLabel->setAccessibleName(QStringLiteral("Private Projects Allowed"));
    _collaboratorQuotaLabel->setAccessibleName(QStringLiteral("Collaborators Allowed"));
    row->addWidget(_settingsButton);
    row->addSpacing(2);
    for (QWidget *widget : {quotaSeparatorLine(), static_cast<QWidget *>(_planLabel), quotaSeparatorLine(),
                            static_cast<QWidget *>(_projectQuotaLabel), quotaSeparatorLine(),
                            static_cast<QWidget *>(_collaboratorQuotaLabel)}) {
        if (qobject_cast<QFrame *>(widget) && !qobject_cast<QLabel *>(widget)) {
            _separators.push_back(widget);
        }
        row->addWidget(widget, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
}

void QDOSXConnectQuotaStatsView::updatePlan(const std::shared_ptr<qdw::Plan> &plan)
{
    if (!plan) {
        return;
    }
    _planLabel->setText(QStringLiteral("%1 Plan").arg(zkc::qStringFromString(plan->title)));
    long long projects = plan->quota ? plan->quota->privateProjects : 0;
    long long collaborators = plan->quota ? plan->quota->collaborators : 0;
    _projectQuotaLabel->setText(QStringLiteral("%1 Private Projects").arg(projects));
    _collaboratorQuotaLabel->setText(QStringLiteral("%1 Unique Collaborators").arg(collaborators));
    fitToWidth();
}

void QDOSXConnectQuotaStatsView::settingsButtonPressed()
{
    cloudviews::openServicePage(qd::connectAccountSettingsURL());
}

void QDOSXConnectQuotaStatsView::resizeEvent(QResizeEvent *event)
{
    QDOSXView::resizeEvent(event);
    fitToWidth();
}

// In a narrow strip the separators and the two allowances go first; the
// settings button and the plan's name stay.
void QDOSXConnectQuotaStatsView::fitToWidth()
{
    auto widthOf = [](QLabel *label) { return label->fontMetrics().horizontalAdvance(label->text()); };
    int needed = 22 + widthOf(_planLabel) + widthOf(_projectQuotaLabel) + widthOf(_collaboratorQuotaLabel) + 30;
    bool all = width() <= 0 || needed <= width();
    for (QWidget *separator : _separators) {
        separator->setVisible(all);
    }
    _projectQuotaLabel->setVisible(all);
    _collaboratorQuotaLabel->setVisible(all);
}
