#include "app/core/Settings.h"
#include "app/core/UserPermissionManager.h"
#include "app/parser/ParseResults.h"
#include "app/resources/LocalisationManager.h"
#include "app/typeset/ProcessorRuns.h"
#include "app/typeset/TypesetConfig.h"
#include "app/workspace/TypesetParams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qd {
namespace {

struct AutosenseCase {
    const char *name;
    std::vector<long long> traits;
    std::set<zkc::String> extensions;
    bool externalTools = true;
    int64_t behaviour = 0;
    // Expected.
    int64_t engine;
    bool live;
    int64_t format = 1;
    int64_t bibliography = -1; // -1: not checked
    int64_t indexing = -1;
};

class TypesetConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LocalisationManager::shared().setShouldSuppressLocalisation(true);
        Settings::shared().setHideIntermediateTypesetFiles(true);
        UserPermissionManager::shared().setPolicyState(kShellEscapeAutoSensePolicy, kPolicyPromptWhenFirstNeeded);
        UserPermissionManager::shared().setPolicyState(kLocalBuildScriptAutoSensePolicy, kPolicyPromptWhenFirstNeeded);
    }
    void TearDown() override { SetUp(); }

    static std::shared_ptr<TypesetSettings> makeSettings(int64_t behaviour = 0)
    {
        auto settings = std::make_shared<TypesetSettings>();
        settings->init();
        settings->params()->setBehaviour(behaviour);
        return settings;
    }

    static std::shared_ptr<ScopeTraits> makeTraits(const std::vector<long long> &codes)
    {
        auto traits = std::make_shared<ScopeTraits>();
        for (long long code : codes) {
            traits->setTrait(code);
        }
        return traits;
    }

    static std::shared_ptr<TypesetConfigAutosensor> makeSensor(const std::shared_ptr<TypesetSettings> &settings,
                                                               const std::shared_ptr<ScopeTraits> &traits,
                                                               const std::set<zkc::String> &extensions = {},
                                                               bool tools = true)
    {
        auto sensor = std::make_shared<TypesetConfigAutosensor>();
        sensor->setExternalToolsAvailable(tools);
        sensor->setScopeTraits(traits);
        sensor->setTypesetSettings(settings);
        sensor->setLocalBuildScriptExists(false);
        sensor->setProjectFileExtensions(extensions);
        return sensor;
    }
};

