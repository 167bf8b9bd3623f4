// The bibliography-database parser (entry grammar, scope tree, results) and
// the Markdown and plain-text parsers (outline, word count, traits).
#include "tests/app/AppTestSupport.h"
#include "tests/app/parser/ParserTestSupport.h"

#include "app/editor/AutocompleteItem.h"
#include "app/parser/BibtexParser.h"
#include "app/parser/MarkdownParser.h"
#include "app/typeset/ProcessorRuns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace qd;
using namespace qd::testing;

std::string u8(const std::u32string &text)
{
    return zkc::String::fromCodepoints(text).stdString();
}

// Entries as "type|key|name=value;name=value" lines.
std::string entrySummary(const std::string &text)
{
    zkc::String source(text);
    qdb::Parser scanner(source, zkc::Range(0, source.length()));
    std::vector<qdb::Entry> entries;
    EXPECT_TRUE(scanner.parseEntries(entries)) << text;
    std::string out;
    for (const auto &entry : entries) {
        if (!out.empty()) {
            out += "\n";
        }
        out += entry.type.stdString() + "|" + entry.key.stdString() + "|";
        for (size_t i = 0; i < entry.fields.size(); ++i) {
            out += (i ? ";" : "") + entry.fields[i].name.stdString() + "=" + entry.fields[i].value.stdString();
        }
    }
    return out;
}

