#include "app/core/Settings.h"
#include "app/resources/LocalisationManager.h"
#include "app/typeset/ProcessorRuns.h"
#include "app/typeset/TypesetChoices.h"
#include "app/workspace/TypesetParams.h"
#include "core/base/Environment.h"
#include "core/json/JSONText.h"

#include "app/AppTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>

namespace qd {
namespace {

TEST(TypesetChoicesTest, SanitisersKeepTheirRangesOnly)
{
    struct Row {
        int64_t (*f)(int64_t);
        std::vector<int64_t> kept;
        int64_t fallback;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {sanitiseTypesetFormat, {1, 2, 3}, 0},          {sanitiseTypesetEngine, {1, 2, 3, 4, 5, 6, 7, 8}, 0},
        {sanitiseBibliographyEngine, {1, 2, 3, 4}, 0}, {sanitiseIndexingEngine, {1, 2, 3}, 0},
        {isTypesetLocationOne, {1}, 0},                {sanitiseTypesetBehaviour, {1, 2}, 0},
        {sanitiseWovenRFlavour, {1, 2}, 0},             {sanitiseIndexOrdering, {2, 3}, 1},
        {sanitiseTypesetIssueLevel, {1, 2}, 0},
    };
    // clang-format on
    for (size_t i = 0; i < rows.size(); ++i) {
        for (int64_t v : {INT64_MIN, int64_t(-1), int64_t(0), int64_t(1), int64_t(2), int64_t(3), int64_t(4),
                          int64_t(8), int64_t(9), int64_t(12), INT64_MAX}) {
            bool kept = std::find(rows[i].kept.begin(), rows[i].kept.end(), v) != rows[i].kept.end();
            EXPECT_EQ(rows[i].f(v), kept ? v : rows[i].fallback) << "row " << i << " value " << v;
        }
    }
}

TEST(TypesetChoicesTest, ListsAndNames)
{
    LocalisationManager::shared().setShouldSuppressLocalisation(true);
    // The English texts for this test only: the tests after it read translations.
    std::shared_ptr<void> restore(nullptr,
                                  [](void *) { LocalisationManager::shared().setShouldSuppressLocalisation(false); });
    EXPECT_EQ(allowedTypesetEngines(1, 0, 0), (std::vector<int64_t>{2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(allowedTypesetEngines(0, 0, 0), (std::vector<int64_t>{1, 8, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(allowedBibliographyEngines(0, 2), (std::vector<int64_t>{0, 2, 3, 4, 1}));
    EXPECT_EQ(allowedBibliographyEngines(0, 1), (std::vector<int64_t>{0, 2, 3, 4}));
    EXPECT_EQ(allowedIndexingEngines(2), (std::vector<int64_t>{1}));
    EXPECT_EQ(allowedIndexingEngines(0), (std::vector<int64_t>{0, 2, 1, 3}));
    EXPECT_EQ(allowedTypesetFormats(1, 2), (std::vector<int64_t>{0, 3, 1, 2}));

    const std::vector<std::tuple<int64_t, int64_t, std::string, std::string>> engines = {
        {1, 2, "pdfLaTeX", "pdfLaTeX"},
        {2, 4, "XeTeX", "XeTeX"},
        {1, 6, "pLaTeX\u2192dvipdfmx", "pLaTeX\u2192dvipdfmx"},
        {1, 5, "LaTeX\u2192dvips\u2192ps2pdf", "LaTeX\u2192dvips\u2192ps2pdf"},
        {1, 3, "LaTeX\u2192dvipdfm", "LaTeX\u2192dvipdfm"},
        {2, 8, "MarqelTeX", "MarqelTeX (Unicode Mode)"},
        {1, 1, "MarqelTeX", "MarqelTeX (Legacy Mode)"},
        {1, 7, "LuaLaTeX", "LuaLaTeX"},
        {1, 0, "LaTeX", "LaTeX"},
        {1, 42, "LaTeX", "LaTeX"},
        {3, 4, "ConTeXt", "ConTeXt"},
        {0, 2, "", ""},
    };
    for (const auto &[format, engine, chain, full] : engines) {
        EXPECT_EQ(typesetEngineChainDisplayName(format, engine).stdString(), chain);
        EXPECT_EQ(typesetEngineDisplayName(format, engine).stdString(), full);
    }
    EXPECT_EQ(sourceFormatDisplayName(0), zkc::String("Auto-Sense"));
    EXPECT_EQ(bibliographyEngineDisplayName(1), zkc::String("MarqelTeX Bib"));
    EXPECT_EQ(indexingEngineDisplayName(3), zkc::String("Xindy"));
    EXPECT_EQ(indexOrderingDisplayName(3), zkc::String("German Ordering"));
    EXPECT_EQ(typesetIssueLevelDisplayName(7), zkc::String("Errors Only (Recommended)"));
    EXPECT_EQ(typesetLocationDisplayName(1), zkc::String("Cloud"));
    EXPECT_EQ(operationKindName(4), zkc::String("dvi-pdf conversion"));
    EXPECT_EQ(typesetJobStatusDescription(7), zkc::String("Typeset job has stopped abruptly. Please try again."));
    EXPECT_EQ(typesetJobStatusDescription(99),
              zkc::String("Current typeset for this document is in an unknown state."));
    EXPECT_EQ(typesetKindLabel(1), zkc::String("CACHING"));
    EXPECT_EQ(typesetToolName(53), zkc::String("marqeltexindexer"));
    EXPECT_EQ(typesetToolName(13), zkc::String());
    EXPECT_EQ(hiddenTemporaryFolderName(), zkc::String(".marqeltmp"));
}

TEST(TypesetChoicesTest, ToolEnvironment)
{
    qd::testing::ScratchFolder folder;
    std::string shell = folder.path() + "/shell";
    qd::testing::writeFile(shell, "#!/bin/sh\necho __nothing_usable__\n");
    for (const std::string &setting : {std::string(), folder.path(), folder.path() + "/missing"}) {
        Settings::shared().setEnvironmentSourceShell(zkc::String(setting));
        EXPECT_EQ(externalToolEnvironment(), zkc::processEnvironment()) << setting;
    }
    // A login shell whose profile (in a home folder of the test's own) sets
    // a variable the process does not have.
    std::string home = folder.path() + "/home";
    std::filesystem::create_directories(home);
    qd::testing::writeFile(home + "/.profile", "export MARQEL_PROFILE_VALUE='set by the profile'\n");
    // Named sh, it is run as a login shell ("-l").
    std::filesystem::create_directories(folder.path() + "/bin");
    std::string login = folder.path() + "/bin/sh";
    qd::testing::writeFile(login, "#!/bin/sh\nHOME='" + home + "' exec /bin/sh \"$@\"\n");
    std::filesystem::permissions(login, std::filesystem::perms::owner_all);
    Settings::shared().setEnvironmentSourceShell(zkc::String(login));
    auto environment = externalToolEnvironment();
    EXPECT_EQ(environment["MARQEL_PROFILE_VALUE"], zkc::String("set by the profile"));
    EXPECT_FALSE(environment["PATH"].isEmpty());
    EXPECT_EQ(zkc::processEnvironment().count("MARQEL_PROFILE_VALUE"), 0u);
    Settings::shared().setEnvironmentSourceShell("");
}

TEST(ProcessorRunsTest, JSONForms)
{
    // clang-format off
    std::vector<std::shared_ptr<IndexerRun>> presets = {
        IndexerRun::glossariesRun(),     IndexerRun::nomenclatureRun(), IndexerRun::notationRun(),
        IndexerRun::numbersRun(),        IndexerRun::symbolsRun(),      IndexerRun::acronymsRun(),
        IndexerRun::glossaryIndexRun(),  IndexerRun::abbreviationsRun(), IndexerRun::indexRun("names")};
    // clang-format on
    for (const auto &run : presets) {
        auto back = std::make_shared<IndexerRun>();
        EXPECT_FALSE(back->initWithJSONRepresentation(run->serialise()));
        EXPECT_TRUE(*back == *run) << run->label();
        bool local = run->label() != zkc::String("nomenclature") && run->subIndexIdentifier().isEmpty();
        EXPECT_EQ(run->usesLocalStylesheet(), local) << run->label();
    }

    auto parse = [](const char *text) { return zkc::parseJSONObjectFromString(zkc::String(text)); };
    struct Case {
        const char *json;
        std::string error; // empty: success
    };
    const std::vector<Case> indexerCases = {
        {R"({"label":"l","log_extension":"a","infile_extension":"b","outfile_extension":"c","sub_index_identifier":null,"stylesheet":"s"})",
         ""},
        {R"({"label":"l","log_extension":"a","infile_extension":"b","outfile_extension":"c","sub_index_identifier":""})",
         "IndexerRun::autogenInitWithJSONRepresentation: failed to deserialise stylesheet: JSON data does not contain "
         "key 'stylesheet'."},
        {R"({"label":3})", "IndexerRun::autogenInitWithJSONRepresentation: failed to deserialise label"},
        {"[1]", "IndexerRun::initWithJSONRepresentation: Could not init off non-dic"},
    };
    for (const auto &c : indexerCases) {
        auto run = std::make_shared<IndexerRun>();
        auto error = run->initWithJSONRepresentation(parse(c.json));
        if (c.error.empty()) {
            EXPECT_FALSE(error) << c.json;
            EXPECT_TRUE(run->subIndexIdentifier().isEmpty());
        } else {
            ASSERT_TRUE(error) << c.json;
            EXPECT_EQ(error->message.stdString().rfind(c.error, 0), 0u) << error->message.stdString();
        }
    }
    auto bib = std::make_shared<BibliographyRun>();
    EXPECT_FALSE(bib->initWithJSONRepresentation(parse(R"({"bibliography_name":null})")));
    EXPECT_TRUE(bib->bibliographyName().isEmpty());
    auto error = bib->initWithJSONRepresentation(parse("{}"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message.stdString(), "BibliographyRun::autogenInitWithJSONRepresentation: failed to deserialise "
                                          "bibliographyName: JSON data does not contain key 'bibliography_name'.");
    EXPECT_TRUE(*BibliographyRun::make("x") == *BibliographyRun::make("x"));
}

TEST(TypesetParamsTest, ReadingSanitisesNumbers)
{
    auto params = std::make_shared<TypesetParams>();
    params->init();
    params->setIndexerRuns({IndexerRun::glossariesRun(), IndexerRun::indexRun("a")});
    params->setBibliographyRuns({BibliographyRun::make("extra")});
    auto json = std::dynamic_pointer_cast<zkc::JSONDictionary>(params->jsonRepresentation());
    auto set = [&](const char *key, double value) { json->dictionary[key] = std::make_shared<zkc::JSONNumber>(value); };
    set("typeset_engine", 12);
    set("index_ordering", 0);
    set("location", 7);
    set("format", 1e300);
    set("behaviour", -1e300);
    auto read = std::make_shared<TypesetParams>();
    read->init();
    EXPECT_FALSE(read->initWithJSONRepresentation(json));
    EXPECT_EQ(read->typesetEngine(), 0);
    EXPECT_EQ(read->indexOrdering(), 1);
    EXPECT_EQ(read->location(), 0);
    EXPECT_EQ(read->format(), 0);
    EXPECT_EQ(read->behaviour(), 0);
    ASSERT_EQ(read->indexerRuns().size(), 2u);
    EXPECT_TRUE(*read->indexerRuns()[1] == *IndexerRun::indexRun("a"));
    EXPECT_TRUE(read->hasSubIndices());

    auto copy = std::make_shared<TypesetParams>();
    copy->init();
    EXPECT_EQ(copy->initWithParams(nullptr)->message, zkc::String("Cannot replicate nil typeset params."));
}

TEST(TypesetParamsTest, LiveTypesettingForcesTheBuiltInEngine)
{
    auto params = std::make_shared<TypesetParams>();
    params->init();
    int notified = 0;
    auto token = params->observable()->addObserverBlock([&] { ++notified; });
    params->performWithNotificationsSuspended([&] {
        params->setTypesetEngine(4);
        params->setLocation(1);
        params->setShellEscape(true);
        params->setBuildScript("s");
    });
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(params->typesetEngine(), 4);
    params->setBehaviour(2);
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(params->typesetEngine(), 1);
    EXPECT_EQ(params->location(), 0);
    EXPECT_EQ(params->bibliographyEngine(), 1);
    EXPECT_FALSE(params->shellEscape());
    EXPECT_TRUE(params->buildScript().isEmpty());
    params->setBehaviour(2);
    EXPECT_EQ(notified, 2);
}

} // namespace
} // namespace qd
