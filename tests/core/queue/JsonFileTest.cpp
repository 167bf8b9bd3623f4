#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/base/Data.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"
#include "core/json/JSONFile.h"
#include "core/json/JSONText.h"
#include "core/queue/Queue.h"
#include "QueueTestSupport.h"

using namespace zkc;
using zkc::testsupport::Latch;

namespace {

// A folder of its own under the build folder, emptied first.
std::string freshFolder(const std::string &name)
{
    std::string folder =
        std::string(ZK_BINARY_DIR) + "/test-output/JsonFileTest/" + name + "-" + std::to_string(getpid());
    std::string command = "rm -rf '" + folder + "' && mkdir -p '" + folder + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return folder;
}

void writeBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::shared_ptr<JSONDictionary> dictionary(JSONDictionary::Map members)
{
    return std::make_shared<JSONDictionary>(std::move(members));
}

std::shared_ptr<JSONObject> number(int64_t value)
{
    return std::make_shared<JSONNumber>(value);
}

// A model with two members, written in snake_case.
class Counter : public JSONSerialisable {
public:
    std::shared_ptr<JSONObject> serialise() override
    {
        return dictionary(
            {{String("writer_name"), std::make_shared<JSONString>(writer)}, {String("count_value"), number(count)}});
    }
    std::shared_ptr<BaseError<>> initWithJSONRepresentation(std::shared_ptr<JSONObject> json) override
    {
        std::shared_ptr<BaseError<>> error;
        writer = jsonStringForKey(json, "writer_name", error);
        if (error) {
            return makeError("Counter::initWithJSONRepresentation: writer_name", error);
        }
        count = jsonIntegerForKey(json, "count_value", error);
        if (error) {
            return makeError("Counter::initWithJSONRepresentation: count_value", error);
        }
        return nullptr;
    }

    String writer;
    int64_t count = 0;
};

} // namespace

TEST(JsonFileKeysTest, CamelCaseToSnakeCase)
{
    struct Case {
        const char *key;
        const char *snake;
        bool changed;
    };
    // clang-format off
    const Case cases[] = {
        {"fileHashes", "file_hashes", true}, {"URLPath", "u_r_l_path", true},
        {"Value", "value", true},            {"a_B", "a__b", true},
        {"version2Name", "version2_name", true}, {"plain", "", false},
        {"", "", false},                     {"caf\xC3\xA9" "Au", "caf\xC3\xA9_au", true},
        {"\xC3\x89t\xC3\xA9", "", false}, // only ASCII capitals count
    };
    // clang-format on
    for (const Case &c : cases) {
        auto [snake, changed] = JSONSerialisable::camelCaseToSnakeCase(String(c.key));
        EXPECT_EQ(snake, String(c.snake)) << c.key;
        EXPECT_EQ(changed, c.changed) << c.key;
    }
}

TEST(JsonFileKeysTest, IsSnakeCase)
{
    for (const char *yes : {"tab_states", "x1", "", "with space", "\xC3\x89t\xC3\xA9"}) {
        EXPECT_TRUE(isSnakeCase(String(yes))) << yes;
    }
    for (const char *no : {"tabStates", "X", "a_B"}) {
        EXPECT_FALSE(isSnakeCase(String(no))) << no;
    }
}

TEST(JsonFileKeysTest, OnlyOwnKeysAreCheckedButAllAreConverted)
{
    auto inner = dictionary({{String("tabStates"), number(1)}});
    auto root = dictionary({{String("tab_states"), inner}});
    EXPECT_FALSE(JSONSerialisable::hasNonSnakeCaseKeys(root));
    EXPECT_TRUE(JSONSerialisable::hasNonSnakeCaseKeys(inner));

    auto converted = std::dynamic_pointer_cast<JSONDictionary>(JSONSerialisable::snakeCaseTheKeys(root));
    ASSERT_NE(converted, nullptr);
    auto [text, error] = serialiseJSONObjectToString(converted);
    ASSERT_EQ(error, nullptr);
    auto convertedInner = std::dynamic_pointer_cast<JSONDictionary>(converted->dictionary[String("tab_states")]);
    ASSERT_NE(convertedInner, nullptr);
    EXPECT_EQ(convertedInner->dictionary.count(String("tab_states")), 1u);
    EXPECT_EQ(convertedInner->dictionary.count(String("tabStates")), 0u);
}

