#include "app/core/QuickGuide.h"
#include "core/json/JSONObject.h"
#include "core/json/JSONText.h"

#include <gtest/gtest.h>

namespace qd {
namespace {

std::shared_ptr<zkc::JSONObject> parse(const char *text)
{
    auto tree = zkc::parseJSONObjectFromString(zkc::String(text));
    EXPECT_TRUE(tree) << text;
    return tree;
}

std::string message(const std::shared_ptr<zkc::BaseError<>> &error)
{
    return error ? error->message.stdString() : "(none)";
}

TEST(QuickGuide, PlatformNamesAreExact)
{
    const std::pair<const char *, int> cases[] = {
        {"macos", 0}, {"ios", 1},  {"windows", 2}, {"Windows", 0}, {"iOS", 0},
        {"macOS", 0}, {" ios", 0}, {"ios ", 0},    {"", 0},        {"linux", 0},
    };
    for (const auto &[name, code] : cases) {
        EXPECT_EQ(QuickGuide::platformForName(zkc::String(name)), code) << name;
    }
}

TEST(QuickGuide, ArticlesReadTheirMembersInOrderAndStopAtTheFirstBadOne)
{
    QuickGuide::Article fresh;
    EXPECT_EQ(fresh.slug.length() + fresh.title.length() + fresh.url.length(), 0u);
    struct Case {
        const char *json;
        const char *error;
        const char *slug;
        const char *title;
        const char *url;
    } cases[] = {
        {R"({"slug": "s", "title": "T", "url": "guide/s"})", "(none)", "s", "T", "guide/s"},
        {R"({"slug": "s", "url": "guide/s"})", "JSON data does not contain key 'title'.", "s", "", ""},
        {R"({"slug": 1, "title": "T", "url": "u"})", "Could not parse value for slug into a string.", "", "", ""},
        {R"({"slug": "s", "title": "T", "url": null})", "Could not parse value for url into a string.", "s", "T", ""},
        {R"(["s", "T", "u"])", "Failed to parse object as a dictionary.", "", "", ""},
    };
    for (const auto &c : cases) {
        QuickGuide::Article article;
        EXPECT_EQ(message(article.initWithJSONRepresentation(parse(c.json))), c.error) << c.json;
        EXPECT_EQ(article.slug.stdString(), c.slug) << c.json;
        EXPECT_EQ(article.title.stdString(), c.title) << c.json;
        EXPECT_EQ(article.url.stdString(), c.url) << c.json;
    }
}

TEST(QuickGuide, IndexReadsPlatformThenArticlesAndWritesThemBack)
{
    QuickGuide guide;
    const char *text = R"({"platform": "ios", "articles": [
        {"slug": "a", "title": "First", "url": "guide/a"},
        {"slug": "b", "title": "Second", "url": "guide/b", "extra": true}]})";
    EXPECT_EQ(message(guide.initWithJSONRepresentation(parse(text))), "(none)");
    EXPECT_EQ(guide.platform, 1);
    ASSERT_EQ(guide.articles.size(), 2u);
    EXPECT_EQ(guide.articles[1]->title.stdString(), "Second");

    auto written = guide.serialise();
    std::shared_ptr<zkc::BaseError<>> error;
    EXPECT_EQ(zkc::jsonStringForKey(written, zkc::String("platform"), error).stdString(), "ios");
    QuickGuide again;
    EXPECT_EQ(message(again.initWithJSONRepresentation(written)), "(none)");
    ASSERT_EQ(again.articles.size(), 2u);
    EXPECT_EQ(again.articles[0]->url.stdString(), "guide/a");
    EXPECT_EQ(again.platform, 1);

    struct Case {
        const char *json;
        const char *error;
        size_t articles; // kept afterwards
    } cases[] = {
        {R"({"articles": []})", "JSON data does not contain key 'platform'.", 2},
        {R"({"platform": "windows", "articles": {}})", "Articles data is of bad type: 4", 2},
        {R"({"platform": "windows", "articles": "x"})", "Articles data is of bad type: 1", 2},
        {R"({"platform": "windows", "articles": [{"slug": "a", "title": "t", "url": "u"}, {"slug": "b"}]})",
         "Failed to retrieve a valid article object from its data: JSON data does not contain key 'title'.", 1},
        {R"({"platform": "plan9", "articles": []})", "(none)", 0},
    };
    for (const auto &c : cases) {
        QuickGuide g = guide;
        EXPECT_EQ(message(g.initWithJSONRepresentation(parse(c.json))), c.error) << c.json;
        EXPECT_EQ(g.articles.size(), c.articles) << c.json;
    }
    QuickGuide unknown;
    unknown.platform = 7;
    EXPECT_EQ(zkc::jsonStringForKey(unknown.serialise(), zkc::String("platform"), error).stdString(), "macos");
}

} // namespace
} // namespace qd
