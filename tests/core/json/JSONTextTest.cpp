#include "core/json/JSONRedaction.h"
#include "core/json/JSONText.h"

#include <gtest/gtest.h>

#include "tests/support/MissingOracle.h"

#include <bit>
#include <cstring>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <pthread.h>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/base/Log.h"
#include "core/base/Reader.h"
#include "core/base/Sanitizers.h"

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
Node string(const std::string &value)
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
Node array(JSONArray::Vector elements)
{
    return std::make_shared<JSONArray>(std::move(elements));
}
Node dictionary(std::vector<std::pair<std::string, Node>> members)
{
    JSONDictionary::Map map;
    for (auto &[key, value] : members) {
        map[String(key)] = value;
    }
    return std::make_shared<JSONDictionary>(std::move(map));
}

class RecordingDestination : public ILogDestination {
public:
    void write(const LogMessage &message) override
    {
        levels.push_back(message.level);
        texts.push_back(message.text.stdString());
    }
    void close() override {}
    void flush() override {}
    void clear()
    {
        levels.clear();
        texts.clear();
    }
    std::vector<int> levels;
    std::vector<std::string> texts;
};

// Collects what the log receives during a test.
class JSONTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogCentre::sharedLogCentre()->removeAllDestinations();
        log = std::make_shared<RecordingDestination>();
        LogCentre::sharedLogCentre()->addDestination(log);
    }
    void TearDown() override { LogCentre::sharedLogCentre()->removeAllDestinations(); }

    std::string written(const Node &tree)
    {
        auto [text, error] = serialiseJSONObjectToString(tree);
        EXPECT_FALSE(error) << error->message.stdString();
        return text.stdString();
    }

    std::shared_ptr<RecordingDestination> log;
};

// A node class the writer does not know.
class StrangeNode : public JSONObject {
public:
    int type() const override { return 99; }
};

TEST_F(JSONTextTest, WrittenLayoutIsIndentedByTwoWithSortedKeys)
{
    EXPECT_EQ(written(dictionary({{"b", integer(1)}, {"a", boolean(true)}})), "{\n  \"a\": true,\n  \"b\": 1\n}");
    EXPECT_EQ(written(dictionary({})), "{}");
    EXPECT_EQ(written(array({})), "[]");
    EXPECT_EQ(written(null()), "null");
    EXPECT_EQ(written(boolean(false)), "false");
    EXPECT_EQ(written(string("x")), "\"x\"");
    EXPECT_EQ(written(dictionary(
                  {{"list", array({integer(1), array({}), dictionary({{"k", null()}})})}, {"empty", dictionary({})}})),
              "{\n"
              "  \"empty\": {},\n"
              "  \"list\": [\n"
              "    1,\n"
              "    [],\n"
              "    {\n"
              "      \"k\": null\n"
              "    }\n"
              "  ]\n"
              "}");
    // Byte order of the UTF-8 keys, not the dictionary's shorter-first order.
    EXPECT_EQ(written(dictionary({{"alpha", integer(1)},
                                  {"Zeta", integer(2)},
                                  {"bb", integer(3)},
                                  {"b", integer(4)},
                                  {"\xC3\xA9", integer(5)},
                                  {"z", integer(6)}})),
              "{\n  \"Zeta\": 2,\n  \"alpha\": 1,\n  \"b\": 4,\n  \"bb\": 3,\n  \"z\": 6,\n  \"\xC3\xA9\": 5\n}");
    EXPECT_TRUE(log->texts.empty());
}

