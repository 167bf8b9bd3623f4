#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/organiser/QDOSXOrganiserAccountPane.h"
#include "ui/organiser/QDOSXOrganiserQuickStartPane.h"
#include "ui/platform/Window.h"
#include "ui/widgets/QDOSXView.h"

class QDOSXTabView;

// The left column's tab view: "Documents" and "Account".
class QDOSXOrganiserLeftPane : public QDOSXView {
    Q_OBJECT
public:
    explicit QDOSXOrganiserLeftPane(const pf::Rect &frame);
    void showDocumentPane();
    void showConnectAccountPane();
    QDOSXTabView *tabView() const { return _tabView; }
    QDOSXOrganiserQuickStartPane *quickStartPane() const { return _quickStartPane; }
    QDOSXOrganiserAccountPane *accountPane() const { return _accountPane; }

private:
    QDOSXTabView *_tabView;
    QDOSXOrganiserQuickStartPane *_quickStartPane;
    QDOSXOrganiserAccountPane *_accountPane;
    long long _quickStartPaneTabIndex = 0;
    long long _accountPaneTabIndex = 1;
};
