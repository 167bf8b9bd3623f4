#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "CacheTestSupport.h"
#include "core/json/JSONDigest.h"
#include "core/json/JSONText.h"

using namespace qdw;
using namespace cachetest;
using qdw::testing::message;

namespace answertext {
namespace {

const std::initializer_list<std::string_view> kProjectsPath = {"data", "objects", "projects"};

// The digest of a tree, for telling whether two trees read the same.
zkc::JSONDigest treeDigest(const std::shared_ptr<zkc::JSONObject> &tree)
{
    zkc::JSONDigest digest;
    EXPECT_TRUE(zkc::jsonDigest(tree.get(), digest));
    return digest;
}

// The projects' array of a parsed answer text, or none.
std::shared_ptr<zkc::JSONArray> projectsOfTree(const std::shared_ptr<zkc::JSONObject> &tree)
{
    auto *root = dynamic_cast<zkc::JSONDictionary *>(tree.get());
    if (!root || !root->dictionary.count("data")) {
        return nullptr;
    }
    auto *data = dynamic_cast<zkc::JSONDictionary *>(root->dictionary["data"].get());
    if (!data || !data->dictionary.count("objects")) {
        return nullptr;
    }
    auto *objects = dynamic_cast<zkc::JSONDictionary *>(data->dictionary["objects"].get());
    if (!objects || !objects->dictionary.count("projects")) {
        return nullptr;
    }
    return std::dynamic_pointer_cast<zkc::JSONArray>(objects->dictionary["projects"]);
}

} // namespace
} // namespace answertext

// Texts the elements are found in: each element's text, read alone, reads as
// the element the whole text's parse holds.
TEST(ProjectCacheAnswerText, ElementsAreFoundWhereTheParserReadsThem)
{
    struct Case {
        const char *text;
        std::vector<std::string> elements;
    };
    const Case cases[] = {
        {R"({"data": {"objects": {"projects": []}}})", {}},
        {R"({"data":{"objects":{"projects":[1,"two",{"three":[3]}]}}})", {"1", "\"two\"", "{\"three\":[3]}"}},
        {" \r\n\t{\"data\" : {\"objects\" : {\"projects\" : [ {} ,\n\t[ ] ] } } }\n ", {"{}", "[ ]"}},
        // Names elsewhere may repeat, hold escapes, or equal the path's.
        {R"({"x": {"data": 1, "data": 2, "d\u0061ta": 3}, "data": {"objects": {"projects": [null]}, "projects": 5}})",
         {"null"}},
        {R"({"data": {"objects": {"user": {"projects": [9]}, "projects": [true, false, -0.5e-7, 1E+2, 0]}}})",
         {"true", "false", "-0.5e-7", "1E+2", "0"}},
        // Strings with escapes, a surrogate pair, and UTF-8 of each length.
        {"{\"data\": {\"objects\": {\"projects\": [\"a\\\"]\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\", "
         "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBF\"]}}}",
         {"\"a\\\"]\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\"",
          "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBF\""}},
        // Long plain strings pass eight bytes at a time; a quote, a
        // backslash or a long byte at every place of a word is still seen.
        {R"({"data": {"objects": {"projects": ["abcdefghijklmnopq\"rstuvwxyz", "0123456789abcdef", "ab]cdefgh"]}}})",
         {R"("abcdefghijklmnopq\"rstuvwxyz")", R"("0123456789abcdef")", R"("ab]cdefgh")"}},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.text);
        std::vector<std::string_view> found;
        ASSERT_TRUE(zkc::findJSONArrayElements(test.text, answertext::kProjectsPath, found));
        std::vector<std::string> texts(found.begin(), found.end());
        EXPECT_EQ(texts, test.elements);
        auto whole = answertext::projectsOfTree(zkc::parseJSONObjectFromUTF8(test.text));
        ASSERT_TRUE(whole);
        ASSERT_EQ(whole->array.size(), found.size());
        for (size_t at = 0; at < found.size(); at++) {
            auto alone = zkc::parseJSONObjectFromUTF8(found[at]);
            ASSERT_TRUE(alone) << found[at];
            EXPECT_EQ(answertext::treeDigest(alone), answertext::treeDigest(whole->array[at])) << found[at];
        }
    }
}

