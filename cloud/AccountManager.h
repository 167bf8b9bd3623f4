#pragma once

// The process-wide owner of the signed-in cloud account: signing in and out,
// the credentials in the keyring and the pseudo file, and per signed-in user
// the account cache, the project manager and the notification client, kept
// in one folder per user below the cloud folder. A signed-in account is
// restored from disk at start and its secrets are read from the keyring
// afterwards, in the background.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "cloud/AccountCache.h"
#include "cloud/Credentials.h"
#include "cloud/NotificationClient.h"
#include "cloud/ProjectManager.h"
#include "core/observe/Observable.h"

namespace qdw {

class AccountManager : public CacheManager {
public:
    using Completion = std::function<void(ErrorPtr)>;

    // Where a signed-in account's services are; the application's own
    // servers when left empty (tests and tools point them elsewhere).
    struct Servers {
        zkc::String assetServerAddress;
        std::optional<NotificationClient::Server> notificationServer;
        // The restore's keyring read waits for `startDeferredCredentialLoad`
        // (tests of what happens before it ends).
        bool deferCredentialLoad = false;
    };

    // The one manager of the run, made by the first caller; empty when it
    // could not be made (not tried again).
    static std::shared_ptr<AccountManager> defaultManager();
    // Registers the making of the default manager with the application's
    // start-up warm-ups, after the migration of stored credentials.
    static void registerWarmUp();

    static std::pair<std::shared_ptr<AccountManager>, ErrorPtr>
    create(std::shared_ptr<APIClient> client, const zkc::String &keychainIdentifier, const zkc::String &cacheFolder);
    static std::pair<std::shared_ptr<AccountManager>, ErrorPtr> create(std::shared_ptr<APIClient> client,
                                                                       const zkc::String &keychainIdentifier,
                                                                       const zkc::String &cacheFolder, Servers servers);
    ErrorPtr init(std::shared_ptr<APIClient> client, const zkc::String &keychainIdentifier,
                  const zkc::String &cacheFolder, Servers servers);
    ~AccountManager() override;

    // An error for what fails before the request goes out (the completion is
    // then not called); otherwise the completion is called once.
    ErrorPtr signin(const zkc::String &username, const zkc::String &email, const zkc::String &password,
                    const Completion &completion);
    // Always ends signed out once the stored credentials are gone; the
    // completion is called once, except when nobody was signed in or the
    // keyring item could not be deleted, which are returned and completed.
    ErrorPtr signout(const Completion &completion);

    // Credentials are held (those restored at start without secrets count).
    bool isSignedIn();
    std::shared_ptr<User> user();
    std::shared_ptr<Plan> plan();
    std::shared_ptr<Subscription> subscription();
    std::shared_ptr<AccountCache> accountCache();
    std::shared_ptr<ProjectManager> projectManager();
    // The signed-in user's asset store, empty when signed out.
    std::shared_ptr<AssetManager> assetManager();
    std::shared_ptr<NotificationClient> notificationClient();
    // Notified after every completed change of account (restore, sign-in,
    // sign-out) on the thread that made it, with no lock held.
    std::shared_ptr<zkc::BaseObservable<>> accountStatusObservable() const { return accountStatus; }
    std::pair<zkc::String, ErrorPtr> currentUserDirectory();
    std::pair<zkc::String, ErrorPtr> accountCachePath();
    zkc::String cacheDirectory() const { return cacheFolder; }
    void callWhenIdle(const std::function<void()> &function) override;

    // Blocks until the keyring read started by a restore has ended (at most
    // the time given); true when none is running.
    bool waitForCredentialLoad(double seconds);
    void startDeferredCredentialLoad();

    // A user's folder is named by one plain path component.
    static bool isPlainFolderName(const zkc::String &name);
    // The text of the alert shown when a sign-out keeps unsent work.
    static const char *const kUnsentWorkAlertTitle;
    static const char *const kUnsentWorkAlertMessage;

private:
    struct Account {
        std::shared_ptr<Credentials> credentials;
        zkc::String userDirectory;
        std::shared_ptr<APIClient> sessionClient;
        std::shared_ptr<AccountCache> accountCache;
        std::shared_ptr<ProjectManager> projectManager;
        std::shared_ptr<NotificationClient> notificationClient;
    };

    // Builds a signed-in account's state without touching the manager's;
    // `user` empty means a restore from disk.
    std::pair<Account, ErrorPtr> _makeAccount(const std::shared_ptr<Credentials> &credentials,
                                              const std::shared_ptr<User> &user, const std::shared_ptr<Plan> &plan,
                                              const std::shared_ptr<Subscription> &subscription,
                                              const std::shared_ptr<Account> &keep);
    // Sets the credentials and the account built for them (sign-in and
    // restore), or signs out when `credentials` is empty; notifies the
    // observers on success.
    ErrorPtr _setCredentials(const std::shared_ptr<Credentials> &credentials, const std::shared_ptr<User> &user,
                             const std::shared_ptr<Plan> &plan, const std::shared_ptr<Subscription> &subscription);
    // The same with `changeMutex` held; notifies nobody.
    ErrorPtr _applyCredentials(const std::shared_ptr<Credentials> &credentials, const std::shared_ptr<User> &user,
                               const std::shared_ptr<Plan> &plan, const std::shared_ptr<Subscription> &subscription);
    // Signs out unless the account changed since `startedAt`.
    ErrorPtr _signOutIfUnchanged(uint64_t startedAt);
    // Tears down a signed-out account: erases its data, or keeps it whole
    // when it holds unsent work.
    void _closeAccount(Account &account);
    std::vector<zkc::String> _staleUserDirectories();
    void _deleteStaleUserDirectories();
    // The user folder for a public id, empty when the id is not a plain name.
    zkc::String _userDirectoryForPubId(const zkc::String &pubId) const;
    // Deletes a folder only when it lies strictly below the cloud folder.
    bool _removeUserDirectory(const zkc::String &folder);
    void _startCredentialLoad(uint64_t generation);
    void handleSigninResponse(const std::shared_ptr<APIResponse> &response,
                              const std::shared_ptr<zkc::HTTPError> &error, const zkc::String &password,
                              const Completion &completion);
    void handleSignoutResponse(const std::shared_ptr<APIResponse> &response,
                               const std::shared_ptr<zkc::HTTPError> &error, const Completion &completion,
                               uint64_t startedAt);
    std::shared_ptr<APIClient> _newSessionClient();

    zkc::String cacheFolder;
    Servers servers;
    std::shared_ptr<Authenticator> authenticator;
    std::shared_ptr<zkc::BaseObservable<>> accountStatus;

    // One lock for the account's fields; no observer or completion runs
    // under it. Changes of account (sign-in, sign-out, the keyring read's
    // result) are made one at a time under `changeMutex`, which readers
    // never take.
    std::mutex mutex;
    std::mutex changeMutex;
    Account account;
    // Bumped by every change of account, so that a keyring read that ends
    // after a sign-in or sign-out changes nothing.
    uint64_t generation = 0;
    std::condition_variable loadDone;
    bool loading = false;
    bool loadDeferred = false;
    uint64_t deferredGeneration = 0;
};

} // namespace qdw
