#include "ui/organiser/QDOSXOrganiserServices.h"

#include "cloud/AccountManager.h"
#include "ui/shell/QDOSXAppDelegate.h"

namespace QDOSXOrganiserServices {

namespace {
AccountManagerProvider &provider()
{
    static AccountManagerProvider stored;
    return stored;
}
} // namespace

std::shared_ptr<qdw::AccountManager> accountManager()
{
    if (provider()) {
        return provider()();
    }
    return qdw::AccountManager::defaultManager();
}

void setAccountManagerProvider(AccountManagerProvider given)
{
    provider() = std::move(given);
}

void openWebLink(const QString &url)
{
    QDOSXAppDelegate::shared()->openLinkInBrowser(url);
}

} // namespace QDOSXOrganiserServices
