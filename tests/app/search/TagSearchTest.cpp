#include "app/document/DocumentModelLocation.h"
#include "app/resources/ImageCache.h"
#include "app/search/TagSearch.h"
#include "app/search/SearchTestSupport.h"
#include "tests/app/StandInIcons.h"

namespace qd::testing {
namespace {

TEST(TagSearchTest, NormalisingAndLooseMatching)
{
    struct Normalised {
        const char *text;
        const char *key;
    };
    // clang-format off
    const Normalised names[] = {
        {"Introduction", "introduction"},
        {"Eq. (3)", "eq3"},
        {"e\xcc\x81t\xc3\xa9", "\xc3\xa9t\xc3\xa9"}, // composed
        {"sec:Intro_2", "secintro2"},
        {"--", ""},
    };
    // clang-format on
    for (const auto &n : names) {
        EXPECT_EQ(normaliseTagSearchText(zkc::String(n.text)).stdString(), n.key) << n.text;
    }

    struct Match {
        const char *name;
        const char *query;
        bool matches;
    };
    const Match cases[] = {
        {"Introduction", "intro", true},
        {"equation", "\xc3\x89q", true}, // case and diacritics
        {"Equation", "eqn", true},       // letters in order
        {"Equation", "nqe", false},
        {"a", "aa", true}, // one key letter serves several
        {"abc", "acb", false},
        {"\xef\xbc\xa1\xef\xbc\xa2", "ab", true}, // width
        {"", "x", false},
        {"x", "", true},
        {"--", "", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(tagSearchTextMatches(normaliseTagSearchText(zkc::String(c.name)),
                                       normaliseTagSearchText(zkc::String(c.query))),
                  c.matches)
            << c.name << " / " << c.query;
    }
}

class TagSearchDatabaseTest : public DocumentFixture {};

TEST_F(TagSearchDatabaseTest, LineNumbersFirstThenTagsInOrder)
{
    std::string text;
    for (int i = 1; i <= 100; ++i) {
        text += "line " + std::to_string(i) + (i < 100 ? "\n" : "");
    }
    auto document = openDocumentAt("/p/main.tex", text);
    auto model = document->documentModel();
    auto tag = [&](const char *name, ETagSearchResultType type, long long at) {
        return TagSearchResult::make(DocumentModelLocation::create(model, at, 0), zkc::String(name), type);
    };
    std::vector<std::shared_ptr<TagSearchResult>> tags = {
        tag("main.tex", ETagSearchResultType::File, 0),
        tag("Introduction", ETagSearchResultType::TableOfContentsItem, 10),
        tag("eq:42", ETagSearchResultType::Label, 20),
        tag("knuth84", ETagSearchResultType::Citation, 30),
        tag("--", ETagSearchResultType::Label, 40),
    };
    auto database = TagSearchDatabase::make(tags, model);
    auto names = [&](const char *query, const std::shared_ptr<TagSearchDatabase> &db) {
        std::vector<std::string> out;
        for (const auto &hit : db->matchingTags(zkc::String(query))) {
            out.push_back(hit->name().stdString());
        }
        return out;
    };
    using Names = std::vector<std::string>;
    struct Case {
        const char *query;
        Names hits;
    };
    const Case cases[] = {
        {"42", {"Line 42", "eq:42"}},
        {"7", {"Line 7"}}, // one character: no tags
        {"0", {}},
        {"101", {}},
        {"100", {"Line 100"}}, // the last line has no break
        {" intro ", {"Introduction"}},
        {"--", {"main.tex", "Introduction", "eq:42", "knuth84"}},
        {"KNU", {"knuth84"}},
        {"x", {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(names(c.query, database), c.hits) << "'" << c.query << "'";
    }
    // Without a line model a number only finds tags.
    EXPECT_EQ(names("42", TagSearchDatabase::make(tags, nullptr)), (Names{"eq:42"}));

    // The line hit covers the line and its break, in the line model.
    auto hits = database->matchingTags(zkc::String("42"));
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0]->type(), ETagSearchResultType::File);
    EXPECT_EQ(hits[0]->location()->range(), model->text().rangeOfLine(41));
    EXPECT_EQ(hits[0]->location()->text().stdString(), "line 42\n");
    EXPECT_EQ(hits[0]->locationText().stdString(), "main.tex:42");
}

TEST_F(TagSearchDatabaseTest, DescribesTypesAndPlaces)
{
    useStandInIcons();
    auto document = openDocumentAt("/p/chapter2.tex", "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nthe label");
    auto model = document->documentModel();
    auto label = TagSearchResult::make(DocumentModelLocation::create(model, 22, 3), zkc::String("sec:x"),
                                       ETagSearchResultType::Label);
    EXPECT_EQ(label->locationText().stdString(), "chapter2.tex:12");
    EXPECT_EQ(label->searchKey().stdString(), "secx");

    struct Type {
        ETagSearchResultType type;
        const char *name;
        std::shared_ptr<Image> (ImageCache::*icon)();
    };
    const Type types[] = {
        {ETagSearchResultType::File, "File", &ImageCache::tagSearchResultFile},
        {ETagSearchResultType::TableOfContentsItem, "Table of Contents Item", &ImageCache::tagSearchResultSection},
        {ETagSearchResultType::Figure, "Figure", &ImageCache::tagSearchResultFigure},
        {ETagSearchResultType::Table, "Table", &ImageCache::tagSearchResultTable},
        {ETagSearchResultType::Label, "Label", &ImageCache::tagSearchResultLabel},
        {ETagSearchResultType::Citation, "Citation", &ImageCache::tagSearchResultBibliography},
        {ETagSearchResultType(17), "", &ImageCache::tagSearchResultFile},
    };
    for (const auto &t : types) {
        EXPECT_EQ(TagSearchResult::typeName(t.type).stdString(), t.name);
        auto result = TagSearchResult::make(label->location(), zkc::String("x"), t.type);
        EXPECT_EQ(result->icon(), (ImageCache::shared()->*t.icon)()) << t.name;
    }
    EXPECT_NE(ImageCache::shared()->tagSearchResultFigure(), nullptr);
}

} // namespace
} // namespace qd::testing
