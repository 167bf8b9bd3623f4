#include "core/json/JSONObject.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace zkc;

using Node = std::shared_ptr<JSONObject>;

Node number(double value)
{
    return std::make_shared<JSONNumber>(value);
}
Node integer(int64_t value)
{
    return std::make_shared<JSONNumber>(value);
}
Node string(const char *value)
{
    return std::make_shared<JSONString>(String(value));
}
Node boolean(bool value)
{
    return std::make_shared<JSONBoolean>(value);
}
Node null()
{
    return std::make_shared<JSONNull>();
}

Node sample()
{
    JSONDictionary::Map members;
    members[String("flag")] = boolean(true);
    members[String("count")] = integer(3);
    members[String("ratio")] = number(2.9);
    members[String("negative")] = number(-2.9);
    members[String("name")] = string("caf\xC3\xA9");
    members[String("nothing")] = null();
    members[String("empty")] = nullptr;
    members[String("list")] = std::make_shared<JSONArray>(JSONArray::Vector{integer(1)});
    members[String("one")] = string("1");
    return std::make_shared<JSONDictionary>(std::move(members));
}

std::string messageOf(const std::shared_ptr<BaseError<>> &error)
{
    return error ? error->message.stdString() : "(none)";
}

TEST(JSONObjectTest, NodesReportTheirTypeCodes)
{
    EXPECT_EQ(number(1.0)->type(), 0);
    EXPECT_EQ(integer(1)->type(), 0);
    EXPECT_EQ(string("x")->type(), 1);
    EXPECT_EQ(null()->type(), 2);
    EXPECT_EQ(boolean(false)->type(), 3);
    EXPECT_EQ(std::make_shared<JSONDictionary>()->type(), 4);
    EXPECT_EQ(std::make_shared<JSONArray>()->type(), 5);

    EXPECT_EQ(std::make_shared<JSONNumber>(7)->kind, JSONNumber::Integer);
    EXPECT_EQ(std::make_shared<JSONNumber>(7LL)->kind, JSONNumber::Integer);
    EXPECT_EQ(std::make_shared<JSONNumber>(7u)->kind, JSONNumber::Integer);
    EXPECT_EQ(std::make_shared<JSONNumber>(7.0)->kind, JSONNumber::Double);
}

TEST(JSONObjectTest, GettersReadMatchingMembers)
{
    Node tree = sample();
    std::shared_ptr<BaseError<>> error = makeError(String("left over from an earlier call"));
    EXPECT_TRUE(jsonBoolForKey(tree, String("flag"), error));
    EXPECT_FALSE(error);
    error = makeError(String("again"));
    EXPECT_EQ(jsonIntegerForKey(tree, String("count"), error), 3);
    EXPECT_FALSE(error);
    EXPECT_EQ(jsonDoubleForKey(tree, String("count"), error), 3.0);
    EXPECT_EQ(jsonIntegerForKey(tree, String("ratio"), error), 2);
    EXPECT_FALSE(error);
    EXPECT_EQ(jsonIntegerForKey(tree, String("negative"), error), -2);
    EXPECT_EQ(jsonDoubleForKey(tree, String("ratio"), error), 2.9);
    EXPECT_EQ(jsonStringForKey(tree, String("name"), error).stdString(), "caf\xC3\xA9");
    EXPECT_FALSE(error);

    error = makeError(String("again"));
    Node nothing = jsonObjectForKey(tree, String("nothing"), error);
    EXPECT_FALSE(error);
    ASSERT_TRUE(nothing);
    EXPECT_EQ(nothing->type(), JSONTypeNull);
    error = makeError(String("again"));
    EXPECT_EQ(jsonObjectForKey(tree, String("empty"), error), nullptr);
    EXPECT_FALSE(error) << "an empty member is still a member";

    EXPECT_EQ(jsonStringValue(string("v"), error).stdString(), "v");
    EXPECT_FALSE(error);
    EXPECT_EQ(jsonNumberValue(integer(-4), error), -4.0);
    EXPECT_EQ(jsonNumberValue(number(0.5), error), 0.5);
    EXPECT_FALSE(error);
}

