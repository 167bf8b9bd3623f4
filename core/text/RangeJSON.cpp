#include "core/base/Error.h"
#include "core/json/JSONObject.h"
#include "core/text/Range.h"

namespace zkc {

std::shared_ptr<JSONObject> Range::jsonRepresentation() const
{
    auto dictionary = std::make_shared<JSONDictionary>();
    dictionary->dictionary[String("location")] = std::make_shared<JSONNumber>((int64_t)location);
    dictionary->dictionary[String("length")] = std::make_shared<JSONNumber>((int64_t)length);
    return dictionary;
}

std::shared_ptr<BaseError<>> Range::initWithJSONRepresentation(const std::shared_ptr<JSONObject> &json)
{
    std::shared_ptr<BaseError<>> error;
    length = (unsigned long long)jsonIntegerForKey(json, String("length"), error);
    if (error)
        return makeError(String("Range::initWithJSONRepresentation: failed to deserialise length"), error);
    location = (long long)jsonIntegerForKey(json, String("location"), error);
    if (error)
        return makeError(String("Range::initWithJSONRepresentation: failed to deserialise location"), error);
    return nullptr;
}

} // namespace zkc
