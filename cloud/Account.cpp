#include "cloud/Account.h"

namespace qdw {

std::shared_ptr<zkc::JSONObject> User::serialise()
{
    detail::RecordWriter writer;
    writer.integer("id", id)
        .integer("date_created", dateCreated)
        .string("pub_id", pubId)
        .string("username", username)
        .string("email", email)
        .string("title", title)
        .string("firstname", firstname)
        .string("lastname", lastname)
        .string("institution", institution)
        .string("location", location)
        .string("position", position)
        .string("url", url)
        .boolean("title_is_public", titleIsPublic)
        .boolean("name_is_public", nameIsPublic)
        .boolean("institution_is_public", institutionIsPublic)
        .boolean("location_is_public", locationIsPublic)
        .boolean("position_is_public", positionIsPublic)
        .boolean("url_is_public", urlIsPublic)
        .boolean("receives_osx_betas", receivesOsxBetas)
        .boolean("receives_ios_betas", receivesIosBetas)
        .boolean("receives_windows_betas", receivesWindowsBetas);
    return writer.dictionary;
}

ErrorPtr User::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    detail::RecordReader reader(json);
    reader.integer("id", id)
        .string("pub_id", pubId)
        .integer("date_created", dateCreated)
        .string("username", username)
        .string("email", email)
        .string("lastname", lastname)
        .string("firstname", firstname)
        .string("title", title)
        .string("institution", institution)
        .string("position", position)
        .string("location", location)
        .string("url", url)
        .boolean("name_is_public", nameIsPublic)
        .boolean("title_is_public", titleIsPublic)
        .boolean("institution_is_public", institutionIsPublic)
        .boolean("position_is_public", positionIsPublic)
        .boolean("location_is_public", locationIsPublic)
        .boolean("url_is_public", urlIsPublic)
        .boolean("receives_osx_betas", receivesOsxBetas)
        .boolean("receives_ios_betas", receivesIosBetas);
    if (reader.error) {
        return reader.error;
    }
    ErrorPtr optional;
    receivesWindowsBetas = zkc::jsonBoolForKey(json, "receives_windows_betas", optional);
    if (optional) {
        receivesWindowsBetas = false;
    }
    return nullptr;
}

std::shared_ptr<zkc::JSONObject> Quota::serialise()
{
    detail::RecordWriter writer;
    writer.integer("private_projects", privateProjects)
        .integer("collaborators", collaborators)
        .integer("valid_from", validFrom)
        .integer("valid_to", validTo);
    return writer.dictionary;
}

ErrorPtr Quota::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    detail::RecordReader reader(std::move(json));
    reader.integer("private_projects", privateProjects)
        .integer("collaborators", collaborators)
        .integer("valid_from", validFrom)
        .integer("valid_to", validTo);
    return reader.error;
}

std::shared_ptr<zkc::JSONObject> Plan::serialise()
{
    detail::RecordWriter writer;
    writer.string("type", type)
        .string("title", title)
        .integer("cost_in_dollar_cents", costInDollarCents)
        .object("quota", quota ? quota->serialise() : std::make_shared<zkc::JSONNull>());
    return writer.dictionary;
}

ErrorPtr Plan::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    detail::RecordReader reader(json);
    reader.string("type", type).string("title", title).integer("cost_in_dollar_cents", costInDollarCents);
    if (reader.error) {
        return reader.error;
    }
    auto *dictionary = dynamic_cast<zkc::JSONDictionary *>(json.get());
    if (!dictionary) {
        return zkc::makeError("Failed to parse object as a dictionary.");
    }
    auto found = dictionary->dictionary.find("quota");
    if (found == dictionary->dictionary.end()) {
        return zkc::makeError("JSON data does not contain key 'quota'.");
    }
    quota = std::make_shared<Quota>();
    if (auto quotaError = quota->initWithJSONRepresentation(found->second)) {
        return zkc::makeError(zkc::String("Failed to read quota from plan json: ") + quotaError->message);
    }
    return nullptr;
}

std::shared_ptr<zkc::JSONObject> Subscription::serialise()
{
    detail::RecordWriter writer;
    writer.integer("id", id)
        .integer("holder", holder)
        .integer("card_expiry_month", cardExpiryMonth)
        .integer("card_expiry_year", cardExpiryYear)
        .integer("start_date", startDate)
        .integer("earliest_cancellation_date", earliestCancellationDate)
        .integer("next_payment_date", nextPaymentDate)
        .integer("last_payment_failure_date", lastPaymentFailureDate)
        .string("card_brand", cardBrand)
        .string("card_last_four_digits", cardLastFourDigits)
        .string("card_owner_name", cardOwnerName)
        .string("plan", plan);
    return writer.dictionary;
}

ErrorPtr Subscription::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    detail::RecordReader reader(std::move(json));
    reader.integer("id", id)
        .integer("holder", holder)
        .string("plan", plan)
        .integer("card_expiry_month", cardExpiryMonth)
        .integer("card_expiry_year", cardExpiryYear)
        .integer("start_date", startDate)
        .integer("earliest_cancellation_date", earliestCancellationDate)
        .integer("next_payment_date", nextPaymentDate)
        .string("card_brand", cardBrand)
        .string("card_last_four_digits", cardLastFourDigits)
        .string("card_owner_name", cardOwnerName);
    return reader.error;
}

} // namespace qdw
