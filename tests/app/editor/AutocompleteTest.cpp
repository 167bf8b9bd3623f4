#include "EditorTestSupport.h"

#include "app/document/DocumentModel.h"
#include "app/editor/AutocompleteLookup.h"
#include "app/editor/BaseAutocompleteDatabase.h"
#include "app/core/Symbols.h"
#include "app/filesystem/FileSystemItem.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace qd::testing {
namespace {

using V = std::vector<std::string>;
using ItemPtr = std::shared_ptr<AutocompleteItem>;

ItemPtr item(const char *key, int kind = 2, int64_t priority = 0)
{
    auto made = AutocompleteItem::make();
    made->setSortKey(zkc::String(key));
    made->setKind(kind);
    made->setPriority(priority);
    return made;
}

std::vector<ItemPtr> sortedItems(const V &keys)
{
    std::vector<ItemPtr> out;
    for (const auto &k : keys) {
        out.push_back(item(k.c_str()));
    }
    return out;
}

V keysOf(const std::vector<ItemPtr> &items)
{
    V out;
    for (const auto &i : items) {
        out.push_back(utf8(i->sortKey()));
    }
    return out;
}

// The rows of a SQLite table as python3's sqlite3 module reads them.
std::string logged(LogCapture &capture)
{
    std::string out;
    for (const auto &m : capture.messages()) {
        out += m + "\n";
    }
    return out;
}

std::string sqliteRows(const std::string &path)
{
    auto [out, status] = runCommand("python3 -c \"import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
                                    "print(';'.join('%s=%d' % r for r in c.execute("
                                    "'SELECT key, priority FROM dictionary ORDER BY key')))\" '" +
                                    path + "' 2>&1");
    EXPECT_EQ(status, 0) << out;
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

TEST(AutocompleteItem, RangeWithPrefixBisects)
{
    struct Case {
        V keys;
        const char *prefix;
        zkc::Range expected;
    };
    const Case cases[] = {
        {{"alpha", "beta", "beta2", "gamma"}, "beta", zkc::Range(1, 2)},
        {{"alpha", "beta", "beta2", "gamma"}, "", zkc::Range(0, 4)},
        {{"alpha", "beta", "beta2", "gamma"}, "zeta", zkc::Range(-1, 0)},
        {{"b", "c"}, "a", zkc::Range(0, 0)},
        {{"sec", "section", "sectionmark"}, "section", zkc::Range(1, 2)},
        {{}, "a", zkc::Range(-1, 0)},
        {{"Zeta", "alpha"}, "Z", zkc::Range(0, 1)},
        {{"a", "b", "c", "d", "e", "f", "g"}, "g", zkc::Range(6, 1)},
        {{"a", "b", "c", "d", "e", "f", "g"}, "a", zkc::Range(0, 1)},
        {{"a", "b", "c", "d", "e", "f", "g"}, "cc", zkc::Range(3, 0)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(AutocompleteItem::rangeWithPrefix(sortedItems(c.keys), zkc::String(c.prefix)), c.expected)
            << c.prefix;
    }
    // Against a plain scan over many keys.
    V keys;
    for (int i = 0; i < 3000; ++i) {
        keys.push_back("k" + std::to_string(i * 7919 % 10007));
    }
    std::sort(keys.begin(), keys.end());
    auto items = sortedItems(keys);
    for (const char *prefix : {"k1", "k99", "k5000", "k10006", "k", "j", "l", "k123"}) {
        int64_t first = -1, count = 0;
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i].rfind(prefix, 0) == 0) {
                if (first < 0) {
                    first = (int64_t)i;
                }
                ++count;
            }
        }
        zkc::Range got = AutocompleteItem::rangeWithPrefix(items, zkc::String(prefix));
        EXPECT_EQ((int64_t)got.length, count) << prefix;
        if (count > 0) {
            EXPECT_EQ(got.location, first) << prefix;
        }
    }
}

