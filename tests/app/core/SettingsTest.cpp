#include "app/core/Settings.h"

#include "app/AppTestSupport.h"
#include "core/base/File.h"
#include "core/json/JSONFile.h"
#include "core/json/JSONObject.h"
#include "core/json/JSONText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace {

using qd::Settings;
using qd::testing::LogCapture;
using qd::testing::ScratchFolder;
using zkc::String;

std::string oracle(const std::string &arguments)
{
    return qd::testing::runCommand(qd::testing::python() + " " ZK_SOURCE_DIR "/tests/app/core/settings_oracle.py " +
                                   arguments)
        .first;
}

unsigned modeOf(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? (status.st_mode & 0777) : 0;
}

std::vector<std::string> filesIn(const std::string &folder)
{
    auto [entries, error] = zkc::contentsOfDirectoryAtPath(String(folder));
    std::vector<std::string> names;
    for (const String &entry : entries) {
        std::string name = entry.lastPathComponent().stdString();
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool logged(LogCapture &log, const std::string &part)
{
    for (const std::string &message : log.messages()) {
        if (message.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(SettingsTest, KeysFollowTheGettersNamesInSnakeCase)
{
    std::vector<std::pair<std::string, std::string>> pairs;
#define QD_PAIR(getter, setter, key) pairs.emplace_back(#getter, key);
    QD_BOOL_SETTINGS(QD_PAIR)
    QD_INTEGER_SETTINGS(QD_PAIR)
    QD_TEXT_SETTINGS(QD_PAIR)
#undef QD_PAIR
    pairs.emplace_back("extendedEncoding", "extended_encoding");
    pairs.emplace_back("ignoredExtensions", "ignored_extensions");
    pairs.emplace_back("bundleChoices", "bundle_choices");
    std::set<std::string> table;
    for (const String &key : Settings::allKeys()) {
        table.insert(key.stdString());
    }
    for (const auto &[getter, key] : pairs) {
        auto [snake, changed] = zkc::JSONSerialisable::camelCaseToSnakeCase(String(getter));
        EXPECT_EQ(changed ? snake.stdString() : getter, key);
        EXPECT_EQ(table.count(key), 1u) << key;
    }
    EXPECT_EQ(table.size(), pairs.size());
    EXPECT_EQ(table.count("last_editor_p_d_f_scroll_lock_on"), 1u);
}

TEST(SettingsTest, DefaultsAreWrittenAsPythonReadsThem)
{
    QD_REQUIRE_PROGRAM("python3");
    ScratchFolder scratch;
    std::string path = scratch / "support/.marqel.settings.json";
    auto settings = Settings::createWithPath(String(path));
    // Nothing is written until something changes.
    EXPECT_FALSE(zkc::fileExistsAtPath(String(path)));
    settings->setDefaults();
    settings->waitForPendingWrites();
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(oracle("defaults '" + path + "' " ZK_SOURCE_DIR "/tests/app/fixtures/settings/defaults.json"), "ok\n");

    // The committed list names every key of the table (the bundle choices
    // are written only once there are some).
    auto [fixture, error] = zkc::parseJsonFromPath(String(qd::testing::fixturePath("settings/defaults.json")));
    ASSERT_FALSE(error);
    std::set<std::string> listed;
    for (const auto &[key, value] : std::dynamic_pointer_cast<zkc::JSONDictionary>(fixture)->dictionary) {
        listed.insert(key.stdString());
    }
    listed.insert("bundle_choices");
    std::set<std::string> keys;
    for (const String &key : Settings::allKeys()) {
        keys.insert(key.stdString());
    }
    EXPECT_EQ(keys, listed);

    EXPECT_EQ(settings->fontName(), String("Source Code Pro"));
    EXPECT_EQ(settings->fontPointSize(), 12);
    EXPECT_EQ(settings->extendedEncoding(), 0x08000100u);
    EXPECT_EQ(Settings::tabWidth(), 4);
    EXPECT_EQ(Settings::hardWrapColumn(), 80);
    EXPECT_TRUE(settings->bundleServerUrl().hasPrefix(String("http")));
}

TEST(SettingsTest, APythonFileWithOddValuesIsCheckedAndItsUnknownMembersSurvive)
{
    QD_REQUIRE_PROGRAM("python3");
    ScratchFolder scratch;
    std::string path = scratch / ".marqel.settings.json";
    oracle("write-odd '" + path + "'");
    ASSERT_TRUE(zkc::fileExistsAtPath(String(path)));
    LogCapture log;
    auto settings = Settings::createWithPath(String(path));

    EXPECT_TRUE(settings->autoIndent()); // "yes" is no Boolean: the default stays
    EXPECT_TRUE(logged(log, "'auto_indent' is not a Boolean"));
    EXPECT_EQ(settings->fontPointSize(), 12); // 2000 is out of range
    EXPECT_TRUE(logged(log, "'font_point_size' is out of range"));
    EXPECT_EQ(settings->editorThemeType(), 0); // 9 is no theme
    EXPECT_EQ(settings->editorWrapMode(), 3);
    EXPECT_EQ(settings->hangingIndentSize(), 0);
    EXPECT_EQ(settings->fontName(), String("Source Code Pro")); // a number is no name
    EXPECT_TRUE(logged(log, "'font_name' is not a string"));
    EXPECT_EQ(settings->texinputsPath(), String("/opt/tex//:"));
    EXPECT_EQ(settings->ignoredExtensions(), std::vector<String>({String("log"), String("PDF")}));
    EXPECT_TRUE(settings->isIgnoredExtension(String("pdf")));
    EXPECT_FALSE(settings->isIgnoredExtension(String("tex")));
    EXPECT_EQ(settings->extendedEncoding(), 0x0600u);
    EXPECT_EQ(settings->indexOrdering(), 2);
    EXPECT_EQ(settings->typesetIssueLevel(), 0);
    EXPECT_TRUE(logged(log, "'typeset_issue_level' is not an integer"));
    EXPECT_EQ(settings->marqeltexDownloadPolicy(), 0);
    EXPECT_TRUE(settings->continuousSpellCheck());

    // A change rewrites the file: what this version does not know is kept
    // exactly, as read back by Python.
    settings->setToolbarMode(1);
    settings->waitForPendingWrites();
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(oracle("get '" + path + "' window_layout"), "{\"left\": [1, 2.5, null], \"name\": \"main\"}\n");
    EXPECT_EQ(oracle("get '" + path + "' future_setting"), "\"\u00e9t\u00e9 \U0001d49c\"\n");
    EXPECT_EQ(oracle("get '" + path + "' bundle_choices"), "{\"chosen_bundle_ids\": [\"b\", \"a\"]}\n");
    EXPECT_EQ(oracle("get '" + path + "' toolbar_mode"), "1\n");
    EXPECT_EQ(oracle("get '" + path + "' auto_indent"), "true\n");
    EXPECT_EQ(oracle("get '" + path + "' ignored_extensions"), "[\"log\", \"PDF\"]\n");
}

TEST(SettingsTest, AFileThatCannotBeReadIsSetAsideAndNeverOverwritten)
{
    struct Case {
        const char *name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"truncated", "{\"font_name\": \"Menlo\", \"font_point_"},
        {"not UTF-8", "{\"font_name\": \"Men\xff\xfelo\"}"},
        {"a list", "[1, 2, 3]"},
        {"empty", ""},
        {"a bare string", "\"font_name\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        std::string path = scratch / ".marqel.settings.json";
        qd::testing::writeFile(path, c.bytes);
        LogCapture log;
        auto settings = Settings::createWithPath(String(path));
        EXPECT_EQ(settings->fontName(), String("Source Code Pro"));
        EXPECT_TRUE(logged(log, "set aside as"));
        settings->setFontName(String("DejaVu Sans Mono"));
        settings->waitForPendingWrites();
        std::vector<std::string> names = filesIn(scratch.path());
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0], ".marqel.settings.json");
        EXPECT_EQ(names[1].rfind(".marqel.settings.json.bad-", 0), 0u);
        EXPECT_EQ(qd::testing::readFile(scratch / names[1]), c.bytes);
        EXPECT_EQ(Settings::createWithPath(String(path))->fontName(), String("DejaVu Sans Mono"));
    }
}

TEST(SettingsTest, SettersStoreOnlyDifferentValuesAndNotifyOnce)
{
    ScratchFolder scratch;
    std::string path = scratch / ".marqel.settings.json";
    auto settings = Settings::createWithPath(String(path));
    int notified = 0;
    auto observer = settings->observable()->addObserverBlock([&] { ++notified; });

    settings->setAutoIndent(true); // the default: no change
    settings->setFontName(String("Source Code Pro"));
    settings->setIgnoredExtensions({});
    EXPECT_EQ(notified, 0);
    settings->waitForPendingWrites();
    EXPECT_FALSE(zkc::fileExistsAtPath(String(path)));

    settings->setLastEditorPDFScrollLockOn(true);
    settings->setLastEditorPDFScrollLockOn(true);
    EXPECT_EQ(notified, 1);
    // Out of range: the default is stored instead.
    settings->setTypesetIssueLevel(5);
    EXPECT_EQ(settings->typesetIssueLevel(), 0);
    EXPECT_EQ(notified, 1);
    settings->setIndexOrdering(3);
    EXPECT_EQ(settings->indexOrdering(), 3);
    EXPECT_EQ(notified, 2);

    settings->setIgnoredExtensions({String(" aux\t"), String("tex"), String("Log\n")});
    EXPECT_EQ(settings->ignoredExtensions(), std::vector<String>({String("aux"), String("Log")}));
    EXPECT_TRUE(settings->isIgnoredExtension(String("LOG")));
    EXPECT_FALSE(settings->isIgnoredExtension(String("tex")));
    EXPECT_EQ(notified, 3);
    settings->setIgnoredExtensions({String("aux"), String("Log")});
    EXPECT_EQ(notified, 3);

    settings->setPolicyStateForKey(String("shell_escape_auto_sense_security_policy"), 2);
    EXPECT_EQ(settings->shellEscapeAutoSenseSecurityPolicy(), 2);
    settings->setPolicyStateForKey(String("no_such_policy"), 1);
    EXPECT_EQ(settings->policyStateForKey(String("no_such_policy")), 0);
    EXPECT_EQ(notified, 4);

    settings->waitForPendingWrites();
    auto again = Settings::createWithPath(String(path));
    EXPECT_TRUE(again->lastEditorPDFScrollLockOn());
    EXPECT_EQ(again->indexOrdering(), 3);
    EXPECT_EQ(again->ignoredExtensions(), settings->ignoredExtensions());
    EXPECT_EQ(again->jsonString(), settings->jsonString());
}

TEST(SettingsTest, RestoringFromTextKeepsAbsentKeysAndRefusesWhatIsNoObject)
{
    ScratchFolder scratch;
    auto settings = Settings::createWithPath(String(scratch / ".marqel.settings.json"));
    settings->setFontName(String("Menlo"));
    settings->setEditorIndentSize(4);
    int notified = 0;
    auto observer = settings->observable()->addObserverBlock([&] { ++notified; });

    for (const char *bad : {"", "[]", "12", "{\"font_name\": ", "null"}) {
        EXPECT_FALSE(settings->restoreFromJSONString(String(bad))) << bad;
    }
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(settings->fontName(), String("Menlo"));

    EXPECT_TRUE(settings->restoreFromJSONString(String("{\"auto_indent\": false, \"editor_wrap_mode\": 0}")));
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(settings->fontName(), String("Menlo"));
    EXPECT_EQ(settings->editorIndentSize(), 4);
    EXPECT_FALSE(settings->autoIndent());
    EXPECT_EQ(settings->editorWrapMode(), 2);
    EXPECT_EQ(settings->indentString(), String());
    settings->setAutoIndent(true);
    EXPECT_EQ(settings->indentString(), String("    "));
    settings->setEditorIndentSize(0);
    EXPECT_EQ(settings->indentString(), String("\t"));
}

TEST(SettingsTest, ConcurrentSettersAndReadersEndWithTheLastValuesInTheFile)
{
    ScratchFolder scratch;
    std::string path = scratch / ".marqel.settings.json";
    auto settings = Settings::createWithPath(String(path));
    std::atomic<int> notified{0};
    auto observer = settings->observable()->addObserverBlock([&] {
        // Observers run outside the lock: reading here must not deadlock.
        (void)settings->texinputsPath();
        ++notified;
    });
    const int threads = 16;
    const int rounds = 50;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int n = 0; n < rounds; ++n) {
                settings->setTexinputsPath(String("/t" + std::to_string(t) + "/" + std::to_string(n)));
                settings->setEditorThemeType(1 + (t + n) % 7);
                (void)settings->fontPointSize();
                (void)settings->isIgnoredExtension(String("log"));
                (void)settings->jsonString();
            }
        });
    }
    for (auto &worker : workers) {
        worker.join();
    }
    // Every path set was new, so every one of them notified.
    EXPECT_GE(notified.load(), threads * rounds);
    settings->waitForPendingWrites();
    auto [root, error] = zkc::parseJsonFromPath(String(path));
    ASSERT_FALSE(error);
    auto [text, textError] = zkc::serialiseJSONObjectToString(root);
    EXPECT_EQ(text, settings->jsonString());
    EXPECT_EQ(Settings::createWithPath(String(path))->texinputsPath(), settings->texinputsPath());
}