TEST(JsonFileKeysTest, LaterKeyWinsWhenTwoMeetOnOneName)
{
    auto root = dictionary({{String("fooBar"), number(1)}, {String("foo_bar"), number(2)}});
    auto converted = std::dynamic_pointer_cast<JSONDictionary>(JSONSerialisable::snakeCaseTheKeys(root));
    ASSERT_NE(converted, nullptr);
    ASSERT_EQ(converted->dictionary.size(), 1u);
    auto value = std::dynamic_pointer_cast<JSONNumber>(converted->dictionary[String("foo_bar")]);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->integerValue, 2);
}

TEST(JsonFileKeysTest, UnchangedSubtreesAreShared)
{
    auto untouched = dictionary({{String("left_leaf"), number(1)}});
    auto list = std::make_shared<JSONArray>(JSONArray::Vector{number(5), untouched});
    auto snakeRoot = dictionary({{String("list"), list}, {String("other"), untouched}});
    EXPECT_EQ(JSONSerialisable::snakeCaseTheKeys(snakeRoot), snakeRoot);

    auto deep = dictionary({{String("deepKey"), number(3)}});
    auto path = std::make_shared<JSONArray>(JSONArray::Vector{untouched, deep});
    auto root = dictionary({{String("path"), path}, {String("other"), untouched}, {String("list"), list}});
    auto converted = std::dynamic_pointer_cast<JSONDictionary>(JSONSerialisable::snakeCaseTheKeys(root));
    ASSERT_NE(converted, nullptr);
    EXPECT_NE(converted, root);
    auto newPath = std::dynamic_pointer_cast<JSONArray>(converted->dictionary[String("path")]);
    ASSERT_NE(newPath, nullptr);
    EXPECT_NE(newPath, path);
    EXPECT_EQ(newPath->array[0], untouched);
    EXPECT_NE(newPath->array[1], deep);
    EXPECT_EQ(converted->dictionary[String("other")], untouched);
    EXPECT_EQ(converted->dictionary[String("list")], list);
}

