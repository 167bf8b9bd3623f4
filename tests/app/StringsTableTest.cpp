#include "AppTestSupport.h"

#include "app/resources/LocalisationManager.h"
#include "app/resources/QDLocalisationManager.h"
#include "app/resources/platform/StringsTable.h"
#include "core/text/CharacterSet.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace {

namespace platform = qd::platform;
using qd::testing::makeMO;

std::shared_ptr<platform::StringsTable> parse(const std::string &bytes, std::shared_ptr<zkc::BaseError<>> &error)
{
    return platform::StringsTable::fromBytes(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), error);
}

std::vector<std::string> poolKeys()
{
    std::vector<std::string> keys;
#define QD_POOL_ENTRY(name, english) keys.push_back("QD:" #name);
#include "app/resources/generated/LocalisedStringPool.inc"
#undef QD_POOL_ENTRY
    return keys;
}

std::string poString(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

TEST(StringsTable, ReadsBothByteOrdersAndTellsNoEntryFromEmpty)
{
    for (bool big : {false, true}) {
        std::shared_ptr<zkc::BaseError<>> error;
        auto table = parse(makeMO({{"QD:a", "Eins"}, {"QD:b", ""}, {"ctx\x04QD:c", "Kontext"}}, big), error);
        ASSERT_TRUE(table) << error->message.stdString();
        ASSERT_NE(table->find(std::string("QD:a")), nullptr);
        EXPECT_EQ(table->find(std::string("QD:a"))->stdString(), "Eins");
        ASSERT_NE(table->find(std::string("QD:b")), nullptr);
        EXPECT_TRUE(table->find(std::string("QD:b"))->isEmpty());
        EXPECT_EQ(table->find(std::string("QD:c")), nullptr);
        EXPECT_EQ(table->find(std::string("QD:zzz")), nullptr);
        // The same object at every lookup.
        EXPECT_EQ(table->find(std::string("QD:a")), table->find(zkc::String("QD:a")));
    }
}

TEST(StringsTable, RefusesDamagedCataloguesAtEveryLength)
{
    std::string good =
        makeMO({{"", "Content-Type: text/plain; charset=UTF-8\n"}, {"QD:cancel", "Abbrechen"}, {"QD:ok", "Gut"}});
    std::shared_ptr<zkc::BaseError<>> error;
    ASSERT_TRUE(parse(good, error));
    size_t refused = 0;
    for (size_t n = 0; n < good.size(); n++) {
        auto table = parse(good.substr(0, n), error);
        if (!table) {
            refused++;
            EXPECT_TRUE(error);
        }
    }
    EXPECT_GT(refused, 0u);
    std::string badMagic = good;
    badMagic[0] = 'X';
    EXPECT_FALSE(parse(badMagic, error));
    ASSERT_TRUE(error);
    EXPECT_NE(error->message.stdString().find("bad magic"), std::string::npos);
    std::string latin1 = makeMO({{"", "Content-Type: text/plain; charset=ISO-8859-1\n"}, {"QD:a", "\xe4"}});
    EXPECT_FALSE(parse(latin1, error));
    // Offsets pointing outside the file.
    std::string outside = good;
    outside[28 + 8 + 4] = char(0xff);
    outside[28 + 8 + 5] = char(0xff);
    EXPECT_FALSE(parse(outside, error));
}

TEST(StringsTable, PreferredLanguagesFollowGettextsOrder)
{
    struct Case {
        std::map<std::string, std::string> env;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{}, {}},
        {{{"LANG", "de_DE.UTF-8"}}, {"de_DE.UTF-8"}},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR"}}, {"fr_FR"}},
        {{{"LANG", "de_DE"}, {"LC_MESSAGES", "fr_FR"}, {"LC_ALL", "it_IT"}}, {"it_IT"}},
        {{{"LANG", "de_DE"}, {"LANGUAGE", "sv:nb::de"}}, {"sv", "nb", "de"}},
        {{{"LANG", "C"}, {"LANGUAGE", "sv"}}, {}},
        {{{"LC_ALL", "POSIX"}, {"LANG", "de_DE"}, {"LANGUAGE", "sv"}}, {}},
        {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "sv"}}, {}},
        {{{"LC_ALL", ""}, {"LANG", "de_DE"}, {"LANGUAGE", ""}}, {"de_DE"}},
        {{{"LANG", "de_DE"}, {"LANGUAGE", "sv:C:de"}}, {"sv"}},
    };
    for (const auto &c : cases) {
        auto languages = platform::preferredLanguages([&](const char *name) -> std::optional<std::string> {
            auto found = c.env.find(name);
            return found == c.env.end() ? std::nullopt : std::optional<std::string>(found->second);
        });
        EXPECT_EQ(languages, c.expected);
    }
    EXPECT_EQ(
        platform::catalogueNamesForLanguage("de_DE.UTF-8@euro"),
        (std::vector<std::string>{"de_DE.utf8@euro", "de_DE.UTF-8@euro", "de_DE@euro", "de.utf8@euro", "de.UTF-8@euro",
                                  "de@euro", "de_DE.utf8", "de_DE.UTF-8", "de_DE", "de.utf8", "de.UTF-8", "de"}));
    EXPECT_EQ(platform::catalogueNamesForLanguage("pt_BR"), (std::vector<std::string>{"pt_BR", "pt"}));
    EXPECT_EQ(platform::catalogueNamesForLanguage("sv"), (std::vector<std::string>{"sv"}));
}

