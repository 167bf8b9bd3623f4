#include "ui/cloud/QDOSXProjectSidebarNonConnectProjectView.h"

#include <QFrame>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/core/Alerts.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "app/workspace/WorkspaceImport.h"
#include "cloud/AccountManager.h"
#include "ui/cloud/CloudIcons.h"
#include "ui/cloud/CloudViewSupport.h"
#include "ui/cloud/ConnectProjectUtils.h"
#include "ui/cloud/QDOSXConnectActionSheet.h"
#include "ui/cloud/QDOSXConnectMergeSheet.h"
#include "ui/cloud/QDOSXConnectQuotaView.h"
#include "ui/cloud/SidebarConnectSupport.h"
#include "ui/foundation/QDOSXShellServices.h"
#include "ui/sidebar/QDOSXProjectSidebarPaneHost.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDOSXPlaceholderView.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableCellView.h"
#include "ui/widgets/table/QDOSXTableView.h"

using sidebarconnect::cloudPlatformImageOf;

QDOSXProjectSidebarNonConnectProjectView::QDOSXProjectSidebarNonConnectProjectView(const pf::Rect &frame)
    : QDOSXView(frame)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *placeholderHost = new QDOSXView(pf::Rect(0, 0, 10, 100));
    placeholderHost->setAutoresizesSubviews(true);
    placeholderHost->setMinimumHeight(100);
    auto *placeholder = new QDOSXPlaceholderView(placeholderHost->bounds());
    placeholder->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    placeholder->setAccessibilityIdentifier(QStringLiteral("Non-Vazovod Placeholder"));
    auto large = qd::defaultPlaceholderMessageAppearance();
    auto icon = large;
    icon.auxiliaryViewSize = pf::Size(32, 14);
    auto button = large;
    button.auxiliaryViewSize = pf::Size(150, 25);
    auto small = large;
    small.scale = 1;
    _importButton = new QPushButton(QStringLiteral("Import to Vazovod"));
    _importButton->setToolTip(QStringLiteral("Import project to Marqel Vazovod..."));
    _importButton->setFixedSize(150, 25);
    connect(_importButton, &QPushButton::clicked, this, [this] { importToConnectButtonPressed(); });
    placeholder->setMessages(
        {QDPlaceholderMessage::withIcon(cloudPlatformImageOf(qd::ImageCache::shared()->connectIcon()), icon),
         QDPlaceholderMessage::withTitle(QStringLiteral("Project not under Marqel Vazovod"), large),
         QDPlaceholderMessage::withTitle(
             QStringLiteral("Vazovod your Marqel apps and streamline your workflow with Marqel Vazovod."), small),
         QDPlaceholderMessage::withCustomAuxView(QString(), new pf::WidgetHost(pf::Rect(0, 0, 150, 25), _importButton),
                                                 button)});
    placeholderHost->addSubview(placeholder);
    column->addWidget(placeholderHost, 1);
    // The quota shows only while signed in, decided once.
    if (cloudviews::isSignedIn()) {
        auto *line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        column->addWidget(line);
        _quotaView = new QDOSXConnectQuotaView(pf::Rect(0, 0, 10, 10));
        _quotaView->setFixedHeight(60);
        column->addWidget(_quotaView);
    }
}

void QDOSXProjectSidebarNonConnectProjectView::importToConnectButtonPressed()
{
    if (importToConnectHandler) {
        importToConnectHandler();
    }
}
