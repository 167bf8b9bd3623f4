// The organiser's account pane and right pane against the stand-in cloud
// service (tests/servers/cloud_service.py over https on 127.0.0.1) with a
// throwaway keyring: the sign-in request carries the user name or the
// e-mail field as typed, Return in either field signs in, the details show
// user, e-mail, plan and next payment date, a wrong password gives "Failed
// to sign in...", the right pane shows one tab signed out and two signed in
// (three in a forced sandbox, run in a child process), and pictures of each
// state and tab in light and dark (build/ui-screenshots).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <map>
#include <mutex>

#include "app/core/ApplicationSupport.h"
#include "app/core/Utilities.h"
#include "app/core/platform/AlertPresenter.h"
#include "cloud/APIClient.h"
#include "cloud/AccountManager.h"
#include "cloud/Credentials.h"
#include "core/json/JSONObject.h"
#include "core/json/JSONText.h"
#include "core/net/Connectivity.h"
#include "core/net/platform/CurlTransport.h"
#include "support/Command.h"
#include "support/LocalCertificate.h"
#include "support/ScriptServer.h"
#include "ui/organiser/QDOSXOrganiserWindow.h"
#include "ui/organiser/QDOSXOrganiserAccountPane.h"
#include "ui/organiser/QDOSXOrganiserRightPane.h"
#include "ui/organiser/QDOSXOrganiserManager.h"
#include "ui/widgets/QDOSXStatusView.h"
#include "ui/cloud/QDOSXOrganiserServices.h"
#include "ui/platform/Application.h"
#include "ui/shell/QDOSXAppDelegate.h"
#include "ui/support/Screenshots.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDOSXInputField.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTabView.h"
#include "support/MissingOracle.h"
#include "ui/widgets/QDOSXActivityView.h"

namespace {

const bool kAccountFolders = uitest::isolateApplicationFolders();

using zktest::commandOutput;

const char *kPassword = "organiser-pa55word";

std::string userJSON()
{
    return R"({"id": 11, "pub_id": "user_A", "date_created": 2, "username": "alice", "email": "alice@example.org",
        "lastname": "l", "firstname": "f", "title": "t", "institution": "i", "position": "p", "location": "o",
        "url": "w", "name_is_public": true, "title_is_public": false, "institution_is_public": false,
        "position_is_public": false, "location_is_public": false, "url_is_public": false,
        "receives_osx_betas": true, "receives_ios_betas": false, "receives_windows_betas": true})";
}

std::string signinBody()
{
    std::string objects = R"("user": )" + userJSON() +
                          R"(, "plan": {"type": "pro", "title": "Pro", "cost_in_dollar_cents": 900,
        "quota": {"private_projects": 10, "collaborators": 5, "valid_from": 1, "valid_to": 2}},
        "sub": {"id": 3, "holder": 11, "plan": "pro", "card_expiry_month": 1, "card_expiry_year": 2030,
        "start_date": 1, "earliest_cancellation_date": 2, "next_payment_date": 1893456000, "card_brand": "visa",
        "card_last_four_digits": "4242", "card_owner_name": "A"})";
    std::string body = R"({"status": "ok", "type": "", "description": "done", "message": "", "data": {"session_id": 7,
        "session_key": "organiser-session-key", "objects": {)" +
                       objects + "}}}";
    std::replace(body.begin(), body.end(), '\n', ' ');
    return body;
}

