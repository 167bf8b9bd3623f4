#include "cloud/AccountManager.h"

#include <chrono>

#include "app/core/Alerts.h"
#include "app/core/AppController.h"
#include "app/core/ApplicationSupport.h"
#include "cloud/AccountCollaborationResolver.h"
#include "cloud/ConnectAccountServiceAdapter.h"
#include "cloud/ConnectImportService.h"
#include "cloud/platform/UserFolders.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/queue/Background.h"

namespace qdw {

const char *const AccountManager::kUnsentWorkAlertTitle = "Changes not yet sent to Vazovod";
const char *const AccountManager::kUnsentWorkAlertMessage =
    "You signed out before all your changes reached Vazovod. They are kept on this computer and will be sent "
    "when you next sign in with the same account.";

namespace {

const char *kOfflineMessage = "You're currently offline. Please connect to the Internet and try again.";

void complete(const AccountManager::Completion &completion, const ErrorPtr &error)
{
    if (completion) {
        completion(error);
    }
}

} // namespace

// ----- creation

std::shared_ptr<AccountManager> AccountManager::defaultManager()
{
    static std::once_flag once;
    static std::shared_ptr<AccountManager> manager;
    std::call_once(once, [] {
        auto provider = zkc::sharedConnectivityProvider();
        auto client = std::make_shared<APIClient>();
        if (auto error = client->init(provider, qd::webServerURL())) {
            zkc::error(zkc::String("Failed to create an API client: ") + error->message);
            return;
        }
        auto [made, error] = create(client, defaultKeychainIdentifier(), qd::connectSupportDirectory());
        if (error) {
            zkc::error(zkc::String("Failed to create the default account manager: ") + error->message);
            return;
        }
        manager = made;
    });
    return manager;
}

namespace {

// The account as the application's file systems and import see it, before
// and after the warm-up has made the process-wide manager: signed out until
// then, and a notification when it is made.
struct WarmedAccount {
    std::mutex mutex;
    std::weak_ptr<AccountManager> manager;
    std::shared_ptr<zkc::BaseObservable<>> status = std::make_shared<zkc::BaseObservable<>>();
    std::shared_ptr<zkc::Deferred> forwarding;

    std::shared_ptr<AccountManager> current()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return manager.lock();
    }
};

WarmedAccount &warmedAccount()
{
    // Kept for the whole process: detached threads may ask at exit.
    static auto *account = new WarmedAccount();
    return *account;
}

void registerApplicationServices()
{
    auto &warmed = warmedAccount();
    auto source = std::make_shared<ConnectAccountSource>();
    source->isSignedIn = [] {
        auto manager = warmedAccount().current();
        return manager && manager->isSignedIn();
    };
    source->userPubId = [] {
        auto manager = warmedAccount().current();
        auto user = manager ? manager->user() : nullptr;
        return user ? user->pubId : zkc::String();
    };
    source->projectCache = [] {
        auto manager = warmedAccount().current();
        auto projects = manager ? manager->projectManager() : nullptr;
        return projects ? projects->projectCache() : nullptr;
    };
    source->statusObservable = warmed.status;
    qd::registerConnectAccountService(std::make_shared<ConnectAccountServiceAdapter>(source));
    // The documents of cloud projects join their live collaboration.
    qd::registerDocumentCollaborationResolver(
        AccountCollaborationResolver::forAccount([] { return warmedAccount().current(); }));
    registerConnectImportAdapter([] {
        auto manager = warmedAccount().current();
        return manager ? accountManagerProvider(manager)() : ConnectImportAdapter::Account();
    });
}

} // namespace

void AccountManager::registerWarmUp()
{
    // The file systems and the import reach the account through services
    // registered now, so that a file-system manager made before the warm-up
    // ends follows the account from then on.
    registerApplicationServices();
    qd::AppController::warmUps().registerWarmUp(
        zkc::String("account manager"),
        [] {
            auto manager = defaultManager();
            if (!manager) {
                return;
            }
            auto &warmed = warmedAccount();
            {
                std::lock_guard<std::mutex> lock(warmed.mutex);
                warmed.manager = manager;
                auto status = warmed.status;
                warmed.forwarding =
                    manager->accountStatusObservable()->addObserverBlock([status] { status->notifyObservers(); });
            }
            warmed.status->notifyObservers();
        },
        zkc::String(qd::kCloudAccountWarmUpGroup), 1);
}