TEST_F(JSONTextTest, NumbersAreWrittenInTheirFixedForms)
{
    struct Case {
        Node node;
        const char *text;
    };
    const Case cases[] = {
        {integer(3), "3"},
        {number(3.0), "3.0"},
        {integer(-1), "-1"},
        {integer(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
        {integer(std::numeric_limits<int64_t>::max()), "9223372036854775807"},
        {number(0.1 + 0.2), "0.3"},
        {number(0.30000000000000004), "0.3"},
        {number(1e20), "1e+20"},
        {number(1e15), "1e+15"},
        {number(123456789012345.0), "123456789012345.0"},
        {number(1234567890123456.0), "1.23456789012346e+15"},
        {number(100.0), "100.0"},
        {number(0.0001), "0.0001"},
        {number(0.00001), "1e-05"},
        {number(-0.0), "-0.0"},
        {number(0.0), "0.0"},
        {number(-1.5), "-1.5"},
        {number(DBL_MAX), "1.79769313486232e+308"},
        {number(std::numeric_limits<double>::denorm_min()), "4.94065645841247e-324"},
        {number(2.0 / 3.0), "0.666666666666667"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(written(c.node), c.text);
    }
}

TEST_F(JSONTextTest, StringsEscapeOnlyWhatTheyMust)
{
    EXPECT_EQ(written(string("tab\there\x01")), "\"tab\\there\\u0001\"");
    EXPECT_EQ(written(string("caf\xC3\xA9")), "\"caf\xC3\xA9\"");
    EXPECT_EQ(written(string("\"\\/")), "\"\\\"\\\\/\"");
    EXPECT_EQ(written(string("\b\f\n\r\x1f\x7f")), "\"\\b\\f\\n\\r\\u001f\x7f\"");
    EXPECT_EQ(written(string(std::string("nul\0end", 7))), "\"nul\\u0000end\"");
    EXPECT_EQ(written(string("\xF0\x9F\x98\x80")), "\"\xF0\x9F\x98\x80\"");
    EXPECT_EQ(written(dictionary({{"k\"ey\n", integer(1)}})), "{\n  \"k\\\"ey\\n\": 1\n}");
}

TEST_F(JSONTextTest, UnwritableTreesGiveNoTextAndAnError)
{
    const std::string failed = "Failed to create a serialiseable object for the JSON object.";
    const std::string unrecognised =
        "createSerialiseableObject: Unrecognised json object type passed to serialisation conversion code";
    struct Case {
        Node tree;
        bool logged;
    };
    const Case cases[] = {
        {dictionary({{"a", integer(1)}, {"deep", array({integer(1), array({number(std::nan(""))})})}}), false},
        {array({number(std::numeric_limits<double>::infinity())}), false},
        {number(-std::numeric_limits<double>::infinity()), false},
        {dictionary({{"a", nullptr}}), true},
        {array({integer(1), nullptr}), true},
        {nullptr, true},
        {std::make_shared<StrangeNode>(), true},
    };
    for (const Case &c : cases) {
        log->clear();
        auto [text, error] = serialiseJSONObjectToString(c.tree);
        EXPECT_EQ(text.length(), 0u);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message.stdString(), failed);
        if (c.logged) {
            EXPECT_EQ(log->texts, std::vector<std::string>{unrecognised});
            EXPECT_EQ(log->levels, std::vector<int>{LogLevelError});
        } else {
            EXPECT_TRUE(log->texts.empty());
        }
        EXPECT_FALSE(createSerialiseableObject(c.tree).has_value());
    }
}

TEST_F(JSONTextTest, PrinterRefusesLibraryValuesWithoutJSONText)
{
    std::string out, problem;
    EXPECT_FALSE(printJSONText(nlohmann::json::array({1, "ab\xC3"}), out, problem));
    EXPECT_NE(problem.find("invalid UTF-8"), std::string::npos) << problem;
    problem.clear();
    EXPECT_FALSE(printJSONText(nlohmann::json::object({{"\xED\xA0\x80", 1}}), out, problem)); // a surrogate
    EXPECT_FALSE(problem.empty());
    problem.clear();
    EXPECT_FALSE(printJSONText(nlohmann::json(std::nan("")), out, problem));
    EXPECT_FALSE(problem.empty());
    out.clear();
    EXPECT_TRUE(printJSONText(nlohmann::json(18446744073709551615ULL), out, problem));
    EXPECT_EQ(out, "18446744073709551615");
}

// Reads `text` and describes the tree compactly: i:<n>, d:<bits in hex>, s:<utf8>,
// b:true, null, [a,b], {k=v,...} (in the dictionary's order).
std::string describe(const Node &node)
{
    if (!node) {
        return "<none>";
    }
    if (auto *n = dynamic_cast<JSONNumber *>(node.get())) {
        if (n->isInteger()) {
            return "i:" + std::to_string(n->integerValue);
        }
        char hex[32];
        std::snprintf(hex, sizeof hex, "d:%016llx",
                      static_cast<unsigned long long>(std::bit_cast<uint64_t>(n->doubleValue)));
        return hex;
    }
    if (auto *s = dynamic_cast<JSONString *>(node.get())) {
        return "s:" + s->string.stdString();
    }
    if (auto *b = dynamic_cast<JSONBoolean *>(node.get())) {
        return b->value ? "b:true" : "b:false";
    }
    if (dynamic_cast<JSONNull *>(node.get())) {
        return "null";
    }
    if (auto *a = dynamic_cast<JSONArray *>(node.get())) {
        std::string out = "[";
        for (size_t i = 0; i < a->array.size(); ++i) {
            out += (i ? "," : "") + describe(a->array[i]);
        }
        return out + "]";
    }
    auto *d = dynamic_cast<JSONDictionary *>(node.get());
    std::string out = "{";
    bool first = true;
    for (const auto &[key, value] : d->dictionary) {
        out += (first ? "" : ",") + key.stdString() + "=" + describe(value);
        first = false;
    }
    return out + "}";
}

std::string hexOf(double value)
{
    char hex[32];
    std::snprintf(hex, sizeof hex, "d:%016llx", static_cast<unsigned long long>(std::bit_cast<uint64_t>(value)));
    return hex;
}

TEST_F(JSONTextTest, ReadingKeepsNumberKindsAndAnyRoot)
{
    struct Case {
        const char *text;
        std::string tree;
    };
    const Case cases[] = {
        {"3", "i:3"},
        {"3.0", hexOf(3.0)},
        {"-0", "i:0"},
        {"-0.0", hexOf(-0.0)},
        {"1e2", hexOf(100.0)},
        {"0.30000000000000004", hexOf(0.30000000000000004)},
        {"9223372036854775807", "i:9223372036854775807"},
        {"-9223372036854775808", "i:-9223372036854775808"},
        // Beyond a signed 64-bit integer: carried as a double, never wrapped round.
        {"9223372036854775808", hexOf(9223372036854775808.0)},
        {"18446744073709551615", hexOf(18446744073709551615.0)},
        {"-9223372036854775809", hexOf(-9223372036854775809.0)},
        {"123456789012345678901234567890", hexOf(123456789012345678901234567890.0)},
        {"1e-400", hexOf(0.0)},
        {"-1e-400", hexOf(-0.0)},
        {"4.9406564584124654e-324", hexOf(std::numeric_limits<double>::denorm_min())},
        {" \t\r\n null \n", "null"},
        {"\"caf\\u00e9 \\ud83d\\ude00\"", "s:caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"true", "b:true"},
        {"[1, [], {}, \"x\", false]", "[i:1,[],{},s:x,b:false]"},
        {"{\"b\": 1, \"aa\": 2, \"a\": {\"c\": null}}", "{a={c=null},b=i:1,aa=i:2}"},
        {"{\"k\": 1, \"k\": 2}", "{k=i:2}"},
        {"\xEF\xBB\xBF{\"bom\": true}", "{bom=b:true}"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(describe(parseJSONObjectFromString(String(c.text))), c.tree) << c.text;
    }
    EXPECT_TRUE(log->texts.empty());
}

TEST_F(JSONTextTest, TextThatIsNotOneValueIsRefusedAndLogged)
{
    const char *cases[] = {"",        "   ", "{} x",        "[1, 2",     "[1,]",      "{\"a\" 1}", "01",
                           "1.",      ".5",  "NaN",         "-Infinity", "1e400",     "'x'",       "\"a\tb\"",
                           "[1] [2]", "tru", "\"\\ud800\"", "/*c*/1",    "{\"a\":1,}"};
    for (const char *text : cases) {
        log->clear();
        EXPECT_EQ(parseJSONObjectFromString(String(text)), nullptr) << text;
        ASSERT_EQ(log->texts.size(), 2u) << text;
        EXPECT_TRUE(log->texts[0].starts_with(
            "parseJSONObjectFromString(): exception when parsing json, original json follows: "))
            << log->texts[0];
        EXPECT_GT(log->texts[0].size(), 84u) << "the library's reason follows";
        // The size, where the parse stopped, and the (short, secret-free) text.
        const std::string told = "JSON text of " + std::to_string(std::strlen(text)) + " bytes, error at byte ";
        EXPECT_EQ(log->texts[1].rfind(told, 0), 0u) << log->texts[1];
        EXPECT_TRUE(log->texts[1].ends_with(std::string(": ") + text)) << log->texts[1];
        EXPECT_EQ(log->levels, (std::vector<int>{0, 0}));
    }
}

TEST_F(JSONTextTest, AFailedParseLogsNoSecretAndAtMostAnExcerpt)
{
    // Answers cut short around secrets: neither the secrets nor the pieces of
    // them that arrived are logged, in the reason or the excerpt.
    const char *cases[] = {
        "{\"data\": {\"session_key\": \"SECRETSECRET\", \"user\": {\"name\": \"al",
        "{\"data\": {\"session_key\": \"SECRETSEC",
        "{\"password\":\"SECRETSECRET\" \"x\": 1}",
        "{\"access_key\": SECRETSECRET}",
        "{\"token\": \"SECRETSECRET\\\" still\", ]",
    };
    for (const char *text : cases) {
        log->clear();
        EXPECT_EQ(parseJSONObjectFromString(String(text)), nullptr) << text;
        ASSERT_EQ(log->texts.size(), 2u) << text;
        for (const auto &line : log->texts)
            EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
    }
    // A long text is cut: its first bytes, then how many were left out.
    std::string big = "[" + std::string(100000, '1') + ",";
    log->clear();
    EXPECT_EQ(parseJSONObjectFromString(String(big)), nullptr);
    ASSERT_EQ(log->texts.size(), 2u);
    EXPECT_EQ(log->texts[1].rfind("JSON text of 100002 bytes, error at byte 1000", 0), 0u)
        << log->texts[1].substr(0, 80);
    EXPECT_NE(log->texts[1].find(": [111"), std::string::npos) << log->texts[1].substr(0, 80);
    EXPECT_LT(log->texts[1].size(), 400u);
    EXPECT_TRUE(log->texts[1].ends_with(" more bytes)")) << log->texts[1].substr(log->texts[1].size() - 40);
}

TEST(JSONRedactionTest, SecretValuesAreHiddenInEveryForm)
{
    struct Case {
        const char *text;
        const char *logged;
    } cases[] = {
        {"{\"session_key\": \"abc\", \"id\": 5}", "{\"session_key\": \"***\", \"id\": 5}"},
        {"{\"sessionKey\":\"a\\\"b\",\"n\":\"x\"}", "{\"sessionKey\":\"***\",\"n\":\"x\"}"},
        {"{\"Password\": 1234, \"user\": \"al\"}", "{\"Password\": ***, \"user\": \"al\"}"},
        {"{\"access_key\": \"cut sho", "{\"access_key\": \"***"},
        {"/api/3/account?session_key=abc&n=1&token=zz", "/api/3/account?session_key=***&n=1&token=***"},
        {"username=al&password=p%20w", "username=al&password=***"},
        {"Authorization: Bearer abc def\r\nX-Other: 1", "Authorization: ***\r\nX-Other: 1"},
        {"Cookie: a=b; c=d", "Cookie: ***"},
        {"{\"title\": \"keys of C major\", \"monkey\": \"x\"}",
         "{\"title\": \"keys of C major\", \"monkey\": \"***\"}"},
        {"no secrets here: just text", "no secrets here: just text"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(redactedForLog(std::string_view(c.text)), c.logged) << c.text;
    // Capped without cutting a UTF-8 sequence.
    std::string accents;
    for (int i = 0; i < 20; ++i)
        accents += "\xC3\xA9";
    EXPECT_EQ(redactedForLog(std::string_view(accents), 5), "\xC3\xA9\xC3\xA9... (36 more bytes)");
}

TEST_F(JSONTextTest, ReaderInputIsReadWhole)
{
    auto fromBytes = [](const std::string &bytes) {
        BytesReader reader;
        reader.init(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
        return parseJSONObjectFromReader(reader);
    };
    EXPECT_EQ(describe(fromBytes("\xEF\xBB\xBF{\"a\": [1, 2.5, \"caf\xC3\xA9\"]}")),
              "{a=[i:1," + hexOf(2.5) + ",s:caf\xC3\xA9]}");
    EXPECT_TRUE(log->texts.empty());

    // Nothing to read, or bytes that are not UTF-8: no parse and no parse report.
    EXPECT_EQ(fromBytes(""), nullptr);
    EXPECT_EQ(fromBytes("[\"\xC3\x28\"]"), nullptr);
    for (const auto &text : log->texts) {
        EXPECT_EQ(text.find("parseJSONObjectFromString"), std::string::npos) << text;
    }

    log->clear();
    EXPECT_EQ(fromBytes("{} x"), nullptr);
    EXPECT_EQ(log->texts.size(), 2u);
}

TEST_F(JSONTextTest, NestingIsLimited)
{
    auto nested = [](size_t depth) { return std::string(depth, '[') + "0" + std::string(depth, ']'); };
    Node deepest = parseJSONObjectFromString(String(nested(kJSONMaximumDepth)));
    ASSERT_TRUE(deepest);
    EXPECT_TRUE(log->texts.empty());

    EXPECT_EQ(parseJSONObjectFromString(String(nested(kJSONMaximumDepth + 1))), nullptr);
    ASSERT_EQ(log->texts.size(), 2u);
    EXPECT_NE(log->texts[0].find("nesting deeper than 512 levels"), std::string::npos) << log->texts[0];

    // Far deeper input is refused without exhausting the stack.
    EXPECT_EQ(parseJSONObjectFromString(String(std::string(1000000, '['))), nullptr);
    EXPECT_EQ(parseJSONObjectFromString(String(std::string(300000, '{'))), nullptr);
}

// Runs `work` on a thread with the stack size of the smaller typesetting
// threads; under the sanitizers, whose frames are several times larger than
// those of a normal build, on a stack as many times larger.
void onSmallStack(const std::function<void()> &work)
{
#if defined(ZK_ADDRESS_SANITIZER) || defined(ZK_THREAD_SANITIZER)
    constexpr size_t scale = 8;
#else
    constexpr size_t scale = 1;
#endif
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, scale * 512 * 1024);
    pthread_t thread;
    auto run = [](void *argument) -> void * {
        (*static_cast<const std::function<void()> *>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()> *>(&work)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST_F(JSONTextTest, DeepestAcceptedTreeFitsASmallThreadStack)
{
    std::string text;
    for (size_t i = 0; i < kJSONMaximumDepth; ++i) {
        text += i % 2 ? "{\"k\":" : "[";
    }
    text += "0";
    for (size_t i = kJSONMaximumDepth; i-- > 0;) {
        text += i % 2 ? "}" : "]";
    }
    bool written = false;
    onSmallStack([&] {
        Node tree = parseJSONObjectFromString(String(text));
        ASSERT_TRUE(tree);
        auto [back, error] = serialiseJSONObjectToString(tree);
        written = !error && back.length() > text.size();
        tree.reset();
    });
    EXPECT_TRUE(written);
}

TEST_F(JSONTextTest, WrittenTextReadsBackToTheSameTree)
{
    Node tree = dictionary({
        {"name", string("caf\xC3\xA9 \"quoted\" \\ \x01")},
        {"count", integer(-42)},
        {"ratio", number(0.25)},
        {"whole", number(2.0)},
        {"big", number(6.02214076e23)},
        {"list", array({null(), boolean(true), array({}), dictionary({})})},
    });
    std::string text = written(tree);
    Node back = parseJSONObjectFromString(String(text));
    EXPECT_EQ(describe(back), describe(tree));
    EXPECT_EQ(written(back), text);
}

TEST_F(JSONTextTest, LibraryValuesConvertBothWays)
{
    nlohmann::json value = {{"a", {1, 2.5, nullptr}}, {"b", "x"}, {"c", true}};
    value["d"] = nlohmann::json(nlohmann::json::value_t::discarded);
    value["a"].push_back(nlohmann::json(nlohmann::json::value_t::discarded));
    Node tree = jsonObjectFromSerialiseableObject(value);
    // Discarded values are left out of arrays and objects.
    EXPECT_EQ(describe(tree), "{a=[i:1," + hexOf(2.5) + ",null],b=s:x,c=b:true}");
    EXPECT_EQ(jsonObjectFromSerialiseableObject(nlohmann::json(nlohmann::json::value_t::discarded)), nullptr);

    auto back = createSerialiseableObject(tree);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->dump(), "{\"a\":[1,2.5,null],\"b\":\"x\",\"c\":true}");
    EXPECT_TRUE((*back)["a"][0].is_number_integer());
    EXPECT_TRUE((*back)["a"][1].is_number_float());
}

// Switches LC_NUMERIC to a locale whose decimal separator is a comma: an
// installed one, or one built with localedef into the build folder.
class DecimalCommaLocale {
public:
    DecimalCommaLocale()
    {
        _previous = std::setlocale(LC_NUMERIC, nullptr);
        for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR"}) {
            if (_select(name)) {
                return;
            }
        }
        std::string folder = std::string(ZK_BINARY_DIR) + "/test-locales";
        std::filesystem::create_directories(folder);
        if (!std::filesystem::exists(folder + "/de_DE.UTF-8")) {
            std::string command = "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
            (void)std::system(command.c_str());
        }
        ::setenv("LOCPATH", folder.c_str(), 1);
        _select("de_DE.UTF-8");
    }
    ~DecimalCommaLocale()
    {
        std::setlocale(LC_NUMERIC, _previous.c_str());
        ::unsetenv("LOCPATH");
    }
    bool active() const { return _active; }

private:
    bool _select(const char *name)
    {
        if (std::setlocale(LC_NUMERIC, name) != nullptr && std::localeconv()->decimal_point[0] == ',') {
            _active = true;
        }
        return _active;
    }
    std::string _previous;
    bool _active = false;
};

TEST_F(JSONTextTest, NumbersIgnoreTheDecimalCommaOfTheLocale)
{
    DecimalCommaLocale locale;
    if (!locale.active()) {
        ZK_MISSING_ORACLE() << "no locale with a decimal comma could be made";
    }
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5") << "the C library now writes a comma";

    EXPECT_EQ(describe(parseJSONObjectFromString(String("[1.5, 2.25e3, -0.1, 3]"))),
              "[" + hexOf(1.5) + "," + hexOf(2250.0) + "," + hexOf(-0.1) + ",i:3]");
    EXPECT_EQ(written(array({number(0.1 + 0.2), number(1.5), number(1e-5), number(2.0)})),
              "[\n  0.3,\n  1.5,\n  1e-05,\n  2.0\n]");
    LogMessage message;
    logBuilderIterate(message, 1.5);
    EXPECT_EQ(message.text.stdString(), "1.500000");
}

} // namespace

TEST_F(JSONTextTest, RecurringTextsAreIndependentValues)
{
    // Member names and short values recur; each node still holds a value of
    // its own, and a member named twice keeps its last value.
    String text("[{\"name\": \"caf\xC3\xA9\", \"name\": \"tea\", \"kind\": \"tea\"}, {\"name\": \"tea\"}]");
    // The same text held as codepoints parses alike.
    String codepoints = text;
    codepoints.appendCodepoint(U' ');
    for (const String &source : {text, codepoints}) {
        Node tree = parseJSONObjectFromString(source);
        ASSERT_TRUE(tree);
        auto &items = std::static_pointer_cast<JSONArray>(tree)->array;
        ASSERT_EQ(items.size(), 2u);
        auto &first = std::static_pointer_cast<JSONDictionary>(items[0])->dictionary;
        auto &second = std::static_pointer_cast<JSONDictionary>(items[1])->dictionary;
        ASSERT_EQ(first.size(), 2u);
        auto name = std::static_pointer_cast<JSONString>(first.at(String("name")));
        auto kind = std::static_pointer_cast<JSONString>(first.at(String("kind")));
        auto other = std::static_pointer_cast<JSONString>(second.at(String("name")));
        EXPECT_EQ(name->string, String("tea"));
        name->string.appendCodepoint(U'!');
        EXPECT_EQ(name->string, String("tea!"));
        EXPECT_EQ(kind->string, String("tea"));
        EXPECT_EQ(other->string, String("tea"));
    }
    EXPECT_TRUE(log->texts.empty());
}