class OrganiserAccount : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *tool : {"secret-tool", "openssl"}) {
            if (commandOutput(std::string("command -v ") + tool).empty()) {
                ZK_MISSING_ORACLE() << tool << " is not installed";
            }
        }
        ASSERT_TRUE(certificate.made());
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        identifier = qdw::defaultKeychainIdentifier(zkc::String("marqel.test.organiser." + name));
        cacheFolder = qd::connectSupportDirectory().stdString() + "/organiser-" + name;
        clearKeyring();
        service = std::make_unique<zktest::ScriptServer>(
            "tests/servers/cloud_service.py",
            std::vector<std::string>{certificate.folder + "/cert.pem", certificate.folder + "/key.pem"});
        assets = std::make_unique<zktest::ScriptServer>("tests/servers/asset_server.py");
        ASSERT_TRUE(service->running() && assets->running());
        zkc::trustOnlyCertificateFileForTests(certificate.folder + "/cert.pem");
        std::shared_ptr<zkc::BaseError<>> error;
        proxy = zkc::ConnectivityProxy::create(error);
        proxy->setConnectivity(zkc::kWiFi);
        auto client = std::make_shared<qdw::APIClient>();
        ASSERT_EQ(client->init(proxy, zkc::String("https://127.0.0.1:" + std::to_string(service->port))), nullptr);
        qdw::AccountManager::Servers servers;
        servers.assetServerAddress = zkc::String("http://127.0.0.1:" + std::to_string(assets->port));
        auto [made, madeError] = qdw::AccountManager::create(client, identifier, zkc::String(cacheFolder), servers);
        ASSERT_NE(made, nullptr);
        manager = made;
        QDOSXOrganiserServices::setAccountManagerProvider([this] { return manager; });
        qd::platform::setAlertPresenter([this](const qd::platform::AlertPresentation &alert) {
            std::lock_guard<std::mutex> lock(alertMutex);
            alerts.push_back(alert.title.stdString() + ": " + alert.message.stdString());
            return qd::platform::AlertAnswer();
        });
    }

    void TearDown() override
    {
        QDOSXOrganiserManager::shared()->closeOrganiser();
        uitest::spinUntil([] { return !QDOSXOrganiserManager::shared()->organiser(); });
        qd::platform::setAlertPresenter(nullptr);
        QDOSXOrganiserServices::setAccountManagerProvider([] { return std::shared_ptr<qdw::AccountManager>(); });
        if (manager && manager->isSignedIn()) {
            manager->signout([](qdw::ErrorPtr) {});
        }
        manager.reset();
        zkc::trustOnlyCertificateFileForTests("");
        clearKeyring();
    }

    void clearKeyring()
    {
        commandOutput("secret-tool clear service '" + identifier.stdString() +
                      "' account MarqelWebappCredentials 2>/dev/null");
    }

    void answer(int status, const std::string &body)
    {
        service->command("answer " + std::to_string(status) + " " + body);
        requestBodies();
    }

    // The query fields of the sign-in requests the service saw (the last
    // value of each).
    std::vector<std::map<std::string, std::string>> requestBodies()
    {
        service->command("requests");
        std::vector<std::map<std::string, std::string>> requests;
        for (std::string line = service->readLine(); line != "end" && !line.empty(); line = service->readLine()) {
            auto tree = zkc::parseJSONObjectFromUTF8(line);
            std::shared_ptr<zkc::BaseError<>> error;
            std::string path = zkc::jsonStringForKey(tree, "path", error).stdString();
            if (path.find("signin") == std::string::npos) {
                continue;
            }
            std::map<std::string, std::string> fields;
            auto *query = dynamic_cast<zkc::JSONDictionary *>(zkc::jsonObjectForKey(tree, "query", error).get());
            for (const auto &[key, values] :
                 query ? query->dictionary : std::map<zkc::String, std::shared_ptr<zkc::JSONObject>>()) {
                auto *list = dynamic_cast<zkc::JSONArray *>(values.get());
                if (list && !list->array.empty()) {
                    fields[key.stdString()] = zkc::jsonStringValue(list->array.back(), error).stdString();
                }
            }
            requests.push_back(fields);
        }
        return requests;
    }

    std::vector<std::string> alertsSeen()
    {
        std::lock_guard<std::mutex> lock(alertMutex);
        return alerts;
    }

    // Types into the account pane's fields and presses Return in `returnIn`.
    static void typeAndReturn(QDOSXOrganiserAccountPane *pane, const QString &handle, const QString &password,
                              QDOSXInputField *returnIn)
    {
        for (auto [field, text] :
             {std::pair{pane->usernameInputField(), handle}, std::pair{pane->passwordInputField(), password}}) {
            QLineEdit *edit = field->underlyingTextField();
            edit->setFocus();
            edit->clear();
            QTest::keyClicks(edit, text);
        }
        QTest::keyClick(returnIn->underlyingTextField(), Qt::Key_Return);
    }

    zktest::LocalCertificate certificate;
    zkc::String identifier;
    std::string cacheFolder;
    std::unique_ptr<zktest::ScriptServer> service;
    std::unique_ptr<zktest::ScriptServer> assets;
    std::shared_ptr<zkc::ConnectivityProxy> proxy;
    std::shared_ptr<qdw::AccountManager> manager;
    std::mutex alertMutex;
    std::vector<std::string> alerts;
};