TEST(AutocompleteItem, GeneratorsWriteBlocksAndAvoidDoubleBraces)
{
    Settings &settings = Settings::shared();
    const bool autoIndent = settings.autoIndent();
    const int64_t indentSize = settings.editorIndentSize();
    struct Case {
        const char *displayText, *key, *before, *after;
        bool autoIndent;
        int64_t indentSize;
        const char *text;
        zkc::Range range;
        int64_t caret;
    };
    const Case cases[] = {
        {"", "itemize", "x\n    \\begin{ite", "", true, 0, "\\begin{itemize}\n    \t\\item \n    \\end{itemize}",
         zkc::Range(16, 11), 27},
        {"", "equation", "\\begin{eq", "", true, 2, "\\begin{equation}\n  \n\\end{equation}", zkc::Range(-1, 0), 19},
        {"\\begin{equation}", "equation", "\\begin{eq", "}\nx\n\\end{equation}", true, 2, "\\begin{equation",
         zkc::Range(-1, 0), -1},
        {"\\begin{equation}", "equation", "", "x \\begin{equation} y \\end{equation}", true, 2,
         "\\begin{equation}\n  \n\\end{equation}", zkc::Range(-1, 0), 19},
        {"\\end{itemize}", "itemize", "", "", true, 2, "\\end{itemize}", zkc::Range(-1, 0), -1},
        {"", "Itemize", "", "", false, 2, "\\begin{Itemize}\n\\item \n\\end{Itemize}", zkc::Range(16, 6), 22},
        {"", "align*", "  ", "\\end{align}", false, 2, "\\begin{align*}\n  \n  \\end{align*}", zkc::Range(-1, 0), 17},
        {"\\begin{align*}", "align*", "", "\\end{align*}", false, 2, "\\begin{align*}", zkc::Range(-1, 0), -1},
        // Names that mean something in a pattern match only themselves.
        {"\\begin{a+b}", "a+b", "", "\\end{aab}", false, 2, "\\begin{a+b}\n\n\\end{a+b}", zkc::Range(-1, 0), 12},
        {"\\begin{a+b}", "a+b", "", "\\end{a+b}", false, 2, "\\begin{a+b}", zkc::Range(-1, 0), -1},
        {"\\begin{x.y}", "x.y", "", "\\end{xzy}", false, 2, "\\begin{x.y}\n\n\\end{x.y}", zkc::Range(-1, 0), 12},
        {"\\begin{f(x}", "f(x", "", "\\end{f(x}", false, 2, "\\begin{f(x}", zkc::Range(-1, 0), -1},
    };
    for (const auto &c : cases) {
        settings.setAutoIndent(c.autoIndent);
        settings.setEditorIndentSize(c.indentSize);
        auto made = item(c.key);
        made->setDisplayText(zkc::String(c.displayText));
        made->setGenerator(AutocompleteItem::closingEndGenerator());
        auto [text, range, caret] = made->completionText(zkc::String(c.after), zkc::String(c.before));
        EXPECT_EQ(utf8(text), c.text) << c.key << " / " << c.after;
        EXPECT_EQ(range, c.range) << c.key;
        EXPECT_EQ(caret, c.caret) << c.key;
    }
    settings.setAutoIndent(autoIndent);
    settings.setEditorIndentSize(indentSize);

    auto cite = item("key");
    cite->setDisplayText(zkc::String("\\cite{key}"));
    cite->setGenerator(AutocompleteItem::closingParenGenerator());
    EXPECT_EQ(utf8(std::get<0>(cite->completionText(zkc::String("} more"), zkc::String()))), "\\cite{key");
    EXPECT_EQ(utf8(std::get<0>(cite->completionText(zkc::String(" }"), zkc::String()))), "\\cite{key}");
    EXPECT_EQ(utf8(std::get<0>(cite->completionText(zkc::String(), zkc::String()))), "\\cite{key}");
    cite->setDisplayText(zkc::String("\\cite{key"));
    EXPECT_EQ(utf8(std::get<0>(cite->completionText(zkc::String("}"), zkc::String()))), "\\cite{key");
}