std::pair<std::shared_ptr<AccountManager>, ErrorPtr> AccountManager::create(std::shared_ptr<APIClient> client,
                                                                            const zkc::String &keychainIdentifier,
                                                                            const zkc::String &cacheFolder)
{
    return create(std::move(client), keychainIdentifier, cacheFolder, Servers());
}

std::pair<std::shared_ptr<AccountManager>, ErrorPtr> AccountManager::create(std::shared_ptr<APIClient> client,
                                                                            const zkc::String &keychainIdentifier,
                                                                            const zkc::String &cacheFolder,
                                                                            Servers servers)
{
    auto manager = std::make_shared<AccountManager>();
    if (auto error = manager->init(std::move(client), keychainIdentifier, cacheFolder, std::move(servers))) {
        return {nullptr, error};
    }
    return {manager, nullptr};
}

AccountManager::~AccountManager()
{
    // The notification client's thread must not outlive the account.
    if (account.notificationClient) {
        account.notificationClient->stop();
    }
}

ErrorPtr AccountManager::init(std::shared_ptr<APIClient> client, const zkc::String &keychainIdentifier,
                              const zkc::String &folder, Servers givenServers)
{
    if (auto error = CacheManager::init(std::move(client))) {
        return error;
    }
    servers = std::move(givenServers);
    cacheFolder = folder;
    if (cacheFolder.isEmpty()) {
        return zkc::makeError("Base webapp cache directory is blank.");
    }
    zkc::String standard = qd::connectSupportDirectory();
    bool inside = !standard.isEmpty() && (cacheFolder == standard || platform::isStrictlyBelow(cacheFolder, standard));
    if (!inside) {
        return zkc::makeError(zkc::String("Base directory for webapp cache '") + cacheFolder +
                              "' must be inside the standard cache directory '" + standard + "'.");
    }
    std::string failure;
    if (!platform::ensurePrivateFolder(standard, failure) || !platform::ensurePrivateFolder(cacheFolder, failure)) {
        return zkc::makeError(zkc::String("Failed create the root directory for webapp cache '") + cacheFolder +
                              "': " + zkc::String(failure));
    }
    auto [madeAuthenticator, authenticatorError] = Authenticator::create(keychainIdentifier, cacheFolder);
    if (authenticatorError) {
        return authenticatorError;
    }
    authenticator = madeAuthenticator;
    accountStatus = std::make_shared<zkc::BaseObservable<>>();

    auto [pseudo, pseudoError] = authenticator->pseudoCredentials();
    if (pseudo && !isPlainFolderName(pseudo->pubId)) {
        zkc::error("The stored credentials name the account by a public id that cannot name a folder; "
                   "they are ignored.");
        pseudo.reset();
    }
    if (pseudo) {
        zkc::String userFolder = _userDirectoryForPubId(pseudo->pubId);
        if (zkc::isDirectoryAtPath(userFolder)) {
            if (auto error = _setCredentials(pseudo, nullptr, nullptr, nullptr)) {
                zkc::error(zkc::String("Failed to create the web-app client for the Vazovod site: ") + error->message);
                return error;
            }
            uint64_t current;
            {
                std::lock_guard<std::mutex> lock(mutex);
                current = generation;
                loading = true;
                loadDeferred = servers.deferCredentialLoad;
                deferredGeneration = current;
            }
            if (!servers.deferCredentialLoad) {
                _startCredentialLoad(current);
            }
        } else {
            zkc::error("Credentials for a Vazovod account were found although its local cache has been deleted; "
                       "they are being erased and the user must sign in again.");
            if (auto error = authenticator->deleteCredentials()) {
                zkc::error(zkc::String("Failed to delete keychain credentials during bad init: ") + error->message);
            }
        }
    } else {
        auto stale = _staleUserDirectories();
        if (!stale.empty()) {
            zkc::error(zkc::String("No user credentials were found for a Vazovod account; deleting ") +
                       zkc::String(static_cast<int64_t>(stale.size())) + " stale caches.");
            _deleteStaleUserDirectories();
        }
    }
    return nullptr;
}