// Pictures of the organiser in the light palette and a dark one.
void savePictures(QDOSXOrganiserWindow *organiser, const QString &name)
{
    QPalette light = QApplication::palette();
    for (const auto &[appearance, palette] : {std::pair{"light", light}, std::pair{"dark", uitest::darkPalette()}}) {
        uitest::ScopedPalette scoped(palette);
        uitest::spinUntil([] { return false; }, 100);
        EXPECT_FALSE(
            uitest::saveScreenshot(organiser, QStringLiteral("organiser-%1-%2").arg(name, QLatin1String(appearance)))
                .isEmpty());
    }
}

TEST_F(OrganiserAccount, SignsInByNameOrEmailShowsTheAccountAndFollowsItInTheTabs)
{
    if (!qEnvironmentVariableIsEmpty("ZK_ORGANISER_SANDBOX_CHILD")) {
        GTEST_SKIP() << "the sandboxed child runs the three-tab case only";
    }
    QDOSXOrganiserWindow *organiser = QDOSXOrganiserManager::shared()->showOrganiser();
    QDOSXOrganiserAccountPane *pane = organiser->leftPane()->accountPane();
    QDOSXOrganiserRightPane *right = organiser->rightPane();
    EXPECT_EQ(right->tabTitles(), QStringList{QStringLiteral("Recent Documents")});
    savePictures(organiser, QStringLiteral("signed-out"));
    organiser->leftPane()->showConnectAccountPane();
    savePictures(organiser, QStringLiteral("account-signed-out"));

    // A wrong password: the service refuses, the alert tells it, the typed
    // name stays.
    answer(401, R"({"status": "error", "type": "auth", "description": "bad", "message": "Wrong password."})");
    typeAndReturn(pane, QStringLiteral("alice"), QStringLiteral("wrong"), pane->passwordInputField());
    ASSERT_TRUE(uitest::spinUntil([&] { return !alertsSeen().empty(); }, 15000));
    EXPECT_EQ(alertsSeen().front().rfind("Failed to sign in...: ", 0), 0u) << alertsSeen().front();
    EXPECT_EQ(pane->usernameInputField()->text(), QStringLiteral("alice"));
    EXPECT_FALSE(manager->isSignedIn());

    // By e-mail address, Return in the name field.
    answer(200, signinBody());
    typeAndReturn(pane, QStringLiteral("alice@example.org"), QString::fromLatin1(kPassword),
                  pane->usernameInputField());
    ASSERT_TRUE(uitest::spinUntil([&] { return manager->isSignedIn() && !pane->detailsPane()->isHidden(); }, 15000));
    auto bodies = requestBodies();
    ASSERT_FALSE(bodies.empty());
    auto sent = bodies.back();
    EXPECT_EQ(sent["email"], "alice@example.org");
    EXPECT_EQ(sent.count("username"), 0u) << sent["username"];
    EXPECT_EQ(pane->usernameField()->value(), QStringLiteral("alice"));
    EXPECT_EQ(pane->emailField()->value(), QStringLiteral("alice@example.org"));
    EXPECT_EQ(pane->planField()->value(), QStringLiteral("Pro"));
    EXPECT_EQ(pane->nextPaymentDateField()->value(), QStringLiteral("01 Jan 2030"));
    EXPECT_FALSE(pane->nextPaymentDateField()->isHidden());
    EXPECT_TRUE(pane->usernameInputField()->text().isEmpty());
    EXPECT_TRUE(pane->passwordInputField()->text().isEmpty());
    EXPECT_EQ(pane->statusView()->message().text, QStringLiteral("You are currently signed into Marqel Vazovod."));
    EXPECT_EQ(pane->statusView()->lightName(), QStringLiteral("green"));
    EXPECT_TRUE(pane->signInActivity()->isHidden());
    EXPECT_FALSE(pane->signInActivity()->isAnimating());
    ASSERT_TRUE(uitest::spinUntil([&] { return right->tabTitles().size() == 2; }));
    EXPECT_EQ(right->tabTitles(),
              (QStringList{QStringLiteral("Recent Documents"), QStringLiteral("Vazovod Projects")}));
    EXPECT_FALSE(organiser->leftPane()->quickStartPane()->createConnectProjectButton()->isHidden());
    savePictures(organiser, QStringLiteral("account-signed-in"));
    right->tabView()->setCurrentTabIndex(1);
    savePictures(organiser, QStringLiteral("cloud-projects-tab"));

    // Signing out while "Vazovod Projects" is selected: back to one tab.
    answer(200, R"({"status": "ok", "type": "", "description": "done", "message": "", "data": {"objects": {}}})");
    pane->signOut();
    ASSERT_TRUE(uitest::spinUntil([&] { return !manager->isSignedIn() && right->tabTitles().size() == 1; }, 15000));
    EXPECT_EQ(right->tabView()->currentTabIndex(), 0);
    EXPECT_FALSE(pane->signInPane()->isHidden());
    EXPECT_TRUE(pane->usernameField()->value().isEmpty());

    // By user name, Return in the password field.
    answer(200, signinBody());
    typeAndReturn(pane, QStringLiteral("alice"), QString::fromLatin1(kPassword), pane->passwordInputField());
    ASSERT_TRUE(uitest::spinUntil([&] { return manager->isSignedIn(); }, 15000));
    bodies = requestBodies();
    ASSERT_FALSE(bodies.empty());
    EXPECT_EQ(bodies.back()["username"], "alice");
    EXPECT_EQ(bodies.back().count("email"), 0u) << bodies.back()["email"];
}