TEST(StringsTable, LoadsTheFirstReadableCatalogueOfTheLanguages)
{
    qd::testing::ScratchFolder scratch;
    std::string root = scratch.path();
    for (const char *language : {"de", "fr_CA", "it"}) {
        std::string folder = root + "/" + language + "/LC_MESSAGES";
        ASSERT_EQ(qd::testing::runCommand("mkdir -p '" + folder + "'").second, 0);
    }
    qd::testing::writeFile(root + "/de/LC_MESSAGES/marqel.mo", makeMO({{"QD:cancel", "Abbrechen"}}));
    qd::testing::writeFile(root + "/fr_CA/LC_MESSAGES/marqel.mo", makeMO({{"QD:cancel", "Annuler"}}));
    qd::testing::writeFile(root + "/it/LC_MESSAGES/marqel.mo", "not a catalogue at all");

    auto [table, path] = platform::loadCatalogue(zkc::String(root), {"fr_CA.UTF-8", "de"});
    ASSERT_TRUE(table);
    EXPECT_EQ(path.stdString(), root + "/fr_CA/LC_MESSAGES/marqel.mo");
    EXPECT_EQ(table->find(std::string("QD:cancel"))->stdString(), "Annuler");

    std::tie(table, path) = platform::loadCatalogue(zkc::String(root), {"es", "de_AT"});
    ASSERT_TRUE(table);
    EXPECT_EQ(table->find(std::string("QD:cancel"))->stdString(), "Abbrechen");

    // A corrupt catalogue is one log line, and the next language is tried.
    qd::testing::LogCapture log;
    std::tie(table, path) = platform::loadCatalogue(zkc::String(root), {"it", "de"});
    ASSERT_TRUE(table);
    EXPECT_EQ(table->find(std::string("QD:cancel"))->stdString(), "Abbrechen");
    EXPECT_EQ(log.messages().size(), 1u);

    std::tie(table, path) = platform::loadCatalogue(zkc::String(root), {"it"});
    EXPECT_FALSE(table);
}

