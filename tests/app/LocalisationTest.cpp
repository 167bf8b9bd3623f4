#include "AppTestSupport.h"

#include "app/resources/LocalisationManager.h"
#include "app/resources/QDLocalisationManager.h"
#include "app/resources/platform/StringsTable.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace {

using qd::LocalisationManager;
using qd::QDLocalisationManager;
namespace platform = qd::platform;

struct PoolAccessor {
    const char *key;
    zkc::String (QDLocalisationManager::*accessor)() const;
    const char *english;
};

const PoolAccessor poolAccessors[] = {
#define QD_POOL_ENTRY(name, english) {#name, &QDLocalisationManager::name, english},
#include "app/resources/generated/LocalisedStringPool.inc"
#undef QD_POOL_ENTRY
};

struct CoreAccessor {
    const char *key;
    zkc::String (LocalisationManager::*accessor)() const;
    const char *english;
};

const CoreAccessor coreAccessors[] = {
#define QD_CORE_ENTRY(name, english) {#name, &LocalisationManager::name, english},
#include "app/resources/generated/CoreLocalisedStrings.inc"
#undef QD_CORE_ENTRY
};

std::shared_ptr<platform::StringsTable> tableOf(const std::map<std::string, std::string> &entries)
{
    std::string bytes = qd::testing::makeMO(entries);
    std::shared_ptr<zkc::BaseError<>> error;
    auto table =
        platform::StringsTable::fromBytes(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), error);
    EXPECT_FALSE(error);
    return table;
}

class Localisation : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        platform::setMainStringsTable(nullptr);
        QDLocalisationManager::defaultManager().updateLocalisationSuppression(false);
        LocalisationManager::shared().setShouldSuppressLocalisation(false);
    }
};

TEST_F(Localisation, EnglishTextsAreTheSystemsOwn)
{
    // Texts as the interface shows them when there is no translation.
    const std::pair<const char *, const char *> cases[] = {
        {"clear", "clear"},
        {"clearMenu", "Clear Menu"},
        {"Delete", "Delete"},
        {"uninstall", "uninstall"},
        {"uninstalled", "Uninstalled"},
        {"uninstalling", "Uninstalling"},
        {"validTexDistributionFound", "LaTeX installed at"},
        {"latexInstalledAt", "Latex installed at"},
        {"plansOrTiers", "User"},
        {"planOrTier", "Plan"},
        {"oneSpace", "1 space"},
        {"nSpaces", "%d spaces"},
        {"confirmDeletingNItems", "Confirm deleting %d item(s)"},
        {"connect", "Vazovod"},
        {"connectNoun", "Vazovod"},
        {"formatNoun", "Format"},
        {"formatVerb", "Format"},
        {"manipulationPaneName", "Edit"},
        {"fileMenuTitle", "File"},
        {"marqelOniOS", "Marqel for iOS"},
        {"latexPaneName", "Snippets"},
        {"symbolsPaneName", "Symbols"},
        {"typesetPastTense", "Typeset"},
        {"updateNoun", "Update"},
        {"upgradeNoun", "Upgrade"},
        {"ok", "OK"},
        {"autoMatchBeginWithEnd", "Automatch \\begin with \\end"},
        {"autoMatchBeginWithEndDetail", "Automatically insert an \\end{...} command after each \\begin{...}"},
        {"confirmDeletingItems", "Please confirm that you wish to delete: \"%@\""},
        {"failedToDownloadBundleFormat", "Failed to download bundle %@ (ERROR:%d)"},
        {"incompleteBundleInstallationInsufficientStorage",
         "Marqel failed to install %ld files extracted from the downloaded bundle %@. This is likely to be due to a "
         "lack of storage space on your device."},
        {"tryAgainEncodingFallback",
         "Marqel was unable to open the document as the encoding does not match that you have chosen in "
         "Marqel\u2019s Preferences.  Marqel cannot deduce an encoding from your document, but we do suggest trying "
         "again with a fallback encoding, %@"},
        {"tryAgainInputEncWithWildcard",
         "Marqel was unable to open the document as the encoding does not match that you have chosen in Marqel's "
         "Preferences.  Based on the \\usepackage[%@]{inputenc} command found in your document, we suggest closing "
         "all workspaces, and reloading with encoding: '%@'."},
        {"remoteUpdateDetectedDetail",
         "The document you're working on \"%@\" has been altered by another computer in Dropbox. Would you like to "
         "keep the local copy or download the remote version?\nYou may choose to keep both copies, in which case the "
         "local copy will be uploaded to Dropbox as a conflicted revision."},
        {"illegalFileNameDetailForInbox",
         "\"Inbox\" is an iOS reserved name for read-only emailed files. Marqel cannot create a folder with that name "
         "in the root of your iPad storage.\n\nPlease select a different name."},
        {"shellEscapeWarning",
         "Marqel has determined that your document requires Shell Escape to typeset correctly.  Although commonly "
         "used Shell Escape does expose a security vulnerability.  Do you wish to allow Marqel to use Shell Escape "
         "for this and other documents when configuring the typesetter automatically?"},
        {"fileChangedOutsideOfMarqel", "File changed outside of Marqel"},
        {"cloudTypesetFailureSize",
         "Your document is too large to be typeset in the cloud, if you believe this is in error contact "
         "support@marqel.org."},
        {"fileTooLargeForCloudFormat",
         "Your project comes to %@, which is currently too large to be sent to the Cloud Typesetters.  If you need "
         "this limit lifted, please email support@marqel.org"},
        {"skippingMakeindex", "No index file (.idx) generated during typeset -- Skipping makeindex..."},
        {"typesetIssueLevel2", "Errors & Warnings"},
        {"readMore", "Read more..."},
    };
    auto &manager = QDLocalisationManager::defaultManager();
    for (const auto &[key, english] : cases) {
        EXPECT_EQ(manager.getLocalisedString(key).stdString(), english) << key;
    }
}

