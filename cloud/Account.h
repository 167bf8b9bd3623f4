#pragma once

// The signed-in account: the user's profile, the plan with its quota, and the
// paid subscription.

#include <cstdint>
#include <memory>

#include "cloud/Model.h"

namespace qdw {

class User : public Model {
public:
    User() = default;

    std::shared_ptr<zkc::JSONObject> serialise() override;
    // Every key is required except "receives_windows_betas", which reads as
    // false when absent or not a Boolean.
    ErrorPtr initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;

    int64_t id = 0;
    int64_t dateCreated = 0;
    zkc::String pubId;
    zkc::String username;
    zkc::String email;
    zkc::String title;
    zkc::String firstname;
    zkc::String lastname;
    zkc::String institution;
    zkc::String location;
    zkc::String position;
    zkc::String url;
    bool titleIsPublic = false;
    bool nameIsPublic = false;
    bool institutionIsPublic = false;
    bool locationIsPublic = false;
    bool positionIsPublic = false;
    bool urlIsPublic = false;
    bool receivesOsxBetas = false;
    bool receivesIosBetas = false;
    bool receivesWindowsBetas = false;
};

class Quota : public Model {
public:
    Quota() = default;

    std::shared_ptr<zkc::JSONObject> serialise() override;
    ErrorPtr initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;

    int64_t privateProjects = 0;
    int64_t collaborators = 0;
    int64_t validFrom = 0;
    int64_t validTo = 0;
};

class Plan : public Model {
public:
    Plan() = default;

    // A plan without a quota writes "quota" as JSON null.
    std::shared_ptr<zkc::JSONObject> serialise() override;
    ErrorPtr initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;

    zkc::String type;
    zkc::String title;
    int64_t costInDollarCents = 0;
    std::shared_ptr<Quota> quota;
};

class Subscription : public Model {
public:
    Subscription() = default;

    // Writes "last_payment_failure_date", which the reader does not take back.
    std::shared_ptr<zkc::JSONObject> serialise() override;
    ErrorPtr initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;

    int64_t id = 0;
    int64_t holder = 0;
    int64_t cardExpiryMonth = 0;
    int64_t cardExpiryYear = 0;
    int64_t startDate = 0;
    int64_t earliestCancellationDate = 0;
    int64_t nextPaymentDate = 0;
    int64_t lastPaymentFailureDate = 0;
    zkc::String cardBrand;
    zkc::String cardLastFourDigits;
    zkc::String cardOwnerName;
    zkc::String plan;
};

} // namespace qdw