TEST(SettingsTest, TheEditorThemeIsCachedUntilItsSettingsOrTheAppearanceChange)
{
    ScratchFolder scratch;
    auto settings = Settings::createWithPath(String(scratch / ".marqel.settings.json"));
    EXPECT_EQ(settings->editorTheme(), nullptr);

    static int storage[8];
    std::vector<std::tuple<int64_t, std::string, double>> built;
    std::atomic<bool> dark{false};
    auto keep = std::make_shared<int>(0);
    Settings::setEditorThemeFactory(
        [&](int64_t type, const String &name, double size) {
            built.emplace_back(type, name.stdString(), size);
            return std::shared_ptr<qd::EditorTheme>(keep, reinterpret_cast<qd::EditorTheme *>(&storage[type]));
        },
        [&] { return dark.load(); });

    auto first = settings->editorTheme();
    EXPECT_EQ(settings->editorTheme(), first);
    dark = true;
    settings->editorTheme();
    settings->setFontPointSize(14);
    settings->editorTheme();
    settings->setEditorThemeType(4);
    settings->editorTheme();
    settings->setFontName(String("Menlo"));
    settings->editorTheme();
    settings->invalidateEditorTheme();
    settings->editorTheme();
    Settings::setEditorThemeFactory(nullptr, nullptr);

    std::vector<std::tuple<int64_t, std::string, double>> expected = {
        {7, "Source Code Pro", 12}, {2, "Source Code Pro", 12}, {2, "Source Code Pro", 14},
        {4, "Source Code Pro", 14}, {4, "Menlo", 14},           {4, "Menlo", 14},
    };
    EXPECT_EQ(built, expected);

    struct Sanitised {
        int64_t given, theme, wrap, hanging;
    };
    for (Sanitised c : std::vector<Sanitised>{
             {-1, 0, 2, 0}, {0, 0, 2, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 0}, {7, 7, 2, 0}, {8, 0, 2, 0}}) {
        EXPECT_EQ(qd::sanitiseEditorThemeType(c.given), c.theme) << c.given;
        EXPECT_EQ(qd::sanitiseEditorWrapMode(c.given), c.wrap) << c.given;
        EXPECT_EQ(qd::sanitiseHangingIndentSize(c.given), c.hanging) << c.given;
    }
}