void AccountManager::_startCredentialLoad(uint64_t startedAt)
{
    auto self = std::static_pointer_cast<AccountManager>(shared_from_this());
    zkc::runBlockInBackground([self, startedAt] {
        auto [read, error] = self->authenticator->credentials();
        bool applied = false;
        {
            std::lock_guard<std::mutex> change(self->changeMutex);
            std::shared_ptr<APIClient> client;
            {
                std::lock_guard<std::mutex> lock(self->mutex);
                if (self->generation == startedAt && self->account.credentials) {
                    // A keyring item of another account than the one on disk
                    // is as good as none.
                    if (read && read->pubId != self->account.credentials->pubId) {
                        read.reset();
                    }
                    self->account.credentials = read;
                    client = self->account.sessionClient;
                    applied = true;
                }
            }
            if (client) {
                client->setCredentials(read);
            }
            std::lock_guard<std::mutex> lock(self->mutex);
            self->loading = false;
        }
        self->loadDone.notify_all();
        if (applied) {
            self->accountStatus->notifyObservers();
        }
    });
}

void AccountManager::startDeferredCredentialLoad()
{
    uint64_t startedAt;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!loadDeferred) {
            return;
        }
        loadDeferred = false;
        startedAt = deferredGeneration;
    }
    _startCredentialLoad(startedAt);
}

bool AccountManager::waitForCredentialLoad(double seconds)
{
    std::unique_lock<std::mutex> lock(mutex);
    return loadDone.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return !loading; });
}

// ----- the account's state

bool AccountManager::isPlainFolderName(const zkc::String &name)
{
    return platform::isPlainComponent(name);
}

zkc::String AccountManager::_userDirectoryForPubId(const zkc::String &pubId) const
{
    if (!isPlainFolderName(pubId)) {
        return zkc::String();
    }
    return cacheFolder.stringByAppendingPathComponent(pubId);
}

bool AccountManager::_removeUserDirectory(const zkc::String &folder)
{
    if (!platform::isStrictlyBelow(folder, cacheFolder)) {
        zkc::error(zkc::String("Refused to delete a folder that is not a user folder of the cloud cache: ") + folder);
        return false;
    }
    std::string failure;
    return platform::removeTree(folder, failure);
}

std::shared_ptr<APIClient> AccountManager::_newSessionClient()
{
    auto base = apiClient();
    zkc::String address = base->baseURL();
    if (address.hasSuffix("/api/3")) {
        address = address.substringToIndex(address.length() - 6);
    }
    auto client = std::make_shared<APIClient>();
    if (auto error = client->init(base->connectivityProvider(), address)) {
        zkc::error(zkc::String("Failed to create the account's API client: ") + error->message);
        return nullptr;
    }
    return client;
}

