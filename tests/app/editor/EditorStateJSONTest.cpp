// A remembered editor position read from JSON: each failure names its step,
// and the fields after the failing step keep their values.
#include "EditorTestSupport.h"

#include "app/document/DocumentModelLocation.h"
#include "app/editor/EditorState.h"
#include "core/json/JSONText.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qd::testing {
namespace {

std::shared_ptr<DocumentModelLocation> storedEditorLocation(long long location, unsigned long long length)
{
    auto made = std::make_shared<DocumentModelLocation>();
    auto json = zkc::parseJSONObjectFromString(zkc::String("{\"range\": {\"location\": " + std::to_string(location) +
                                                           ", \"length\": " + std::to_string(length) +
                                                           "}, \"model_path\": \"/p/main.tex\"}"));
    EXPECT_EQ(made->initWithJSONRepresentation(json), nullptr);
    return made;
}

TEST(EditorStateJSON, FailuresInTheOrderOfReading)
{
    struct Case {
        const char *json;
        const char *message;  // empty: success
        double line;          // the line afterwards
        const char *location; // "kept", "none" or "read"
    };
    const std::string prefix = "EditorState::initWithJSONRepresentation: ";
    const std::vector<Case> cases = {
        {"[1, 2]", "was not passed a json", 7.5, "kept"},
        {"{}", "no location found in dictionary", 7.5, "kept"},
        {"{\"line\": 3}", "no location found in dictionary", 7.5, "kept"},
        {"{\"location\": 4, \"line\": 3}", "location was not a dictionary", 7.5, "kept"},
        {"{\"location\": {\"range\": 1}, \"line\": 3}",
         "location did not deserialise: DocumentModelLocation::initWithJSONRepresentation: error when deserialising "
         "range",
         7.5, "read"},
        {"{\"location\": null}", "no line object found in the dictionary", 7.5, "none"},
        {"{\"location\": null, \"line\": \"12\"}", "line number object not a number object", 7.5, "none"},
        {"{\"location\": null, \"line\": 12}", "", 12.0, "none"},
        {"{\"location\": {\"range\": {\"location\": 40, \"length\": 7}, \"model_path\": \"/p/b.tex\"}, \"line\": "
         "2.25}",
         "", 2.25, "read"},
    };
    for (const Case &c : cases) {
        auto original = storedEditorLocation(1, 2);
        EditorState state(7.5, original);
        auto error = state.initWithJSONRepresentation(zkc::parseJSONObjectFromString(zkc::String(c.json)));
        if (std::string(c.message).empty()) {
            EXPECT_EQ(error, nullptr) << c.json;
        } else {
            ASSERT_NE(error, nullptr) << c.json;
            EXPECT_EQ(utf8(error->message).rfind(prefix + c.message, 0), 0u) << utf8(error->message);
        }
        EXPECT_EQ(state.line, c.line) << c.json;
        const std::string kept = c.location;
        if (kept == "kept") {
            EXPECT_EQ(state.location, original) << c.json;
        } else if (kept == "none") {
            EXPECT_FALSE(state.location) << c.json;
        } else {
            EXPECT_TRUE(state.location && state.location != original) << c.json;
        }
    }
}

TEST(EditorStateJSON, RoundTripsAndEquality)
{
    EditorState bare(10.0, nullptr);
    EditorState back;
    EXPECT_EQ(back.initWithJSONRepresentation(
                  zkc::parseJSONObjectFromString(zkc::serialiseJSONObjectToString(bare.serialise()).first)),
              nullptr);
    EXPECT_TRUE(back == bare);
    EXPECT_EQ(bare.serialise()->type(), zkc::JSONTypeDictionary);

    auto location = storedEditorLocation(40, 7);
    EditorState placed(10.0, location);
    EditorState placedBack;
    EXPECT_EQ(placedBack.initWithJSONRepresentation(
                  zkc::parseJSONObjectFromString(zkc::serialiseJSONObjectToString(placed.serialise()).first)),
              nullptr);
    EXPECT_TRUE(placedBack == placed);
    EXPECT_FALSE(placed == bare) << "a location and none";
    EXPECT_FALSE(EditorState(10.25, location) == placed) << "another line";
    EXPECT_FALSE(EditorState(10.0, storedEditorLocation(40, 8)) == placed) << "another range";
    EXPECT_FALSE(EditorState(std::nan(""), nullptr) == EditorState(std::nan(""), nullptr));
}

} // namespace
} // namespace qd::testing