TEST_F(Localisation, PoolHasEveryKeyOnceWithItsAccessor)
{
    auto &manager = QDLocalisationManager::defaultManager();
    EXPECT_EQ(std::size(poolAccessors), 999u);
    EXPECT_EQ(manager.poolSize(), 999u);
    std::set<std::string> folded;
    size_t withPlaceholders = 0;
    std::set<std::string> withTwo;
    for (const auto &entry : poolAccessors) {
        std::string lower = zkc::String(entry.key).lowercaseString().stdString();
        EXPECT_TRUE(folded.insert(lower).second) << entry.key;
        // Every accessor answers the lookup of its own name.
        EXPECT_EQ((manager.*entry.accessor)().stdString(), entry.english) << entry.key;
        std::string text = entry.english;
        size_t count = 0;
        for (const char *p : {"%@", "%d", "%ld"}) {
            for (size_t at = text.find(p); at != std::string::npos; at = text.find(p, at + 1)) {
                count++;
            }
        }
        withPlaceholders += count > 0;
        if (count == 2) {
            withTwo.insert(entry.key);
        }
    }
    EXPECT_EQ(withPlaceholders, 52u);
    EXPECT_EQ(withTwo, (std::set<std::string>{"confirmInstallBundle", "failedToDownloadBundleFormat",
                                              "incompleteBundleInstallationInsufficientStorage", "texTranslationExists",
                                              "tryAgainInputEncWithWildcard", "verifyNewEncodingDetail"}));
    // Capitalised keys have no lower-case twin.
    for (const char *key : {"delete", "copy", "new", "default", "export"}) {
        EXPECT_EQ(manager.getLocalisedString(key).stdString(), key);
    }
}

TEST_F(Localisation, CoreDefaultsAreThePoolsTexts)
{
    EXPECT_EQ(std::size(coreAccessors), 102u);
    auto &pool = QDLocalisationManager::defaultManager();
    auto &core = LocalisationManager::shared();
    for (const auto &entry : coreAccessors) {
        EXPECT_EQ((core.*entry.accessor)().stdString(), entry.english) << entry.key;
        EXPECT_EQ(pool.getLocalisedString(entry.key).stdString(), entry.english) << entry.key;
        EXPECT_EQ(std::string(entry.english).find("Scrivane"), std::string::npos) << entry.key;
    }
    EXPECT_EQ(core.typesetWith().stdString(), "Typeset with %@");
    EXPECT_EQ(core.texTranslationExists().stdString(),
              "Can't typeset %@. The autogenerated %@ already exists, and cannot be overwritten.");
    EXPECT_EQ(core.nSpaces().stdString(), "%d spaces");
}

TEST_F(Localisation, InterfaceLookupTrimsAndRejectsPlaceholders)
{
    platform::setMainStringsTable(tableOf({
        {"QD:cancel", "  Abbrechen\n"},
        {"QD:ok", "..."},
        {"QD:no", " ...\n"},
        {"QD:none", " \n\t "},
        {"QD:yes", "QD:yes"},
        {"QD:error", "\u2026"},
        {"QD:warning", ""},
        {"QD:delete", "l\u00f6schen"},
        {"QD:", "leer"},
    }));
    auto &manager = QDLocalisationManager::defaultManager();
    // clang-format off
    const std::pair<const char *, const char *> cases[] = {
        {"cancel", "Abbrechen"},       {"ok", "OK"},         {"no", "No"},          {"none", "None"},
        {"yes", "Yes"},                {"error", "\u2026"}, {"warning", "Warning"}, {"delete", "delete"},
        {"", ""},                      {"local", "Local"},
    };
    // clang-format on
    for (const auto &[key, expected] : cases) {
        EXPECT_EQ(manager.getLocalisedString(key).stdString(), expected) << key;
    }
    EXPECT_EQ(manager.cancel().stdString(), "Abbrechen");

    manager.updateLocalisationSuppression(true);
    EXPECT_EQ(manager.cancel().stdString(), "Cancel");
    EXPECT_EQ(manager.getLocalisedString("delete").stdString(), "delete");
    manager.updateLocalisationSuppression(false);
    EXPECT_EQ(manager.cancel().stdString(), "Abbrechen");
}