std::pair<AccountManager::Account, ErrorPtr>
AccountManager::_makeAccount(const std::shared_ptr<Credentials> &credentials, const std::shared_ptr<User> &user,
                             const std::shared_ptr<Plan> &plan, const std::shared_ptr<Subscription> &subscription,
                             const std::shared_ptr<Account> &keep)
{
    Account made;
    made.credentials = credentials;
    auto behaviour = user ? zkc::Serialiser::MayCreateMissingFile : zkc::Serialiser::RequireExistingFile;
    made.userDirectory = _userDirectoryForPubId(credentials->pubId);
    if (made.userDirectory.isEmpty()) {
        return {made, zkc::makeError("The account's public id cannot name a folder; refused.")};
    }
    std::string failure;
    if (!platform::ensurePrivateFolder(made.userDirectory, failure)) {
        return {made,
                zkc::makeError(zkc::String("Failed create the root directory for user data: ") + zkc::String(failure))};
    }
    if (keep && keep->accountCache && keep->projectManager && keep->notificationClient) {
        // The same user again: the caches on disk stay in the hands of the
        // objects that already send their changes.
        made.sessionClient = keep->sessionClient;
        made.sessionClient->setCredentials(credentials);
        made.accountCache = keep->accountCache;
        made.projectManager = keep->projectManager;
        made.notificationClient = keep->notificationClient;
        if (user) {
            if (auto error = made.accountCache->updateAccount(user, plan, subscription)) {
                return {made, zkc::makeError(zkc::String("Failed update the cache with new user account details: ") +
                                             error->message)};
            }
        }
        return {made, nullptr};
    }
    made.sessionClient = _newSessionClient();
    if (!made.sessionClient) {
        return {made, zkc::makeError("Failed to create a web client for the account.")};
    }
    made.sessionClient->setCredentials(credentials);

    auto accountCache = std::make_shared<AccountCache>();
    if (auto error = accountCache->init(made.userDirectory.stringByAppendingPathComponent("account.json"), behaviour,
                                        made.sessionClient)) {
        return {made, zkc::makeError(zkc::String("Failed create a cache for the account cache: ") + error->message)};
    }
    made.accountCache = accountCache;
    if (user) {
        if (auto error = accountCache->updateAccount(user, plan, subscription)) {
            return {made, zkc::makeError(zkc::String("Failed update the cache with new user account details: ") +
                                         error->message)};
        }
    } else if (!accountCache->user) {
        return {made, zkc::makeError("Failed update the account cache (user is nil).")};
    }

    auto [projects, projectError] = ProjectManager::create(
        accountCache->user, static_cast<uint32_t>(credentials->sessionId), made.sessionClient,
        made.userDirectory.stringByAppendingPathComponent("projects"), behaviour, servers.assetServerAddress);
    if (projectError) {
        zkc::error(projectError->message);
        return {made, zkc::makeError(zkc::String("Failed create a project manager for signed in user: ") +
                                     projectError->message)};
    }
    made.projectManager = projects;

    auto [notifications, notificationError] =
        servers.notificationServer ? NotificationClient::create(accountCache->user->id, {}, *servers.notificationServer)
                                   : NotificationClient::create(accountCache->user->id, {});
    if (notificationError) {
        return {made,
                zkc::makeError(zkc::String("Notification client could not be created: ") + notificationError->message)};
    }
    made.notificationClient = notifications;
    accountCache->setNotificationClient(notifications);
    projects->setNotificationClient(notifications);
    return {made, nullptr};
}

void AccountManager::_closeAccount(Account &closing)
{
    if (closing.sessionClient) {
        // Nothing of this account goes out under any credentials from now on.
        closing.sessionClient->setCredentials(nullptr);
    }
    if (closing.notificationClient) {
        closing.notificationClient->stop();
    }
    if (closing.userDirectory.isEmpty()) {
        return;
    }
    bool unsent = (closing.accountCache && closing.accountCache->pendingMutationCount() > 0) ||
                  (closing.projectManager && closing.projectManager->hasUnsentWork()) ||
                  platform::userFolderHoldsUnsentWork(closing.userDirectory);
    if (unsent) {
        if (closing.accountCache) {
            closing.accountCache->setNotificationClient(nullptr);
        }
        if (closing.projectManager) {
            closing.projectManager->detach();
        }
        zkc::error(zkc::String("Signed out with changes not yet sent; the user's folder is kept for the next "
                               "sign-in: ") +
                   closing.userDirectory);
        qd::presentAlert(kUnsentWorkAlertTitle, kUnsentWorkAlertMessage);
        return;
    }
    bool erased = true;
    if (closing.accountCache) {
        if (auto error = closing.accountCache->deleteCache()) {
            zkc::error(zkc::String("Failed to erase the account cache: ") + error->message);
            erased = false;
        }
    }
    if (closing.projectManager) {
        if (auto error = closing.projectManager->eraseLocalCaches()) {
            zkc::error(zkc::String("Failed to destroy the local project cache: ") + error->message);
            erased = false;
        }
    }
    // What could not be erased stays, and so does the folder that holds it.
    if (erased && zkc::isDirectoryAtPath(closing.userDirectory) && !_removeUserDirectory(closing.userDirectory)) {
        zkc::error("Failed to delete the root data directory when no user is signed in.");
    }
}

ErrorPtr AccountManager::_setCredentials(const std::shared_ptr<Credentials> &credentials,
                                         const std::shared_ptr<User> &user, const std::shared_ptr<Plan> &plan,
                                         const std::shared_ptr<Subscription> &subscription)
{
    ErrorPtr result;
    {
        std::lock_guard<std::mutex> change(changeMutex);
        result = _applyCredentials(credentials, user, plan, subscription);
    }
    if (!result) {
        accountStatus->notifyObservers();
    }
    return result;
}

