#pragma once

#include <QWidget>

#include <map>
#include <memory>
#include <vector>

#include "app/bundles/BundleManager.h"

class QLabel;
class QProgressBar;
namespace zkc {
class Deferred;
}

class QDOSXBundleManagerStatusView : public QWidget {
    Q_OBJECT
public:
    // manager: the bundle manager to follow (none: the state stays "up to date").
    explicit QDOSXBundleManagerStatusView(const std::shared_ptr<qd::BundleManager> &manager, QWidget *parent = nullptr);
    ~QDOSXBundleManagerStatusView() override;
    void stateChanged();
    void updateForState(const qd::BundleManager::DownloadState &state);
    // The manager's issues, one a line ("<title>: <message>"); hidden when
    // there are none.
    void updateForIssues(const std::vector<std::shared_ptr<zkc::Issue>> &issues);
    QLabel *statusLabel() const { return _statusLabel; }
    QProgressBar *progressIndicator() const { return _progressIndicator; }
    QLabel *issuesLabel() const { return _issuesLabel; }

private:
    std::weak_ptr<qd::BundleManager> _manager;
    QLabel *_statusLabel;
    QProgressBar *_progressIndicator;
    QLabel *_issuesLabel;
    std::shared_ptr<zkc::Deferred> _token;
    std::shared_ptr<zkc::Deferred> _issuesToken;
    std::shared_ptr<zkc::Deferred> _dlToken;
};