// In a forced sandbox (decided once per process, so in a child of this
// program) the right pane shows "File Accessibility" between the two.
TEST_F(OrganiserAccount, ASandboxedRunShowsThreeTabsSignedIn)
{
    if (qEnvironmentVariableIsEmpty("ZK_ORGANISER_SANDBOX_CHILD")) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZK_ORGANISER_SANDBOX_CHILD"), QStringLiteral("1"));
        environment.insert(QStringLiteral("MARQEL_RUNNING_UNDER_UI_TESTS"), QStringLiteral("1"));
        environment.insert(QStringLiteral("MARQEL_UI_TEST_FORCE_SANDBOX"), QStringLiteral("y"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=OrganiserAccount.ASandboxedRunShowsThreeTabsSignedIn")});
        ASSERT_TRUE(child.waitForFinished(120000));
        QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        return;
    }
    ASSERT_TRUE(qd::isSandboxed());
    QDOSXOrganiserWindow *organiser = QDOSXOrganiserManager::shared()->showOrganiser();
    QDOSXOrganiserRightPane *right = organiser->rightPane();
    EXPECT_EQ(right->tabTitles(),
              (QStringList{QStringLiteral("Recent Documents"), QStringLiteral("File Accessibility")}));
    answer(200, signinBody());
    auto *pane = organiser->leftPane()->accountPane();
    typeAndReturn(pane, QStringLiteral("alice"), QString::fromLatin1(kPassword), pane->passwordInputField());
    ASSERT_TRUE(uitest::spinUntil([&] { return right->tabTitles().size() == 3; }, 15000));
    EXPECT_EQ(right->tabTitles(), (QStringList{QStringLiteral("Recent Documents"), QStringLiteral("File Accessibility"),
                                               QStringLiteral("Vazovod Projects")}));
    right->tabView()->setCurrentTabIndex(1);
    savePictures(organiser, QStringLiteral("file-accessibility-tab"));
}

} // namespace
