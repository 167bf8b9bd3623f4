#include "ui/organiser/QDOSXSSBManagementUtilityBar.h"

#include "app/core/Alerts.h"
#include "app/core/AppController.h"
#include "app/filesystem/FileSystem.h"
#include "app/resources/Image.h"
#include "app/resources/QDLocalisationManager.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/foundation/QDOSXShellServices.h"
#include "ui/platform/Button.h"
#include "ui/sidebar/QDOSXSSBUtils.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableView.h"

namespace {

pf::Button *iconButton(const char *themeIcon, const QString &fallback, const QString &name)
{
    auto *button = new pf::Button;
    button->setIcon(QIcon::fromTheme(QString::fromLatin1(themeIcon)));
    if (button->icon().isNull()) {
        button->setText(fallback);
    }
    pf::applyStylingForContentType(button, 1, false);
    button->setToolTip(name);
    button->setAccessibleName(name);
    return button;
}

} // namespace

QDOSXSSBManagementUtilityBar::QDOSXSSBManagementUtilityBar(const pf::Rect &frame, std::function<void()> linkHandler,
                                                           std::function<void()> unlinkHandler)
    : QDOSXUtilityBar(frame)
{
    _filterField = new QDOSXFilterField(pf::Rect(0, 0, 10, 10));
    _filterField->setAccessibilityLabel(QStringLiteral("Filter Linked Items"));
    addLeftItem(_filterField, minimumFilterFieldWidth(), pf::EdgeInsets{4, 3, 3, 3}, true);
    _add = iconButton("list-add", QStringLiteral("+"), QStringLiteral("Add a new item on this list..."));
    _remove =
        iconButton("list-remove", QStringLiteral("-"), QStringLiteral("Remove all selected items from this list..."));
    _add->setClickHandler([linkHandler](pf::Button *) {
        if (linkHandler) {
            linkHandler();
        }
    });
    _remove->setClickHandler([unlinkHandler](pf::Button *) {
        if (unlinkHandler) {
            unlinkHandler();
        }
    });
    addRightItem(new pf::WidgetHost(pf::Rect(0, 0, 20, 20), _add), standardIconWidth(), pf::EdgeInsets{4, 0, 3, 0},
                 false);
    addRightItem(new pf::WidgetHost(pf::Rect(0, 0, 20, 20), _remove), standardIconWidth(), pf::EdgeInsets{4, 0, 3, 0},
                 false);
}