TEST(AutocompleteItem, CitationPartsClonesAndInformation)
{
    std::map<zkc::String, zkc::String> fields = {
        {zkc::String("TITLE"), zkc::String(std::string(150, 't'))},
        {zkc::String("year"), zkc::String("1984")},
        {zkc::String("note"), zkc::String(std::string(150, 'n'))},
        {zkc::String("Zed"), zkc::String("z")},
    };
    auto cite = std::make_shared<AutocompleteCiteItem>(zkc::String("knuth84"), zkc::String("article"), nullptr, fields);
    V parts;
    for (const auto &part : cite->parts()) {
        parts.push_back(std::to_string(part.kind) + ":" + utf8(part.text));
    }
    EXPECT_EQ(parts, (V{"0:knuth84\n\n", "0:Type: ", "1:article\n", "0:Title: ", "1:" + std::string(150, 't') + "\n",
                        "0:Zed: ", "1:z\n", "0:year: ", "1:1984\n"}));
    EXPECT_TRUE(cite->displayText().isEmpty());
    EXPECT_TRUE(cite->priorityKey().isEmpty());
    EXPECT_EQ(cite->kind(), 0);

    cite->setPriorityKey(zkc::String("k"));
    cite->setGenerator(AutocompleteItem::closingParenGenerator());
    cite->setPriority(7);
    auto copy = cite->clone();
    EXPECT_TRUE(std::dynamic_pointer_cast<AutocompleteCiteItem>(copy));
    EXPECT_FALSE(copy->hasGenerator());
    EXPECT_TRUE(copy->priorityKey().isEmpty());
    EXPECT_EQ(copy->priority(), 7);
    EXPECT_EQ(copy->parts().size(), cite->parts().size());

    auto bare = AutocompleteItem::make();
    EXPECT_FALSE(bare->hasInformation());
    bare->setPreviewImage(std::shared_ptr<Image>(reinterpret_cast<Image *>(new char),
                                                 [](Image *p) { delete reinterpret_cast<char *>(p); }));
    EXPECT_TRUE(bare->hasInformation());
    EXPECT_EQ(utf8(autocompletePriorityKey(zkc::String("begin"), zkc::String("x"))), "begin:x");
    EXPECT_EQ(utf8(completionPartsText({{0, zkc::String("a")}, {1, zkc::String("b")}})), "a\nb");
}

TEST(AutocompleteContainer, KeysRolesBraceFormsAndMerges)
{
    auto container = AutocompleteItemContainer::make();
    EXPECT_FALSE(container->addItem(item("x", 3)));
    auto first = item("sec", 2, 1);
    EXPECT_TRUE(container->addItem(first));
    EXPECT_FALSE(container->addItem(item("sec", 2, 9)));
    EXPECT_EQ(first->priority(), 9);
    auto env = item("itemize");
    EXPECT_TRUE(container->addArgumentItem(env, zkc::String("begin")));
    auto envAgain = item("itemize", 2, 50);
    EXPECT_FALSE(container->addArgumentItem(envAgain, zkc::String("begin")));
    EXPECT_EQ(env->priority(), 0);

    // Identities: a chain resolves only when the intermediate name sorts first.
    container->setCommandIdentity(zkc::String("citep"), zkc::String("cite"));
    container->setCommandIdentity(zkc::String("citepx"), zkc::String("citep"));
    container->setCommandIdentity(zkc::String("zz"), zkc::String("citep"));
    container->setCommandIdentity(zkc::String("aa"), zkc::String("zz"));
    container->setCommandIdentity(zkc::String("input"), zkc::String("include"));
    auto begin = item("begin", 2, 4);
    container->addItem(begin);
    container->citationItems();
    const auto &cites = container->citeCommands();
    EXPECT_TRUE(cites.count(zkc::String("citep")));
    EXPECT_TRUE(cites.count(zkc::String("citepx"))); // "citep" sorts before it
    EXPECT_FALSE(cites.count(zkc::String("zz")));    // shorter names sort first
    EXPECT_FALSE(cites.count(zkc::String("aa")));
    EXPECT_TRUE(container->fileCommands().count(zkc::String("input")));
    EXPECT_TRUE(container->fileCommands().count(zkc::String("includegraphics")));
    EXPECT_EQ(utf8(begin->sortKey()), "begin{");
    EXPECT_EQ(utf8(begin->displayText()), "\\begin{");
    EXPECT_EQ(begin->priority(), 4);
    V commands = keysOf(container->commandItems());
    EXPECT_EQ(commands, (V{"sec", "begin{", "aa{", "zz{", "cite{", "citep{", "input{", "citepx{", "include{"}));
    EXPECT_EQ(keysOf(container->argumentItemsForCommand(zkc::String("begin"))), V{"itemize"});
    // A later plain "begin" is dropped: the old key stays taken.
    EXPECT_FALSE(container->addItem(item("begin")));
    V sorted = keysOf(container->sortedCommandItems());
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));

    // Merges never replace what the receiver holds.
    auto other = AutocompleteItemContainer::make();
    other->setCommandIdentity(zkc::String("citep"), zkc::String("ref"));
    other->setCommandIdentity(zkc::String("eqref"), zkc::String("ref"));
    auto otherEnv = item("itemize", 2, 70);
    other->addArgumentItem(otherEnv, zkc::String("begin"));
    other->addArgumentItem(item("enumerate"), zkc::String("begin"));
    other->addItem(item("sec", 2, 30));
    other->addItem(item("newcmd", 2, 1));
    container->merge(other);
    EXPECT_EQ(utf8(container->commandIdentities().at(zkc::String("citep"))), "cite");
    EXPECT_TRUE(container->refCommands().count(zkc::String("eqref")));
    EXPECT_EQ(keysOf(container->argumentItemsForCommand(zkc::String("begin"))), (V{"itemize", "enumerate"}));
    EXPECT_EQ(container->argumentItemsForCommand(zkc::String("begin"))[0], env);
    EXPECT_EQ(first->priority(), 30);
    EXPECT_TRUE(container->itemsOfKind(2).count(zkc::String("newcmd")));
}

class DefinitionFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dbPath = scratch.path() + "/priority.db";
        lookup = AutocompleteLookup::lookupForPath(zkc::String(dbPath));
    }
    std::shared_ptr<AutocompleteItemContainer> load(const std::string &text)
    {
        auto container = AutocompleteItemContainer::make();
        loadAutocompleteDefinitions(*container, zkc::String(text), lookup, nullptr);
        return container;
    }
    ScratchFolder scratch;
    std::string dbPath;
    std::shared_ptr<AutocompleteLookup> lookup;
};

TEST_F(DefinitionFileTest, WorkedExampleAndLineGrammar)
{
    LogCapture capture;
    auto container = load("% a comment\n"
                          "=citep:cite\n"
                          "**section | Starts a section e.g. \\section{Intro} @ LaTeX\n"
                          "begin:itemize | A list\n"
                          "usepackage:graphicx\n"
                          " \t \n"
                          "   % indented comment\n"
                          "=\n"
                          "=:empty\n"
                          "twoats | a @ one @ two\n"
                          "onlydouble @@ pkg\n"
                          "caps | Use E.G. \\caps{x}\n"
                          "***three\n"
                          "begin:Begin\n"
                          "Begin:x\n"
                          "|nameless\n"
                          "*star:after\n"
                          "section | second description\n"
                          "crlf | ends with CR\r\n"
                          "=crlfid:ref\r\n");
    EXPECT_NE(logged(capture).find("couldn't find separator in the identity line: ="), std::string::npos);
    auto byKey = [&](const char *key) { return container->itemsOfKind(2).at(zkc::String(key)); };
    auto section = byKey("section");
    EXPECT_EQ(utf8(section->displayText()), "\\section");
    EXPECT_EQ(utf8(section->priorityKey()), "section");
    EXPECT_EQ(utf8(section->example()), "\\section{Intro}");
    EXPECT_EQ(section->priority(), 20);
    ASSERT_EQ(section->parts().size(), 1u);
    EXPECT_EQ(utf8(section->parts()[0].text), "Starts a section e.g. \\section{Intro}\n\nDefined in: LaTeX");
    auto begins = container->argumentItemsByCommand().at(zkc::String("begin"));
    auto itemize = begins.at(zkc::String("itemize"));
    EXPECT_EQ(utf8(itemize->priorityKey()), "begin:itemize");
    EXPECT_TRUE(itemize->hasGenerator());
    EXPECT_TRUE(itemize->displayText().isEmpty());
    EXPECT_FALSE(container->argumentItemsByCommand().at(zkc::String("Begin")).at(zkc::String("x"))->hasGenerator());
    auto graphicx = container->argumentItemsByCommand().at(zkc::String("usepackage")).at(zkc::String("graphicx"));
    EXPECT_TRUE(graphicx->parts().empty());
    EXPECT_EQ(utf8(container->commandIdentities().at(zkc::String(""))), "empty");
    EXPECT_EQ(utf8(container->commandIdentities().at(zkc::String("crlfid"))), "ref");
    EXPECT_EQ(utf8(byKey("twoats")->parts()[0].text), "a @ one\n\nDefined in: two");
    EXPECT_EQ(utf8(byKey("onlydouble")->parts()[0].text), "\n\nRedefined in: pkg");
    EXPECT_EQ(utf8(byKey("caps")->example()), "\\caps{x}");
    EXPECT_EQ(byKey("three")->priority(), 30);
    EXPECT_EQ(utf8(byKey("")->parts()[0].text), "nameless");
    EXPECT_TRUE(byKey("crlf")->parts()[0].text == "ends with CR");
    EXPECT_TRUE(container->argumentItemsByCommand().count(zkc::String("*star")));
    EXPECT_EQ(utf8(section->parts()[0].text).find("second"), std::string::npos);

    // The star priorities went to the database, as python's sqlite3 reads it.
    EXPECT_EQ(sqliteRows(dbPath), "section=20;three=30");
    // A stored value wins over the stars, and is kept.
    lookup->setIntegerForKey(3, zkc::String("section"));
    auto again = load("**section\n");
    EXPECT_EQ(again->itemsOfKind(2).at(zkc::String("section"))->priority(), 3);
    EXPECT_EQ(sqliteRows(dbPath), "section=3;three=30");

    // After the next rebuild the argument commands have brace forms.
    container->citationItems();
    for (const char *key : {"begin{", "usepackage{", "citep{", "cite{"}) {
        EXPECT_TRUE(container->itemsOfKind(2).count(zkc::String(key))) << key;
    }
}

