#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

#include "ui/widgets/QDOSXView.h"

class QDOSXRecentDocumentsView;
class QDOSXTabView;
namespace zkc {
class Deferred;
}

// The right side: its tabs follow the sign-in state. The cloud projects and
// the linked locations are shown in hosts that their own views fill.
class QDOSXOrganiserRightPane : public QDOSXView {
    Q_OBJECT
public:
    QDOSXOrganiserRightPane();
    ~QDOSXOrganiserRightPane() override;

    void refreshTabs();
    QDOSXTabView *tabView() const { return _tabView; }
    QDOSXRecentDocumentsView *recentDocumentsView() const;
    QDOSXView *connectProjectsView() const { return _connectProjectsView; }
    QDOSXView *ssbManagementView() const { return _ssbManagementView; }
    QStringList tabTitles() const;

    // Makes the content of the "Vazovod Projects" and "File Accessibility"
    // tabs; the cloud views and the linked-location views install theirs.
    using ContentMaker = std::function<QDOSXView *()>;
    static void setConnectProjectsViewMaker(ContentMaker maker);
    static void setSSBManagementViewMaker(ContentMaker maker);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QDOSXTabView *_tabView;
    QPointer<QDOSXRecentDocumentsView> _recentDocumentsView;
    QPointer<QDOSXView> _ssbManagementView;
    QPointer<QDOSXView> _connectProjectsView;
    std::shared_ptr<zkc::Deferred> _accountSignInStatusObserverToken;
};
