#include "core/json/JSONObject.h"

#include <cmath>
#include <limits>

namespace zkc {

namespace {

// Finds `key` in a dictionary node; on failure sets `error` and returns null.
const std::shared_ptr<JSONObject> *findMember(const std::shared_ptr<JSONObject> &node, const String &key,
                                              std::shared_ptr<BaseError<>> &error)
{
    auto *dictionary = dynamic_cast<JSONDictionary *>(node.get());
    if (dictionary == nullptr) {
        error = makeError(String("Failed to parse object as a dictionary."));
        return nullptr;
    }
    auto found = dictionary->dictionary.find(key);
    if (found == dictionary->dictionary.end()) {
        error = makeError(String("JSON data does not contain key '") + key + String("'."));
        return nullptr;
    }
    return &found->second;
}

template <typename Node>
Node *memberAs(const std::shared_ptr<JSONObject> &node, const String &key, const char *suffix,
               std::shared_ptr<BaseError<>> &error)
{
    const std::shared_ptr<JSONObject> *member = findMember(node, key, error);
    if (member == nullptr) {
        return nullptr;
    }
    auto *typed = dynamic_cast<Node *>(member->get());
    if (typed == nullptr) {
        error = makeError(String("Could not parse value for ") + key + String(suffix));
        return nullptr;
    }
    error.reset();
    return typed;
}

// Truncates toward zero; values beyond the 64-bit range saturate and NaN is 0.
int64_t truncatedInteger(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 9223372036854775808.0) {
        return std::numeric_limits<int64_t>::max();
    }
    if (value < -9223372036854775808.0) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(value);
}

} // namespace

String jsonStringValue(const std::shared_ptr<JSONObject> &node, std::shared_ptr<BaseError<>> &error)
{
    if (auto *string = dynamic_cast<JSONString *>(node.get())) {
        error.reset();
        return string->string;
    }
    error = makeError(String("Could not parse value into a string."));
    return String();
}

double jsonNumberValue(const std::shared_ptr<JSONObject> &node, std::shared_ptr<BaseError<>> &error)
{
    if (auto *number = dynamic_cast<JSONNumber *>(node.get())) {
        error.reset();
        return number->asDouble();
    }
    error = makeError(String("Could not parse value into a number."));
    return 0;
}

bool jsonBoolForKey(const std::shared_ptr<JSONObject> &dictionary, const String &key,
                    std::shared_ptr<BaseError<>> &error)
{
    auto *boolean = memberAs<JSONBoolean>(dictionary, key, " into a bool.", error);
    return boolean != nullptr && boolean->value;
}

int64_t jsonIntegerForKey(const std::shared_ptr<JSONObject> &dictionary, const String &key,
                          std::shared_ptr<BaseError<>> &error)
{
    auto *number = memberAs<JSONNumber>(dictionary, key, " into a number.", error);
    if (number == nullptr) {
        return 0;
    }
    return number->isInteger() ? number->integerValue : truncatedInteger(number->doubleValue);
}

double jsonDoubleForKey(const std::shared_ptr<JSONObject> &dictionary, const String &key,
                        std::shared_ptr<BaseError<>> &error)
{
    auto *number = memberAs<JSONNumber>(dictionary, key, " into a number.", error);
    return number != nullptr ? number->asDouble() : 0;
}

String jsonStringForKey(const std::shared_ptr<JSONObject> &dictionary, const String &key,
                        std::shared_ptr<BaseError<>> &error)
{
    auto *string = memberAs<JSONString>(dictionary, key, " into a string.", error);
    return string != nullptr ? string->string : String();
}

std::shared_ptr<JSONObject> jsonObjectForKey(const std::shared_ptr<JSONObject> &dictionary, const String &key,
                                             std::shared_ptr<BaseError<>> &error)
{
    const std::shared_ptr<JSONObject> *member = findMember(dictionary, key, error);
    if (member == nullptr) {
        return nullptr;
    }
    error.reset();
    return *member;
}

} // namespace zkc