ErrorPtr AccountManager::_applyCredentials(const std::shared_ptr<Credentials> &credentials,
                                           const std::shared_ptr<User> &user, const std::shared_ptr<Plan> &plan,
                                           const std::shared_ptr<Subscription> &subscription)
{
    auto previous = std::make_shared<Account>();
    {
        std::lock_guard<std::mutex> lock(mutex);
        *previous = account;
    }
    if (!credentials) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            account = Account();
            ++generation;
        }
        _closeAccount(*previous);
        return nullptr;
    }
    bool sameUser = previous->credentials && !previous->userDirectory.isEmpty() &&
                    previous->credentials->pubId == credentials->pubId;
    auto [made, error] = _makeAccount(credentials, user, plan, subscription, sameUser ? previous : nullptr);
    if (error) {
        // The credentials are held, the account's objects are not: none of
        // them goes on working unseen.
        if (made.notificationClient) {
            made.notificationClient->stop();
        }
        if (made.accountCache) {
            made.accountCache->setNotificationClient(nullptr);
        }
        if (made.projectManager) {
            made.projectManager->detach();
        }
        made.accountCache.reset();
        made.projectManager.reset();
        made.notificationClient.reset();
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        account = made;
        ++generation;
    }
    if (!sameUser && previous->credentials) {
        // Another account's objects stop; its folder stays as it is.
        if (previous->sessionClient) {
            previous->sessionClient->setCredentials(nullptr);
        }
        if (previous->notificationClient) {
            previous->notificationClient->stop();
        }
        if (previous->accountCache) {
            previous->accountCache->setNotificationClient(nullptr);
        }
        if (previous->projectManager) {
            previous->projectManager->detach();
        }
    }
    return error;
}

// ----- signing in and out

ErrorPtr AccountManager::signin(const zkc::String &username, const zkc::String &email, const zkc::String &password,
                                const Completion &completion)
{
    auto client = apiClient();
    auto provider = client->connectivityProvider();
    if (!provider || provider->connectivity() == 0) {
        return zkc::makeError(kOfflineMessage);
    }
    // Nothing stored is deleted here: a failed sign-in leaves the signed-in
    // account as it was, and a successful one replaces the stored item.
    auto request = APIClient::requestForEndpoint(zkc::HTTPRequest::kGET, endpointSignin);
    if (!request) {
        return zkc::makeError("Failed to create a web client request.");
    }
    if (!username.isEmpty()) {
        request->addParameter(usernameKey(), username);
    } else {
        request->addParameter(emailKey(), email);
    }
    request->addParameter(passwordKey(), password);
    std::weak_ptr<CacheManager> weak = shared_from_this();
    request->addResponseHandler(
        [weak, password, completion](std::shared_ptr<APIResponse> response, std::shared_ptr<zkc::HTTPError> error) {
            auto self = std::static_pointer_cast<AccountManager>(weak.lock());
            if (!self) {
                complete(completion, zkc::makeError("The account manager has gone."));
                return;
            }
            self->handleSigninResponse(response, error, password, completion);
        });
    // The manager's own client holds no credentials, so the request carries
    // only the typed name and password besides the client's identity.
    return client->submit(request, false);
}