TEST_F(Localisation, CoreLookupKeepsTheEntryAsStored)
{
    platform::setMainStringsTable(tableOf({
        {"QD:cancel", "  Abbrechen\n"},
        {"QD:ok", "..."},
        {"QD:no", " ... "},
        {"QD:none", "   "},
        {"QD:tab", "QD:tab"},
        {"QD:warning", ""},
        {"QD:typesetWith", "Mit %@ setzen"},
    }));
    auto &core = LocalisationManager::shared();
    EXPECT_EQ(core.cancel().stdString(), "  Abbrechen\n");
    EXPECT_EQ(core.ok().stdString(), "OK");
    EXPECT_EQ(core.no().stdString(), " ... ");
    EXPECT_EQ(core.none().stdString(), "   ");
    EXPECT_EQ(core.tab().stdString(), "QD:tab");
    EXPECT_EQ(core.warning().stdString(), "Warning");
    EXPECT_EQ(core.typesetWith().stdString(), "Mit %@ setzen");
    EXPECT_EQ(core.error().stdString(), "Error");
    // The interface's lookup of the same table answers differently.
    EXPECT_EQ(QDLocalisationManager::defaultManager().tab().stdString(), "Tab");

    core.setShouldSuppressLocalisation(true);
    EXPECT_EQ(core.cancel().stdString(), "Cancel");
    EXPECT_EQ(core.typesetWith().stdString(), "Typeset with %@");
    core.setShouldSuppressLocalisation(false);
    EXPECT_EQ(core.typesetWith().stdString(), "Mit %@ setzen");
}

TEST_F(Localisation, FirstCallsFromManyThreadsShareOneManager)
{
    std::vector<std::thread> threads;
    std::vector<const void *> seen(8), seenCore(8);
    std::vector<size_t> sizes(8);
    for (int i = 0; i < 8; i++) {
        threads.emplace_back([i, &seen, &seenCore, &sizes] {
            seen[i] = &QDLocalisationManager::defaultManager();
            sizes[i] = QDLocalisationManager::defaultManager().poolSize();
            seenCore[i] = &LocalisationManager::shared();
        });
    }
    for (auto &t : threads) {
        t.join();
    }
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_EQ(seenCore[i], seenCore[0]);
        EXPECT_EQ(sizes[i], 999u);
    }
}

TEST_F(Localisation, SuppressionFlipsWhileOtherThreadsLookUp)
{
    platform::setMainStringsTable(tableOf({{"QD:cancel", "Abbrechen"}}));
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!stop) {
            std::string a = QDLocalisationManager::defaultManager().cancel().stdString();
            std::string b = LocalisationManager::shared().cancel().stdString();
            if ((a != "Cancel" && a != "Abbrechen") || (b != "Cancel" && b != "Abbrechen")) {
                bad++;
            }
        }
    });
    for (int i = 0; i < 2000; i++) {
        QDLocalisationManager::defaultManager().updateLocalisationSuppression(i % 2);
        LocalisationManager::shared().setShouldSuppressLocalisation(i % 2);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(bad, 0);
}

} // namespace

namespace {

// The catalogue of the user's language, chosen from the environment and
// built from resources/locale/de.po, serves both lookups.
TEST(LocalisationFromEnvironment, UsersLanguageChoosesTheCatalogue)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char *language, *lang;
        const char *cancel, *typesetWith;
    };
    const Case cases[] = {
        {nullptr, "de_DE.UTF-8", "Abbrechen", "Mit %@ setzen"},
        {"fr:de_AT", "de_DE.UTF-8", "Abbrechen", "Mit %@ setzen"},
        {"fr", "de_DE.UTF-8", "Cancel", "Typeset with %@"},
        {"de", "C", "Cancel", "Typeset with %@"},
        {nullptr, "en_GB.UTF-8", "Cancel", "Typeset with %@"},
    };
    for (const auto &c : cases) {
        EXPECT_EXIT(
            {
                unsetenv("LC_ALL");
                unsetenv("LC_MESSAGES");
                if (c.language) {
                    setenv("LANGUAGE", c.language, 1);
                } else {
                    unsetenv("LANGUAGE");
                }
                setenv("LANG", c.lang, 1);
                bool ok = QDLocalisationManager::defaultManager().cancel() == c.cancel &&
                          LocalisationManager::shared().cancel() == c.cancel &&
                          LocalisationManager::shared().typesetWith() == c.typesetWith &&
                          QDLocalisationManager::defaultManager().typesetWith() == c.typesetWith;
                std::fprintf(stderr, "%s\n", ok ? "as expected" : "wrong text");
                std::exit(ok ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "as expected")
            << (c.language ? c.language : "-") << " " << c.lang;
    }
}

} // namespace