TEST(SettingsTest, OfferedEncodingsAreTheOnesTheSettingAccepts)
{
    auto groups = Settings::extendedEncodingGroups();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0], std::vector<uint32_t>({0x08000100u}));
    EXPECT_FALSE(groups[1].empty());
    auto names = Settings::extendedEncodingNames();
    EXPECT_EQ(names[0x08000100u], String("UTF8 - Recommended for most LaTeX documents"));
    ScratchFolder scratch;
    auto settings = Settings::createWithPath(String(scratch / ".marqel.settings.json"));
    std::set<uint32_t> offered;
    for (const auto &group : groups) {
        for (uint32_t encoding : group) {
            EXPECT_TRUE(offered.insert(encoding).second) << encoding;
            EXPECT_FALSE(Settings::displayNameForEncoding(encoding).isEmpty());
            settings->setExtendedEncoding(encoding);
            EXPECT_EQ(settings->extendedEncoding(), encoding);
        }
    }
    EXPECT_EQ(offered.size(), names.size());
    // A number the application cannot read gives the default.
    LogCapture log;
    settings->setExtendedEncoding(0x0201);
    EXPECT_TRUE(settings->restoreFromJSONString(String("{\"extended_encoding\": 30583}")));
    EXPECT_EQ(settings->extendedEncoding(), 0x08000100u);
    EXPECT_TRUE(logged(log, "'extended_encoding' is out of range"));
    EXPECT_TRUE(Settings::displayNameForEncoding(30583).hasPrefix(String("Unknown encoding")));
}

