// What a parse hands to the rest of the system: markers from comments,
// environments and sections, traits, the pruned outline, and the tables the
// parser reads from.
#include "tests/app/parser/ParserTestSupport.h"

#include "app/editor/AutocompleteItem.h"
#include "tests/app/StandInIcons.h"
#include "app/typeset/ProcessorRuns.h"

#include <gtest/gtest.h>

namespace {

using namespace qd::testing;

std::vector<std::string> markersOf(const char *text)
{
    auto parsed = parseLatex(zkc::String(text));
    return markerSummary(parsed.results());
}

TEST(LatexParserComments, KeywordValues)
{
    struct Case {
        const char *text;
        const char *keyword;
        const char *value; // nullptr: no value
    } cases[] = {
        {" TODO: check the proof", "todo", "check the proof"},
        {"todo fix", "todo", "fix"},
        {" TODO", "todo", nullptr},
        {" todo:", "todo", nullptr},
        {" todo: \t ", "todo", nullptr},
        {" todos: x", "todo", nullptr},
        {" todo-list x", "todo", nullptr},
        {" see todo: x", "todo", nullptr},
        {"% TODO x", "todo", "x"},
        {" Subsection: Results", "subsection:", "Results"},
        {" Subsection: Results", "section:", nullptr},
        {" section:Results\n", "section:", nullptr}, // the keyword must be followed by a separator
        {" section: Results\n", "section:", "Results"},
        {"first line\n  todo: second", "todo", "second"},
    };
    for (const auto &c : cases) {
        zkc::String value;
        bool found = qd::LatexParser::extractKeywordValue(zkc::String(c.text), zkc::String(c.keyword), value);
        EXPECT_EQ(found, c.value != nullptr) << c.text;
        if (c.value && found) {
            EXPECT_EQ(utf8(value), c.value) << c.text;
        }
    }
}

TEST(LatexParserComments, MarkersFromComments)
{
    EXPECT_EQ(markersOf("% TODO: check the proof\n"), std::vector<std::string>{"todo:check the proof"});
    EXPECT_EQ(markersOf("%todo fix"), std::vector<std::string>{"todo:fix"});
    EXPECT_EQ(markersOf("%% TODO x\n% todos: y\n% see todo: z\n"), std::vector<std::string>{"todo:x"});
    EXPECT_EQ(markersOf("% Subsection: Results\n"), std::vector<std::string>{"sec3:Results"});
    EXPECT_EQ(markersOf("$x % TODO: in math\n$"), std::vector<std::string>{});
    EXPECT_EQ(markersOf("\\todo{Check the proof} \\missingfigure{Plot} \\todo[inline]{Check the proof} \\todo{}"),
              (std::vector<std::string>{"todo:Check the proof", "todo:Plot", "todo:Check the proof", "todo:"}));
    // A forced dependency that does not resolve leaves the comment to the other keywords.
    EXPECT_EQ(markersOf("% force-marqel-dependency: other.tex todo: later\n"), std::vector<std::string>{});
}

TEST(LatexParserMarkers, FiguresTablesAndTheDocument)
{
    EXPECT_EQ(
        markersOf("\\begin{document}\n"
                  "\\section{Intro}\n"
                  "\\begin{figure}\\caption{A plot}\\label{fig:a}\\label{fig:b}\\end{figure}\n"
                  "\\begin{figure*}\\begin{subfigure}\\caption[Short]{Inner}\\end{subfigure}\\end{figure*}\n"
                  "\\begin{table}\\caption[]{Braced}\\begin{tabular}{c}x\\end{tabular}\\end{table}\n"
                  "\\begin{figure}\\begin{tabular}{c}x\\end{tabular}\\caption{F}\\end{figure}\n"
                  "\\begin{figure}\\begin{table}\\begin{tabular}{c}x\\end{tabular}\\caption{T}\\end{table}"
                  "\\caption{G}\\end{figure}\n"
                  "\\begin{thebibliography}{9}\\end{thebibliography}\n"
                  "\\end{document}\n"),
        (std::vector<std::string>{"item5:Begin Document", "sec4:Intro", "item0:A plot", "item1:fig:a", "item1:fig:b",
                                  "item0:Short", "item2:Braced", "item0:F", "item2:Table (main.tex: 6)", "item0:T",
                                  "item2:T", "item3:Bibliography", "item6:End Document"}));
    EXPECT_EQ(markersOf("line one\n\n\\begin{table}\\end{table}"),
              std::vector<std::string>{"item2:Table (main.tex: 3)"});
    EXPECT_EQ(markersOf("\\begin{Figure}\\end{Figure}"), std::vector<std::string>{});

    auto parsed = parseLatex(zkc::String("\\begin{figure}\\caption{C}\\label{fig:a}\\end{figure}"));
    auto results = parsed.results();
    // The figure, then the label's own marker.
    ASSERT_EQ(results->markers().size(), 2u);
    auto figure = std::dynamic_pointer_cast<qd::ItemMarker>(results->markers()[0]);
    ASSERT_TRUE(figure);
    EXPECT_EQ(utf8(figure->referenceCommand()), "\\ref{fig:a}");
    EXPECT_EQ(figure->range(), zkc::Range(0, 50));
    EXPECT_TRUE(figure->isListMarker());
}

TEST(LatexParserMarkers, EnvironmentTraits)
{
    auto parsed = parseLatex(zkc::String("\\begin{python} x \\end{python}\\begin{luacode}\\end{luacode}"
                                         "\\begin{pspicture}\\end{pspicture}"));
    auto traits = parsed.results()->scopeTraits();
    EXPECT_TRUE(traits->hasTrait(qd::EQDScopeTraitRequiresShellEscape));
    EXPECT_EQ(traits->traitState(qd::EQDScopeTraitAllowsHiddenOutputDirectory), 0);
    EXPECT_TRUE(traits->hasTrait(qd::EQDScopeTraitRequiresLuaTeX));
    EXPECT_TRUE(traits->hasTrait(qd::EQDScopeTraitRequiresPostScript));
    auto kana = parseLatex(zkc::String("\xe3\x81\x82"));
    EXPECT_TRUE(kana.results()->scopeTraits()->hasTrait(qd::EQDScopeTraitContainsKana));
}

TEST(LatexParserMarkers, StructureTitlesAndPlaceholders)
{
    qd::testing::useStandInIcons();
    EXPECT_EQ(markersOf("\\section[A]{B} \\chapter[]{Full} \\section{#1} \\section{Costs in \\#} "
                        "\\section{x\xef\xbf\xbc}"),
              (std::vector<std::string>{"sec4:A", "sec5:Full", "sec4:Costs in \\#"}));
    auto parsed = parseLatex(zkc::String("\\section[A]{B}\nText\n\\subsection{Results}"));
    // Before pruning the titles come from the sectioning commands' arguments.
    auto unpruned = std::dynamic_pointer_cast<qd::ParserStructureScope>(parsed.root->childrenRef().front());
    ASSERT_TRUE(unpruned);
    EXPECT_EQ(utf8(unpruned->outlineDescription()), "Section: B");
    auto inner = std::dynamic_pointer_cast<qd::ParserStructureScope>(unpruned->childrenRef().back());
    ASSERT_TRUE(inner);
    EXPECT_EQ(utf8(inner->outlinePath()), "Section: B\nSubsection: Results\n");
    auto results = parsed.results();
    ASSERT_EQ(results->markers().size(), 2u);
    auto section = std::dynamic_pointer_cast<qd::ScopeStructureMarker>(results->markers()[0]);
    auto subsection = std::dynamic_pointer_cast<qd::ScopeStructureMarker>(results->markers()[1]);
    EXPECT_EQ(utf8(section->title()), "A");
    EXPECT_EQ(utf8(section->sourceCommandText()), "\\section{A}");
    EXPECT_EQ(utf8(subsection->accessibilityText()), "Subsection: Results");
    EXPECT_EQ(utf8(subsection->detailText()), "Results (defined in main.tex: 3)");
    EXPECT_TRUE(section->icon());
}

TEST(LatexParserMarkers, JumpRangesFollowEdits)
{
    auto parsed = parseLatex(zkc::String("x \\begin{figure}\\caption{C}\\end{figure}\n\\section{S}"));
    auto results = parsed.results();
    ASSERT_EQ(results->markers().size(), 2u);
    auto figure = results->markers()[0];
    auto section = results->markers()[1];
    EXPECT_EQ(figure->jumpRange(), zkc::Range(2, 14));   // the \begin{figure} command
    EXPECT_EQ(section->jumpRange(), zkc::Range(40, 11)); // the \section{S} command
    parsed.model->replaceCharactersInRange(zkc::Range(0, 0), zkc::String("inserted "));
    EXPECT_EQ(figure->jumpRange(), zkc::Range(11, 14));
    EXPECT_EQ(section->jumpRange(), zkc::Range(49, 11));
    EXPECT_EQ(figure->range(), zkc::Range(11, 37));
    // Deleting the text under a command leaves its range inside the text.
    parsed.model->replaceCharactersInRange(zkc::Range(30, 30), zkc::String());
    zkc::Range moved = section->jumpRange();
    EXPECT_LE((unsigned long long)moved.max(), parsed.model->length());
}

TEST(LatexParserMarkers, EqualityAndDetailText)
{
    auto model = qd::DocumentModel::make(zkc::String("some text for markers"));
    auto make = [&](long long kind, zkc::Range range, const char *text, const char *label) {
        auto marker = std::make_shared<qd::ItemMarker>();
        marker->init(model, kind, range, zkc::String(text), zkc::String(label));
        return marker;
    };
    auto a = make(0, zkc::Range(5, 4), "Results", "");
    auto b = make(0, zkc::Range(5, 4), "Results", "fig:a");
    EXPECT_TRUE(a->isEqualToMarker(*b));
    EXPECT_TRUE(a->referenceCommand().isEmpty());
    EXPECT_FALSE(a->isEqualToMarker(*make(2, zkc::Range(5, 4), "Results", "")));
    EXPECT_FALSE(a->isEqualToMarker(*make(0, zkc::Range(6, 4), "Results", "")));
    EXPECT_EQ(utf8(a->detailText()), "Results");
    EXPECT_EQ(utf8(make(4, zkc::Range(0, 0), "\\abstract", "")->title()), "Abstract");

    auto document = qd::DocumentCommon::make(zkc::String("/tmp/project/ch1.tex"));
    model->setDocumentCommon(document);
    auto located = make(1, zkc::Range(12, 5), "Results", "");
    EXPECT_EQ(utf8(located->detailText()), "Results -- ch1.tex:12 -> 17");
    EXPECT_EQ(utf8(located->description()), "ch1.tex: 1");

    auto todo1 = std::make_shared<qd::TODOMarker>();
    auto todo2 = std::make_shared<qd::TODOMarker>();
    auto scope = std::make_shared<qd::ParserScope>();
    scope->initWithLocation(qd::DocumentModelLocation::create(model, zkc::Range(1, 2)));
    todo1->initWithScope(scope, zkc::String("x"));
    todo2->initWithScope(scope, zkc::String("x"));
    EXPECT_TRUE(todo1->isEqualToMarker(*todo2));
    EXPECT_FALSE(todo1->isEqualToMarker(*a));
    EXPECT_EQ(utf8(todo1->detailText()), "x");
}

TEST(LatexParserOutline, PruningKeepsStructure)
{
    auto parsed = parseLatex(zkc::String("\\chapter{C}\\begin{figure}\\begin{minipage}\\section{In}x\\end{minipage}"
                                         "\\end{figure}\\section{After}\\begin{itemize}\\item\\subsection{Deep}"
                                         "\\end{itemize}"));
    parsed.results();
    EXPECT_EQ(dumpChildren(parsed.root), "sec5(sec4 sec4(sec3))");
    auto plain = parseLatex(zkc::String("a {b} \\begin{x} $c$ \\end{x}"));
    plain.results();
    EXPECT_EQ(plain.root->childCount(), 0u);
}

TEST(LatexParserTables, CommandTable)
{
    auto core = qd::LatexParser::constCore();
    EXPECT_EQ(core, qd::LatexParser::constCore());
    EXPECT_EQ(core->templateNamed(zkc::String("label")), qd::ParserCommandTemplate::labelCommand());
    EXPECT_EQ(core->templateNamed(zkc::String("thlabel")), qd::ParserCommandTemplate::labelCommand());
    size_t size = core->templatesByName.size();
    for (const char *absent :
         {"begin", "end", "section", "detokenize", "graphicspath", "write", "input", "usepackage", "nothing"}) {
        EXPECT_FALSE(core->templateNamed(zkc::String(absent))) << absent;
    }
    EXPECT_EQ(core->templatesByName.size(), size);
    using T = qd::ParserCommandTemplate;
    EXPECT_EQ(core->includeTemplates,
              (std::vector<std::shared_ptr<T>>{T::bibliographyCommand(), T::photoCommand(), T::subfileCommand(),
                                               T::inputCommand(), T::cvSection(), T::loadProblemCommandsA(),
                                               T::loadProblemCommandsB(), T::importCommand()}));
    EXPECT_TRUE(core->commentEnvironments.count(zkc::String("comment")));
    EXPECT_TRUE(core->verbatimEnvironments.count(zkc::String("comment")));
    EXPECT_EQ(qd::LatexParser::tableTemplates().size(), 38u);
    // No name belongs to two templates of the map.
    size_t names = 0;
    for (const auto &t : qd::LatexParser::tableTemplates()) {
        if (!t->hasIncludeFileAction()) {
            names += t->names().size();
        }
    }
    EXPECT_EQ(names, core->templatesByName.size());
}

TEST(LatexParserTables, TemplatesAndSplitters)
{
    using T = qd::ParserCommandTemplate;
    EXPECT_EQ(T::todoCommand(), T::todoCommand());
    EXPECT_TRUE(T::sectioningCommand()->acceptsStar());
    EXPECT_FALSE(T::todoCommand()->acceptsStar());
    std::vector<zkc::String> names;
    zkc::String folder;
    qd::EQDDocumentIncludeFileType type = qd::EQDDocumentIncludeFileTypeImage;
    bool relative = true;
    EXPECT_FALSE(T::inputCommand()->applyIncludeFileAction(nullptr, names, nullptr, &type, &relative));
    EXPECT_EQ(type, qd::EQDDocumentIncludeFileTypeImage);
    EXPECT_TRUE(relative);
    EXPECT_FALSE(T::labelCommand()->applyIncludeFileAction(nullptr, names, &folder, &type, &relative));

    auto strings = [](const std::vector<zkc::String> &list) {
        std::vector<std::string> out;
        for (const auto &s : list) {
            out.push_back(utf8(s));
        }
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(strings(qd::splitBracedGroups(zkc::String("{img/}{ figs/ }"))), (V{"img/", "figs/"}));
    EXPECT_EQ(strings(qd::splitBracedGroups(zkc::String("img/"))), (V{"img/"}));
    EXPECT_EQ(strings(qd::splitBracedGroups(zkc::String("{a{b}c}"))), (V{"a{b"}));
    EXPECT_EQ(strings(qd::splitBracedGroups(zkc::String("{ }"))), (V{"{ }"}));
    EXPECT_EQ(strings(qd::splitBracedGroups(zkc::String("  "))), V{});
    EXPECT_EQ(strings(qd::splitCommaList(zkc::String("a, ,b,"))), (V{"a", "b"}));
    EXPECT_EQ(strings(qd::splitFileNameList(zkc::String("{{\"my file\" plain}}"))), (V{"my file", "plain"}));
    EXPECT_EQ(strings(qd::splitFileNameList(zkc::String("a b\nc"))), (V{"a", "b", "c"}));
    EXPECT_EQ(strings(qd::splitFileNameList(zkc::String("\"\""))), V{});
    EXPECT_EQ(strings(qd::splitFileNameList(zkc::String("a,b \"c\" d"))), (V{"c", "a,b", "d"}));
    EXPECT_EQ(strings(qd::splitFileNameList(zkc::String("a \"b"))), (V{"a", "\"b"}));
    // Package lists: the file names cut at commas too, with or without quotes.
    // clang-format off
    const std::pair<const char *, V> packageLists[] = {
        {"amsmath, mystyle", {"amsmath", "mystyle"}},
        {"{ a,,b ,\n c }", {"a", "b", "c"}},
        {",, ,", {}},
        {"\"my style, x\" y,z", {"my style", "x", "y", "z"}},
        {"a \"b,c", {"a", "\"b", "c"}},
        {"{}", {}},
    };
    // clang-format on
    for (const auto &[text, expected] : packageLists) {
        auto viaFileNames = [&] {
            V out;
            for (const auto &name : qd::splitFileNameList(zkc::String(text))) {
                for (const auto &cut : strings(qd::splitCommaList(name))) {
                    out.push_back(cut);
                }
            }
            return out;
        }();
        EXPECT_EQ(strings(qd::splitPackageNameList(zkc::String(text))), expected) << text;
        EXPECT_EQ(viaFileNames, expected) << text;
    }
}

TEST(LatexParserTables, TraitsAndResults)
{
    qd::ScopeTraits traits;
    EXPECT_FALSE(traits.hasTrait(3));
    EXPECT_EQ(traits.traitState(4), 1);
    traits.clearTrait(4);
    EXPECT_EQ(traits.traitState(4), 0);
    traits.setTrait(3);
    traits.clearTrait(3);
    EXPECT_EQ(traits.traitState(3), 0);
    traits.setTrait(3);
    EXPECT_EQ(traits.traitState(3), 2);

    struct MergeCase {
        int into; // -1: absent
        int from;
        int expected;
    } merges[] = {{2, 0, 2}, {-1, 0, 0}, {0, -1, 0}, {1, 0, 0}, {0, 2, 2}};
    for (const auto &m : merges) {
        auto a = std::make_shared<qd::ScopeTraits>();
        auto b = std::make_shared<qd::ScopeTraits>();
        if (m.into == 2)
            a->setTrait(4);
        if (m.into == 0)
            a->clearTrait(4);
        if (m.from == 2)
            b->setTrait(4);
        if (m.from == 0)
            b->clearTrait(4);
        a->merge(b);
        EXPECT_EQ(a->traitState(4), m.expected) << m.into << " " << m.from;
    }
    auto titled = std::make_shared<qd::ScopeTraits>();
    titled->setTitle(zkc::String("Mine"));
    auto other = std::make_shared<qd::ScopeTraits>();
    other->setTitle(zkc::String("Other"));
    titled->merge(other);
    EXPECT_EQ(utf8(titled->title()), "Mine");
    auto untitled = std::make_shared<qd::ScopeTraits>();
    untitled->merge(other);
    EXPECT_EQ(utf8(untitled->title()), "Other");

    traits.addBibliographyRun(qd::BibliographyRun::make(zkc::String("a")));
    traits.addBibliographyRun(qd::BibliographyRun::make(zkc::String("a")));
    EXPECT_EQ(traits.bibliographyRuns().size(), 1u);
    auto own = qd::IndexerRun::nomenclatureRun();
    auto bare = qd::IndexerRun::indexRun(zkc::String("sub"));
    auto sheet = std::make_shared<qd::IndexerRun>();
    sheet->assign("index", "ilg", "idx", "ind", "other.ist", "sub");
    traits.addOperation(own);
    traits.addOperation(bare);
    traits.addOperation(sheet);
    traits.addOperation(qd::IndexerRun::nomenclatureRun());
    EXPECT_EQ(traits.indexerRuns().size(), 3u);
    auto runs = traits.indexerRunsWithStyleFile();
    EXPECT_EQ(runs[0], own);
    EXPECT_NE(runs[1], bare);
    EXPECT_TRUE(*runs[1] == *bare);
    traits.setIndexStyleFile(zkc::String("mine.ist"));
    for (const auto &run : traits.indexerRunsWithStyleFile()) {
        EXPECT_EQ(utf8(run->stylesheet()), "mine.ist");
    }

    auto results = std::make_shared<qd::ParseResults>();
    results->init();
    results->addWords(3);
    results->append(nullptr);
    auto more = std::make_shared<qd::ParseResults>();
    more->init();
    more->addWords(4);
    more->scopeTraits()->setTrait(2);
    results->append(more);
    EXPECT_EQ(results->wordCount(), 7u);
    EXPECT_FALSE(results->scopeTraits()->hasTrait(2));
    results->mergeScopeTraitsFrom(more);
    EXPECT_TRUE(results->scopeTraits()->hasTrait(2));
}

TEST(LatexParserTables, CompletionContainerRules)
{
    auto container = qd::AutocompleteItemContainer::make();
    auto item = [](int kind, const char *key, long long priority) {
        auto made = qd::AutocompleteItem::make();
        made->setKind(kind);
        made->setSortKey(zkc::String(key));
        made->setPriority(priority);
        return made;
    };
    auto first = item(1, "fig:a", 1);
    EXPECT_TRUE(container->addItem(first));
    EXPECT_FALSE(container->addItem(item(1, "fig:a", 5)));
    EXPECT_EQ(first->priority(), 5);
    EXPECT_FALSE(container->addItem(item(1, "fig:a", 2)));
    EXPECT_EQ(first->priority(), 5);
    EXPECT_TRUE(container->addItem(item(0, "fig:a", 0)));
    EXPECT_FALSE(container->addItem(item(7, "x", 0)));
    EXPECT_TRUE(container->addItemToGroup(item(2, "x", 0), zkc::String("g")));
    EXPECT_FALSE(container->addItemToGroup(item(2, "x", 0), zkc::String("g")));
    EXPECT_EQ(utf8(qd::qualifiedCompletionKey(zkc::String("g"), zkc::String("n"))), "g:n");
    EXPECT_EQ(utf8(qd::qualifiedCompletionKey(zkc::String(), zkc::String("n"))), "n");
}

} // namespace
