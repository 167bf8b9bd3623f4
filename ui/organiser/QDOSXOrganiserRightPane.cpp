#include "ui/organiser/QDOSXOrganiserRightPane.h"

#include <QAccessible>

#include <cmath>

#include "app/core/Alerts.h"
#include "app/core/AppController.h"
#include "app/core/ApplicationSupport.h"
#include "app/core/Settings.h"
#include "app/core/Templates.h"
#include "app/core/Utilities.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/resources/Font.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/platform/PlatformImage.h"
#include "app/workspace/WorkspaceController.h"
#include "cloud/AccountManager.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/cloud/QDOSXOrganiserServices.h"
#include "ui/foundation/QDOSXShellServices.h"
#include "ui/organiser/OrganiserSupport.h"
#include "ui/organiser/QDOSXRecentDocumentsView.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXPlaceholderView.h"
#include "ui/widgets/QDOSXStatusView.h"
#include "ui/widgets/QDOSXTabView.h"
#include "ui/widgets/QDOSXTabViewTab.h"
#include "ui/widgets/QDPlaceholderMessage.h"

using organiser::isSignedIn;
using organiser::observeSignIn;

namespace {

QDOSXOrganiserRightPane::ContentMaker &connectProjectsViewMaker()
{
    static QDOSXOrganiserRightPane::ContentMaker maker;
    return maker;
}

QDOSXOrganiserRightPane::ContentMaker &ssbManagementViewMaker()
{
    static QDOSXOrganiserRightPane::ContentMaker maker;
    return maker;
}

// A host for a tab whose own view is not installed: a plain placeholder.
QDOSXView *placeholderHost(const QString &message, const QString &name)
{
    auto *host = new QDOSXView(pf::Rect(0, 0, 100, 100));
    host->setAccessibilityRole(QAccessible::Grouping);
    host->setAccessibilityLabel(name);
    auto *placeholder = new QDOSXPlaceholderView(host->bounds());
    placeholder->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    placeholder->setMessages({QDPlaceholderMessage::withTitle(message, qd::defaultPlaceholderMessageAppearance())});
    host->addSubview(placeholder);
    return host;
}

} // namespace

void QDOSXOrganiserRightPane::setConnectProjectsViewMaker(ContentMaker maker)
{
    connectProjectsViewMaker() = std::move(maker);
}

void QDOSXOrganiserRightPane::setSSBManagementViewMaker(ContentMaker maker)
{
    ssbManagementViewMaker() = std::move(maker);
}

QDOSXOrganiserRightPane::QDOSXOrganiserRightPane() : QDOSXView(pf::Rect(0, 0, 100, 100))
{
    pf::Rect frame = bounds();
    _tabView =
        new QDOSXTabView(pf::Rect(frame.origin.x + 1, frame.origin.y, frame.size.width - 1, frame.size.height - 8),
                         true, QDOSXTabViewHeaderTypeText);
    _tabView->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    addSubview(_tabView);
    _accountSignInStatusObserverToken = observeSignIn(this, &QDOSXOrganiserRightPane::refreshTabs);
    refreshTabs();
}

QDOSXOrganiserRightPane::~QDOSXOrganiserRightPane() = default;

void QDOSXOrganiserRightPane::refreshTabs()
{
    std::vector<QDOSXTabViewTab *> tabs;
    auto tabFor = [this](pf::View *view, const QString &title, const QString &tooltip, QWidget *focus) {
        // A view keeps its tab across refreshes.
        for (auto *tab : _tabView->tabs()) {
            if (tab->underlyingView() == view) {
                return tab;
            }
        }
        auto *tab = new QDOSXTabViewTab(view, title, nullptr, tooltip);
        tab->setViewFocusedOnSelection(focus);
        return tab;
    };
    if (!_recentDocumentsView) {
        _recentDocumentsView = new QDOSXRecentDocumentsView(pf::Rect(0, 0, 100, 100));
        _recentDocumentsView->setAutoresizingMask(pf::ViewWidthSizable);
    }
    tabs.push_back(tabFor(_recentDocumentsView, QStringLiteral("Recent Documents"),
                          QStringLiteral("Recently opened documents"), _recentDocumentsView->currentlyFocusedView()));
    if (qd::isSandboxed()) {
        if (!_ssbManagementView) {
            _ssbManagementView = ssbManagementViewMaker()
                                     ? ssbManagementViewMaker()()
                                     : placeholderHost(QStringLiteral("No Linked Locations"),
                                                       QStringLiteral("File Accessibility Section"));
        }
        tabs.push_back(tabFor(_ssbManagementView, QStringLiteral("File Accessibility"),
                              QStringLiteral("All local files available for working in Marqel"), _ssbManagementView));
    }
    QDOSXView *previousCloudView = _connectProjectsView;
    if (isSignedIn(QDOSXOrganiserServices::accountManager())) {
        // Each refresh while signed in shows a fresh view, which loads anew.
        _connectProjectsView = connectProjectsViewMaker()
                                   ? connectProjectsViewMaker()()
                                   : placeholderHost(QStringLiteral("Your Vazovod projects appear here"),
                                                     QStringLiteral("Vazovod Projects Section"));
        tabs.push_back(tabFor(_connectProjectsView, QStringLiteral("Vazovod Projects"),
                              QStringLiteral("Your Marqel Vazovod projects"), _connectProjectsView));
    } else {
        _connectProjectsView = nullptr;
    }
    auto old = _tabView->tabs();
    _tabView->setTabs(tabs);
    // Tabs left out come back to us: the old cloud view goes with its tab.
    for (auto *tab : old) {
        if (std::find(tabs.begin(), tabs.end(), tab) == tabs.end()) {
            tab->deleteLater();
        }
    }
    if (previousCloudView && previousCloudView != _connectProjectsView) {
        previousCloudView->deleteLater();
    }
    _tabView->setNeedsDisplay();
}

QDOSXRecentDocumentsView *QDOSXOrganiserRightPane::recentDocumentsView() const
{
    return _recentDocumentsView;
}

QStringList QDOSXOrganiserRightPane::tabTitles() const
{
    QStringList titles;
    for (auto *tab : _tabView->tabs()) {
        titles << tab->title();
    }
    return titles;
}

void QDOSXOrganiserRightPane::showEvent(QShowEvent *event)
{
    QDOSXView::showEvent(event);
    _tabView->makeCurrentTabFirstResponder();
}
