#pragma once

// What the organiser's views take from the rest of the application: the
// cloud account manager (the application's own unless a provider was set at
// start, as tests do to point it at a local service) and the desktop's way
// of opening web links.

#include <QString>

#include <functional>
#include <memory>

namespace qd {
class AppState;
class TemplateManager;
} // namespace qd
namespace qdw {
class AccountManager;
}

namespace QDOSXOrganiserServices {

using AccountManagerProvider = std::function<std::shared_ptr<qdw::AccountManager>()>;
// The manager the views follow; empty when there is none.
std::shared_ptr<qdw::AccountManager> accountManager();
// None goes back to the application's own manager.
void setAccountManagerProvider(AccountManagerProvider provider);

// The application state whose recent items the list shows (the
// application controller's unless one was set) and the templates offered.
std::shared_ptr<qd::AppState> appState();
void setAppState(std::shared_ptr<qd::AppState> state);
std::shared_ptr<qd::TemplateManager> templateManager();
void setTemplateManager(std::shared_ptr<qd::TemplateManager> manager);

// Sends a web or mail link to the desktop; other schemes are refused.
void openWebLink(const QString &url);

} // namespace QDOSXOrganiserServices