TEST_F(TypesetConfigTest, EngineAndToolsFromTraits)
{
    const std::vector<AutosenseCase> cases = {
        {"LaTeX document", {0}, {}, true, 0, 2, true, 1, 2, 2},
        {"LaTeX document without the TeX tools", {0}, {}, false, 0, 1, true, 1, 1, 1},
        {"system fonts", {0, 5}, {}, true, 0, 4, true},
        {"system fonts, live", {0, 5}, {}, true, 2, 8, true},
        {"system fonts without the TeX tools", {0, 5}, {}, false, 0, 8, true},
        {"XeTeX-only with EPS pictures", {0, 23}, {"eps"}, true, 0, 4, false},
        {"kana with a LuaTeX-ja class", {0, 10, 21}, {}, true, 0, 7, false},
        {"kana", {0, 10}, {}, true, 0, 6, false},
        {"PostScript and XeTeX-only leave nothing", {0, 12, 23}, {}, true, 0, 4, false},
        {"LuaTeX required", {0, 2}, {}, true, 0, 7, false},
        {"microtype expansion", {0, 13, 15}, {}, true, 0, 2, false},
        {"pdfTeX-only with PDF pictures", {0, 14}, {"pdf", "png"}, true, 0, 2, false},
        {"EPS pictures converted by epstopdf", {0, 19}, {"eps"}, true, 0, 2, true},
        {"EPS pictures", {0}, {"eps"}, true, 0, 4, false},
        {"PDF pictures rule out dvips", {0, 13, 14}, {"pdf"}, true, 0, 2, false},
        {"Biber", {0, 6}, {}, true, 0, 2, false, 1, 3, 2},
        {"BibTeX8 and xindy", {0, 8, 9}, {}, true, 0, 2, false, 1, 4, 3},
        {"biblatex with BibTeX", {0, 7}, {}, true, 0, 2, true, 1, 2, 2},
        {"Biber without the TeX tools", {0, 6}, {}, false, 0, 1, false, 1, 1, 1},
        {"ConTeXt", {1}, {}, true, 0, 2, false, 3},
        {"plain TeX", {}, {}, true, 0, 2, true, 2},
        {"dvipdfm option", {0, 18}, {}, true, 0, 3, false},
        // Nothing is left, and live typesetting keeps the built-in engine anyway.
        {"unsupported by the built-in engine, live", {0, 22}, {}, true, 2, 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto sensor = makeSensor(makeSettings(c.behaviour), makeTraits(c.traits), c.extensions, c.externalTools);
        auto config = sensor->config();
        ASSERT_TRUE(config);
        EXPECT_EQ(config->params()->typesetEngine(), c.engine);
        EXPECT_EQ(sensor->liveTypesetAvailable(), c.live);
        EXPECT_EQ(config->params()->format(), c.format);
        if (c.bibliography >= 0) {
            EXPECT_EQ(config->params()->bibliographyEngine(), c.bibliography);
            EXPECT_EQ(config->params()->indexingEngine(), c.indexing);
        }
        EXPECT_EQ(config->params()->wovenRFlavour(), 2);
        if (!c.externalTools) {
            EXPECT_FALSE(config->params()->hiddenDirectory());
        } else if (c.behaviour != 2) {
            EXPECT_TRUE(config->params()->hiddenDirectory());
        }
        EXPECT_TRUE(config->autosensed());
        EXPECT_TRUE(config->skipWhenUnchanged());
    }
}

TEST_F(TypesetConfigTest, ShellEscapeFollowsThePolicy)
{
    auto settings = makeSettings();
    int prompts = 0;
    auto sensor = makeSensor(settings, makeTraits({0, 3}));
    sensor->setShellEscapePromptHandler([&] { ++prompts; });

    EXPECT_FALSE(sensor->config()->params()->shellEscape());
    EXPECT_EQ(prompts, 1);
    EXPECT_FALSE(sensor->liveTypesetAvailable());
    sensor->config();
    EXPECT_EQ(prompts, 1); // one prompt per recreation

    UserPermissionManager::shared().setPolicyState(kShellEscapeAutoSensePolicy, kPolicyAllowed);
    sensor->setScopeTraits(makeTraits({0, 3}));
    EXPECT_TRUE(sensor->config()->params()->shellEscape());
    EXPECT_EQ(prompts, 1);

    UserPermissionManager::shared().setPolicyState(kShellEscapeAutoSensePolicy, kPolicyForbidden);
    sensor->setScopeTraits(makeTraits({0, 3}));
    EXPECT_FALSE(sensor->config()->params()->shellEscape());
    EXPECT_EQ(prompts, 1);
}

TEST_F(TypesetConfigTest, LocalBuildScriptRunsOnlyWhenAllowed)
{
    auto settings = makeSettings();
    int prompts = 0;
    auto sensor = makeSensor(settings, makeTraits({0}));
    sensor->setLocalBuildScriptPromptHandler([&] { ++prompts; });
    sensor->setLocalBuildScriptExists(true);

    // Asked, and until answered the project is sensed as usual.
    auto config = sensor->config();
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(config->params()->buildScript(), zkc::String());
    EXPECT_EQ(config->params()->typesetEngine(), 2);
    EXPECT_TRUE(sensor->liveTypesetAvailable());

    UserPermissionManager::shared().setPolicyState(kLocalBuildScriptAutoSensePolicy, kPolicyAllowed);
    sensor->setLocalBuildScriptExists(true);
    config = sensor->config();
    EXPECT_EQ(config->params()->buildScript(), TypesetParams::localBuildScriptReservedName());
    EXPECT_FALSE(sensor->liveTypesetAvailable());
    ASSERT_EQ(config->summary().items.size(), 1u);
    EXPECT_EQ(config->summary().items[0].text, zkc::String("Typeset with local .qdbuild script"));

    UserPermissionManager::shared().setPolicyState(kLocalBuildScriptAutoSensePolicy, kPolicyForbidden);
    sensor->setLocalBuildScriptExists(true);
    EXPECT_EQ(sensor->config()->params()->buildScript(), zkc::String());
    EXPECT_EQ(prompts, 1);
}

TEST_F(TypesetConfigTest, AutoSenseOffCopiesTheSettings)
{
    auto settings = makeSettings();
    settings->setAutosenseRequirementsOn(false);
    settings->params()->setTypesetEngine(2);
    settings->params()->setFormat(3);
    settings->params()->setBibliographyEngine(3);
    auto sensor = makeSensor(settings, makeTraits({0, 5}));
    auto config = sensor->config();
    EXPECT_EQ(config->params()->typesetEngine(), 2);
    EXPECT_EQ(config->params()->format(), 3);
    EXPECT_EQ(config->params()->bibliographyEngine(), 3);
    EXPECT_FALSE(sensor->liveTypesetAvailable());
    EXPECT_FALSE(config->autosensed());
    EXPECT_FALSE(config->skipWhenUnchanged());
    // The configuration's parameters are a replica, never the settings' own.
    EXPECT_NE(config->params(), settings->params());
}

TEST_F(TypesetConfigTest, HandedOutConfigurationsNeverChange)
{
    auto settings = makeSettings();
    auto traits = makeTraits({0});
    auto sensor = makeSensor(settings, traits);
    auto first = sensor->config();
    EXPECT_EQ(sensor->config(), first);
    sensor->setScopeTraits(traits); // the same value still makes a new configuration
    auto second = sensor->config();
    EXPECT_NE(second, first);
    sensor->setScopeTraits(makeTraits({0, 5}));
    auto third = sensor->config();
    EXPECT_EQ(third->params()->typesetEngine(), 4);
    EXPECT_EQ(first->params()->typesetEngine(), 2);
    EXPECT_EQ(second->params()->typesetEngine(), 2);
}

TEST_F(TypesetConfigTest, MissingInputsGiveThePlainReplica)
{
    auto sensor = std::make_shared<TypesetConfigAutosensor>();
    auto config = sensor->config();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->params()->typesetEngine(), 0);
    EXPECT_TRUE(sensor->liveTypesetAvailable());
    auto settings = makeSettings();
    settings->params()->setTypesetEngine(7);
    sensor->setTypesetSettings(settings);
    sensor->setExternalToolsAvailable(false);
    config = sensor->config();
    EXPECT_EQ(config->params()->typesetEngine(), 7);
    EXPECT_FALSE(config->params()->hiddenDirectory());
}