TEST_F(DefinitionFileTest, SymbolsComeFirstAndBaseDatabaseMergesTheUsersFileFirst)
{
    auto symbols = SymbolTable::createWithText("[Greek]\n\\alpha = alpha.png\nbeta = beta.png\n", zkc::String("/none"));
    auto container = AutocompleteItemContainer::make();
    loadAutocompleteDefinitions(*container, zkc::String("alpha | described *\n"), lookup, symbols);
    ASSERT_TRUE(container->itemsOfKind(2).count(zkc::String("alpha")));
    EXPECT_EQ(utf8(container->itemsOfKind(2).at(zkc::String("alpha"))->displayText()), "\\alpha");
    EXPECT_TRUE(container->itemsOfKind(2).at(zkc::String("alpha"))->parts().empty());
    EXPECT_FALSE(container->itemsOfKind(2).count(zkc::String("beta")));

    const std::string user = scratch.path() + "/user.txt", builtIn = scratch.path() + "/built.txt";
    std::ofstream(user) << "=citep:ref\nmine | user's\nbegin:theorem | user's\n";
    std::ofstream(builtIn) << "=citep:cite\nmine | built-in\n*theirs\nbegin:theorem | built\nbegin:proof\n";
    auto database = BaseAutocompleteDatabase::createFromPaths(
        {zkc::String(user), zkc::String(""), zkc::String(scratch.path() + "/missing.txt"), zkc::String(builtIn)},
        lookup, nullptr);
    auto merged = database->container();
    EXPECT_EQ(utf8(merged->commandIdentities().at(zkc::String("citep"))), "ref");
    EXPECT_EQ(utf8(merged->itemsOfKind(2).at(zkc::String("mine"))->parts()[0].text), "user's");
    EXPECT_EQ(merged->itemsOfKind(2).at(zkc::String("theirs"))->priority(), 10);
    EXPECT_EQ(keysOf(merged->argumentItemsForCommand(zkc::String("begin"))), (V{"proof", "theorem"}));
}

TEST_F(DefinitionFileTest, BuiltInFileDeclaresTheFileAndReferenceCommands)
{
    auto [text, ok] =
        zkc::String::stringFromFileAtPath(zkc::String(ZK_SOURCE_DIR "/resources/autocompleted_commands.txt"), 0);
    ASSERT_TRUE(ok);
    auto container = load(text.stdString());
    container->citationItems();
    for (const char *name : {"input", "include", "subfile", "import", "subimport"}) {
        EXPECT_TRUE(container->includeCommands().count(zkc::String(name))) << name;
    }
    EXPECT_TRUE(container->includegraphicsCommands().count(zkc::String("includegraphics")));
    EXPECT_TRUE(container->bibliographyCommands().count(zkc::String("addbibresource")));
    for (const char *name : {"citep", "citet", "parencite", "textcite", "autocite", "footcite", "nocite"}) {
        EXPECT_TRUE(container->citeCommands().count(zkc::String(name))) << name;
    }
    for (const char *name : {"eqref", "pageref", "autoref", "cref", "Cref", "vref", "nameref"}) {
        EXPECT_TRUE(container->refCommands().count(zkc::String(name))) << name;
    }
    EXPECT_GT(container->argumentItemsForCommand(zkc::String("begin")).size(), 40u);
    EXPECT_GT(container->argumentItemsForCommand(zkc::String("usepackage")).size(), 30u);
}

