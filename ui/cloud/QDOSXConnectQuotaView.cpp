#include "ui/cloud/QDOSXConnectQuotaView.h"

#include <QAccessible>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/ApplicationSupport.h"
#include "cloud/AccountManager.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/cloud/CloudIcons.h"
#include "ui/cloud/CloudViewSupport.h"
#include "ui/cloud/QDOSXConnectQuotaStatsView.h"

QDOSXConnectQuotaView::QDOSXConnectQuotaView(const pf::Rect &frame, QWidget *parent) : QDOSXView(frame, parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 5, 12, 5);
    column->setSpacing(0);
    _statsView = new QDOSXConnectQuotaStatsView;
    _statsView->setMinimumHeight(22);
    column->addWidget(_statsView);
    auto *progressRow = new QHBoxLayout;
    progressRow->setContentsMargins(0, 0, 0, 0);
    _quotaProgressIndicator = new QProgressBar;
    _quotaProgressIndicator->setTextVisible(false);
    _quotaProgressIndicator->setRange(0, 0);
    _quotaProgressIndicator->setValue(0);
    _quotaProgressIndicator->setMaximumHeight(15);
    _quotaProgressIndicator->setAccessibleName(QStringLiteral("Private Projects Used"));
    _quotaLabel = new QLabel(QStringLiteral("0/0"));
    _quotaLabel->setForegroundRole(QPalette::PlaceholderText);
    _quotaLabel->setAccessibleName(QStringLiteral("Private Project Quota"));
    progressRow->addWidget(_quotaProgressIndicator, 1);
    progressRow->addSpacing(8);
    progressRow->addWidget(_quotaLabel);
    progressRow->addSpacing(8);
    column->addLayout(progressRow);
    setMinimumHeight(static_cast<int>(requiredHeight()));
    setAccessibilityRole(QAccessible::Grouping);
    setAccessibilityLabel(QStringLiteral("Vazovod Quota"));

    QPointer<QDOSXConnectQuotaView> weak(this);
    auto refresh = [weak] {
        cloudviews::postToMain([weak] {
            if (weak) {
                weak->updateAccountUsage();
            }
        });
    };
    if (auto manager = cloudviews::accountManager()) {
        if (auto observable = manager->accountStatusObservable()) {
            _accountStatusChangeToken = observable->addObserverBlock(refresh);
        }
        auto projects = manager->projectManager();
        if (auto cache = projects ? projects->projectCache() : nullptr; cache && cache->changeObservable) {
            _projectCacheChangeToken = cache->changeObservable->addObserverBlock(
                [refresh](qdw::ErrorPtr, std::shared_ptr<qdw::Mutation>) { refresh(); });
        }
    }
    updateAccountUsage();
}

QDOSXConnectQuotaView::~QDOSXConnectQuotaView() = default;

void QDOSXConnectQuotaView::updateAccountUsage()
{
    auto manager = cloudviews::accountManager();
    QString text = QStringLiteral("0/0");
    if (manager && manager->isSignedIn()) {
        long long count = 0;
        if (auto projects = manager->projectManager()) {
            for (const auto &project : projects->projects()) {
                if (project && !project->isPublic) {
                    ++count;
                }
            }
        }
        auto plan = manager->plan();
        if (plan && plan->quota) {
            long long limit = plan->quota->privateProjects;
            text = QStringLiteral("%1/%2").arg(count).arg(limit);
            _quotaProgressIndicator->setRange(0, static_cast<int>(std::max<long long>(limit, 1)));
            _quotaProgressIndicator->setValue(static_cast<int>(std::min(count, std::max<long long>(limit, 1))));
            _statsView->updatePlan(plan);
        }
    }
    _quotaLabel->setText(text);
    _quotaProgressIndicator->setAccessibleDescription(text);
}
