#include "ui/cloud/QDOSXOrganiserServices.h"

#include "app/core/AppController.h"
#include "app/core/AppState.h"
#include "app/core/Templates.h"
#include "cloud/AccountManager.h"
#include "ui/foundation/QDOSXShellServices.h"

namespace QDOSXOrganiserServices {

namespace {
AccountManagerProvider &provider()
{
    static AccountManagerProvider stored;
    return stored;
}
std::shared_ptr<qd::AppState> &givenAppState()
{
    static std::shared_ptr<qd::AppState> state;
    return state;
}

std::shared_ptr<qd::TemplateManager> &givenTemplateManager()
{
    static std::shared_ptr<qd::TemplateManager> manager;
    return manager;
}
} // namespace

std::shared_ptr<qd::AppState> appState()
{
    if (givenAppState()) {
        return givenAppState();
    }
    auto app = qd::AppController::shared();
    return app ? app->appState() : nullptr;
}

void setAppState(std::shared_ptr<qd::AppState> state)
{
    givenAppState() = std::move(state);
}

std::shared_ptr<qd::TemplateManager> templateManager()
{
    return givenTemplateManager() ? givenTemplateManager() : qd::TemplateManager::shared();
}

void setTemplateManager(std::shared_ptr<qd::TemplateManager> manager)
{
    givenTemplateManager() = std::move(manager);
}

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
    QDOSXShellServices::shared()->openLinkInBrowser(url);
}

} // namespace QDOSXOrganiserServices