TEST_F(TypesetConfigTest, Summaries)
{
    auto lines = [](const TypesetConfig &config) {
        std::vector<std::string> out;
        for (const auto &item : config.summary().items) {
            out.push_back(item.text.stdString());
        }
        return out;
    };
    {
        TypesetConfig config;
        auto p = config.params();
        p->setBuildScript("mybuild");
        p->setContainsWovenR(true);
        p->setWovenRFlavour(1);
        EXPECT_EQ(lines(config),
                  (std::vector<std::string>{"Preprocess woven R code with Sweave", "Typeset with mybuild.qdbuild"}));
    }
    {
        TypesetConfig config;
        auto p = config.params();
        p->setFormat(1);
        p->setTypesetEngine(6);
        p->setBibliographyEngine(3);
        p->setBibliographyRuns({BibliographyRun::defaultRun(), BibliographyRun::make("extra")});
        p->setIndexingEngine(2);
        p->setIndexOrdering(2);
        p->setIndexerRuns(
            {IndexerRun::glossariesRun(), IndexerRun::indexRun("persons"), IndexerRun::nomenclatureRun()});
        p->setShellEscape(true);
        p->setHiddenDirectory(true);
        EXPECT_EQ(lines(config), (std::vector<std::string>{
                                     "Typeset locally with pLaTeX\u2192dvipdfmx",
                                     "Compile bibliographies with Biber",
                                     "Multibib Bibliography: extra",
                                     "Indices (Ordering: Letter)\n",
                                     "  glossaries Makeindex (glo \u2192 gls) [.ist]",
                                     "  index Makeindex (idx \u2192 ind)",
                                     "  nomenclature Makeindex (nlo \u2192 nls) [nomencl.ist]",
                                     "Allow external tools (--shell-escape)",
                                     "Store intermediate files in .marqeltmp",
                                     "Uses splitindex.",
                                 }));
    }
    // The built-in BibTeX and makeindex a project names are what runs beside
    // the built-in engine; beside pdfLaTeX bibtex and makeindex run instead.
    // Beside the built-in engine the built-in ones also run for BibTeX,
    // BibTeX8 and makeindex, chosen or left to sensing.
    struct Tools {
        int64_t engine;
        int64_t named; // the bibliography and index tools the settings name
        const char *bibliography;
        const char *index;
    };
    for (const Tools &tools : {Tools{1, 1, "MarqelTeX Bib", "MarqelTeX Indexer"}, Tools{2, 1, "BibTeX", "Makeindex"},
                               Tools{1, 2, "MarqelTeX Bib", "MarqelTeX Indexer"},
                               Tools{1, 0, "MarqelTeX Bib", "MarqelTeX Indexer"}, Tools{2, 2, "BibTeX", "Makeindex"}}) {
        SCOPED_TRACE(std::to_string(tools.engine) + " with tools " + std::to_string(tools.named));
        TypesetConfig config;
        auto p = config.params();
        p->setHiddenDirectory(false);
        p->setFormat(1);
        p->setTypesetEngine(tools.engine);
        p->setBibliographyEngine(tools.named);
        p->setBibliographyRuns({BibliographyRun::defaultRun()});
        p->setIndexingEngine(tools.named);
        p->setIndexerRuns({IndexerRun::indexRun("")});
        auto shown = lines(config);
        ASSERT_EQ(shown.size(), 4u) << shown[0];
        EXPECT_EQ(shown[0], std::string("Typeset locally with ") + (tools.engine == 1 ? "MarqelTeX" : "pdfLaTeX"));
        EXPECT_EQ(shown[1], std::string("Compile bibliographies with ") + tools.bibliography);
        EXPECT_EQ(shown[3], std::string("  index ") + tools.index + " (idx \u2192 ind)");
    }
    {
        TypesetConfig config;
        config.params()->setHiddenDirectory(false);
        config.params()->setLocation(1);
        config.params()->setFormat(2);
        config.params()->setTypesetEngine(4);
        EXPECT_EQ(lines(config), (std::vector<std::string>{"Typeset in the cloud with XeTeX"}));
    }
}

} // namespace
} // namespace qd