TEST(JsonFileTest, ReadWaitsForTheWritesPostedBefore)
{
    std::string folder = freshFolder("order");
    String path((folder + "/nested/state.json").c_str());
    Counter first;
    first.writer = "first";
    first.count = 1;
    Counter second;
    second.writer = "second";
    second.count = 2;
    first.serialiseToPathInBackground(path);
    second.serialiseToPathInBackground(path);
    auto [model, error] = deserialiseFromPath<Counter>(path);
    ASSERT_EQ(error, nullptr);
    EXPECT_EQ(model->writer, String("second"));
    EXPECT_EQ(model->count, 2);

    // The file is JSON for another reader too, with the snake_case keys.
    std::string check = "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                        "sys.exit(0 if d == {\"writer_name\": \"second\", \"count_value\": 2} else 1)' '" +
                        folder + "/nested/state.json'";
    EXPECT_EQ(std::system(check.c_str()), 0);
}

TEST(JsonFileTest, WrittenOnOneQueueReadOnAnotherUnderConcurrentWriters)
{
    std::string folder = freshFolder("concurrent");
    String path((folder + "/shared.json").c_str());
    constexpr int writers = 4;
    constexpr int rounds = 25;
    std::vector<std::shared_ptr<Queue>> queues;
    for (int w = 0; w < writers; ++w) {
        queues.push_back(Queue::createSerialQueue());
    }
    auto done = std::make_shared<Latch>();
    std::atomic<int> badReads{0};
    for (int w = 0; w < writers; ++w) {
        queues[w]->async([&, w, done] {
            for (int r = 0; r < rounds; ++r) {
                Counter counter;
                counter.writer = String::format("writer %i", w);
                counter.count = r;
                counter.serialiseToPathInBackground(path);
                // Whatever the others wrote meanwhile, a read gives one
                // whole object of one writer.
                auto [model, error] = deserialiseFromPath<Counter>(path);
                if (error || !model || model->count < 0 || model->count >= rounds) {
                    ++badReads;
                }
            }
            done->signal();
        });
    }
    ASSERT_TRUE(done->waitFor(writers));
    EXPECT_EQ(badReads, 0);

    // One queue writes, another reads what it wrote.
    auto writer = Queue::createSerialQueue();
    auto reader = Queue::createSerialQueue();
    auto written = std::make_shared<Latch>();
    auto read = std::make_shared<Latch>();
    writer->async([&, written] {
        Counter counter;
        counter.writer = "last";
        counter.count = 99;
        counter.serialiseToPathInBackground(path);
        written->signal();
    });
    ASSERT_TRUE(written->waitFor());
    String readWriter;
    int64_t readCount = -1;
    reader->async([&, read] {
        auto [model, error] = deserialiseFromPath<Counter>(path);
        if (model) {
            readWriter = model->writer;
            readCount = model->count;
        }
        read->signal();
    });
    ASSERT_TRUE(read->waitFor());
    EXPECT_EQ(readWriter, String("last"));
    EXPECT_EQ(readCount, 99);
}

TEST(JsonFileTest, ReadFailuresNameTheirCause)
{
    std::string folder = freshFolder("failures");
    writeBytes(folder + "/bad-utf8.json", "{\"a\": \"\xC3\x28\"}");
    writeBytes(folder + "/empty.json", "");
    writeBytes(folder + "/not-a-model.json", "{\"writer_name\": 3}");
    struct Case {
        std::string name;
        std::string message;
    };
    const Case cases[] = {
        {"missing.json", "deserialiseFromPath: error reading from path: "},
        {"bad-utf8.json", "deserialiseFromPath: failed to decode utf from path: "},
        {"empty.json", "deserialiseFromPath: failed to parse json from path: "},
    };
    for (const Case &c : cases) {
        String path((folder + "/" + c.name).c_str());
        auto [root, error] = parseJsonFromPath(path);
        EXPECT_EQ(root, nullptr) << c.name;
        ASSERT_NE(error, nullptr) << c.name;
        EXPECT_EQ(error->message, String(c.message.c_str()) + path) << c.name;
    }
    String path((folder + "/not-a-model.json").c_str());
    auto [model, error] = deserialiseFromPath<Counter>(path);
    EXPECT_EQ(model, nullptr);
    ASSERT_NE(error, nullptr);
    String expectedStart = String("deserialiseFromPath: failed to init model from path: ") + path +
                           String(": Counter::initWithJSONRepresentation: writer_name");
    EXPECT_TRUE(error->message.hasPrefix(expectedStart)) << error->message.stdString();
}

TEST(JsonFileTest, ReadOfAKilledPathQueueFailsInsteadOfBlocking)
{
    std::string folder = freshFolder("killed");
    String path((folder + "/state.json").c_str());
    writeBytes(folder + "/state.json", "{\"writer_name\": \"x\", \"count_value\": 1}");
    ASSERT_EQ(parseJsonFromPath(path).second, nullptr);

    auto killed = std::make_shared<Latch>();
    queueForPath(path)->killAndCall([killed] { killed->signal(); });
    ASSERT_TRUE(killed->waitFor());
    auto [root, error] = parseJsonFromPath(path);
    EXPECT_EQ(root, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->message.hasPrefix("deserialiseFromPath: ")) << error->message.stdString();
    EXPECT_EQ(queueForPath(path), queueForPath(path));
}

TEST(JsonFileBytesTest, PrefixedStringLayout)
{
    struct Case {
        String text;
        std::vector<uint8_t> bytes;
    };
    String accented;
    accented.appendCodepoint(U'A');
    accented.appendCodepoint(0xE9);
    String astral;
    astral.appendCodepoint(0x1F600);
    const Case cases[] = {
        {String(), {0, 0, 0, 0, 0, 0, 0, 0}},
        {accented, {2, 0, 0, 0, 0, 0, 0, 0, 0x41, 0, 0, 0, 0xE9, 0, 0, 0}},
        {astral, {1, 0, 0, 0, 0, 0, 0, 0, 0x00, 0xF6, 0x01, 0}},
    };
    for (const Case &c : cases) {
        auto data = std::make_shared<Data>();
        DataWriter writer;
        ASSERT_TRUE(writer.init(data));
        ASSERT_EQ(writePrefixedString(c.text, writer), nullptr);
        std::vector<uint8_t> written(data->bytes(), data->bytes() + data->length());
        EXPECT_EQ(written, c.bytes);

        DataReader reader;
        ASSERT_TRUE(reader.init(data));
        auto [back, error] = readPrefixedString(reader);
        EXPECT_EQ(error, nullptr);
        EXPECT_EQ(back, c.text);
    }
}

TEST(JsonFileBytesTest, ShortInputKeepsWhatWasRead)
{
    const uint8_t bytes[] = {3, 0, 0, 0, 0, 0, 0, 0, 0x61, 0, 0, 0, 0x62};
    DataReader reader;
    ASSERT_TRUE(reader.init(std::make_shared<Data>(bytes, sizeof bytes)));
    auto [text, error] = readPrefixedString(reader);
    EXPECT_EQ(text, String("a"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message, String("Error reading prefix for string: Insufficient bytes left to read"));

    DataReader shortReader;
    ASSERT_TRUE(shortReader.init(std::make_shared<Data>(bytes, 4)));
    auto [nothing, countError] = readPrefixedString(shortReader);
    EXPECT_EQ(nothing, String());
    ASSERT_NE(countError, nullptr);
    EXPECT_EQ(countError->message, String("Error reading prefix for string: Insufficient bytes left to read"));
}
