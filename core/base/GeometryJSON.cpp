#include "core/base/Geometry.h"

#include "core/json/JSONObject.h"
#include "core/text/String.h"

namespace zkc {

std::shared_ptr<JSONObject> Point::jsonRepresentation() const
{
    auto json = std::make_shared<JSONDictionary>();
    json->dictionary["x"] = std::make_shared<JSONNumber>(x);
    json->dictionary["y"] = std::make_shared<JSONNumber>(y);
    return json;
}

std::shared_ptr<BaseError<>> Point::initWithJSONRepresentation(const std::shared_ptr<JSONObject> &json)
{
    std::shared_ptr<BaseError<>> error;
    double value = jsonDoubleForKey(json, "x", error);
    if (error)
        return makeError("Point::initWithJSONRepresentation: failed to deserialise x", error);
    x = value;
    value = jsonDoubleForKey(json, "y", error);
    if (error)
        return makeError("Point::initWithJSONRepresentation: failed to deserialise y", error);
    y = value;
    return nullptr;
}

std::shared_ptr<JSONObject> Rect::jsonRepresentation() const
{
    auto json = std::make_shared<JSONDictionary>();
    json->dictionary["x"] = std::make_shared<JSONNumber>(origin.x);
    json->dictionary["y"] = std::make_shared<JSONNumber>(origin.y);
    json->dictionary["w"] = std::make_shared<JSONNumber>(size.width);
    json->dictionary["h"] = std::make_shared<JSONNumber>(size.height);
    return json;
}

std::shared_ptr<BaseError<>> Rect::initWithJSONRepresentation(const std::shared_ptr<JSONObject> &json)
{
    static const char *const keys[] = {"x", "y", "w", "h"};
    double values[4] = {};
    for (int i = 0; i < 4; ++i) {
        std::shared_ptr<BaseError<>> error;
        values[i] = jsonDoubleForKey(json, keys[i], error);
        if (error)
            return makeError(String("Rect::initWithJSONRepresentation: failed to deserialise ") + keys[i], error);
        // The origin is stored once both of its values are read, then the size.
        if (i == 1)
            origin = Point(values[0], values[1]);
        if (i == 3)
            size = Size(values[2], values[3]);
    }
    return nullptr;
}

} // namespace zkc
