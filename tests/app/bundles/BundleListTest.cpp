#include "app/bundles/BundleList.h"
#include "app/bundles/BundleManager.h"

#include "core/base/Data.h"
#include "core/base/Reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qd;

namespace {

const std::string listHash(40, 'A');

std::string record(const std::string &id, const std::string &title, bool optional, const std::string &needs,
                   const std::string &hash = std::string(40, 'B'))
{
    return id + "\n" + title + "\nabout " + title + "\n" + hash + "\n" + (optional ? "1" : "0") + "\n100\n" + needs +
           "\n";
}

bool parse(BundleList &list, const std::string &text)
{
    auto data = std::make_shared<zkc::Data>(text.data(), text.size());
    zkc::DataReader reader;
    reader.init(data);
    return list.parse(reader);
}

std::vector<std::string> identifiers(const BundleList &list)
{
    std::vector<std::string> ids;
    for (const auto &bundle : list.bundles())
        ids.push_back(bundle->identifier.stdString());
    return ids;
}

std::vector<std::shared_ptr<zkc::Data>> split(const std::string &stream, std::string &problem)
{
    auto data = std::make_shared<zkc::Data>(stream.data(), stream.size());
    zkc::DataReader reader;
    reader.init(data);
    return BundleManager::splitIntoBlobs(reader, &problem);
}

} // namespace

TEST(BundleList, ParsesRecordsAndStopsAtTheFirstBadOne)
{
    struct Case {
        const char *what;
        std::string text;
        bool ok;
        std::vector<std::string> ids;
    };
    const std::vector<Case> cases = {
        {"hash line of 39", std::string(39, 'A') + "\n" + record("x", "X", true, ""), false, {}},
        {"hash line of 41", std::string(41, 'A') + "\n", false, {}},
        {"only the hash", listHash + "\n", true, {}},
        {"required first, then by title (shorter first)",
         listHash + "\n" + record("long", "Longer", true, "") + record("req", "Zed", false, "") +
             record(" spaced ", "Ab", true, "a b\tc"),
         true,
         {"req", "spaced", "long"}},
        {"a bad hash keeps the records before, unsorted",
         listHash + "\n" + record("z", "Zz", true, "") + record("a", "A", false, "") +
             record("bad", "B", true, "", std::string(39, 'C')),
         false,
         {"z", "a"}},
        {"empty title", listHash + "\n" + record("t", "", true, ""), false, {}},
        {"a blank line after the last record", listHash + "\n" + record("z", "Zz", true, "") + "\n", false, {"z"}},
    };
    for (const auto &c : cases) {
        BundleList list;
        EXPECT_EQ(parse(list, c.text), c.ok) << c.what;
        EXPECT_EQ(identifiers(list), c.ids) << c.what;
    }
    BundleList list;
    ASSERT_TRUE(parse(list, listHash + "\n" + record("n", "N", true, " a  b\tc ")));
    auto bundle = list.bundleWithIdentifier(zkc::String("n"));
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->neededBundleIdentifiers,
              (std::vector<zkc::String>{zkc::String("a"), zkc::String("b"), zkc::String("c")}));
    EXPECT_EQ(bundle->byteSize, 100);
    EXPECT_TRUE(bundle->isOptional);
}

TEST(BundleListChoices, NeedsMakeBundlesChosenAndCyclesEnd)
{
    BundleList list;
    ASSERT_TRUE(parse(list, listHash + "\n" + record("A", "A", true, "C") + record("B", "B", false, "D") +
                                record("C", "C", true, "") + record("D", "D", true, "") + record("E", "E", true, "F") +
                                record("F", "F", true, "E")));
    BundleListChoices choices(list);
    auto chosen = [&] {
        std::string s;
        for (const auto &b : list.bundles())
            if (choices.isBundleChosen(b))
                s += b->identifier.stdString();
        return s;
    };
    int changes = 0;
    auto token = choices.addObserverBlock([&] { changes++; });
    EXPECT_EQ(chosen(), "BD");
    choices.chooseBundle(list.bundleWithIdentifier(zkc::String("A")));
    EXPECT_EQ(chosen(), "BACD");
    choices.unchooseBundle(list.bundleWithIdentifier(zkc::String("A")));
    EXPECT_EQ(chosen(), "BD");
    // E and F need each other: the question ends, and choosing one chooses both.
    choices.chooseBundle(list.bundleWithIdentifier(zkc::String("E")));
    EXPECT_EQ(chosen(), "BDEF");
    choices.chooseBundle(list.bundleWithIdentifier(zkc::String("E")));
    EXPECT_EQ(changes, 4);
}

