#include "app/core/Settings.h"
#include "app/workspace/TypesetParams.h"
#include "tests/app/AppTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qd {
namespace {

std::shared_ptr<TypesetParams> freshParams()
{
    auto params = std::make_shared<TypesetParams>();
    params->init();
    return params;
}

std::shared_ptr<TypesetSettings> freshSettings()
{
    auto settings = std::make_shared<TypesetSettings>();
    settings->init();
    return settings;
}

// The values the rules look at, in one comparable line.
struct Snapshot {
    int64_t behaviour, location, format, engine, bibliography, indexing;
    bool wovenR, hidden, shell;
    std::string script;

    static Snapshot of(const TypesetParams &p)
    {
        return {p.behaviour(),
                p.location(),
                p.format(),
                p.typesetEngine(),
                p.bibliographyEngine(),
                p.indexingEngine(),
                p.containsWovenR(),
                p.hiddenDirectory(),
                p.shellEscape(),
                p.buildScript().stdString()};
    }
    bool operator==(const Snapshot &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Snapshot &s)
{
    return out << "behaviour " << s.behaviour << " location " << s.location << " format " << s.format << " engine "
               << s.engine << " bibliography " << s.bibliography << " indexing " << s.indexing << " wovenR " << s.wovenR
               << " hidden " << s.hidden << " shell " << s.shell << " script '" << s.script << "'";
}

// Live typesetting holds every invariant of the built-in engine; other
// behaviours hold only allowed values.
bool consistent(const TypesetParams &p)
{
    if (p.behaviour() == 2) {
        return (p.typesetEngine() == 1 || p.typesetEngine() == 8) && !p.containsWovenR() && p.format() != 3 &&
               p.location() == 0 && p.bibliographyEngine() == 1 && p.indexingEngine() == 1 &&
               p.buildScript().isEmpty() && !p.hiddenDirectory() && !p.shellEscape();
    }
    auto allowed = [](const std::vector<int64_t> &list, int64_t value) {
        return value == 0 || std::find(list.begin(), list.end(), value) != list.end();
    };
    return allowed(allowedTypesetFormats(p.location(), p.behaviour()), p.format()) &&
           allowed(allowedTypesetEngines(p.location(), p.format(), p.behaviour()), p.typesetEngine()) &&
           allowed(allowedIndexingEngines(p.behaviour()), p.indexingEngine());
}

TEST(TypesetParamsRules, ChangesAreCorrectedAndNotifiedOnce)
{
    // Each row: the starting values (set while suspended, as a batch), one
    // change, the values after it and the notifications it gave.
    using Setup = std::function<void(TypesetParams &)>;
    auto start = [](int64_t behaviour, int64_t location, int64_t format, int64_t engine, bool shell,
                    const char *script) -> Setup {
        return [=](TypesetParams &p) {
            p.setBehaviour(behaviour);
            p.setLocation(location);
            p.setFormat(format);
            p.setTypesetEngine(engine);
            p.setShellEscape(shell);
            p.setBuildScript(script);
            p.setHiddenDirectory(true);
            p.setContainsWovenR(true);
            p.setIndexingEngine(3);
            p.setBibliographyEngine(2);
        };
    };
    struct Case {
        const char *name;
        Setup setup;
        std::function<void(TypesetParams &)> change;
        Snapshot after;
        int notifications;
    } cases[] = {
        {"live forces the built-in engine",
         start(0, 1, 3, 4, true, "s"),
         [](auto &p) { p.setBehaviour(2); },
         {2, 0, 0, 1, 1, 1, false, false, false, ""},
         1},
        {"live keeps the Unicode built-in engine",
         start(0, 0, 1, 8, false, ""),
         [](auto &p) { p.setBehaviour(2); },
         {2, 0, 1, 8, 1, 1, false, false, false, ""},
         1},
        {"cloud refuses the built-in engine",
         start(0, 0, 1, 1, false, ""),
         [](auto &p) { p.setLocation(1); },
         {0, 1, 1, 0, 2, 3, true, true, false, ""},
         1},
        {"cloud refuses it when automatic too",
         start(1, 0, 2, 8, false, ""),
         [](auto &p) { p.setLocation(1); },
         {1, 1, 2, 0, 2, 3, true, true, false, ""},
         1},
        {"cloud keeps a distribution engine",
         start(0, 0, 1, 5, true, "b"),
         [](auto &p) { p.setLocation(1); },
         {0, 1, 1, 5, 2, 3, true, true, true, "b"},
         1},
        {"live undoes the cloud at once",
         start(2, 0, 1, 8, false, ""),
         [](auto &p) { p.setLocation(1); },
         {2, 0, 1, 8, 1, 1, false, false, false, ""},
         1},
        {"live keeps the built-in index tool",
         start(2, 0, 0, 1, false, ""),
         [](auto &p) { p.setIndexingEngine(3); },
         {2, 0, 0, 1, 1, 1, false, false, false, ""},
         1},
        {"leaving live keeps what is allowed",
         start(2, 0, 2, 1, false, ""),
         [](auto &p) { p.setBehaviour(0); },
         {0, 0, 2, 1, 1, 1, false, false, false, ""},
         1},
        {"ConTeXt is allowed by hand",
         start(0, 0, 1, 2, false, ""),
         [](auto &p) { p.setFormat(3); },
         {0, 0, 3, 2, 2, 3, true, true, false, ""},
         1},
        {"an equal value does nothing",
         start(0, 0, 1, 2, false, ""),
         [](auto &p) { p.setTypesetEngine(2); },
         {0, 0, 1, 2, 2, 3, true, true, false, ""},
         0},
        {"an equal script does nothing",
         start(0, 0, 1, 2, false, "x"),
         [](auto &p) { p.setBuildScript("x"); },
         {0, 0, 1, 2, 2, 3, true, true, false, "x"},
         0},
    };
    for (const Case &c : cases) {
        auto params = freshParams();
        params->performWithNotificationsSuspended([&] { c.setup(*params); });
        int notified = 0;
        bool alwaysConsistent = true;
        auto token = params->observable()->addObserverBlock([&] {
            ++notified;
            alwaysConsistent = alwaysConsistent && consistent(*params);
        });
        c.change(*params);
        EXPECT_EQ(Snapshot::of(*params), c.after) << c.name;
        EXPECT_EQ(notified, c.notifications) << c.name;
        EXPECT_TRUE(alwaysConsistent) << c.name;
    }
}

TEST(TypesetParamsRules, RunsSuspensionAndDisplayNames)
{
    auto params = freshParams();
    int notified = 0;
    auto token = params->observable()->addObserverBlock([&] { ++notified; });
    auto first = BibliographyRun::make("a");
    params->setBibliographyRuns({first});
    EXPECT_EQ(notified, 1);
    params->setBibliographyRuns({first});
    EXPECT_EQ(notified, 1) << "the same run objects change nothing";
    params->setBibliographyRuns({BibliographyRun::make("a")});
    EXPECT_EQ(notified, 2) << "equal but different objects replace the runs";
    params->addIndexerRun(IndexerRun::glossariesRun());
    params->addIndexerRun(IndexerRun::glossariesRun());
    EXPECT_EQ(notified, 3);
    params->removeIndexerRun(IndexerRun::acronymsRun());
    EXPECT_EQ(notified, 3);
    params->removeIndexerRun(IndexerRun::glossariesRun());
    EXPECT_EQ(notified, 4);
    EXPECT_TRUE(params->indexerRuns().empty());

    notified = 0;
    params->performWithNotificationsSuspended([&] {
        params->performWithNotificationsSuspended([&] {
            params->setFormat(1);
            params->setShellEscape(true);
        });
        params->setWovenRFlavour(2);
    });
    EXPECT_EQ(notified, 1) << "nested batches notify once, at the outermost end";
    EXPECT_THROW(params->performWithNotificationsSuspended(std::function<void()>()), std::bad_function_call);

    struct Name {
        const char *script;
        const char *shown;
    } names[] = {{"", ""}, {"QDLocalBuildScriptReservedName.doc", "Local Build Script"}, {"latexmk", "latexmk"}};
    for (const Name &n : names) {
        params->setBuildScript(n.script);
        EXPECT_EQ(params->buildScriptDisplayName().stdString(), n.shown);
    }
}

TEST(TypesetParamsRules, ReadingConvertsAndStopsAtTheFirstFailure)
{
    auto source = freshParams();
    source->performWithNotificationsSuspended([&] {
        source->setTypesetEngine(4);
        source->setIndexOrdering(2);
        source->setBibliographyRuns({BibliographyRun::make("x"), BibliographyRun::make("y")});
    });
    auto base = std::dynamic_pointer_cast<zkc::JSONDictionary>(source->jsonRepresentation());
    ASSERT_EQ(base->dictionary.size(), 16u);
    auto with = [&](const char *key, std::shared_ptr<zkc::JSONObject> value) {
        auto copy = std::make_shared<zkc::JSONDictionary>(base->dictionary);
        if (value) {
            copy->dictionary[key] = value;
        } else {
            copy->dictionary.erase(key);
        }
        return copy;
    };
    auto number = [](int64_t n) { return std::make_shared<zkc::JSONNumber>(n); };
    struct Case {
        const char *key;
        std::shared_ptr<zkc::JSONObject> value;
        std::function<int64_t(const TypesetParams &)> field;
        int64_t expected;
    } conversions[] = {
        {"format", number(7), [](auto &p) { return p.format(); }, 0},
        {"format", number(3), [](auto &p) { return p.format(); }, 3},
        {"typeset_engine", number(9), [](auto &p) { return p.typesetEngine(); }, 0},
        {"typeset_engine", number(8), [](auto &p) { return p.typesetEngine(); }, 8},
        {"bibliography_engine", number(5), [](auto &p) { return p.bibliographyEngine(); }, 0},
        {"indexing_engine", number(4), [](auto &p) { return p.indexingEngine(); }, 0},
        {"index_ordering", number(0), [](auto &p) { return p.indexOrdering(); }, 1},
        {"index_ordering", number(3), [](auto &p) { return p.indexOrdering(); }, 3},
        {"location", number(2), [](auto &p) { return p.location(); }, 0},
        {"behaviour", number(5), [](auto &p) { return p.behaviour(); }, 0},
        {"woven_r_flavour", number(-2), [](auto &p) { return p.wovenRFlavour(); }, 0},
    };
    for (const Case &c : conversions) {
        auto read = freshParams();
        ASSERT_FALSE(read->initWithJSONRepresentation(with(c.key, c.value))) << c.key;
        EXPECT_EQ(c.field(*read), c.expected) << c.key;
    }

    auto nullScript = with("build_script", std::make_shared<zkc::JSONNull>());
    auto read = freshParams();
    EXPECT_FALSE(read->initWithJSONRepresentation(nullScript));
    EXPECT_TRUE(read->buildScript().isEmpty());
    EXPECT_EQ(nullScript->dictionary["build_script"]->type(), zkc::JSONTypeNull) << "the given JSON is not changed";

    auto error = read->initWithJSONRepresentation(with("build_script", nullptr));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message.stdString(), "TypesetParams::autogenInitWithJSONRepresentation: failed to deserialise "
                                          "buildScript: JSON data does not contain key 'build_script'.");
    EXPECT_EQ(read->typesetEngine(), 4) << "keys before the failure are stored";
    error = read->initWithJSONRepresentation(with("index_ordering", nullptr));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message.stdString(), "TypesetParams::autogenInitWithJSONRepresentation: failed to deserialise "
                                          "indexOrdering: JSON data does not contain key 'index_ordering'.");
    EXPECT_EQ(read->bibliographyRuns().size(), 2u);
    error = read->initWithJSONRepresentation(std::make_shared<zkc::JSONArray>());
    EXPECT_EQ(error->message.stdString(), "Cannot init typeset params off non-dic JSON object.");