TEST(AutocompleteLookupTest, PersistsAndSurvivesBadFiles)
{
    ScratchFolder scratch;
    const std::string path = scratch.path() + "/priority.db";
    auto lookup = AutocompleteLookup::lookupForPath(zkc::String(path));
    EXPECT_EQ(lookup, AutocompleteLookup::lookupForPath(zkc::String(path)));
    std::map<zkc::String, int> keys = {{zkc::String("stale"), 1}};
    EXPECT_TRUE(lookup->lookupKeys(keys));
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(sqliteRows(path), "");
    LogCapture quiet;
    lookup->setIntegerForKey(5, zkc::String(""));
    EXPECT_EQ(logged(quiet), "");
    lookup->setIntegerForKey(10, zkc::String("k"));
    lookup->setIntegerForKey(11, zkc::String("k"));
    lookup->setIntegerForKey(1, zkc::String("K"));
    lookup->setIntegerForKey((int)(int64_t)5000000000LL, zkc::String("big"));
    lookup->setIntegerForKey(2, zkc::String("it's; DROP TABLE dictionary"));
    EXPECT_EQ(sqliteRows(path), "K=1;big=705032704;it's; DROP TABLE dictionary=2;k=11");
    EXPECT_TRUE(lookup->lookupKeys(keys));
    EXPECT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[zkc::String("k")], 11);

    // A file that is no database, and a folder that cannot be written.
    const std::string corrupt = scratch.path() + "/corrupt.db";
    std::ofstream(corrupt) << std::string(4096, 'x');
    // A folder that cannot be made: its parent is a file (so also for root).
    for (const std::string &bad : {corrupt, corrupt + "/priority.db"}) {
        LogCapture capture;
        auto broken = AutocompleteLookup::lookupForPath(zkc::String(bad));
        EXPECT_FALSE(broken->isGood());
        std::map<zkc::String, int> out = {{zkc::String("x"), 1}};
        EXPECT_FALSE(broken->lookupKeys(out));
        EXPECT_TRUE(out.empty());
        broken->setIntegerForKey(3, zkc::String("x"));
        EXPECT_NE(logged(capture).find("AutocompleteLookup::lookupKey: db is bad"), std::string::npos);
        EXPECT_NE(logged(capture).find("AutocompleteLookup::setIntegerForKey: db is bad"), std::string::npos);
        // Completion goes on without it.
        auto container = AutocompleteItemContainer::make();
        loadAutocompleteDefinitions(*container, zkc::String("**x\n"), broken, nullptr);
        EXPECT_EQ(container->itemsOfKind(2).at(zkc::String("x"))->priority(), 20);
    }
}

TEST(AutocompletePartialTest, PartialWordsAtTheCursor)
{
    struct Case {
        const char *text;
        int64_t index; // -1: the end
        bool found;
        const char *commandWord, *typed, *commandText, *prefix, *head;
        bool valid, inside, atWordEnd;
        int64_t closed;
    };
    const Case cases[] = {
        {"\\sec", -1, true, "sec", "\\sec", "\\sec", "", "\\sec", true, false, true, 0},
        {"\\section", 4, true, "sec", "\\sec", "\\section", "", "\\sec", true, false, false, 0},
        {"\\cite{a, b}", 10, true, "cite", "\\cite{a, b", "\\cite{a, b}", "b", "\\cite{a, ", true, true, true, 0},
        {"\\cite{ a", -1, true, "cite", "\\cite{ a", "\\cite{ a", " a", "\\cite{", true, true, true, 0},
        {"\\cite[p. 3]{ke", -1, true, "cite", "\\cite[p. 3]{ke", "\\cite[p. 3]{ke", "ke", "\\cite[p. 3]{", true, true,
         true, 0},
        {"\\cite[p", -1, true, "cite", "\\cite[p", "\\cite[p", "p", "\\cite[", false, true, true, 0},
        {"\\frac{a}{b", -1, true, "frac", "\\frac{a}{b", "\\frac{a}{b", "b", "\\frac{a}{", true, true, true, 1},
        {"\\textbf{x} ", -1, false, "", "", "", "", "", false, false, false, 0},
        {"\\textbf{x}", -1, false, "", "", "", "", "", false, false, false, 0},
        {"\\sec tion", -1, false, "", "", "", "", "", false, false, false, 0},
        {"\\a\nb", -1, false, "", "", "", "", "", false, false, false, 0},
        {"\\a", 0, false, "", "", "", "", "", false, false, false, 0},
        {"\\a", 5, false, "", "", "", "", "", false, false, false, 0},
        {"$\\alpha$", 7, true, "alpha", "\\alpha", "\\alpha", "", "\\alpha", true, false, true, 0},
        {"\\input{chapters/one.tex", -1, true, "input", "\\input{chapters/one.tex", "\\input{chapters/one.tex",
         "chapters/one.tex", "\\input{", true, true, true, 0},
        {"\\begin{", -1, true, "begin", "\\begin{", "\\begin{", "", "\\begin{", true, true, true, 0},
    };
    for (const auto &c : cases) {
        // Read in a string, and in place in a document model whose text has
        // its edit gap in the middle.
        for (bool inModel : {false, true}) {
            zkc::String text(c.text);
            int64_t index = c.index < 0 ? (int64_t)text.length() : c.index;
            auto model = DocumentModel::make(text);
            const unsigned long long middle = text.length() / 2;
            model->replaceCharactersInRange(zkc::Range((long long)middle, 1), text.substring(middle, 1));
            auto partial = inModel ? AutocompletePartial::partialAtIndex(index, *model)
                                   : AutocompletePartial::partialAtIndex(index, text);
            ASSERT_EQ(partial != nullptr, c.found) << c.text << (inModel ? " (model)" : "");
            if (!c.found) {
                continue;
            }
            EXPECT_EQ(utf8(partial->commandWord()), c.commandWord) << c.text;
            EXPECT_EQ(utf8(partial->typedText()), c.typed) << c.text;
            EXPECT_EQ(utf8(partial->commandText()), c.commandText) << c.text;
            EXPECT_EQ(utf8(partial->argumentPrefix()), c.prefix) << c.text;
            EXPECT_EQ(utf8(partial->argumentHead()), c.head) << c.text;
            EXPECT_EQ(partial->valid(), c.valid) << c.text;
            EXPECT_EQ(partial->insideArgument(), c.inside) << c.text;
            EXPECT_EQ(partial->atWordEnd(), c.atWordEnd) << c.text;
            EXPECT_EQ(partial->closedBraceCount(), c.closed) << c.text;
        }
    }
    auto graphics = AutocompletePartial::partialAtIndex(3, zkc::String("\\includegraphics[width=3cm]{fig}"));
    ASSERT_TRUE(graphics);
    EXPECT_EQ(utf8(graphics->commandName()), "includegraphics");

    struct Word {
        const char *text;
        int64_t index;
        const char *word;
    };
    const Word words[] = {
        {"\\cite{alpha,beta}", 14, "beta"}, {"\\cite{alpha,beta}", 12, "beta"}, {"\\cite{alpha,beta}", 11, "alpha"},
        {"\\cite{alpha", 11, ""},           {"\\cite{alpha,beta}", 8, "alpha"}, {"\\ref{x} more", 6, "x"},
    };
    for (const auto &w : words) {
        auto partial = AutocompletePartial::partialAtIndex(w.index, zkc::String(w.text));
        ASSERT_TRUE(partial) << w.text;
        EXPECT_EQ(utf8(partial->argumentWordAtCursor()), w.word) << w.text << " @" << w.index;
    }
}