TEST(JSONObjectTest, GettersFailWithTheirMessagesAndDefaults)
{
    Node tree = sample();
    Node notDictionaries[] = {nullptr, std::make_shared<JSONArray>(), string("x"), null()};
    for (const Node &node : notDictionaries) {
        std::shared_ptr<BaseError<>> error;
        EXPECT_FALSE(jsonBoolForKey(node, String("flag"), error));
        EXPECT_EQ(messageOf(error), "Failed to parse object as a dictionary.");
        error.reset();
        EXPECT_EQ(jsonObjectForKey(node, String("flag"), error), nullptr);
        EXPECT_EQ(messageOf(error), "Failed to parse object as a dictionary.");
    }

    struct Case {
        const char *key;
        const char *getter;
        const char *message;
    };
    const Case cases[] = {
        {"Name", "string", "JSON data does not contain key 'Name'."},
        {"missing", "object", "JSON data does not contain key 'missing'."},
        {"nothing", "bool", "Could not parse value for nothing into a bool."},
        {"nothing", "integer", "Could not parse value for nothing into a number."},
        {"nothing", "double", "Could not parse value for nothing into a number."},
        {"nothing", "string", "Could not parse value for nothing into a string."},
        {"empty", "string", "Could not parse value for empty into a string."},
        {"flag", "integer", "Could not parse value for flag into a number."},
        {"count", "bool", "Could not parse value for count into a bool."},
        {"one", "bool", "Could not parse value for one into a bool."},
        {"one", "double", "Could not parse value for one into a number."},
        {"list", "string", "Could not parse value for list into a string."},
        {"count", "string", "Could not parse value for count into a string."},
    };
    for (const Case &c : cases) {
        std::shared_ptr<BaseError<>> error;
        std::string getter = c.getter;
        String key(c.key);
        if (getter == "bool") {
            EXPECT_FALSE(jsonBoolForKey(tree, key, error));
        } else if (getter == "integer") {
            EXPECT_EQ(jsonIntegerForKey(tree, key, error), 0);
        } else if (getter == "double") {
            EXPECT_EQ(jsonDoubleForKey(tree, key, error), 0.0);
        } else if (getter == "string") {
            EXPECT_EQ(jsonStringForKey(tree, key, error).length(), 0u);
        } else {
            EXPECT_EQ(jsonObjectForKey(tree, key, error), nullptr);
        }
        EXPECT_EQ(messageOf(error), c.message) << c.key << " as " << c.getter;
    }

    std::shared_ptr<BaseError<>> error;
    EXPECT_EQ(jsonStringValue(integer(1), error).length(), 0u);
    EXPECT_EQ(messageOf(error), "Could not parse value into a string.");
    EXPECT_EQ(jsonStringValue(nullptr, error).length(), 0u);
    EXPECT_EQ(messageOf(error), "Could not parse value into a string.");
    EXPECT_EQ(jsonNumberValue(boolean(true), error), 0.0);
    EXPECT_EQ(messageOf(error), "Could not parse value into a number.");
    EXPECT_EQ(jsonNumberValue(string("2"), error), 0.0);
    EXPECT_EQ(messageOf(error), "Could not parse value into a number.");
}

TEST(JSONObjectTest, IntegerGetterSaturatesDoublesOutsideItsRange)
{
    JSONDictionary::Map members;
    members[String("big")] = number(1e300);
    members[String("small")] = number(-1e300);
    members[String("nan")] = number(std::numeric_limits<double>::quiet_NaN());
    members[String("edge")] = number(-9223372036854775808.0);
    Node tree = std::make_shared<JSONDictionary>(std::move(members));
    std::shared_ptr<BaseError<>> error;
    EXPECT_EQ(jsonIntegerForKey(tree, String("big"), error), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(jsonIntegerForKey(tree, String("small"), error), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(jsonIntegerForKey(tree, String("nan"), error), 0);
    EXPECT_EQ(jsonIntegerForKey(tree, String("edge"), error), std::numeric_limits<int64_t>::min());
    EXPECT_FALSE(error);
}

TEST(JSONObjectTest, DictionaryIteratesShorterKeysFirst)
{
    JSONDictionary::Map members;
    for (const char *key : {"b", "aa", "a", "\xC3\xA9", "Z"}) {
        members[String(key)] = null();
    }
    JSONDictionary dictionary(std::move(members));
    std::vector<std::string> order;
    for (const auto &[key, value] : dictionary.dictionary) {
        order.push_back(key.stdString());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Z", "a", "b", "\xC3\xA9", "aa"}));
}

} // namespace