    // No check on reading; the next accepted change checks.
    auto live = freshParams();
    auto liveJSON = with("behaviour", number(2));
    ASSERT_FALSE(live->initWithJSONRepresentation(liveJSON));
    EXPECT_EQ(live->typesetEngine(), 4);
    live->setShellEscape(true);
    EXPECT_EQ(live->typesetEngine(), 1);
    EXPECT_FALSE(live->shellEscape());

    // Replication goes through JSON and makes new run objects.
    auto copy = freshParams();
    ASSERT_FALSE(copy->initWithTypesetParams(source));
    EXPECT_EQ(copy->typesetEngine(), 4);
    ASSERT_EQ(copy->bibliographyRuns().size(), 2u);
    EXPECT_NE(copy->bibliographyRuns()[0], source->bibliographyRuns()[0]);
    EXPECT_EQ(copy->bibliographyRuns()[1]->bibliographyName().stdString(), "y");
    EXPECT_NE(copy->observable(), source->observable());
}

TEST(TypesetSettingsRelay, EveryParamsChangeReachesTheSettingsObserversConsistently)
{
    auto settings = freshSettings();
    auto params = settings->params();
    params->performWithNotificationsSuspended([&] {
        params->setTypesetEngine(4);
        params->setFormat(3);
        params->setShellEscape(true);
    });
    int notified = 0;
    bool alwaysConsistent = true;
    auto token = settings->observable()->addObserverBlock([&] {
        ++notified;
        alwaysConsistent = alwaysConsistent && consistent(*settings->params());
    });
    params->setBehaviour(2);
    EXPECT_GE(notified, 1);
    EXPECT_TRUE(alwaysConsistent);
    EXPECT_EQ(params->typesetEngine(), 1);

    notified = 0;
    settings->performWithNotificationsSuspended([&] {
        params->setBehaviour(0);
        params->setTypesetEngine(7);
        params->setLocation(1);
        settings->setAutosenseRequirementsOn(false);
    });
    EXPECT_EQ(notified, 1) << "a suspended batch reaches the settings' observers once";
    notified = 0;
    settings->setAutosenseRequirementsOn(false);
    EXPECT_EQ(notified, 0);
    EXPECT_THROW(settings->performWithNotificationsSuspended(std::function<void()>()), std::bad_function_call);

    // The relay holds the settings weakly.
    settings.reset();
    params->setTypesetEngine(2);
    EXPECT_EQ(params->typesetEngine(), 2);
}