// In a line of megabytes the partial command is looked for near the cursor
// only: a backslash further back than the reach starts none, and a command
// whose arguments stay open past the reach ends there (read in a string and
// in place in a model alike).
TEST(AutocompletePartialTest, APartialIsLookedForNearTheCursorOnly)
{
    const int64_t reach = AutocompletePartial::partialReach;
    const std::string words(2 * reach, 'w');
    struct Case {
        std::string text;
        int64_t index;
        bool found;
        int64_t commandLength; // of commandText
    };
    const Case cases[] = {
        // The backslash just within reach, and just beyond it.
        {"\\" + std::string(reach - 1, 'a'), reach, true, reach},
        {"\\" + std::string(reach, 'a'), reach + 1, false, 0},
        // An argument group left open for megabytes ends at the reach.
        {"\\cite{" + words, 6, true, 6 + reach},
        // Closed within reach, the whole command as before.
        {"\\cite{" + std::string(100, 'k') + "} " + words, 6, true, 107},
        {words + "\\sec", (int64_t)words.size() + 4, true, 4},
    };
    for (const auto &c : cases) {
        zkc::String text(c.text.c_str());
        auto model = DocumentModel::make(text);
        for (bool inModel : {false, true}) {
            auto partial = inModel ? AutocompletePartial::partialAtIndex(c.index, *model)
                                   : AutocompletePartial::partialAtIndex(c.index, text);
            ASSERT_EQ(partial != nullptr, c.found) << c.text.substr(0, 20) << " @" << c.index;
            if (partial) {
                EXPECT_EQ((int64_t)partial->commandText().length(), c.commandLength) << c.text.substr(0, 20);
            }
        }
    }
}

class ProjectFolder : public IAutocompleteManagerDelegate {
public:
    std::shared_ptr<FileSystemItem> folder;
    std::shared_ptr<FileSystemItem> autocompleteProjectFolderItem() override { return folder; }
};

