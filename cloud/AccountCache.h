#pragma once

// The signed-in user's account on disk ("account.json"): the user, the
// subscription and the plan beside the cache's queue of changes.

#include <memory>

#include "cloud/Account.h"
#include "cloud/Cache.h"

namespace qdw {

class AccountCache : public Cache {
public:
    AccountCache() { setFileMode(0600); }

    std::shared_ptr<zkc::JSONObject> serialise() override;
    ErrorPtr initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;
    void notificationClientUpdated() override;
    ErrorPtr absorbResponseData(const std::shared_ptr<APIResponseData> &data) override;
    zkc::String name() const override { return "Account Cache"; }
    // The account cache sends nothing when the connectivity changes.
    void submitFirstMutation() override {}

    // The file holds the card's owner, brand and last digits: it is readable
    // by its owner alone, in a folder only its owner may enter.
    ErrorPtr init(const zkc::String &path, Behaviour behaviour, std::shared_ptr<APIClient> client);

    ErrorPtr updateAccount(std::shared_ptr<User> newUser, std::shared_ptr<Plan> newPlan,
                           std::shared_ptr<Subscription> newSubscription);

    std::shared_ptr<User> user;
    std::shared_ptr<Subscription> subscription;
    std::shared_ptr<Plan> plan;

private:
    std::shared_ptr<zkc::Deferred> userNotificationObservation;
};

} // namespace qdw
