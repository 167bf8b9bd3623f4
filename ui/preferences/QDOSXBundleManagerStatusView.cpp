#include "ui/preferences/QDOSXBundleManagerStatusView.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "core/net/DownloadManager.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/preferences/BundleListSupport.h"
#include "ui/preferences/QDOSXPreferencesSet.h"
#include "ui/preferences/QDOSXPreferencesTypesettingPaneSupport.h"
#include "ui/widgets/QDOSXControls.h"

using bundlelist::bundleViewText;

QDOSXBundleManagerStatusView::QDOSXBundleManagerStatusView(const std::shared_ptr<qd::BundleManager> &manager,
                                                           QWidget *parent)
    : QWidget(parent), _manager(manager), _statusLabel(new QLabel(this)), _progressIndicator(new QProgressBar(this)),
      _issuesLabel(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _statusLabel->setAccessibleName(QStringLiteral("Bundle Manager Status"));
    _statusLabel->setMinimumHeight(25);
    _statusLabel->setTextFormat(Qt::PlainText);
    _statusLabel->setFocusPolicy(Qt::StrongFocus);
    _statusLabel->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    _progressIndicator->setFixedHeight(16);
    _progressIndicator->setTextVisible(false);
    _progressIndicator->setAccessibleName(QStringLiteral("Bundle Download Progress"));
    _issuesLabel->setAccessibleName(QStringLiteral("Bundle Manager Issues"));
    _issuesLabel->setTextFormat(Qt::PlainText);
    _issuesLabel->setWordWrap(true);
    _issuesLabel->setFocusPolicy(Qt::StrongFocus);
    _issuesLabel->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    _issuesLabel->setStyleSheet(QStringLiteral("color: #c0392b;"));
    _issuesLabel->hide();
    layout->addWidget(_statusLabel);
    layout->addWidget(_progressIndicator);
    layout->addWidget(_issuesLabel);
    layout->addStretch(1);
    QPointer<QDOSXBundleManagerStatusView> weak(this);
    auto changed = [weak] {
        typesettingPrefsOnMainThread([weak] {
            if (weak) {
                weak->stateChanged();
            }
        });
    };
    if (manager && manager->stateObservable()) {
        _token = manager->stateObservable()->addObserverBlock(changed);
    }
    if (manager && manager->observable) {
        _issuesToken = manager->observable->addObserverBlock(changed);
    }
    if (auto downloads = zkc::DownloadManager::sharedManager()) {
        if (auto status = downloads->connectionStatusObservable()) {
            _dlToken = status->observable()->addObserverBlock(changed);
        }
    }
    stateChanged();
}

QDOSXBundleManagerStatusView::~QDOSXBundleManagerStatusView() = default;

void QDOSXBundleManagerStatusView::stateChanged()
{
    auto manager = _manager.lock();
    updateForState(manager ? manager->downloadState() : qd::BundleManager::DownloadState());
    std::vector<std::shared_ptr<zkc::Issue>> issues;
    if (manager) {
        manager->appendIssues(issues);
    }
    updateForIssues(issues);
}

void QDOSXBundleManagerStatusView::updateForIssues(const std::vector<std::shared_ptr<zkc::Issue>> &issues)
{
    QStringList lines;
    for (const auto &issue : issues) {
        if (issue) {
            lines.append(QStringLiteral("%1: %2").arg(bundleViewText(issue->title), bundleViewText(issue->message)));
        }
    }
    const QString text = lines.join(QLatin1Char('\n'));
    _issuesLabel->setText(text);
    // A screen reader hears the issues with the label's name.
    _issuesLabel->setAccessibleDescription(text);
    _issuesLabel->setVisible(!lines.isEmpty());
}

void QDOSXBundleManagerStatusView::updateForState(const qd::BundleManager::DownloadState &state)
{
    switch (state.status) {
    case 0:
        _statusLabel->setText(preferencesText("bundleManagerUpToDate", "Bundle Manager up to date"));
        _progressIndicator->hide();
        break;
    case 1:
        _progressIndicator->setRange(0, 0);
        _statusLabel->setText(QStringLiteral("%1 (%2)").arg(preferencesText("fetchingIndices", "Fetching indices"),
                                                            bundleViewText(state.progressText())));
        _progressIndicator->show();
        break;
    case 2:
        _progressIndicator->setRange(0, 1000);
        _progressIndicator->setValue(int(state.progressFraction() * 1000 + 0.5));
        _statusLabel->setText(QStringLiteral("%1 (%2)").arg(preferencesText("downloadingFiles", "Downloading files"),
                                                            bundleViewText(state.progressText())));
        _progressIndicator->show();
        break;
    default: break;
    }
}
