#include "cloud/AccountCache.h"

#include "cloud/platform/CacheFileStore.h"
#include "core/base/File.h"

namespace qdw {

namespace {

std::shared_ptr<zkc::JSONObject> recordOrNull(const std::shared_ptr<Model> &record)
{
    if (!record) {
        return std::make_shared<zkc::JSONNull>();
    }
    return record->serialise();
}

} // namespace

std::shared_ptr<zkc::JSONObject> AccountCache::serialise()
{
    auto dictionary = std::make_shared<zkc::JSONDictionary>();
    dictionary->dictionary["user"] = recordOrNull(user);
    dictionary->dictionary["sub"] = recordOrNull(subscription);
    dictionary->dictionary["plan"] = recordOrNull(plan);
    auto base = std::dynamic_pointer_cast<zkc::JSONDictionary>(Cache::serialise());
    if (base) {
        for (const auto &[key, value] : base->dictionary) {
            dictionary->dictionary.emplace(key, value);
        }
    }
    return dictionary;
}

ErrorPtr AccountCache::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    if (auto baseError = Cache::initWithJSONRepresentation(json)) {
        return baseError;
    }
    ErrorPtr lookupError;
    auto value = zkc::jsonObjectForKey(json, "user", lookupError);
    if (lookupError) {
        return lookupError;
    }
    user = std::make_shared<User>();
    if (auto error = user->initWithJSONRepresentation(value)) {
        return zkc::makeError(zkc::String("Failed to retrieve a valid user object from account data: ") +
                              error->message);
    }
    value = zkc::jsonObjectForKey(json, "sub", lookupError);
    if (lookupError) {
        return lookupError;
    }
    if (value && value->type() == zkc::JSONTypeNull) {
        subscription.reset();
    } else {
        subscription = std::make_shared<Subscription>();
        if (auto error = subscription->initWithJSONRepresentation(value)) {
            return zkc::makeError(zkc::String("Failed to retrieve a valid sub object from account data: ") +
                                  error->message);
        }
    }
    value = zkc::jsonObjectForKey(json, "plan", lookupError);
    if (lookupError) {
        return lookupError;
    }
    plan = std::make_shared<Plan>();
    if (auto error = plan->initWithJSONRepresentation(value)) {
        return zkc::makeError(zkc::String("Failed to retrieve a valid plan object from account data: ") +
                              error->message);
    }
    return nullptr;
}

ErrorPtr AccountCache::init(const zkc::String &path, Behaviour behaviour, std::shared_ptr<APIClient> client)
{
    zkc::String folder = path.stringByDeletingLastPathComponent();
    if (!folder.isEmpty() && client) {
        if (auto folderError = zkc::ensureFolderExists(folder)) {
            return zkc::makeError("Cache::init(): unable to create parent folder for the cache path", folderError);
        }
        std::string failure;
        if (!platform::setMode(folder.stdString(), 0700, failure)) {
            return zkc::makeError(zkc::String("Failed to make the account folder private: ") + zkc::String(failure));
        }
        if (zkc::fileExistsAtPath(path) && !platform::setMode(path.stdString(), 0600, failure)) {
            return zkc::makeError(zkc::String("Failed to make the account file private: ") + zkc::String(failure));
        }
    }
    return Cache::init(path, behaviour, std::move(client));
}

void AccountCache::notificationClientUpdated()
{
    userNotificationObservation.reset();
    auto client = notificationClient();
    if (!client) {
        return;
    }
    // The account manager follows the user's channel; the cache only listens.
    userNotificationObservation = client->accountObservable()->addObserverBlock([] {});
}

ErrorPtr AccountCache::absorbResponseData(const std::shared_ptr<APIResponseData> &data)
{
    user = data->user().first;
    plan = data->plan().first;
    subscription = data->subscription().first;
    return nullptr;
}

ErrorPtr AccountCache::updateAccount(std::shared_ptr<User> newUser, std::shared_ptr<Plan> newPlan,
                                     std::shared_ptr<Subscription> newSubscription)
{
    std::lock_guard<std::mutex> lock(mutex);
    user = std::move(newUser);
    plan = std::move(newPlan);
    subscription = std::move(newSubscription);
    if (auto saveError = _save()) {
        return zkc::makeError(zkc::String("Failed to save the account cache to disk after updating it: ") +
                              saveError->message);
    }
    return nullptr;
}

} // namespace qdw
