#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "ui/sidebar/QDOSXProjectSidebarTypesetLogView.h"
#include "ui/widgets/QDOSXTabView.h"

class QDOSXProjectSidebarTypesetLogViewTab : public QDOSXTabViewTab {
    Q_OBJECT
public:
    explicit QDOSXProjectSidebarTypesetLogViewTab(QDOSXProjectSidebarTypesetLogView *logView);
    QDOSXProjectSidebarTypesetLogView *logView() const { return _logView; }
    void setSelected(bool flag) override;

private:
    QDOSXProjectSidebarTypesetLogView *_logView;
};
