#include "ui/organiser/QDOSXOrganiserLeftPane.h"

#include <cmath>

#include "app/core/Alerts.h"
#include "app/core/AppController.h"
#include "app/core/ApplicationSupport.h"
#include "app/core/Settings.h"
#include "app/filesystem/FileSystem.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/platform/PlatformImage.h"
#include "app/workspace/WorkspaceController.h"
#include "cloud/AccountManager.h"
#include "core/platform/qt/QtBridge.h"
#include "core/queue/Queue.h"
#include "ui/foundation/QDOSXShellServices.h"
#include "ui/organiser/OrganiserSupport.h"
#include "ui/organiser/QDOSXOrganiserAccountPane.h"
#include "ui/organiser/QDOSXOrganiserQuickStartPane.h"
#include "ui/organiser/QDOSXRecentDocumentsView.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXStatusView.h"
#include "ui/widgets/QDOSXTabView.h"
#include "ui/widgets/QDOSXTabViewTab.h"
#include "ui/widgets/QDPlaceholderMessage.h"

using organiser::kServiceDomain;

QDOSXOrganiserLeftPane::QDOSXOrganiserLeftPane(const pf::Rect &frame) : QDOSXView(frame)
{
    _tabView = new QDOSXTabView(bounds(), false, QDOSXTabViewHeaderTypeText);
    _tabView->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    _tabView->setMinimumHeaderButtonWidth(16);
    _tabView->setInterHeaderButtonSpacing(5);
    addSubview(_tabView);
    _quickStartPane = new QDOSXOrganiserQuickStartPane();
    _accountPane = new QDOSXOrganiserAccountPane();
    auto *documents = new QDOSXTabViewTab(_quickStartPane, QStringLiteral("Documents"), nullptr,
                                          QStringLiteral("Create & open documents quickly"));
    auto *account = new QDOSXTabViewTab(_accountPane, QStringLiteral("Account"), nullptr,
                                        QStringLiteral("Your %1 account").arg(QLatin1String(kServiceDomain)));
    _tabView->setTabs({documents, account});
    _quickStartPaneTabIndex = 0;
    _accountPaneTabIndex = 1;
    _tabView->setCurrentTabIndex(0);
}

void QDOSXOrganiserLeftPane::showDocumentPane()
{
    _tabView->setCurrentTabIndex(_quickStartPaneTabIndex);
}

void QDOSXOrganiserLeftPane::showConnectAccountPane()
{
    _tabView->setCurrentTabIndex(_accountPaneTabIndex);
}
