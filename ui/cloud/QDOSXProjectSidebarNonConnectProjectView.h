#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/widgets/QDOSXView.h"

class QPushButton;
class QDOSXConnectQuotaView;

class QDOSXProjectSidebarNonConnectProjectView : public QDOSXView {
    Q_OBJECT
public:
    explicit QDOSXProjectSidebarNonConnectProjectView(const pf::Rect &frame);
    std::function<void()> importToConnectHandler;
    void importToConnectButtonPressed();
    QPushButton *importButton() const { return _importButton; }
    QDOSXConnectQuotaView *quotaView() const { return _quotaView; }

private:
    QPushButton *_importButton;
    QDOSXConnectQuotaView *_quotaView = nullptr;
};
