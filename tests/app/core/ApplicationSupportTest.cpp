#include "app/core/ApplicationSupport.h"

#include "app/AppTestSupport.h"
#include "app/core/SystemTask.h"
#include "app/core/platform/Locale.h"
#include "core/base/Environment.h"
#include "core/base/Log.h"
#include "core/net/HTTPRequest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sys/stat.h>

namespace {

using qd::testing::ScratchFolder;
using zkc::String;

// Disabled: run only as a child of the tests below: writes what this run's environment
// gives, one fact a line, to the file named by QD_CHILD_REPORT.
TEST(ApplicationSupportChild, DISABLED_Report)
{
    const char *report = std::getenv("QD_CHILD_REPORT");
    if (report == nullptr) {
        GTEST_SKIP() << "runs only as a child of ApplicationSupportTest";
    }
    std::ofstream out(report);
    auto space = qd::appNamespace();
    out << zkc::testEnvironment() << "\n"
        << space.name.stdString() << "\n"
        << space.identifier.stdString() << "\n"
        << qd::applicationSupportDirectory().stdString() << "\n"
        << zkc::defaultLogFilePath().stdString() << "\n"
        << qd::currentCountryCode().stdString() << "\n"
        << qd::defaultBundleServerURL().stdString() << "\n"
        << zkc::webServerURL().stdString() << "\n"
        << qd::connectPort() << "\n"
        << qd::syncServerHost().stdString() << "\n"
        << qd::assetServerURL().stdString() << "\n"
        << qd::notifyServerHost().stdString() << "\n"
        << qd::notifyServerPort() << "\n"
        << zkc::HTTPRequest::defaultMaximumAnswerBytes() << "\n";
}

// Runs this test program's Report in a child with the given variables changed
// (an empty value unsets the variable unless it is listed in keepEmpty).
std::vector<std::string> childReport(const ScratchFolder &scratch, const std::map<std::string, std::string> &changes,
                                     const std::set<std::string> &keepEmpty = {})
{
    auto environment = zkc::processEnvironment();
    for (const char *name :
         {"ZKTEST_ENVIRONMENT", "APP_DEBUG_NAMESPACE", "USE_COPPERLANE_SERVER", "LC_ALL", "LC_MESSAGES", "LANG",
          "MARQEL_CONNECT_PORT", "ZKTEST_XCODE_ENVIRONMENT", "MARQEL_RUNNING_UNDER_UI_TESTS", "MARQEL_QDW_SERVER",
          "MARQEL_QDC_SYNC_SERVER", "MARQEL_QDC_ASSET_SERVER", "MARQEL_QDC_NOTIFY_SERVER", "MARQEL_QD_BUNDLE_SERVER"}) {
        environment.erase(String(name));
    }
    for (const auto &[name, value] : changes) {
        if (value.empty() && !keepEmpty.count(name)) {
            environment.erase(String(name));
        } else {
            environment[String(name)] = String(value);
        }
    }
    std::string reportPath = scratch / "report.txt";
    std::remove(reportPath.c_str());
    environment[String("QD_CHILD_REPORT")] = String(reportPath);
    qd::SystemTask task;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = '\0';
    task.executablePath = String(self);
    task.arguments = {String("--gtest_filter=ApplicationSupportChild.DISABLED_Report"),
                      String("--gtest_also_run_disabled_tests")};
    task.environment = environment;
    task.execute();
    EXPECT_EQ(task.exitStatus, 0) << task.output.stdString();
    std::vector<std::string> lines;
    std::ifstream in(reportPath);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    EXPECT_EQ(lines.size(), 14u) << task.output.stdString();
    lines.resize(14);
    return lines;
}

TEST(ApplicationSupportTest, NamespaceRule)
{
    struct Case {
        int kind;
        const char *suffix;
        bool copperlane;
        const char *name;
        const char *identifier;
    };
    const Case cases[] = {
        {0, "Alpha", true, "Marqel", "marqel"},
        {1, "", false, "MarqelDebug", "marqel.debug"},
        {1, "", true, "MarqelDebug-Copperlane", "marqel.debug.copperlane"},
        {1, "Alpha", true, "MarqelDebug-Copperlane", "marqel.debug.copperlane"},
        {2, "Alpha", false, "MarqelTest-Alpha", "marqel.test.alpha"},
        {2, "", true, "MarqelTest", "marqel.test"},
    };
    for (const auto &c : cases) {
        auto space = zkc::applicationNamespace(c.kind, String(c.suffix), c.copperlane);
        EXPECT_EQ(space.name.stdString(), c.name);
        EXPECT_EQ(space.identifier.stdString(), c.identifier);
    }
}

TEST(ApplicationSupportTest, NamespaceSupportAndLogFoldersInChildRuns)
{
    ScratchFolder scratch;
    std::string data = scratch / "data";
    std::string state = scratch / "state";
    struct Case {
        std::map<std::string, std::string> variables;
        std::set<std::string> keepEmpty;
        const char *kind;
        const char *name;
        const char *identifier;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {{{"ZKTEST_ENVIRONMENT", "KESTOR"}, {"APP_DEBUG_NAMESPACE", "Alpha"}}, {}, "2", "MarqelTest-Alpha", "marqel.test.alpha"},
        {{{"ZKTEST_ENVIRONMENT", "KESTOR"}, {"USE_COPPERLANE_SERVER", "Y"}}, {}, "2", "MarqelTest", "marqel.test"},
        {{{"USE_COPPERLANE_SERVER", "YES"}, {"APP_DEBUG_NAMESPACE", "Beta"}}, {}, "1", "MarqelDebug-Copperlane",
         "marqel.debug.copperlane"},
        {{{"USE_COPPERLANE_SERVER", "yes"}}, {}, "1", "MarqelDebug", "marqel.debug"},
        {{{"USE_COPPERLANE_SERVER", "1"}, {"APP_DEBUG_NAMESPACE", "Gamma"}}, {}, "1", "MarqelDebug-Gamma", "marqel.debug.gamma"},
        {{{"APP_DEBUG_NAMESPACE", ""}}, {"APP_DEBUG_NAMESPACE"}, "1", "MarqelDebug", "marqel.debug"},
    };
    // clang-format on
    for (const auto &c : cases) {
        auto variables = c.variables;
        variables["XDG_DATA_HOME"] = data;
        variables["XDG_STATE_HOME"] = state;
        auto report = childReport(scratch, variables, c.keepEmpty);
        EXPECT_EQ(report[0], c.kind);
        EXPECT_EQ(report[1], c.name);
        EXPECT_EQ(report[2], c.identifier);
        EXPECT_EQ(report[3], data + "/" + c.name);
        EXPECT_EQ(report[4], state + "/" + c.name + "/logs/log.txt");
        struct stat status;
        ASSERT_EQ(stat(report[3].c_str(), &status), 0) << report[3];
        EXPECT_EQ(status.st_mode & 0777, 0700u);
        EXPECT_EQ(report[7], "https://www.marqel.invalid/"); // the table answers the core's question
    }
}

TEST(ApplicationSupportTest, TheServerTableFollowsTheSettingsFileAndTheEnvironment)
{
    ScratchFolder scratch;
    std::string data = scratch / "data";
    std::map<std::string, std::string> variables{{"XDG_DATA_HOME", data}};
    // Nothing set: the defaults.
    auto report = childReport(scratch, variables);
    EXPECT_EQ(report[7], "https://www.marqel.invalid/");
    EXPECT_EQ(report[9], "collab.marqel.invalid");
    EXPECT_EQ(report[11], "notify.marqel.invalid");
    EXPECT_EQ(report[12], "3200");
    EXPECT_EQ(report[13], std::to_string(64ull << 20));
    // The settings file's "servers" (a notification port among them) and its
    // answer limit; unknown or non-text members change nothing.
    {
        std::ofstream settings(report[3] + "/.marqel.settings.json");
        settings << "{\"servers\": {\"qdw-server\": \"http://127.0.0.1:8080/\", \"qdc-notify-server\": "
                    "\"127.0.0.1:4321\", \"qdc-asset-server\": 7, \"qdc-sync-server\": \"collab.example\", "
                    "\"other\": \"x\"}, \"maximum_answer_bytes\": 1000, \"texbin\": \"\"}";
    }
    report = childReport(scratch, variables);
    EXPECT_EQ(report[6], "https://bundles-eu.marqel.invalid");
    EXPECT_EQ(report[7], "http://127.0.0.1:8080/");
    EXPECT_EQ(report[9], "collab.example");
    EXPECT_EQ(report[10], "http://assets.marqel.invalid:8111");
    EXPECT_EQ(report[11], "127.0.0.1");
    EXPECT_EQ(report[12], "4321");
    EXPECT_EQ(report[13], "1000");
    // A variable wins over the file.
    variables["MARQEL_QDC_SYNC_SERVER"] = "127.0.0.1";
    variables["MARQEL_QD_BUNDLE_SERVER"] = "http://127.0.0.1:9000";
    report = childReport(scratch, variables);
    EXPECT_EQ(report[9], "127.0.0.1");
    EXPECT_EQ(report[6], "http://127.0.0.1:9000");
    EXPECT_EQ(report[7], "http://127.0.0.1:8080/");
}

TEST(ApplicationSupportTest, CountriesAndBundleServersInChildRuns)
{
    ScratchFolder scratch;
    const std::string eu = "https://bundles-eu.marqel.invalid";
    const std::string sg = "https://bundles-sg.marqel.invalid";
    struct Case {
        std::map<std::string, std::string> variables;
        const char *country;
        std::string server;
    };
    const std::vector<Case> cases = {
        {{{"LANG", "en_SG.UTF-8"}}, "SG", sg},
        {{{"LANG", "de_DE@euro"}}, "DE", eu},
        {{{"LANG", "C"}}, "", eu},
        {{{"LANG", "POSIX"}}, "", eu},
        {{{"LANG", "C.UTF-8"}}, "", eu},
        {{}, "", eu},
        {{{"LC_ALL", "de_DE@euro"}, {"LANG", "en_SG.UTF-8"}}, "DE", eu},
        {{{"LC_MESSAGES", "ja_JP.UTF-8"}, {"LANG", "de_DE"}}, "JP", sg},
        {{{"LANG", "en_sg"}}, "sg", eu}, // codes compare exactly
        {{{"LANG", "es_419.UTF-8"}}, "419", eu},
        {{{"LANG", "en_AU"}, {"MARQEL_CONNECT_PORT", "4000"}}, "AU", sg},
    };
    for (const auto &c : cases) {
        auto variables = c.variables;
        variables["XDG_DATA_HOME"] = scratch / "data";
        variables["XDG_STATE_HOME"] = scratch / "state";
        auto report = childReport(scratch, variables);
        EXPECT_EQ(report[5], c.country);
        EXPECT_EQ(report[6], c.server);
    }
}

TEST(ApplicationSupportTest, TerritoryOfLocaleNames)
{
    // clang-format off
    const std::pair<const char *, const char *> cases[] = {
        {"en_SG.UTF-8", "SG"}, {"de_DE@euro", "DE"}, {"C", ""},         {"POSIX", ""},      {"C.UTF-8", ""},
        {"en", ""},            {"en_", ""},          {"en_S", ""},      {"en_SGXX", ""},    {"xx_\xff\xfe", ""},
        {"_DE", "DE"},         {"sr_RS@latin", "RS"}, {"es_419", "419"}, {"en_G B.UTF-8", ""}, {"", ""},
    };
    // clang-format on
    for (const auto &[name, territory] : cases) {
        EXPECT_EQ(qd::platform::territoryOfLocaleName(name), territory) << name;
    }
}

TEST(ApplicationSupportTest, ServerTableAndPorts)
{
    EXPECT_EQ(qd::webServerURL().stdString(), "https://www.marqel.invalid/");
    EXPECT_EQ(qd::connectInformationURL().stdString(), "https://www.marqel.invalid/marqel-connect");
    EXPECT_EQ(qd::connectAccountSettingsURL().stdString(), "https://www.marqel.invalid/connect");
    EXPECT_EQ(qd::serverSetting(String("qdc-storage-server")).stdString(), "");
    EXPECT_EQ(qd::serverSetting(String("no-such-key")).stdString(), "");
    EXPECT_EQ(qd::assetServerURL().stdString(), "http://assets.marqel.invalid:8111");
    // Every default names a reserved ".invalid" host, so nothing reaches a third party.
    for (const char *key : {"qdw-server", "qdc-sync-server", "qdc-asset-server", "qdc-notify-server"}) {
        std::string value = qd::serverSetting(String(key)).stdString();
        EXPECT_NE(value.find(".invalid"), std::string::npos) << key;
    }
    for (const auto &server : qd::bundleManagerServers()) {
        EXPECT_NE(server.address.stdString().find(".invalid"), std::string::npos);
    }
    EXPECT_EQ(zkc::webServerURL().stdString(), qd::webServerURL().stdString());
    EXPECT_EQ(qd::notifyServerPort(), 3200);
    EXPECT_FALSE(qd::shouldCheckConnectivity());

    struct Port {
        const char *value; // nullptr: unset
        int expected;
    };
    const Port ports[] = {{nullptr, 3000}, {"", 3000}, {"4000", 4000}, {"4000abc", 4000}, {" 12", 12},
                          {"0", 0},        {"abc", 0}, {"-5", -5},     {"\xff\xfe", 3000}};
    const char *saved = std::getenv("MARQEL_CONNECT_PORT");
    std::string savedValue = saved ? saved : "";
    for (const auto &p : ports) {
        if (p.value) {
            setenv("MARQEL_CONNECT_PORT", p.value, 1);
        } else {
            unsetenv("MARQEL_CONNECT_PORT");
        }
        EXPECT_EQ(qd::connectPort(), p.expected) << (p.value ? p.value : "unset");
    }
    if (saved) {
        setenv("MARQEL_CONNECT_PORT", savedValue.c_str(), 1);
    } else {
        unsetenv("MARQEL_CONNECT_PORT");
    }
}

TEST(ApplicationSupportTest, BundleServerChoice)
{
    auto servers = qd::bundleManagerServers();
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].title.stdString(), "Bundle Manager Server (EU)");
    EXPECT_TRUE(servers[0].recommended);
    EXPECT_TRUE(servers[0].countryCodes.empty());
    EXPECT_EQ(servers[1].countryCodes.size(), 14u);
    std::vector<qd::BundleManagerServer> none;
    EXPECT_EQ(qd::preferredBundleServerURL(none, String("SG")).stdString(), "https://bundles-eu.marqel.invalid");
    auto unflagged = servers;
    unflagged[0].recommended = false;
    std::swap(unflagged[0], unflagged[1]);
    EXPECT_EQ(qd::preferredBundleServerURL(unflagged, String("DE")), unflagged[0].address);
    EXPECT_EQ(qd::preferredBundleServerURL(servers, String("VN")), servers[1].address);
}

} // namespace
