#include "core/base/Error.h"
#include "core/json/JSONObject.h"
#include "core/text/Range.h"

#include <gtest/gtest.h>

using namespace zkc;

TEST(Range, ContainmentIntersectionUnion)
{
    EXPECT_TRUE(Range(5, 3).containsRange(Range(6, 2)));
    EXPECT_FALSE(Range(5, 3).containsRange(Range(6, 3)));
    EXPECT_FALSE(Range(5, 3).containsRange(Range(4, 1)));
    EXPECT_TRUE(Range(5, 3).containsRange(Range(8, 0)));

    Range out(9, 9);
    EXPECT_FALSE(Range(0, 5).intersection(Range(5, 5), out));
    EXPECT_EQ(out, Range(0, 0));
    EXPECT_TRUE(Range(0, 5).intersection(Range(3, 5), out));
    EXPECT_EQ(out, Range(3, 2));
    EXPECT_EQ(Range(0, 5).unionRange(Range(3, 5)), Range(0, 8));
    EXPECT_EQ(Range(-1, 0).max(), -1);
}

TEST(Range, Order)
{
    EXPECT_TRUE(Range(-1, 0) < Range(0, 0));
    EXPECT_TRUE(Range(2, 1) < Range(2, 3));
    EXPECT_FALSE(Range(2, 3) < Range(2, 3));
    EXPECT_NE(Range(2, 3), Range(3, 2));
    EXPECT_EQ(Range(), Range(0, 0));
}

TEST(Range, JSONForm)
{
    auto json = Range(7, 2).jsonRepresentation();
    auto dictionary = std::dynamic_pointer_cast<JSONDictionary>(json);
    ASSERT_TRUE(dictionary);
    EXPECT_EQ(dictionary->dictionary.size(), 2u);
    auto location = std::dynamic_pointer_cast<JSONNumber>(dictionary->dictionary[String("location")]);
    auto length = std::dynamic_pointer_cast<JSONNumber>(dictionary->dictionary[String("length")]);
    ASSERT_TRUE(location && length);
    EXPECT_TRUE(location->isInteger());
    EXPECT_EQ(location->integerValue, 7);
    EXPECT_EQ(length->integerValue, 2);

    Range back(1, 1);
    EXPECT_FALSE(back.initWithJSONRepresentation(json));
    EXPECT_EQ(back, Range(7, 2));

    Range notFound(-1, 0);
    EXPECT_FALSE(back.initWithJSONRepresentation(notFound.jsonRepresentation()));
    EXPECT_EQ(back, notFound);
}

TEST(Range, JSONFormErrors)
{
    // No length: the error names the length, joined with the reader's message;
    // the location is left as it was.
    auto noLength = std::make_shared<JSONDictionary>();
    noLength->dictionary[String("location")] = std::make_shared<JSONNumber>(4);
    Range r(9, 9);
    auto error = r.initWithJSONRepresentation(noLength);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->message.hasPrefix(String("Range::initWithJSONRepresentation: failed to deserialise length: ")))
        << error->message;
    EXPECT_GT(error->message.length(),
              String("Range::initWithJSONRepresentation: failed to deserialise length: ").length());
    EXPECT_EQ(r, Range(9, 0));

    // A location that is no integer: the length read stays, the location is 0.
    auto badLocation = std::make_shared<JSONDictionary>();
    badLocation->dictionary[String("length")] = std::make_shared<JSONNumber>(3);
    badLocation->dictionary[String("location")] = std::make_shared<JSONString>(String("x"));
    error = r.initWithJSONRepresentation(badLocation);
    ASSERT_TRUE(error);
    EXPECT_TRUE(
        error->message.hasPrefix(String("Range::initWithJSONRepresentation: failed to deserialise location: ")));
    EXPECT_EQ(r, Range(0, 3));
}
