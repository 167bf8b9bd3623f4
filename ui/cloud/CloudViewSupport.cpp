#include "ui/cloud/CloudViewSupport.h"

#include <QUrl>

#include "app/core/Alerts.h"
#include "app/core/ApplicationSupport.h"
#include "cloud/AccountManager.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "core/queue/Queue.h"
#include "ui/cloud/QDOSXOrganiserServices.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/QDOSXPlaceholderView.h"
#include "ui/widgets/table/QDOSXTableView.h"

namespace cloudviews {

std::shared_ptr<qdw::AccountManager> accountManager()
{
    return QDOSXOrganiserServices::accountManager();
}

std::shared_ptr<qdw::ProjectManager> projectManager()
{
    auto manager = accountManager();
    return manager ? manager->projectManager() : nullptr;
}

bool isSignedIn()
{
    auto manager = accountManager();
    return manager && manager->isSignedIn();
}

QString webHostName()
{
    return QUrl(zkc::qStringFromString(qd::webServerURL())).host();
}

bool isServicePage(const zkc::String &url)
{
    QUrl address(zkc::qStringFromString(url), QUrl::StrictMode);
    QString host = webHostName();
    return address.isValid() && address.scheme() == QStringLiteral("https") && !host.isEmpty() &&
           address.host().compare(host, Qt::CaseInsensitive) == 0 && address.userInfo().isEmpty();
}

bool openServicePage(const zkc::String &url)
{
    if (!isServicePage(url)) {
        zkc::error("Refused to open a page outside the service's web site: ", url);
        return false;
    }
    QDOSXOrganiserServices::openWebLink(zkc::qStringFromString(url));
    return true;
}

void alert(const zkc::String &title, const zkc::String &message)
{
    qd::presentAlert(title, message);
}

void showRows(QDOSXTableView *table, QDOSXPlaceholderView *placeholder,
              std::vector<std::shared_ptr<QDOSXTableRowData>> rows)
{
    bool any = !rows.empty();
    table->rootRow()->setChildRows(std::move(rows));
    table->reloadData();
    table->expandRow(table->rootRow(), true);
    placeholder->setVisible(!any);
    table->setVisible(any);
}

void postToMain(std::function<void()> work)
{
    zkc::Queue::mainQueue()->async(std::move(work));
}

} // namespace cloudviews