void AccountManager::handleSigninResponse(const std::shared_ptr<APIResponse> &response,
                                          const std::shared_ptr<zkc::HTTPError> &error, const zkc::String &password,
                                          const Completion &completion)
{
    if (error && error->statusCode != 0) {
        complete(completion, zkc::makeError(zkc::String("Sign in request failed (HTTP status code ") +
                                            zkc::String(static_cast<int64_t>(error->statusCode)) + ")"));
        return;
    }
    if (error || !response) {
        // No status to name: the answer could not be read as one of the
        // service's, or it ended (or never began) before it was whole.
        const bool unreadable = error && error->message.hasPrefix(zkc::String("Failed to parse"));
        // A server that is not the trusted one answered nothing at all.
        const bool impostor =
            error && error->message.stdString().find(zkc::kCertificateRefusedDescription) != std::string::npos;
        complete(completion,
                 zkc::makeError(impostor ? zkc::String("Sign in request failed: the service's certificate failed "
                                                       "the pin check.")
                                : unreadable
                                    ? zkc::String("Sign in request failed: the service's answer was unreadable.")
                                    : zkc::String("Sign in request failed: the service's answer was "
                                                  "incomplete or did not come.")));
        return;
    }
    if (auto apiError = response->error()) {
        complete(completion, zkc::makeError(apiError->description()));
        return;
    }
    auto data = response->data;
    if (!data) {
        complete(completion, zkc::makeError("Nil data object after successful signin."));
        return;
    }
    auto user = data->user().first;
    auto plan = data->plan().first;
    if (!user || !plan || data->sessionKey.isEmpty()) {
        complete(completion, zkc::makeError("No user, plan or session key in the data object."));
        return;
    }
    if (!isPlainFolderName(user->pubId)) {
        complete(completion, zkc::makeError("The service named the account by a public id that cannot name a "
                                            "folder; the sign-in was refused."));
        return;
    }
    (void)password; // the typed password went out with the request; only the session key is kept
    bool accountChanged = false;
    auto [credentials, credentialsError] =
        Credentials::create(user->username, user->email, user->pubId, zkc::String(), data->sessionId, data->sessionKey);
    if (credentialsError) {
        complete(completion, credentialsError);
        return;
    }
    auto subscription = data->subscription().first;
    ErrorPtr result;
    {
        // Stored and applied as one change, so that a sign-out cannot come
        // between the keyring and the account.
        std::lock_guard<std::mutex> change(changeMutex);
        if (auto storeError = authenticator->registerCredentials(credentials, true)) {
            result = storeError;
        } else {
            result = _applyCredentials(credentials, user, plan, subscription);
            if (!result) {
                accountChanged = true;
            }
        }
    }
    if (accountChanged) {
        accountStatus->notifyObservers();
    }
    complete(completion, result);
}

ErrorPtr AccountManager::signout(const Completion &completion)
{
    std::shared_ptr<APIClient> client;
    uint64_t startedAt = 0;
    ErrorPtr failure;
    bool signedOutHere = false;
    ErrorPtr localResult;
    {
        std::lock_guard<std::mutex> change(changeMutex);
        std::shared_ptr<Credentials> held;
        {
            std::lock_guard<std::mutex> lock(mutex);
            held = account.credentials;
            client = account.sessionClient;
        }
        if (!held) {
            failure = zkc::makeError("You're not currently logged in.");
        } else if (auto error = authenticator->deleteCredentials()) {
            failure = error;
        } else {
            auto provider = apiClient()->connectivityProvider();
            // Without a session key a request would wait for credentials
            // that will never come (they were just deleted): sign out here
            // and now.
            if (held->isPseudo() || !client || !provider || provider->connectivity() == 0) {
                localResult = _applyCredentials(nullptr, nullptr, nullptr, nullptr);
                signedOutHere = true;
            } else {
                std::lock_guard<std::mutex> lock(mutex);
                startedAt = generation;
            }
        }
    }
    if (failure) {
        complete(completion, failure);
        return failure;
    }
    if (signedOutHere) {
        accountStatus->notifyObservers();
        complete(completion, localResult);
        return nullptr;
    }
    auto request = APIClient::requestForEndpoint(zkc::HTTPRequest::kGET, endpointSignout);
    if (!request) {
        zkc::error("Failed to create a web client request; signing out locally.");
        complete(completion, _signOutIfUnchanged(startedAt));
        return zkc::makeError("Failed to create a web client request.");
    }
    std::weak_ptr<CacheManager> weak = shared_from_this();
    request->addResponseHandler(
        [weak, completion, startedAt](std::shared_ptr<APIResponse> response, std::shared_ptr<zkc::HTTPError> error) {
            auto self = std::static_pointer_cast<AccountManager>(weak.lock());
            if (!self) {
                complete(completion, nullptr);
                return;
            }
            self->handleSignoutResponse(response, error, completion, startedAt);
        });
    if (auto submitError = client->submit(request, true)) {
        zkc::error(zkc::String("Error when submitting sign out request (will sign out locally) (1): ") +
                   submitError->message);
        complete(completion, _signOutIfUnchanged(startedAt));
        return submitError;
    }
    return nullptr;
}