TEST(TypesetSettingsForms, CurrentAndOlderFormsAndTheirMessages)
{
    auto written = freshSettings();
    written->params()->setIndexerRuns({IndexerRun::indexRun("n")});
    written->params()->setBehaviour(1);
    written->setAutosenseRequirementsOn(false);
    auto json = std::dynamic_pointer_cast<zkc::JSONDictionary>(written->jsonRepresentation());
    ASSERT_EQ(json->dictionary.size(), 2u);
    ASSERT_TRUE(json->dictionary.count("autosense_requirements_on") && json->dictionary.count("params"));

    auto read = std::make_shared<TypesetSettings>();
    ASSERT_FALSE(read->initWithJSONRepresentation(json));
    EXPECT_FALSE(read->autosenseRequirementsOn());
    EXPECT_EQ(read->params()->behaviour(), 1);
    ASSERT_EQ(read->params()->indexerRuns().size(), 1u);
    int notified = 0;
    auto token = read->observable()->addObserverBlock([&] { ++notified; });
    read->params()->setShellEscape(true);
    EXPECT_GE(notified, 1) << "the relay is registered on the params read";

    auto params = std::dynamic_pointer_cast<zkc::JSONDictionary>(json->dictionary["params"]);
    auto old = [&](std::initializer_list<std::pair<const char *, std::shared_ptr<zkc::JSONObject>>> extra,
                   const char *without = nullptr) {
        auto dictionary = std::make_shared<zkc::JSONDictionary>(params->dictionary);
        for (const auto &[key, value] : extra) {
            dictionary->dictionary[key] = value;
        }
        if (without) {
            dictionary->dictionary.erase(without);
        }
        return dictionary;
    };
    auto number = [](int64_t n) { return std::make_shared<zkc::JSONNumber>(n); };
    auto yes = std::make_shared<zkc::JSONBoolean>(true);

    // The older form with live typesetting: the behaviour is applied through
    // its setter, which corrects the params read.
    auto oldLive = old({{"typeset_behaviour", number(2)}, {"typeset_engine", number(4)}, {"shell_escape", yes}});
    oldLive->dictionary["behaviour"] = number(0);
    auto fromOld = std::make_shared<TypesetSettings>();
    ASSERT_FALSE(fromOld->initWithJSONRepresentation(oldLive));
    EXPECT_EQ(fromOld->params()->behaviour(), 2);
    EXPECT_EQ(fromOld->params()->typesetEngine(), 1);
    EXPECT_FALSE(fromOld->params()->shellEscape());
    EXPECT_FALSE(fromOld->autosenseRequirementsOn()) << "absent in the older form: off";
    notified = 0;
    auto oldToken = fromOld->observable()->addObserverBlock([&] { ++notified; });
    fromOld->params()->setTypesetEngine(8);
    EXPECT_GE(notified, 1);

    auto withFlag = std::make_shared<TypesetSettings>();
    ASSERT_FALSE(withFlag->initWithJSONRepresentation(
        old({{"typeset_behaviour", number(7)}, {"autosense_requirements_on", yes}})));
    EXPECT_TRUE(withFlag->autosenseRequirementsOn());
    EXPECT_EQ(withFlag->params()->behaviour(), 0) << "a number out of range becomes 0";

    struct Case {
        std::shared_ptr<zkc::JSONObject> json;
        std::string message;
    } failures[] = {
        {std::make_shared<zkc::JSONArray>(), "TypesetSettings::initWithJSONRepresentation: required dictionary"},
        {old({{"typeset_behaviour", number(1)}}, "location"),
         "TypesetSettings::initWithJSONRepresentation: failed to deserialise as old style dictionary"},
        {old({}), "JSON data does not contain key 'typeset_behaviour'."},
        {old({{"typeset_behaviour", yes}}), "Could not parse value for typeset_behaviour into a number."},
        {std::make_shared<zkc::JSONDictionary>(zkc::JSONDictionary::Map{{"params", params}}),
         "TypesetSettings::autogenInitWithJSONRepresentation: failed to deserialise autosenseRequirementsOn: JSON "
         "data does not contain key 'autosense_requirements_on'."},
        {std::make_shared<zkc::JSONDictionary>(
             zkc::JSONDictionary::Map{{"params", old({}, "format")}, {"autosense_requirements_on", yes}}),
         "TypesetSettings::autogenInitWithJSONRepresentation: failed to deserialise params: "
         "TypesetParams::autogenInitWithJSONRepresentation: failed to deserialise format: JSON data does not "
         "contain key 'format'."},
    };
    for (const Case &c : failures) {
        auto settings = std::make_shared<TypesetSettings>();
        auto error = settings->initWithJSONRepresentation(c.json);
        ASSERT_TRUE(error) << c.message;
        EXPECT_EQ(error->message.stdString(), c.message);
    }
}

} // namespace
} // namespace qd