TEST(SettingsTest, DisplayNamesOfOfferedValues)
{
    EXPECT_EQ(qd::policyStateName(0), String("Prompt when first needed"));
    EXPECT_EQ(qd::policyStateName(1), String("Allowed"));
    EXPECT_EQ(qd::policyStateName(2), String("Forbidden"));
    EXPECT_EQ(qd::editorIndentSizeDisplayName(4), String("4 spaces"));
    EXPECT_EQ(qd::editorIndentSizeDisplayName(1), String("1 space"));
    EXPECT_EQ(qd::editorIndentSizeDisplayName(3), String());
    // The snippets menu gives its letters with these modifiers.
    EXPECT_EQ(qd::snippetsBaseHotkeyDisplayName(1), String("Alt"));
    EXPECT_EQ(qd::snippetsBaseHotkeyDisplayName(2), String("Alt+Shift"));
    EXPECT_EQ(qd::snippetsBaseHotkeyDisplayName(5), String());
    EXPECT_EQ(qd::postTypesetPaneBehaviourDisplayName(1), String("Ensure PDF visible and focus it"));
    EXPECT_EQ(qd::postTypesetPaneBehaviourDisplayName(9), String("Ensure PDF visible and focus editor"));
}

TEST(SettingsTest, TheSharedSettingsLiveInThePrivateSupportFolder)
{
    String path = Settings::shared().path();
    EXPECT_TRUE(path.hasSuffix(String("/.marqel.settings.json")));
    const char *dataHome = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(dataHome, nullptr);
    EXPECT_TRUE(path.hasPrefix(String(dataHome))) << path.stdString();
}

} // namespace

// A file an older version wrote with camelCase keys is read in today's
// snake_case keys; the next write uses them.
TEST(SettingsTest, AnOlderFileWithCamelCaseKeysIsRead)
{
    ScratchFolder scratch;
    std::string path = scratch / ".marqel.settings.json";
    qd::testing::writeFile(path, "{\"fontName\": \"DejaVu Sans Mono\", \"texinputsPath\": \"/older/tex\","
                                 " \"marqelTeXSwitchedOffForNewProjects\": true}");
    auto settings = Settings::createWithPath(String(path));
    EXPECT_EQ(settings->fontName(), String("DejaVu Sans Mono"));
    EXPECT_EQ(settings->texinputsPath(), String("/older/tex"));
    EXPECT_TRUE(settings->marqelTeXSwitchedOffForNewProjects());
    settings->setFontPointSize(15);
    settings->waitForPendingWrites();
    const std::string written = qd::testing::readFile(path);
    EXPECT_NE(written.find("\"texinputs_path\": \"/older/tex\""), std::string::npos) << written;
}