TEST(BundleListChoices, JSONFormAndItsFailures)
{
    BundleList list;
    ASSERT_TRUE(parse(list, listHash + "\n"));
    BundleListChoices choices(list);
    choices.chooseBundle(nullptr);
    auto dictionary = std::make_shared<zkc::JSONDictionary>();
    auto array = std::make_shared<zkc::JSONArray>();
    array->array = {std::make_shared<zkc::JSONString>(zkc::String("x")), std::make_shared<zkc::JSONNumber>(3),
                    std::make_shared<zkc::JSONString>(zkc::String("y"))};
    dictionary->dictionary[zkc::String("chosen_bundle_ids")] = array;
    auto error = choices.initWithJSONRepresentation(dictionary);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, zkc::String("Bundle list could not be parsed fully."));
    EXPECT_EQ(choices.chosenIdentifiers(), std::set<zkc::String>{zkc::String("x")});

    dictionary->dictionary[zkc::String("chosen_bundle_ids")] = std::make_shared<zkc::JSONString>(zkc::String("x"));
    error = choices.initWithJSONRepresentation(dictionary);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, zkc::String("JSON data does not contain valid data (2)."));
    EXPECT_EQ(choices.chosenIdentifiers().size(), 1u);
    EXPECT_EQ(choices.initWithJSONRepresentation(std::make_shared<zkc::JSONDictionary>())->message,
              zkc::String("JSON data does not contain valid data (1)."));
    EXPECT_EQ(choices.initWithJSONRepresentation(array)->message,
              zkc::String("JSON data does not contain a valid dictionary."));
    auto written = std::dynamic_pointer_cast<zkc::JSONDictionary>(choices.serialise());
    ASSERT_TRUE(written);
    ASSERT_EQ(written->dictionary.size(), 1u);
    auto ids = std::dynamic_pointer_cast<zkc::JSONArray>(written->dictionary[zkc::String("chosen_bundle_ids")]);
    ASSERT_TRUE(ids && ids->array.size() == 1);
    EXPECT_EQ(std::dynamic_pointer_cast<zkc::JSONString>(ids->array[0])->string, zkc::String("x"));
}

TEST(BundleStream, RecordsUpToTheFirstDamage)
{
    struct Case {
        const char *what;
        std::string stream;
        std::vector<std::string> blobs;
        std::string problem;
    };
    const std::string cut = "BundleManager::splitIntoBlobs() not as much data as was promised";
    const std::string noNewline = "BundleManager::splitIntoBlobs() expected terminating newline";
    const std::string badHeader = "BundleManager::splitIntoBlobs() read bad header";
    const std::vector<Case> cases = {
        {"empty", "", {}, ""},
        {"one record", "000000003\nabc\n", {"abc"}, ""},
        {"and an empty one", "000000003\nabc\n000000000\n\n", {"abc", ""}, ""},
        {"no final line feed", "000000003\nabc", {"abc"}, noNewline},
        {"cut in a body", "000000003\nabc\n000000010\nshort", {"abc"}, cut},
        {"tenth byte not a line feed", "0000000003\nabc\n", {}, badHeader},
        {"a sign in the length", "-00000003\nabc\n", {}, badHeader},
        {"a length no blob has",
         "999999999\nabc\n",
         {},
         "BundleManager::splitIntoBlobs() record longer than any blob may be"},
        {"a short header at the end", "000000003\nabc\n0000", {"abc"}, ""},
    };
    for (const auto &c : cases) {
        std::string problem = "unset";
        auto blobs = split(c.stream, problem);
        std::vector<std::string> texts;
        for (const auto &b : blobs)
            texts.emplace_back(reinterpret_cast<const char *>(b->bytes()), b->length());
        EXPECT_EQ(texts, c.blobs) << c.what;
        EXPECT_EQ(problem, c.problem) << c.what;
    }
}
