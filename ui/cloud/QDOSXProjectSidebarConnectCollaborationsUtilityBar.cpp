#include "ui/cloud/QDOSXProjectSidebarConnectCollaborationsUtilityBar.h"

#include <QToolButton>

#include <algorithm>

#include "app/core/Alerts.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "cloud/AccountManager.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/cloud/QDOSXConnectMergeSheet.h"
#include "ui/cloud/QDOSXConnectQuotaView.h"
#include "ui/cloud/SidebarConnectSupport.h"
#include "ui/foundation/QDOSXShellServices.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableCellView.h"

using sidebarconnect::cloudFilterField;

namespace {

QToolButton *cloudBarButton(const QString &themeIcon, const QString &fallback, const QString &tooltip,
                            const QString &name)
{
    auto *button = new QToolButton;
    button->setIcon(QIcon::fromTheme(themeIcon));
    if (button->icon().isNull()) {
        button->setText(fallback);
    }
    button->setAutoRaise(true);
    button->setToolTip(tooltip);
    button->setAccessibleName(name);
    return button;
}

} // namespace

QDOSXProjectSidebarConnectCollaborationsUtilityBar::QDOSXProjectSidebarConnectCollaborationsUtilityBar()
    : QDOSXUtilityBar(pf::Rect(0, 0, 100, 29))
{
    _filterField = cloudFilterField(QStringLiteral("Filter Collaborators"));
    _addButton = cloudBarButton(QStringLiteral("list-add"), QStringLiteral("+"), QStringLiteral("Add a collaborator"),
                                QStringLiteral("Add Collaborator"));
    _removeButton = cloudBarButton(QStringLiteral("list-remove"), QStringLiteral("\u2212"),
                                   QStringLiteral("Remove Collaborator"), QStringLiteral("Delete Collaborator"));
    addLeftItem(_filterField, minimumFilterFieldWidth(), pf::EdgeInsets{4, 3, 3, 0}, true);
    addLeftItem(new pf::WidgetHost(pf::Rect(0, 0, 22, 22), _addButton), standardIconWidth(), pf::EdgeInsets{4, 0, 3, 0},
                false);
    addLeftItem(new pf::WidgetHost(pf::Rect(0, 0, 22, 22), _removeButton), standardIconWidth(),
                pf::EdgeInsets{4, 0, 3, 0}, false);
}