TEST(StringsTable, AgreesWithPythonOnAMsgfmtCatalogueOfEveryKey)
{
    QD_REQUIRE_PROGRAM("msgfmt");
    QD_REQUIRE_PROGRAM("python3");
    qd::testing::ScratchFolder scratch;
    std::string root = scratch.path();
    std::vector<std::string> keys = poolKeys();
    ASSERT_EQ(keys.size(), 999u);
    // Translations of several kinds, chosen by position: plain, padded with
    // blanks, "...", only blanks, the prefixed key itself, untranslated
    // (left out by msgfmt), fuzzy (left out too), with a line break.
    std::string po = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n";
    std::map<std::string, std::string> written;
    for (size_t i = 0; i < keys.size(); i++) {
        const std::string &key = keys[i];
        std::string translation;
        bool fuzzy = false;
        switch (i % 8) {
        case 0: translation = "\u00dcbersetzung " + std::to_string(i); break;
        case 1: translation = "  padded " + std::to_string(i) + " \t"; break;
        case 2: translation = "..."; break;
        case 3: translation = " \t "; break;
        case 4: translation = key; break;
        case 5: translation = ""; break;
        case 6:
            translation = "fuzzy " + std::to_string(i);
            fuzzy = true;
            break;
        case 7: translation = "zwei\nZeilen %@ \u2026"; break;
        }
        po += "\n";
        if (fuzzy) {
            po += "#, fuzzy\n";
        }
        po += "msgid " + poString(key) + "\nmsgstr " + poString(translation) + "\n";
        if (!translation.empty() && !fuzzy) {
            written[key] = translation;
        }
    }
    qd::testing::writeFile(root + "/all.po", po);
    ASSERT_EQ(qd::testing::runCommand("msgfmt -o '" + root + "/all.mo' '" + root + "/all.po' 2>&1").second, 0);
    std::string keyList;
    for (const auto &k : keys) {
        keyList += k + "\n";
    }
    qd::testing::writeFile(root + "/keys.txt", keyList);
    auto [json, status] =
        qd::testing::runCommand(qd::testing::python() + " '" + qd::testing::fixturePath("gettext_answers.py") + "' '" +
                                root + "/all.mo' '" + root + "/keys.txt'");
    ASSERT_EQ(status, 0);
    auto answers = nlohmann::json::parse(json);
    ASSERT_EQ(answers.size(), keys.size());

    std::shared_ptr<zkc::BaseError<>> error;
    auto table = platform::StringsTable::fromFile(zkc::String(root + "/all.mo"), error);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->count(), written.size() + 1); // and the header entry

    platform::setMainStringsTable(table);
    auto &manager = qd::QDLocalisationManager::defaultManager();
    auto &core = qd::LocalisationManager::shared();
    core.setShouldSuppressLocalisation(false);
    size_t translated = 0;
    for (const auto &key : keys) {
        std::string python = answers[key].get<std::string>();
        const zkc::String *ours = table->find(key);
        EXPECT_EQ(ours ? ours->stdString() : key, python) << key;
        EXPECT_EQ(ours != nullptr, written.count(key) == 1) << key;

        // Then each lookup's own rules over the same answer.
        std::string bare = key.substr(3);
        manager.updateLocalisationSuppression(true);
        std::string english = manager.getLocalisedString(zkc::String(bare)).stdString();
        manager.updateLocalisationSuppression(false);
        std::string trimmed =
            zkc::String(python).stringByTrimmingCharactersInSet(zkc::CharacterSet::whitespaceAndNewlines()).stdString();
        std::string expected = (trimmed.empty() || trimmed == "..." || trimmed == key) ? english : trimmed;
        EXPECT_EQ(manager.getLocalisedString(zkc::String(bare)).stdString(), expected) << key;
        std::string coreExpected = (!ours || python.empty() || python == "...") ? english : python;
        EXPECT_EQ(core.localisedString(bare.c_str(), english.c_str()).stdString(), coreExpected) << key;
        translated += expected != english;
    }
    EXPECT_GT(translated, 300u);
    platform::setMainStringsTable(nullptr);

    // msgunfmt, gettext's own reader, lists as many translations.
    if (qd::testing::haveProgram("msgunfmt")) {
        auto [text, unfmtStatus] = qd::testing::runCommand("msgunfmt '" + root + "/all.mo' | grep -c '^msgid '");
        EXPECT_EQ(std::stoul(text), written.size() + 1);
    }
}

TEST(StringsTable, ShippedCatalogueTemplateCoversEveryKey)
{
    std::string pot = qd::testing::readFile(std::string(ZK_SOURCE_DIR) + "/resources/locale/marqel.pot");
    for (const auto &key : poolKeys()) {
        EXPECT_NE(pot.find("msgid \"" + key + "\"\n"), std::string::npos) << key;
    }
}

} // namespace