// Texts refused: every text the parser refuses, and a few it reads but whose
// array cannot be told for certain without it (the client then reads the
// whole text the usual way).
TEST(ProjectCacheAnswerText, TextsNotCertainlyReadAreRefused)
{
    const std::string head = R"({"data": {"objects": {"projects": [)";
    const std::string tail = "]}}}";
    struct Case {
        std::string text;
        bool parserReadsIt;
    };
    const Case cases[] = {
        {"", false},
        {"[]", true},
        {R"({"data": {"objects": {}}})", true},
        {R"({"data": {"objects": {"projects": {}}}})", true},
        {head + "1," + tail, false},
        {head + "1 2" + tail, false},
        {head + "01" + tail, false},
        {head + "1." + tail, false},
        {head + ".5" + tail, false},
        {head + "+1" + tail, false},
        {head + "1e" + tail, false},
        {head + "tru" + tail, false},
        {head + "nulll" + tail, false},
        {head + "'a'" + tail, false},
        {head + "\"a" + tail, false},
        {head + "\"a\tb\"" + tail, false},
        {head + "\"a\\x\"" + tail, false},
        {head + "\"\\u12G4\"" + tail, false},
        {head + "\"\\udc00\"" + tail, false},
        {head + "\"\\ud800\"" + tail, false},
        {head + "\"\\ud800\\u0041\"" + tail, false},
        {head + "\"\xC0\xAF\"" + tail, false},
        {head + "\"\xED\xA0\x80\"" + tail, false},
        {head + "\"\xF4\x90\x80\x80\"" + tail, false},
        {head + "\"\xE2\x82\"" + tail, false},
        {head + "\"\x80\"" + tail, false},
        {head + std::string("\"a\0b\"", 5) + tail, false},
        {head + "{\"a\" 1}" + tail, false},
        {head + "{\"a\": 1,}" + tail, false},
        {head + "{1: 1}" + tail, false},
        {head + "1" + tail + " x", false},
        {head + "1" + tail + tail, false},
        {head + "1]}}", false},
        {"{\"data\": {\"objects\": {\"projects\": [1]}}} /* note */", false},
        // Read by the parser, but not told for certain here.
        {"\xEF\xBB\xBF" + head + "1" + tail, true},
        {head + "1e400" + tail, false},
        {head + "1e100" + tail, true},
        {head + std::string(60, '1') + tail, true},
        {R"({"data": {"objects": {"projects": [1]}}, "data": {"objects": {"projects": [2]}}})", true},
        {R"({"data": {"objects": {"projects": [1], "projects": [2]}}})", true},
        {R"({"d\u0061ta": {"objects": {"projects": [1]}}})", true},
        {R"({"data": {"objects": {"proj\u0065cts": [1]}}})", true},
        {head + std::string(600, '[') + std::string(600, ']') + tail, false},
        {head + std::string(502, '[') + std::string(502, ']') + tail, true},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.text.substr(0, 120));
        std::vector<std::string_view> found;
        EXPECT_FALSE(zkc::findJSONArrayElements(test.text, answertext::kProjectsPath, found));
        EXPECT_TRUE(found.empty());
        EXPECT_EQ(zkc::parseJSONObjectFromUTF8(test.text) != nullptr, test.parserReadsIt);
    }
}

