#include "core/json/JSONTextWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include <nlohmann/json.hpp>

#include "core/json/JSONText.h"

namespace jsonwritertest {
namespace {

using namespace zkc;
using Node = std::shared_ptr<JSONObject>;

// The text of the tree the long way: through the library's value and its
// printer.
std::string printedThroughLibrary(const Node &tree)
{
    auto value = createSerialiseableObject(tree);
    if (!value) {
        return "<no value>";
    }
    std::string text;
    std::string problem;
    if (!printJSONText(*value, text, problem)) {
        return "<" + problem + ">";
    }
    return text;
}

// A tree of every kind of node, with names and strings drawn from pieces
// that need escapes, more than ASCII, or sort differently by length and by
// bytes.
Node randomTree(std::mt19937 &random, int depth)
{
    static const char *const pieces[] = {"a", "B", "zz",   "\xC3\xA9", "\xF0\x9F\x98\x80", "\"", "\\", "\n", "\x01",
                                         "/", " ", "\x7f", "key",      "\xE2\x80\x94",     "\t"};
    auto text = [&] {
        std::string made;
        for (int n = random() % 4; n > 0; --n) {
            made += pieces[random() % (sizeof pieces / sizeof *pieces)];
        }
        return made;
    };
    int kind = depth >= 5 ? static_cast<int>(random() % 5) : static_cast<int>(random() % 7);
    switch (kind) {
    case 0: return std::make_shared<JSONNumber>(static_cast<int64_t>(random()) - (int64_t(1) << 31));
    case 1: {
        const double values[] = {0.0, -0.0, 1.5, 3.0, 1e20, 2.0 / 3.0, -1e-7, 123456789012345.0};
        return std::make_shared<JSONNumber>(values[random() % 8]);
    }
    case 2: return std::make_shared<JSONString>(String(text()));
    case 3: return std::make_shared<JSONBoolean>(random() % 2 == 0);
    case 4: return std::make_shared<JSONNull>();
    case 5: {
        auto array = std::make_shared<JSONArray>();
        for (int n = random() % 4; n > 0; --n) {
            array->array.push_back(randomTree(random, depth + 1));
        }
        return array;
    }
    default: {
        auto dictionary = std::make_shared<JSONDictionary>();
        for (int n = random() % 5; n > 0; --n) {
            dictionary->dictionary[String(text())] = randomTree(random, depth + 1);
        }
        return dictionary;
    }
    }
}

} // namespace
} // namespace jsonwritertest

using namespace zkc;

TEST(JSONTextWriterTest, TreesAreWrittenAsTheLibraryPrinterWritesThem)
{
    std::mt19937 random(20261214);
    for (int i = 0; i < 400; ++i) {
        auto tree = jsonwritertest::randomTree(random, 0);
        std::string streamed;
        JSONTextWriter writer(streamed);
        writer.tree(tree);
        ASSERT_FALSE(writer.failed()) << writer.problem();
        EXPECT_TRUE(writer.complete());
        std::string expected = jsonwritertest::printedThroughLibrary(tree);
        ASSERT_EQ(streamed, expected) << "tree " << i;
        auto [text, error] = serialiseJSONObjectToString(tree);
        ASSERT_EQ(error, nullptr);
        EXPECT_EQ(text.stdString(), expected);
        // And it reads back as written.
        auto [again, againError] = serialiseJSONObjectToString(parseJSONObjectFromString(text));
        EXPECT_EQ(again.stdString(), expected);
    }
}

TEST(JSONTextWriterTest, MembersAndElementsAreLaidOutAsTheTreeWouldBe)
{
    std::string text;
    JSONTextWriter writer(text);
    writer.beginObject();
    writer.key("empty");
    writer.beginObject();
    writer.endObject();
    writer.key("list");
    writer.beginArray();
    writer.integer(-3);
    writer.number(0.5);
    writer.beginArray();
    writer.endArray();
    writer.beginObject();
    writer.key("k");
    writer.null();
    writer.endObject();
    writer.string(std::string_view("caf\xC3\xA9\t"));
    writer.string(String());
    writer.endArray();
    writer.key("yes");
    writer.boolean(true);
    writer.endObject();
    ASSERT_FALSE(writer.failed()) << writer.problem();
    EXPECT_TRUE(writer.complete());
    EXPECT_EQ(text, "{\n"
                    "  \"empty\": {},\n"
                    "  \"list\": [\n"
                    "    -3,\n"
                    "    0.5,\n"
                    "    [],\n"
                    "    {\n"
                    "      \"k\": null\n"
                    "    },\n"
                    "    \"caf\xC3\xA9\\t\",\n"
                    "    \"\"\n"
                    "  ],\n"
                    "  \"yes\": true\n"
                    "}");
}

TEST(JSONTextWriterTest, WhatCannotBeWrittenFailsAndStopsTheWriter)
{
    struct Case {
        const char *name;
        std::function<void(JSONTextWriter &)> write;
        const char *problem;
    };
    // clang-format off
    const Case cases[] = {
        {"not UTF-8", [](JSONTextWriter &w) { w.beginArray(); w.string(std::string_view("ab\xC3")); },
         "invalid UTF-8 byte at index 2: 0xC3"},
        {"surrogate name", [](JSONTextWriter &w) { w.beginObject(); w.key("\xED\xA0\x80"); },
         "invalid UTF-8 byte at index 0: 0xED"},
        {"NaN", [](JSONTextWriter &w) { w.number(std::nan("")); }, "number is not finite"},
        {"infinity in a tree",
         [](JSONTextWriter &w) {
             w.tree(std::make_shared<JSONArray>(
                 JSONArray::Vector{std::make_shared<JSONNumber>(std::numeric_limits<double>::infinity())}));
         },
         "number is not finite"},
        {"empty node", [](JSONTextWriter &w) { w.tree(nullptr); }, "a tree node that cannot be written"},
        {"member without a name", [](JSONTextWriter &w) { w.beginObject(); w.integer(1); },
         "a member without a name"},
        {"name in an array", [](JSONTextWriter &w) { w.beginArray(); w.key("k"); },
         "a member name outside an object"},
        {"unbalanced", [](JSONTextWriter &w) { w.beginArray(); w.endObject(); },
         "an object ended that was not open"},
        {"two roots", [](JSONTextWriter &w) { w.null(); w.null(); }, "a second value after the first"},
    };
    // clang-format on
    for (const Case &c : cases) {
        std::string text;
        JSONTextWriter writer(text);
        c.write(writer);
        EXPECT_TRUE(writer.failed()) << c.name;
        EXPECT_EQ(writer.problem(), c.problem) << c.name;
        std::string before = text;
        writer.integer(5);
        writer.endArray();
        EXPECT_EQ(text, before) << c.name << ": nothing more is written";
    }
}
