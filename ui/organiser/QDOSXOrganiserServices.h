#pragma once

// What the organiser's views take from the rest of the application: the
// cloud account manager (the application's own unless a provider was set at
// start, as tests do to point it at a local service) and the desktop's way
// of opening web links.

#include <QString>

#include <functional>
#include <memory>

namespace qdw {
class AccountManager;
}

namespace QDOSXOrganiserServices {

using AccountManagerProvider = std::function<std::shared_ptr<qdw::AccountManager>()>;
// The manager the views follow; empty when there is none.
std::shared_ptr<qdw::AccountManager> accountManager();
// None goes back to the application's own manager.
void setAccountManagerProvider(AccountManagerProvider provider);

// Sends a web or mail link to the desktop; other schemes are refused.
void openWebLink(const QString &url);

} // namespace QDOSXOrganiserServices