// An answer's text read by the client: the projects are kept as text and
// read when asked for, into the same trees as a whole read gives; a text
// that cannot be told for certain is read whole, and a text that is no
// answer fails as before.
TEST(ProjectCacheAnswerText, AnswersReadFromTextHoldTheSameProjects)
{
    std::vector<std::shared_ptr<Project>> list = {sampleProject("P1", 1), sampleProject("P2", 2)};
    std::string text = answerTextWith(list, TextForm{true, true});
    auto tree = zkc::parseJSONObjectFromUTF8(text);
    ASSERT_TRUE(tree);
    auto whole = std::make_shared<APIResponse>();
    ASSERT_EQ(whole->initWithJSONRepresentation(tree), nullptr);

    auto kept = APIRequest::readAnswer(zkc::String(text));
    ASSERT_TRUE(kept && kept->data);
    EXPECT_EQ(kept->readError, nullptr);
    EXPECT_TRUE(kept->succeeded);
    ASSERT_EQ(kept->data->projectTexts().size(), 2u);
    auto second = kept->data->projectElement(1);
    ASSERT_TRUE(second);
    auto [array, arrayError] = kept->data->projectArray();
    ASSERT_TRUE(array) << message(arrayError);
    ASSERT_EQ(array->array.size(), 2u);
    EXPECT_EQ(array->array[1], second) << "read once";
    auto [wholeArray, wholeError] = whole->data->projectArray();
    ASSERT_TRUE(wholeArray);
    for (size_t at = 0; at < 2; at++) {
        EXPECT_EQ(answertext::treeDigest(array->array[at]), answertext::treeDigest(wholeArray->array[at]));
    }
    EXPECT_EQ(treeOf(kept->data->projects().first), treeOf(list));
    EXPECT_EQ(answertext::treeDigest(kept->jsonRepresentation), answertext::treeDigest(tree))
        << "the answer's tree holds the projects once they are read";

    // Read whole: named twice, or a member with a long exponent.
    std::string twice = text.substr(0, text.size() - 1) + ", \"data\": {\"objects\": {\"projects\": []}}}";
    auto readWhole = APIRequest::readAnswer(zkc::String(twice));
    ASSERT_TRUE(readWhole && readWhole->data);
    EXPECT_TRUE(readWhole->data->projectTexts().empty());
    EXPECT_TRUE(readWhole->data->projects().first.empty()) << "the last member named so holds";

    // No answer: the same failures as a whole read.
    auto request = APIRequest::requestForEndpoint(zkc::HTTPRequest::kGET, endpointIndex);
    std::vector<std::string> failures;
    request->addResponseHandler([&](std::shared_ptr<APIResponse> answer, std::shared_ptr<zkc::HTTPError> error) {
        failures.push_back(answer ? std::string("an answer") : message(error));
    });
    for (const std::string &body : {std::string("{\"data\": {\"objects\": {\"projects\": [1,]}}}"),
                                    std::string("{\"data\": {\"objects\": {\"projects\": [1]}}}"), std::string()}) {
        zkc::HTTPRequest::Response response;
        response.data = std::make_shared<zkc::Data>(body.data(), body.size());
        request->parseResponse(response);
    }
    EXPECT_EQ(failures,
              (std::vector<std::string>{
                  "Failed to parse response into a json object: {\"data\": {\"objects\": {\"projects\": [1,]}}}",
                  "Failed to parse json object into a connect response: JSON data does not contain key "
                  "'status'.",
                  "Failed to parse response into a json object: "}));
}

// Elements offered as checked before are taken as they stand, but only
// where they are delimited, and followed by what the array allows; others
// are checked as ever.
TEST(ProjectCacheAnswerText, ElementsCheckedBeforeAreOnlyDelimited)
{
    const std::string head = R"({"data": {"objects": {"projects": [)";
    const std::string tail = "]}}}";
    struct Case {
        std::string elements;
        bool checkedBefore;
        bool found;
        std::vector<std::string> offered;
    };
    const Case cases[] = {
        {R"({"a": "]}\"{"}, [[1], {}], 3)", true, true, {R"({"a": "]}\"{"})", "[[1], {}]"}},
        {R"({"a": "]}\"{"}, [[1], {}], 3)", false, true, {R"({"a": "]}\"{"})", "[[1], {}]"}},
        // Taken unchecked when offered and accepted (the caller vouches for
        // the text), checked when not.
        {R"({"a" 1})", true, true, {R"({"a" 1})"}},
        {R"({"a" 1})", false, false, {R"({"a" 1})"}},
        // What follows is still checked.
        {R"({"a": 1} {"b": 2})", true, false, {R"({"a": 1})"}},
        {R"({"a": 1},)", true, false, {R"({"a": 1})"}},
        // Not delimited: the text ends first.
        {R"({"a": "})", true, false, {}},
        // Brackets of another kind close it as far as delimiting goes; the
        // check then finds the fault.
        {R"({"a": 1]}}}, 1)", false, false, {R"({"a": 1])"}},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.elements);
        std::vector<std::string> offered;
        auto checkedBefore = [&](std::string_view element) {
            offered.emplace_back(element);
            return test.checkedBefore;
        };
        std::vector<std::string_view> found;
        EXPECT_EQ(
            zkc::findJSONArrayElements(head + test.elements + tail, answertext::kProjectsPath, found, checkedBefore),
            test.found);
        EXPECT_EQ(offered, test.offered);
    }

    // An answer read twice: the second time its projects were checked
    // before, and it holds the same.
    std::string text = answerTextWith({sampleProject("P1", 1), sampleProject("P2", 2)});
    auto first = answerReadFrom(text);
    auto second = answerReadFrom(text);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(second->projectTexts().size(), 2u);
    for (size_t at = 0; at < 2; at++) {
        EXPECT_EQ(second->projectTextDigest(at), first->projectTextDigest(at));
        EXPECT_EQ(second->projectTextDigest(at), zkc::jsonTextDigest(second->projectTexts()[at]));
    }
    EXPECT_EQ(treeOf(second->projects().first), treeOf(first->projects().first));
}