TEST(BibtexGrammar, EntriesAsTabled)
{
    struct Case {
        const char *text;
        const char *entries;
    };
    const Case cases[] = {
        {"", ""},
        {"@article{key1, title = {A}, year = 2020}", "article|key1|title=A;year=2020"},
        {"@Book{k,}", "Book|k|"},
        {"@misc{k, author = \"Smith\" # \" and \" # {Jones}}", "misc|k|author=Smith and Jones"},
        // No comma after the key: not an entry, its line is skipped.
        {"@article{k title = {A}}", ""},
        // Parentheses, as bibtex reads them.
        {"@article(k, title = {A})", "article|k|title=A"},
        {"@article(k, title = {A)})\n@misc{n,}", "article|k|title=A)\nmisc|n|"},
        // A string definition is a skipped line; macro names stay as written.
        {"@string{jan = \"January\"}\n@misc{m, month = jan # { 1}}", "misc|m|month=jan 1"},
        {"@comment{a, b = 1}", "comment|a|b=1"},
        {"@preamble{ \"\\newcommand{\\x}{y}\" }\n@misc{p,}", "misc|p|"},
        {"@misc{a&b, title={x}}", ""},
        {"@misc{a\"b, title={x}}", ""},
        {"@misc{a:b-c_d.e/f?g+h1, t={x}}", "misc|a:b-c_d.e/f?g+h1|t=x"},
        // Quoted text: braces dropped, backslashes and inner quotes kept.
        {"@misc{k, title = \"a {\"} b\"}", "misc|k|title=a \" b"},
        {"@misc{k, title = \"{\\\"o}\"}", "misc|k|title=\\\"o"},
        // Braced text: a backslash is dropped and the character after it kept.
        {"@misc{k, t = {a\\}b}}", "misc|k|t=a}b"},
        {"@misc{k, t = {a\\\\b}}", "misc|k|t=a\\b"},
        {"@misc{k, t = {The {\\LaTeX} Book}}", "misc|k|t=The LaTeX Book"},
        // Optional, repeated and trailing commas.
        {"@misc{k, title = {A} author = {B}}", "misc|k|title=A;author=B"},
        {"@misc{k,,, a = 1,, b = 2,,}", "misc|k|a=1;b=2"},
        {"@misc{k, title = {A}, title = {B}}", "misc|k|title=A;title=B"},
        // A last line that is not an entry, without a final line break.
        {"@misc{k, t={x}}\n% closing comment", "misc|k|t=x"},
        {"@misc{k, t={x}}\n% closing comment\n", "misc|k|t=x"},
        // CR LF reads like LF.
        {"@misc{k,\r\n  t = {x},\r\n}\r\n@misc{j,\r\n}\r\n", "misc|k|t=x\nmisc|j|"},
        // A "}" at depth 0 in a quoted value fails that entry only.
        {"@misc{a, title = \"x}y\",\n  year = 1}\n@misc{b, title={ok}}\n", "misc|b|title=ok"},
        // Unterminated values cost the broken entry's lines only.
        {"@misc{k, t = {abc\n@misc{j, t={y}}\n", "misc|j|t=y"},
        {"@misc{k, t = \"abc\n@misc{j, t={y}}\n", "misc|j|t=y"},
        {"@", ""},
        {"@misc", ""},
        {"% only\n% comments", ""},
        {"text before @misc{k,}\n@misc{j,}", "misc|j|"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(entrySummary(c.text), c.entries) << "text: " << c.text;
    }
    // NULs and control characters are text like any other.
    const char withNul[] = "\0\x01@@{{\"\"}}\n@misc{z,}";
    EXPECT_EQ(entrySummary(std::string(withNul, sizeof withNul - 1)), "misc|z|");
}

TEST(BibtexGrammar, RangesOfEntryKeyTypeAndValues)
{
    zkc::String text("x\n@article{key1, title = {A} # \"B\", year = 2020}");
    qdb::Parser scanner(text, zkc::Range(0, text.length()));
    std::vector<qdb::Entry> entries;
    ASSERT_TRUE(scanner.parseEntries(entries));
    ASSERT_EQ(entries.size(), 1u);
    const auto &entry = entries[0];
    EXPECT_EQ(entry.typeRange, zkc::Range(2, 8)); // "@article"
    EXPECT_EQ(entry.keyRange, zkc::Range(11, 4)); // "key1"
    EXPECT_EQ(entry.entryRange, zkc::Range(2, text.length() - 2));
    ASSERT_EQ(entry.fields.size(), 2u);
    EXPECT_EQ(entry.fields[0].nameRange, zkc::Range(17, 5));
    EXPECT_EQ(text.substringWithRange(entry.fields[0].valueRange).stdString(), "{A} # \"B\"");
    EXPECT_EQ(entry.fields[0].value.stdString(), "AB");
    EXPECT_EQ(text.substringWithRange(entry.fields[1].valueRange).stdString(), "2020");
}

struct ParsedBib {
    std::shared_ptr<DocumentModel> model;
    std::shared_ptr<BibtexParser> parser;
    std::shared_ptr<ParserScope> root;
};

ParsedBib parseBib(const std::string &text)
{
    ParsedBib parsed;
    parsed.model = DocumentModel::make(zkc::String(text), EQDDocumentModelKind::Bibtex);
    parsed.model->setFileNameOverride(zkc::String("refs.bib"));
    parsed.parser = std::make_shared<BibtexParser>();
    parsed.parser->parse(parsed.model);
    parsed.root = parsed.parser->rootScope();
    return parsed;
}

TEST(BibtexParser, TreeMarkersCompletionsAndOneBibliographyRun)
{
    const std::string text = "@article{knuth84, title = {Literate Programming}, author = \"Knuth\",\n"
                             "  journal = {CJ}, title = {Second}}\n"
                             "@book{lamport, title = {LaTeX}}\n";
    auto parsed = parseBib(text);
    ASSERT_TRUE(parsed.root);
    EXPECT_TRUE(parsed.parser->isComplete());
    EXPECT_EQ(parsed.parser->wordCount(), 0u);
    EXPECT_EQ(parsed.parser->tokenSourceTraits(), nullptr);
    EXPECT_EQ(parsed.parser->rootScope(), parsed.root);
    ASSERT_EQ(parsed.root->childCount(), 2u);
    auto first = std::dynamic_pointer_cast<ParserBibitemScope>(parsed.root->childrenRef()[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->key().stdString(), "knuth84");
    EXPECT_EQ(first->entryType().stdString(), "article");
    // The last of equal names wins in the map; every value keeps its scope.
    EXPECT_EQ(first->fields().at(zkc::String("title")).stdString(), "Second");
    ASSERT_EQ(first->childCount(), 2u + 4u);
    auto texts = [&](size_t i) { return first->childrenRef()[i]->locationText().stdString(); };
    EXPECT_EQ(texts(0), "knuth84");
    EXPECT_EQ(texts(1), "@article");
    EXPECT_EQ(texts(2), "{Literate Programming}");
    EXPECT_EQ(texts(3), "\"Knuth\"");
    EXPECT_EQ(texts(5), "{Second}");
    EXPECT_EQ(first->locationText().stdString(), text.substr(0, text.find('\n', text.find("Second"))));

    auto results = std::make_shared<ParseResults>();
    results->init();
    parsed.parser->updateScopeTraits(results);
    std::vector<std::string> citations;
    for (const auto &marker : results->markers()) {
        auto *item = dynamic_cast<ItemMarker *>(marker.get());
        ASSERT_TRUE(item);
        EXPECT_EQ(item->kind(), EQDItemMarkerKindCitation);
        citations.push_back(marker->title().stdString());
    }
    EXPECT_EQ(citations, (std::vector<std::string>{"knuth84", "lamport"}));
    const auto &cites = results->autocompleteItems()->itemsOfKind(AutocompleteItem::Citation);
    ASSERT_EQ(cites.size(), 2u);
    auto cite = std::dynamic_pointer_cast<AutocompleteCiteItem>(cites.at(zkc::String("knuth84")));
    ASSERT_TRUE(cite);
    EXPECT_EQ(cite->entryType().stdString(), "article");
    std::string description;
    for (const auto &part : cite->parts()) {
        description += part.text.stdString() + "|";
    }
    EXPECT_NE(description.find("Second"), std::string::npos) << description;
    EXPECT_NE(description.find("Knuth"), std::string::npos) << description;
    EXPECT_NE(description.find("CJ"), std::string::npos) << description;
    EXPECT_EQ(results->scopeTraits()->bibliographyRuns().size(), 1u);

    // The entry's jump ranges follow edits made before it.
    auto keyLocation = first->childrenRef()[0]->location();
    parsed.model->replaceCharactersInRange(zkc::Range(0, 0), zkc::String("% new\n"));
    EXPECT_EQ(keyLocation->text().stdString(), "knuth84");
}

TEST(BibtexParser, HostileInputGivesATree)
{
    std::string binary;
    for (int i = 0; i < 4096; ++i) {
        binary.push_back((char)((i * 37) % 256));
    }
    const std::string cases[] = {
        binary,
        std::string(1 << 20, 'x'),
        "@misc{k, t = \"" + std::string(1 << 20, 'a'),
        "@misc{k, t = " + std::string(100000, '{'),
        "@",
        "% a\n% b",
        std::string("@misc{k,}\0@misc{j,}", 19),
    };
    for (const auto &text : cases) {
        auto parsed = parseBib(text);
        ASSERT_TRUE(parsed.root) << text.substr(0, 40);
        EXPECT_TRUE(parsed.parser->isComplete());
    }
}

// Everything the results of a database hold, one line per marker and completion.
std::string resultsSummary(const std::shared_ptr<ParseResults> &results)
{
    std::string out;
    for (const auto &marker : results->markers()) {
        auto *item = dynamic_cast<ItemMarker *>(marker.get());
        out += "marker " + std::to_string(item ? item->kind() : -1) + " " + marker->title().stdString() + " " +
               (item ? item->referenceCommand().stdString() : "") + " @" + std::to_string(marker->range().location) +
               "+" + std::to_string(marker->range().length) +
               (marker->modelIdentifier() == results->modelPath() ? "" : " other model") + "\n";
    }
    for (const auto &[key, item] : results->autocompleteItems()->itemsOfKind(AutocompleteItem::Citation)) {
        auto cite = std::dynamic_pointer_cast<AutocompleteCiteItem>(item);
        out += "cite " + key.stdString() + " " + (cite ? cite->entryType().stdString() : "?") + " " +
               item->displayText().stdString() + " " + item->priorityKey().stdString() + " @" +
               std::to_string(item->location()->range().location) + "+" +
               std::to_string(item->location()->range().length) + " [";
        for (const auto &part : item->parts()) {
            out += std::to_string(part.kind) + ":" + part.text.stdString() + "|";
        }
        out += "]\n";
    }
    out += "runs " + std::to_string(results->scopeTraits()->bibliographyRuns().size()) + " words " +
           std::to_string(results->wordCount()) + "\n";
    return out;
}

TEST(BibtexParser, ResultsWithoutTheTreeEqualThoseThroughIt)
{
    // The results of a parse whose tree nobody asked for come straight from
    // the entries; they must be those the tree gives, and only the locations
    // the results hold stay registered with the model.
    const std::string text = "@string{jan = \"January\"}\r\n"
                             "@article{knuth84, title = {Literate {P}rogramming}, author = \"Knuth\",\r\n"
                             "  journal = {CJ}, title = \"Second\" # { part}, note = jan}\r\n"
                             "% a comment line\n"
                             "@book(lamport, author = {Lamport}, year = 1986)\n"
                             "@misc{broken, title = \"a } b\"}\n"
                             "@misc{bare,}\n"
                             "@Misc{knuth84, title = {Repeated key}, journal = {}}\n"
                             "@online{astral\U0001D400, title = {\U00013042 \\\"o}, author = {A},,, journal = {J}}\n"
                             "@inproceedings{last, author = {Z} # jan # \"x\", booktitle = {B}}";
    auto tree = parseBib(text);
    auto throughTree = std::make_shared<ParseResults>();
    throughTree->init();
    tree.parser->updateScopeTraits(throughTree);

    auto model = DocumentModel::make(zkc::String(text), EQDDocumentModelKind::Bibtex);
    auto parser = std::make_shared<BibtexParser>();
    parser->parse(model);
    auto direct = std::make_shared<ParseResults>();
    direct->init();
    parser->updateScopeTraits(direct);

    std::string expected = resultsSummary(throughTree);
    EXPECT_NE(expected.find("cite lamport book   @"), std::string::npos) << expected;
    EXPECT_NE(
        expected.find(
            "[0:knuth84\n\n|0:Type: |1:article\n|0:Title: |1:Second part\n|0:Author: |1:Knuth\n|0:Journal: |1:CJ\n|"),
        std::string::npos)
        << expected;
    EXPECT_EQ(resultsSummary(direct), expected);
    EXPECT_EQ(direct->modelPath(), model->uniqueID());
    // What pruning leaves either way: the bare root over the whole model.
    ASSERT_TRUE(parser->rootScope());
    EXPECT_EQ(parser->rootScope()->childCount(), tree.parser->rootScope()->childCount());
    EXPECT_EQ(parser->rootScope()->childCount(), 0u);
    EXPECT_EQ(parser->rootScope()->location()->range(), tree.parser->rootScope()->location()->range());
    tree.parser.reset();
    tree.root.reset();
    parser.reset();
    EXPECT_EQ(model->registeredLocations().size(), tree.model->registeredLocations().size());

    // The completions' and markers' places follow later edits.
    model->replaceCharactersInRange(zkc::Range(0, 0), zkc::String("% new\n"));
    const auto &cites = direct->autocompleteItems()->itemsOfKind(AutocompleteItem::Citation);
    ASSERT_TRUE(cites.count(zkc::String("lamport")));
    EXPECT_EQ(cites.at(zkc::String("lamport"))->location()->text().stdString().substr(0, 14), "@book(lamport,");
    std::string moved;
    for (const auto &marker : direct->markers()) {
        moved += marker->DocumentModelLocation::text().stdString().substr(0, 6) + ";";
    }
    EXPECT_EQ(moved, "@artic;@book(;@misc{;@Misc{;@onlin;@inpro;");
}

TEST(BibtexGrammar, ValuesKeptOnlyForChosenNames)
{
    zkc::String source("@misc{k, title = {T}, note = {N} # \"M\", Title = {U}, title = {V}}");
    qdb::Parser scanner(source, zkc::Range(0, source.length()));
    scanner.keepValuesOnlyOf({zkc::String("title")});
    std::vector<qdb::Entry> entries;
    ASSERT_TRUE(scanner.parseEntries(entries));
    ASSERT_EQ(entries.size(), 1u);
    std::string out;
    for (const auto &field : entries[0].fields) {
        out += field.name.stdString() + "=" + field.value.stdString() + "@" +
               std::to_string(field.valueRange.location) + "+" + std::to_string(field.valueRange.length) + ";";
    }
    // Names compare as written: "Title" is another name.
    EXPECT_EQ(out, "title=T@17+3;note=@29+9;Title=@48+3;title=V@61+3;");
}

// --- Markdown and plain text -------------------------------------------------------------

struct ParsedText {
    std::shared_ptr<DocumentModel> model;
    std::shared_ptr<PlainTextParser> parser;
    std::shared_ptr<ParserScope> root;
};

ParsedText parseText(const std::u32string &text, bool markdown)
{
    ParsedText parsed;
    parsed.model = DocumentModel::make(zkc::String::fromCodepoints(text),
                                       markdown ? EQDDocumentModelKind::Markdown : EQDDocumentModelKind::PlainText);
    parsed.parser = markdown ? std::make_shared<MarkdownParser>() : std::make_shared<PlainTextParser>();
    parsed.parser->parse(parsed.model);
    parsed.root = parsed.parser->rootScope();
    return parsed;
}

// The outline as "level:title@start+length(children)".
std::string outline(const std::shared_ptr<ParserScope> &scope)
{
    std::string out;
    for (const auto &child : scope->childrenRef()) {
        auto *section = dynamic_cast<ParserStructureScope *>(child.get());
        if (!out.empty()) {
            out += " ";
        }
        if (!section) {
            out += "?";
            continue;
        }
        auto range = child->location()->range();
        out += std::to_string(section->level()) + ":" + section->title().stdString() + "@" +
               std::to_string(range.location) + "+" + std::to_string(range.length);
        std::string inner = outline(child);
        if (!inner.empty()) {
            out += "(" + inner + ")";
        }
    }
    return out;
}

TEST(MarkdownParser, OutlineAsTabled)
{
    struct Case {
        std::u32string text;
        const char *outline;
    };
    const Case cases[] = {
        {U"", ""},
        {U"# A\n## B\n# C\n", "6:A@0+9(5:B@4+5) 6:C@9+4"},
        {U"# A\n##### E\n####### G", "6:A@0+21(2:E@4+17(1:G@12+9))"},
        {U"#Title", "6:Title@0+6"},
        {U"  # Indented\n> # Quoted\n\t#\tTab\n", "6:Indented@0+13 6:Quoted@13+11 6:Tab@24+7"},
        {U"Text # not a heading\n", ""},
        {U"#\n##   \n###\t\n", ""},
        {U"## ##\n", "5:##@0+6"},
        {U"# Using C# today\n", "6:Using C# today@0+17"},
        // Empty lines do not move the line start.
        {U"text\n\n  \n>\n# H\n", "6:H@5+10"},
        {U"# A\r\n## B\r\n", "6:A@0+11(5:B@5+6)"},
        // Level of seven or more "#" is 1; a deeper heading closes nothing above.
        {U"###### P\n######## Q\n### S\n", "1:P@0+9 1:Q@9+11 4:S@20+6"},
        // Titles are trimmed.
        {U"#   Spaced out   \n", "6:Spaced out@0+18"},
    };
    for (const auto &c : cases) {
        auto parsed = parseText(c.text, true);
        ASSERT_TRUE(parsed.root);
        EXPECT_EQ(outline(parsed.root), c.outline) << u8(c.text);
        EXPECT_TRUE(parsed.parser->isComplete());
    }
}

TEST(TextParsers, WordsAndTraitsAsTabled)
{
    struct Case {
        std::u32string text;
        uint64_t words;
        bool kana;
        bool marks;
    };
    const Case cases[] = {
        {U"", 0, false, false},
        {U"Hello, world", 2, false, false},
        {U"don't", 2, false, false},
        {U"x2 2020 ²", 2, false, false},
        {U"# Heading\nbody text\n", 3, false, false},
        {U"ひらがな", 1, true, false},
        {U"cafe\u0301", 1, false, true},
        // Characters beyond U+FFFF are read whole: U+13042 is a letter, no hiragana.
        {U"\U00013042", 1, false, false},
        {U"\U0001D400bc", 1, false, false},
    };
    for (bool markdown : {false, true}) {
        for (const auto &c : cases) {
            auto parsed = parseText(c.text, markdown);
            ASSERT_TRUE(parsed.root);
            EXPECT_EQ(parsed.parser->wordCount(), c.words) << u8(c.text);
            auto results = std::make_shared<ParseResults>();
            results->init();
            parsed.parser->updateScopeTraits(results);
            EXPECT_EQ(results->wordCount(), c.words) << u8(c.text);
            EXPECT_EQ(results->scopeTraits()->hasTrait(EQDScopeTraitContainsKana), c.kana) << u8(c.text);
            EXPECT_EQ(results->scopeTraits()->hasTrait(EQDScopeTraitContainsCombiningMarks), c.marks) << u8(c.text);
        }
    }
}

TEST(TextParsers, AstralCharactersAreNotTheirLowSixteenBits)
{
    // U+13042 ends in 0x3042 (hiragana), U+10023 in "#", U+1000A in a line feed.
    const std::u32string text = U"\U00010023 not a heading\n# One\U0001000A# still one \U00013042\n";
    auto markdown = parseText(text, true);
    size_t start = text.find(U"# One");
    EXPECT_EQ(outline(markdown.root), u8(U"6:One\U0001000A# still one \U00013042@") + std::to_string(start) + "+" +
                                          std::to_string(text.size() - start));
    auto results = std::make_shared<ParseResults>();
    results->init();
    markdown.parser->updateScopeTraits(results);
    EXPECT_FALSE(results->scopeTraits()->hasTrait(EQDScopeTraitContainsKana));
    auto plain = parseText(text, false);
    EXPECT_EQ(plain.root->childCount(), 0u);
}

TEST(TextParsers, PlainTextHasNoOutline)
{
    auto parsed = parseText(U"# Not\n## an outline\n", false);
    ASSERT_TRUE(parsed.root);
    EXPECT_EQ(parsed.root->childCount(), 0u);
    EXPECT_EQ(parsed.parser->wordCount(), 3u);
}

TEST(TextParsers, HostileInputGivesATree)
{
    std::u32string binary;
    for (char32_t c = 0; c < 0x3000; c += 7) {
        binary.push_back(c);
    }
    const std::u32string cases[] = {
        binary,
        std::u32string(1 << 20, U'#'),
        U"#" + std::u32string(1 << 20, U'a'),
        std::u32string(200000, U'\n'),
    };
    for (bool markdown : {false, true}) {
        for (const auto &text : cases) {
            auto parsed = parseText(text, markdown);
            ASSERT_TRUE(parsed.root);
        }
    }
}

TEST(TextParsers, ModelsOfEachKindAreReparsedByTheirParser)
{
    struct Case {
        EQDDocumentModelKind kind;
        const char *text;
        size_t markers;
        uint64_t words;
    };
    const Case cases[] = {
        {EQDDocumentModelKind::Latex, "\\section{Intro} Some words here.", 1, 3},
        {EQDDocumentModelKind::Bibtex, "@misc{a, title={T}}\n@book{b,}\n", 2, 0},
        {EQDDocumentModelKind::Markdown, "# Head\n## Sub\ntext\n", 2, 3},
        {EQDDocumentModelKind::PlainText, "# Not a head\n", 0, 3},
    };
    for (const auto &c : cases) {
        auto model = DocumentModel::make(zkc::String(c.text), c.kind);
        auto results = reparseModel(model);
        ASSERT_TRUE(results) << c.text;
        EXPECT_EQ(model->parseResults(), results);
        EXPECT_EQ(results->markers().size(), c.markers) << c.text;
        EXPECT_EQ(results->wordCount(), c.words) << c.text;
    }
}

} // namespace