ErrorPtr AccountManager::_signOutIfUnchanged(uint64_t startedAt)
{
    ErrorPtr result;
    {
        std::lock_guard<std::mutex> change(changeMutex);
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (generation != startedAt) {
                // Someone signed in (or out) since: that account stays.
                return nullptr;
            }
        }
        result = _applyCredentials(nullptr, nullptr, nullptr, nullptr);
    }
    accountStatus->notifyObservers();
    return result;
}

void AccountManager::handleSignoutResponse(const std::shared_ptr<APIResponse> &response,
                                           const std::shared_ptr<zkc::HTTPError> &error, const Completion &completion,
                                           uint64_t startedAt)
{
    if (error) {
        zkc::error(zkc::String("Error when submitting sign out request (will sign out locally) (2): ") +
                   error->message);
    } else if (auto apiError = response ? response->error() : nullptr) {
        zkc::error(zkc::String("Error when submitting sign out request (will sign out locally) (3): ") +
                   apiError->description());
    }
    complete(completion, _signOutIfUnchanged(startedAt));
}

// ----- queries

bool AccountManager::isSignedIn()
{
    std::lock_guard<std::mutex> lock(mutex);
    return account.credentials != nullptr;
}

// The account cache replaces its records under its own lock (a sign-in of
// the same user updates them): they are read under it too.
std::shared_ptr<User> AccountManager::user()
{
    auto cache = accountCache();
    if (!cache) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(cache->mutex);
    return cache->user;
}

std::shared_ptr<Plan> AccountManager::plan()
{
    auto cache = accountCache();
    if (!cache) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(cache->mutex);
    return cache->plan;
}

std::shared_ptr<Subscription> AccountManager::subscription()
{
    auto cache = accountCache();
    if (!cache) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(cache->mutex);
    return cache->subscription;
}

std::shared_ptr<AccountCache> AccountManager::accountCache()
{
    std::lock_guard<std::mutex> lock(mutex);
    return account.accountCache;
}

std::shared_ptr<ProjectManager> AccountManager::projectManager()
{
    std::lock_guard<std::mutex> lock(mutex);
    return account.projectManager;
}

std::shared_ptr<AssetManager> AccountManager::assetManager()
{
    auto manager = projectManager();
    return manager ? manager->assetManager() : nullptr;
}

std::shared_ptr<NotificationClient> AccountManager::notificationClient()
{
    std::lock_guard<std::mutex> lock(mutex);
    return account.notificationClient;
}

std::pair<zkc::String, ErrorPtr> AccountManager::currentUserDirectory()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!account.credentials) {
        return {zkc::String(), zkc::makeError("User not signed in.")};
    }
    return {account.userDirectory, nullptr};
}

std::pair<zkc::String, ErrorPtr> AccountManager::accountCachePath()
{
    auto [folder, error] = currentUserDirectory();
    if (error) {
        return {zkc::String(), error};
    }
    return {folder.stringByAppendingPathComponent("account.json"), nullptr};
}

void AccountManager::callWhenIdle(const std::function<void()> &function)
{
    if (auto cache = accountCache()) {
        cache->callWhenIdle(function);
    } else if (function) {
        function();
    }
}

// ----- stale folders

std::vector<zkc::String> AccountManager::_staleUserDirectories()
{
    auto [paths, error] = zkc::globInFolder(cacheFolder, "user_*");
    return paths;
}

void AccountManager::_deleteStaleUserDirectories()
{
    for (const auto &path : _staleUserDirectories()) {
        zkc::error(zkc::String("A stale user cache directory found at '") + path +
                   "'; deleting this as we do not have any credentials in the keychain.");
        if (path.length() < 11) {
            continue;
        }
        if (platform::userFolderHoldsUnsentWork(path)) {
            zkc::error(zkc::String("The stale user cache directory holds changes not yet sent; it is kept for the "
                                   "account's next sign-in: ") +
                       path);
            continue;
        }
        if (!_removeUserDirectory(path)) {
            zkc::error(zkc::String("Failed to delete the stale user cache directory: ") + path);
        }
    }
}

} // namespace qdw