// Delimiting agrees with the full check wherever escapes, quotes and
// brackets fall within the text (long elements are delimited many bytes at
// a time).
TEST(ProjectCacheAnswerText, DelimitingAgreesWithTheCheckAtEveryOffset)
{
    for (size_t shift = 0; shift < 140; shift++) {
        std::string padding(shift, 'x');
        std::string spaces(shift, ' ');
        // Escapes, then long stretches without any, where strings holding
        // brackets begin and end in different blocks of bytes.
        std::string elements =
            "{\"k\": \"" + padding + "\\\\\\\"]}{[\", \"l\": [[" + spaces + "1], {\"m\": \"\\\\\"}]}, [\"" + padding +
            "\\\"\", {\"" + padding + "\": []}], {}, [[[[" + spaces + "]]]], {\"n\": [\"" + padding + "]]}}\", [{" +
            spaces + "}], \"" + std::string(70, '{') + padding + "\"], \"o\": \"" + std::string(shift % 67, ']') +
            "\", \"p\": [" + spaces + "[[\"}\"]]]}, [" + std::string(shift % 70, ' ') + "]";
        std::string text = R"({"data": {"objects": {"projects": [)" + elements + "]}}}";
        SCOPED_TRACE(text);
        std::vector<std::string_view> checked;
        std::vector<std::string_view> delimited;
        ASSERT_TRUE(zkc::findJSONArrayElements(text, answertext::kProjectsPath, checked));
        auto offer = [&](std::string_view element) {
            delimited.push_back(element);
            return shift % 2 == 0;
        };
        std::vector<std::string_view> found;
        ASSERT_TRUE(zkc::findJSONArrayElements(text, answertext::kProjectsPath, found, offer));
        EXPECT_EQ(found, checked);
        EXPECT_EQ(delimited, checked);
    }
}

// A project's text digest tells every byte of a long text, and texts that
// are one byte longer or shorter, on either side of the length where long
// texts are taken many bytes a step.
TEST(ProjectCacheAnswerText, TextDigestsTellEveryByteAndLength)
{
    std::string base;
    for (int i = 0; base.size() < 300; i++) {
        base += "{\"name\": \"section" + std::to_string(i) + ".tex\"}, ";
    }
    std::unordered_set<zkc::JSONDigest> seen;
    for (size_t length = 100; length <= base.size(); length++) {
        std::string text = base.substr(0, length);
        EXPECT_EQ(zkc::jsonTextDigest(text), zkc::jsonTextDigest(std::string(text)));
        EXPECT_TRUE(seen.insert(zkc::jsonTextDigest(text)).second) << "length " << length;
    }
    for (size_t at = 0; at < base.size(); at++) {
        for (char other : {'#', '\0'}) {
            std::string text = base;
            text[at] = text[at] == other ? '!' : other;
            EXPECT_TRUE(seen.insert(zkc::jsonTextDigest(text)).second) << "byte " << at;
        }
    }
}