TEST(AutocompleteManagerTest, CandidatesForCommandsArgumentsAndFiles)
{
    auto base = AutocompleteItemContainer::make();
    loadAutocompleteDefinitions(*base,
                                zkc::String("=citep:cite\n=input:include\nsection\nsectionmark\nsubsection\n"
                                            "begin:itemize\nbegin:enumerate\nbegin:equation\n"),
                                nullptr, nullptr);
    auto project = std::make_shared<ProjectFolder>();
    auto manager = std::make_shared<AutocompleteManager>();
    manager->initialise(project, base);
    auto documentItems = AutocompleteItemContainer::make();
    documentItems->addItem(std::make_shared<AutocompleteCiteItem>(zkc::String("knuth84"), zkc::String("book"), nullptr,
                                                                  std::map<zkc::String, zkc::String>{}));
    documentItems->addItem(std::make_shared<AutocompleteCiteItem>(zkc::String("lamport94"), zkc::String("book"),
                                                                  nullptr, std::map<zkc::String, zkc::String>{}));
    auto sectional = item("sectional");
    sectional->setDisplayText(zkc::String("\\sectional"));
    documentItems->addItem(sectional);
    manager->setDocumentContainer(documentItems, {}, zkc::String());
    manager->setDocumentContainer(documentItems, {zkc::String("figs")}, zkc::String("/p/main.tex"));
    EXPECT_EQ(manager->documentContainers().size(), 1u);
    EXPECT_TRUE(manager->documentContainers().count(zkc::String("/p/main.tex")));

    auto candidates = [&](const std::string &text, int64_t level = 0) {
        zkc::String t(text);
        V out;
        for (const auto &i : manager->candidatesForPartial(AutocompletePartial::partialAtIndex(t.length(), t), level)) {
            out.push_back(utf8(i->displayText()));
        }
        return out;
    };
    EXPECT_EQ(candidates("\\sec"), (V{"\\section", "\\sectionmark", "\\sectional"}));
    EXPECT_EQ(candidates("\\sec", 1), V{});
    EXPECT_EQ(candidates("\\citep{k"), V{"\\citep{knuth84}"});
    EXPECT_EQ(candidates("\\cite{a, l"), V{"\\cite{a, lamport94}"});
    EXPECT_EQ(candidates("\\citep{k", 1), V{"\\citep{knuth84}"});
    EXPECT_EQ(candidates("\\frac{a}{b"), V{});
    EXPECT_EQ(candidates("\\begin{e"), (V{"\\begin{enumerate}", "\\begin{equation}"}));
    EXPECT_EQ(candidates("\\begin{f"), V{"\\begin{f"}); // a new environment, no brace
    EXPECT_EQ(candidates("\\begin{z"), V{});
    EXPECT_EQ(candidates("\\cite[p"), V{});

    // Files of the project, through the local file system.
    ScratchFolder scratch;
    for (const char *path : {"main.tex", "chapters/one.tex", "chapters/two.tex", "chapters/fig.png", ".hidden.tex",
                             "notes.txt", "subfiles/sub.tex"}) {
        std::string full = scratch.path() + "/" + path;
        runCommand("mkdir -p \"$(dirname '" + full + "')\"");
        std::ofstream(full) << "x";
    }
    std::string rel = scratch.path().substr(1);
    project->folder = std::make_shared<FileSystemItem>(zkc::String(rel), zkc::String("local"));
    V all = candidates("\\input{");
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (V{"\\input{chapters/", "\\input{main.tex}", "\\input{subfiles/", "\\input{subfiles/sub.tex}"}));
    EXPECT_EQ(candidates("\\input{chapters/t"), V{"\\input{chapters/two.tex}"});
    V inFolder = candidates("\\input{chapters/");
    std::sort(inFolder.begin(), inFolder.end());
    EXPECT_EQ(inFolder, (V{"\\input{chapters/one.tex}", "\\input{chapters/two.tex}"}));
    V images = candidates("\\includegraphics{chapters/");
    EXPECT_EQ(images, V{"\\includegraphics{chapters/fig.png}"});

    // A use raises the priority in memory and in the database.
    auto chosen = item("section", 2, 4);
    chosen->setPriorityKey(zkc::String());
    manager->recordUse(chosen);
    EXPECT_EQ(chosen->priority(), 5);
    EXPECT_EQ(manager->citationItemForKey(zkc::String("lamport94"))->sortKey(), zkc::String("lamport94"));
    EXPECT_EQ(manager->labelItemForKey(zkc::String("none")), nullptr);
    EXPECT_TRUE(manager->combinedContainer()->itemsOfKind(0).count(zkc::String("knuth84")));
}

} // namespace
} // namespace qd::testing
