#include "app/editor/EditorState.h"

#include "app/document/DocumentModelLocation.h"

#include <cmath>

namespace qd {

std::shared_ptr<zkc::JSONObject> EditorState::jsonRepresentation() const
{
    auto json = std::make_shared<zkc::JSONDictionary>();
    std::shared_ptr<zkc::JSONObject> locationJSON;
    if (location) {
        locationJSON = location->jsonRepresentation();
    }
    if (!locationJSON) {
        locationJSON = std::make_shared<zkc::JSONNull>();
    }
    json->dictionary["location"] = locationJSON;
    json->dictionary["line"] = std::make_shared<zkc::JSONNumber>(std::isfinite(line) ? line : 0.0);
    return json;
}

std::shared_ptr<zkc::BaseError<>> EditorState::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    auto dictionary = std::dynamic_pointer_cast<zkc::JSONDictionary>(json);
    if (!dictionary) {
        return zkc::makeError("EditorState::initWithJSONRepresentation: was not passed a json");
    }
    auto found = dictionary->dictionary.find("location");
    if (found == dictionary->dictionary.end()) {
        return zkc::makeError("EditorState::initWithJSONRepresentation: no location found in dictionary");
    }
    if (!found->second || found->second->type() == zkc::JSONTypeNull) {
        location.reset();
    } else if (found->second->type() == zkc::JSONTypeDictionary) {
        location = std::make_shared<DocumentModelLocation>();
        if (auto error = location->initWithJSONRepresentation(found->second)) {
            return zkc::makeError("EditorState::initWithJSONRepresentation: location did not deserialise", error);
        }
    } else {
        return zkc::makeError("EditorState::initWithJSONRepresentation: location was not a dictionary");
    }
    auto lineFound = dictionary->dictionary.find("line");
    if (lineFound == dictionary->dictionary.end()) {
        return zkc::makeError("EditorState::initWithJSONRepresentation: no line object found in the dictionary");
    }
    auto number = std::dynamic_pointer_cast<zkc::JSONNumber>(lineFound->second);
    if (!number) {
        return zkc::makeError("EditorState::initWithJSONRepresentation: line number object not a number object");
    }
    line = number->asDouble();
    return nullptr;
}

bool EditorState::operator==(const EditorState &other) const
{
    if (!(line == other.line)) {
        return false;
    }
    if (!location || !other.location) {
        return !location && !other.location;
    }
    return location->isEqual(*other.location);
}

} // namespace qd
