// The cloud road of the running application on a virtual display, against
// the stand-in services on 127.0.0.1: the web service's project tree
// (tests/servers/cloud_service.py --tree over https), the asset server and
// the collaboration server (tests/servers/collab_server.py) behind its fault
// proxy. The account is signed in through the account manager and handed to
// the application's file systems and import as its warm-up hands them the
// signed-in account; a throwaway GNOME keyring of this display session holds
// its credentials. A project is opened from its row of the organiser's cloud
// list by keyboard (the arrows and Return), in a project window showing the
// root file's text as the collaboration server holds it (written there by
// tools/zkcollab); a local project made by python3 is imported from its
// window's cloud pane, the service's tree and the collaboration server then
// holding its files byte for byte (python3 compares) and the window
// reopening on the cloud copy; a merge of two users' offline edits is
// settled in the project window's merge sheet, the server, the window's
// client and the other user ending with the chosen text.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <filesystem>
#include <mutex>

#include "app/core/ApplicationSupport.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/filesystem/ConnectFileSystem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/workspace/WorkspaceController.h"
#include "cloud/APIClient.h"
#include "cloud/AccountManager.h"
#include "cloud/ConnectAccountServiceAdapter.h"
#include "cloud/ConnectImportService.h"
#include "collab/server/CollabServerSupport.h"
#include "core/net/Connectivity.h"
#include "core/net/platform/CurlTransport.h"
#include "core/platform/qt/QtBridge.h"
#include "support/Command.h"
#include "support/LocalCertificate.h"
#include "support/MissingOracle.h"
#include "support/ScriptServer.h"
#include "ui/cloud/ConnectDocumentMerger.h"
#include "ui/cloud/ConnectMergeSheet.h"
#include "ui/cloud/ConnectProjectUtils.h"
#include "ui/cloud/ConnectProjectsView.h"
#include "ui/cloud/SidebarConnectViews.h"
#include "ui/organiser/QDOSXOrganiser.h"
#include "ui/organiser/QDOSXOrganiserServices.h"
#include "ui/platform/Application.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/sidebar/QDOSXProjectSidebar.h"
#include "ui/sidebar/QDOSXProjectSidebarPaneHost.h"
#include "ui/sidebar/SidebarPane.h"
#include "ui/support/AlertRecorder.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "ui/widgets/table/QDOSXTableView.h"

namespace cloudserverwindowtests {

using zkc::qStringFromString;
using zkc::stringFromQString;

namespace {

const bool kAccountFolders = uitest::isolateApplicationFolders();

// The account the application's file systems and import follow, as the
// application's warm-up hands them its signed-in manager.
struct FollowedAccount {
    std::mutex mutex;
    std::weak_ptr<qdw::AccountManager> manager;
    std::shared_ptr<zkc::BaseObservable<>> status;
    std::shared_ptr<zkc::Deferred> forwarding;

    std::shared_ptr<qdw::AccountManager> current()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return manager.lock();
    }
};

FollowedAccount &followedAccount()
{
    static auto *account = new FollowedAccount();
    return *account;
}

std::shared_ptr<qd::ConnectAccountService> followedAccountService()
{
    static const std::shared_ptr<qd::ConnectAccountService> service = [] {
        auto &followed = followedAccount();
        std::shared_ptr<zkc::BaseError<>> error;
        followed.status = zkc::BaseObservable<>::create(error);
        auto source = std::make_shared<qdw::ConnectAccountSource>();
        source->isSignedIn = [] {
            auto manager = followedAccount().current();
            return manager && manager->isSignedIn();
        };
        source->userPubId = [] {
            auto manager = followedAccount().current();
            auto user = manager ? manager->user() : nullptr;
            return user ? user->pubId : zkc::String();
        };
        source->projectCache = [] {
            auto manager = followedAccount().current();
            auto projects = manager ? manager->projectManager() : nullptr;
            return projects ? projects->projectCache() : nullptr;
        };
        source->statusObservable = followed.status;
        return std::static_pointer_cast<qd::ConnectAccountService>(
            std::make_shared<qdw::ConnectAccountServiceAdapter>(source));
    }();
    return service;
}

void follow(const std::shared_ptr<qdw::AccountManager> &manager)
{
    auto &followed = followedAccount();
    {
        std::lock_guard<std::mutex> lock(followed.mutex);
        followed.manager = manager;
        auto status = followed.status;
        followed.forwarding =
            manager ? manager->accountStatusObservable()->addObserverBlock([status] { status->notifyObservers(); })
                    : nullptr;
    }
    followed.status->notifyObservers();
}

// A GNOME keyring in this display session's own D-Bus, unlocked with a
// password nobody needs to know; its files go below the test's data folder.
bool startKeyring()
{
    static const bool started = [] {
        if (qEnvironmentVariableIsEmpty("ZK_UI_DISPLAY")) {
            return false; // only ever inside the private session of with-display.sh
        }
        QProcess daemon;
        daemon.setStandardOutputFile(QProcess::nullDevice());
        daemon.setStandardErrorFile(QProcess::nullDevice());
        daemon.start(QStringLiteral("gnome-keyring-daemon"),
                     {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        if (!daemon.waitForStarted(10000)) {
            return false;
        }
        daemon.write(QByteArray::number(QRandomGenerator::global()->generate64(), 16));
        daemon.closeWriteChannel();
        return daemon.waitForFinished(20000) && daemon.exitStatus() == QProcess::NormalExit && daemon.exitCode() == 0;
    }();
    return started;
}

// Every alert shown, its title and its message, for failure reports.
std::string alertTexts(const uitest::AlertRecorder &alerts)
{
    std::string all;
    for (const auto &alert : alerts.shown) {
        all += "[" + alert.title.stdString() + ": " + alert.message.stdString() + "] ";
    }
    return all;
}

QString zkcollabProgram() { return QStringLiteral(ZK_BINARY_DIR "/bin/zkcollab"); }

} // namespace

class CloudServerWindow : public uitest::ProjectWindowFixture {
protected:
    static void SetUpTestSuite()
    {
        // Registered before the application makes its file systems, as the
        // application registers its account at start.
        qd::registerConnectAccountService(followedAccountService());
        qdw::registerConnectImportAdapter([] {
            auto manager = followedAccount().current();
            return manager ? qdw::accountManagerProvider(manager)() : qdw::ConnectImportAdapter::Account();
        });
        uitest::ProjectWindowFixture::SetUpTestSuite();
    }

    void SetUp() override
    {
        uitest::ProjectWindowFixture::SetUp();
        if (qEnvironmentVariableIsSet("ZK_UI_NO_DISPLAY")) {
            GTEST_SKIP() << "no virtual display (Xvfb is not installed)";
        }
        for (const char *tool : {"openssl", "python3", "gnome-keyring-daemon", "sha512sum"}) {
            if (zktest::commandOutput(std::string("command -v ") + tool).empty()) {
                ZK_MISSING_ORACLE() << tool << " is not installed";
            }
        }
        ASSERT_TRUE(startKeyring()) << "gnome-keyring-daemon did not start";
        ASSERT_TRUE(certificate.made());
        ASSERT_TRUE(folder.isValid());
        statePath = folder.filePath(QStringLiteral("state.json")).toStdString();
        history = folder.filePath(QStringLiteral("history")).toStdString();
        std::string certificateFile = certificate.folder + "/cert.pem", keyFile = certificate.folder + "/key.pem";
        service = std::make_unique<zktest::ScriptServer>(
            "tests/servers/cloud_service.py", std::vector<std::string>{"--tree", statePath, certificateFile, keyFile});
        assets = std::make_unique<zktest::ScriptServer>("tests/servers/asset_server.py");
        collab = std::make_unique<zktest::ScriptServer>("tests/servers/collab_server.py",
                                                        std::vector<std::string>{certificateFile, keyFile, history});
        ASSERT_TRUE(service->running() && assets->running() && collab->running());
        collabProxy = std::make_unique<zktest::ScriptServer>("tests/servers/fault_proxy.py",
                                                             std::vector<std::string>{std::to_string(collab->port)});
        ASSERT_TRUE(collabProxy->running());

        // The application's web requests trust only the test's certificate;
        // its collaboration sessions reach the server through the proxy.
        zkc::trustOnlyCertificateFileForTests(certificateFile);
        std::shared_ptr<zkc::BaseError<>> error;
        proxy = zkc::ConnectivityProxy::create(error);
        proxy->setConnectivity(zkc::kWiFi);
        auto pem = zkc::String(collabserver::readFile(certificateFile).c_str());
        provider = std::make_shared<collabserver::LocalProvider>(collabProxy->port, pem);
    }

    void TearDown() override
    {
        uitest::ProjectWindowFixture::TearDown();
        QDOSXOrganiserManager::shared()->closeOrganiser();
        QDOSXOrganiserServices::setAccountManagerProvider([] { return std::shared_ptr<qdw::AccountManager>(); });
        if (manager && manager->isSignedIn()) {
            std::atomic<bool> done{false};
            manager->signout([&](qdw::ErrorPtr) { done = true; });
            uitest::spinUntil([&] { return done.load(); }, 10000);
        }
        follow(nullptr);
        manager.reset();
        zkc::trustOnlyCertificateFileForTests("");
        if (!identifier.isEmpty()) {
            zktest::commandOutput("secret-tool clear service '" + identifier.stdString() +
                                  "' account MarqelWebappCredentials 2>/dev/null");
        }
    }

    // Signs "alice" in and hands the account to the application, once the
    // service holds the projects the test needs.
    void signIn(size_t projects)
    {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        identifier = qdw::defaultKeychainIdentifier(zkc::String("marqel.test.cloudwindow." + name));
        auto client = std::make_shared<qdw::APIClient>();
        ASSERT_EQ(client->init(proxy, zkc::String("https://127.0.0.1:" + std::to_string(service->port))), nullptr);
        qdw::AccountManager::Servers servers;
        servers.assetServerAddress = zkc::String("http://127.0.0.1:" + std::to_string(assets->port));
        auto cacheFolder = qd::connectSupportDirectory().stdString() + "/cloudwindow-" + name;
        auto [made, madeError] = qdw::AccountManager::create(client, identifier, zkc::String(cacheFolder), servers);
        ASSERT_NE(made, nullptr) << (madeError ? madeError->message.stdString() : "");
        manager = made;
        QDOSXOrganiserServices::setAccountManagerProvider([this] { return manager; });
        follow(manager);
        std::atomic<bool> done{false};
        ASSERT_EQ(manager->signin(zkc::String("alice"), zkc::String(), zkc::String("pw"), [&](qdw::ErrorPtr e) {
            EXPECT_EQ(e, nullptr) << (e ? e->message.stdString() : "");
            done = true;
        }),
                  nullptr);
        ASSERT_TRUE(uitest::spinUntil([&] { return done.load(); }, 20000));
        ASSERT_TRUE(manager->isSignedIn());
        ASSERT_TRUE(uitest::spinUntil(
            [&] { return manager->projectManager() && manager->projectManager()->projects().size() == projects; },
            20000));
        ASSERT_TRUE(uitest::spinUntil([] { return cloudFileSystem() != nullptr; }, 10000))
            << "the application's file systems did not follow the sign-in";
        // The process-wide pool, made over the store the sign-in set up.
        ASSERT_TRUE(uitest::spinUntil([] { return qdc::DocumentStore::shared() != nullptr; }, 10000));
        auto held = provider;
        qdc::ClientSessionPool::shared()->setConnectorProviderFactory([held] { return held; });
        qdc::ClientSessionPool::shared()->setDefaultConnectivityProvider(proxy);
    }

    static std::shared_ptr<qd::ConnectFileSystem> cloudFileSystem()
    {
        auto files = qd::FileSystemManager::shared();
        return files ? files->connectFileSystem() : nullptr;
    }

    std::string command(zktest::ScriptServer &server, const std::string &line)
    {
        server.command(line);
        return server.readLine();
    }

    // python3's reading of the service's state file: `expression` over `s`.
    QJsonValue state(const std::string &expression)
    {
        // Before its first change the service has written no state file.
        std::string script = "import json,os,sys\np=sys.argv[1]\n"
                             "s=json.load(open(p)) if os.path.exists(p) else {'projects':[]}\n"
                             "print(json.dumps(" + expression + "))\n";
        auto output = uitest::runOracle(QStringLiteral("python3"),
                                        {QStringLiteral("-c"), QString::fromStdString(script),
                                         QString::fromStdString(statePath)});
        if (!output) {
            ADD_FAILURE() << "python3 did not run";
            return QJsonValue();
        }
        return QJsonDocument::fromJson("[" + *output + "]").array().at(0);
    }

    // The collaboration server's text of a document, as UTF-8 bytes; empty
    // for a document it does not hold.
    QByteArray serverText(int64_t document)
    {
        std::string answer = command(*collab, "text " + std::to_string(document));
        return answer == "-" ? QByteArray() : QByteArray::fromHex(QByteArray::fromStdString(answer));
    }

    // tools/zkcollab as another user making `edits` seeded edits of the
    // document, until the server holds them; the server's text then.
    QByteArray otherUserEdits(int64_t document, int edits)
    {
        QProcess other;
        QString root = folder.filePath(QStringLiteral("other-") + QString::number(document));
        other.start(zkcollabProgram(), {QStringLiteral("--port"), QString::number(collabProxy->port),
                                        QStringLiteral("--pin"),
                                        QString::fromStdString(certificate.folder + "/cert.pem"),
                                        QStringLiteral("--root"), root, QStringLiteral("--document"),
                                        QString::number(document), QStringLiteral("--client"), QStringLiteral("91"),
                                        QStringLiteral("--seed"), QStringLiteral("7"), QStringLiteral("--edits"),
                                        QString::number(edits)});
        if (!other.waitForStarted(10000)) {
            ADD_FAILURE() << "zkcollab did not start";
            return QByteArray();
        }
        QByteArray heard;
        auto saw = [&](const QByteArray &line) {
            heard += other.readAllStandardOutput();
            return heard.contains(line);
        };
        EXPECT_TRUE(uitest::spinUntil([&] { return saw("zkcollab edited"); }, 30000)) << heard.toStdString();
        bool atRest = uitest::spinUntil(
            [&] {
                heard.clear();
                other.write("report\n");
                uitest::spinUntil([&] { return saw("zkcollab report"); }, 2000);
                return heard.contains("zkcollab report 1 ");
            },
            30000);
        EXPECT_TRUE(atRest) << heard.toStdString();
        other.write("quit\n");
        other.closeWriteChannel();
        other.waitForFinished(10000);
        return serverText(document);
    }

    // The project windows' documents below the cloud file system's folder.
    std::vector<QDOSXDocument *> cloudDocuments()
    {
        std::vector<QDOSXDocument *> found;
        auto cloud = cloudFileSystem();
        if (!cloud) {
            return found;
        }
        QString root = qStringFromString(cloud->rootPath());
        for (auto *document : QDOSXDocumentController::shared()->documents()) {
            if (document->path().startsWith(root + QLatin1Char('/'))) {
                found.push_back(document);
            }
        }
        return found;
    }

    static QByteArray documentText(QDOSXDocument *document)
    {
        auto common = document ? document->documentCommon() : nullptr;
        auto model = common ? common->documentModel() : nullptr;
        return model ? QByteArray::fromStdString(model->text().stdString()) : QByteArray();
    }

    static QDOSXProjectSidebarConnectView *cloudPaneOf(QDOSXProjectWindowController *controller)
    {
        auto *sidebarPane = controller ? dynamic_cast<qd::SidebarPane *>(controller->qdWindow()->sidebarPane()) : nullptr;
        auto *host = sidebarPane ? sidebarPane->sidebar()->connectView() : nullptr;
        return host ? qobject_cast<QDOSXProjectSidebarConnectView *>(host->contentView()) : nullptr;
    }

    // The organiser shown on its "Vazovod Projects" tab, once that lists
    // `projects` rows; its list, or none.
    static QDOSXConnectProjectsView *organiserCloudList(size_t projects)
    {
        auto *organiser = QDOSXOrganiserManager::shared()->showOrganiser();
        if (!organiser || !uitest::spinUntil([&] { return organiser->isVisible() && organiser->rightPane(); })) {
            return nullptr;
        }
        organiser->rightPane()->refreshTabs();
        QDOSXConnectProjectsView *list = nullptr;
        bool listed = uitest::spinUntil([&] {
            list = qobject_cast<QDOSXConnectProjectsView *>(organiser->rightPane()->connectProjectsView());
            return list && list->cells().size() == projects;
        }, 15000);
        if (!listed) {
            ADD_FAILURE() << "tabs: " << organiser->rightPane()->tabTitles().join(QStringLiteral(", ")).toStdString();
            return nullptr;
        }
        auto *tabs = organiser->rightPane()->tabView();
        auto titles = organiser->rightPane()->tabTitles();
        EXPECT_TRUE(titles.contains(QStringLiteral("Vazovod Projects")));
        tabs->setCurrentTabIndex(titles.indexOf(QStringLiteral("Vazovod Projects")));
        auto *outline = list->table()->underlyingOutlineView();
        // Until the tab's slide has ended: the window's point at the middle of
        // the list is the list's.
        auto shown = [&] {
            QWidget *top = outline->window();
            QWidget *hit = top->childAt(outline->viewport()->mapTo(top, outline->viewport()->rect().center()));
            return outline->isVisible() && outline->viewport()->height() > 150 && hit &&
                   (hit == outline->viewport() || outline->viewport()->isAncestorOf(hit));
        };
        if (!uitest::spinUntil(shown)) {
            ADD_FAILURE() << "the cloud list is not shown";
            return nullptr;
        }
        return list;
    }

    // The window of the project that shows the test's one cloud document.
    QDOSXProjectWindowController *onlyWindow()
    {
        auto documents = cloudDocuments();
        if (documents.size() != 1) {
            return nullptr;
        }
        for (const auto &controller : qd::AppController::shared()->openWorkspaceControllers()) {
            if (controller && controller->currentDocumentCommon() == documents[0]->documentCommon()) {
                return QDOSXProjectWindowController::forWorkspaceController(controller);
            }
        }
        return nullptr;
    }

    void closeWindows()
    {
        for (auto controller : qd::AppController::shared()->openWorkspaceControllers()) {
            if (auto *window = QDOSXProjectWindowController::forWorkspaceController(controller)) {
                window->qdWindow()->close();
            }
        }
        ASSERT_TRUE(uitest::spinUntil([] { return qd::AppController::shared()->openWorkspaceControllers().empty(); }))
            << [] {
                   std::string states;
                   for (const auto &left : qd::AppController::shared()->openWorkspaceControllers()) {
                       auto *window = QDOSXProjectWindowController::forWorkspaceController(left);
                       std::string unparsed;
                       for (const auto &model : left->allDocumentModels()) {
                           if (!model || !model->lastParseHadProviders()) {
                               unparsed += " " + (model ? model->path().stdString() : std::string("(none)"));
                           }
                       }
                       states += "[close state " + std::to_string(int(left->closeState())) + ", window " +
                                 (window && window->qdWindow() && window->qdWindow()->isVisible() ? "shown" : "hidden") +
                                 ", loads " + std::to_string(left->loadCount()) + ", unparsed:" + unparsed + "] ";
                   }
                   return states;
               }();
    }

    zktest::LocalCertificate certificate;
    QTemporaryDir folder;
    std::string statePath, history;
    zkc::String identifier;
    std::unique_ptr<zktest::ScriptServer> service, assets, collab, collabProxy;
    std::shared_ptr<collabserver::LocalProvider> provider;
    std::shared_ptr<zkc::ConnectivityProxy> proxy;
    std::shared_ptr<qdw::AccountManager> manager;
};

TEST_F(CloudServerWindow, ARowOfTheOrganisersListOpensItsProjectWithTheServersText)
{
    uitest::AlertRecorder alerts;
    if (!QFileInfo::exists(zkcollabProgram())) {
        FAIL() << "zkcollab is not built";
    }
    // Two projects, each root file written by another user on the server.
    std::string thesis = command(*service, "project Thesis"), notes = command(*service, "project Notes");
    auto rootId = [&](const std::string &pubId) {
        return state("[f['id'] for p in s['projects'] if p['pub_id']=='" + pubId +
                     "' for f in p['contents']['files'] if f['root']][0]")
            .toInteger();
    };
    int64_t thesisRoot = rootId(thesis), notesRoot = rootId(notes);
    ASSERT_GT(thesisRoot, 0);
    ASSERT_GT(notesRoot, 0);
    QByteArray thesisText = otherUserEdits(thesisRoot, 60);
    QByteArray notesText = otherUserEdits(notesRoot, 30);
    ASSERT_FALSE(thesisText.isEmpty());
    ASSERT_FALSE(notesText.isEmpty());
    ASSERT_NO_FATAL_FAILURE(signIn(2));

    // The organiser's "Vazovod Projects" tab lists them.
    QDOSXConnectProjectsView *list = organiserCloudList(2);
    ASSERT_NE(list, nullptr);
    auto *organiser = QDOSXOrganiserManager::shared()->showOrganiser();
    auto rowOf = [&](const std::string &pubId) {
        for (const auto &cell : list->cells()) {
            if (cell->project()->pubId.stdString() == pubId) {
                return list->rowForProject(cell->project());
            }
        }
        return QDOSXTableRowPtr();
    };

    // Return on the selected row opens Thesis on its root file.
    auto *outline = list->table()->underlyingOutlineView();
    ASSERT_TRUE(rowOf(thesis));
    list->table()->selectRow(rowOf(thesis));
    outline->setFocus();
    EXPECT_FALSE(pf::saveScreenshot(organiser, QStringLiteral("cloud-organiser-list-server")).isEmpty());
    QTest::keyClick(outline, Qt::Key_Return);
    ASSERT_TRUE(uitest::spinUntil([&] { return cloudDocuments().size() == 1; }, 30000))
        << "alerts: " << alertTexts(alerts);
    auto *document = cloudDocuments()[0];
    EXPECT_TRUE(document->path().endsWith(QStringLiteral("/main.tex")))
        << document->path().toStdString();
    EXPECT_EQ(documentText(document), thesisText);
    QDOSXProjectWindowController *window = nullptr;
    ASSERT_TRUE(uitest::spinUntil([&] { return (window = onlyWindow()) != nullptr; }))
        << qd::AppController::shared()->openWorkspaceControllers().size() << " projects open";
    ASSERT_TRUE(uitest::spinUntil([&] { return window->qdWindow()->isVisible(); }));
    // The organiser closes as the project window opens.
    EXPECT_TRUE(uitest::spinUntil([] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QDOSXOrganiserWindow *>(widget) && widget->isVisible()) {
                return false;
            }
        }
        return true;
    }));
    // The window's cloud pane knows the project and offers its merger.
    auto *pane = cloudPaneOf(window);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->accessibilityValue().toStdString(), "Vazovod");
    EXPECT_NE(pane->documentMerger(), nullptr);
    uitest::spinUntil([] { return false; }, 300);
    EXPECT_FALSE(pf::saveScreenshot(window->qdWindow(), QStringLiteral("cloud-project-window-from-list")).isEmpty());
    closeWindows();
    ASSERT_TRUE(uitest::spinUntil([&] { return cloudDocuments().empty(); })) << "the closed window's document stays";

    // By keyboard alone: the arrows reach the other row, Return opens Notes.
    list = organiserCloudList(2);
    ASSERT_NE(list, nullptr);
    outline = list->table()->underlyingOutlineView();
    outline->window()->activateWindow();
    outline->setFocus();
    list->table()->selectRow(rowOf(thesis));
    int notesRow = -1;
    for (size_t k = 0; k < list->cells().size(); ++k) {
        if (list->cells()[k]->project()->pubId.stdString() == notes) {
            notesRow = int(k);
        }
    }
    QTest::keyClick(outline, notesRow == 0 ? Qt::Key_Up : Qt::Key_Down);
    ASSERT_TRUE(list->currentlySelectedProject());
    EXPECT_EQ(list->currentlySelectedProject()->pubId.stdString(), notes);
    QTest::keyClick(outline, Qt::Key_Return);
    ASSERT_TRUE(uitest::spinUntil([&] { return cloudDocuments().size() == 1; }, 30000))
        << "alerts: " << alertTexts(alerts);
    EXPECT_EQ(documentText(cloudDocuments()[0]), notesText) << "Thesis's text: " << (documentText(cloudDocuments()[0]) == thesisText);
    EXPECT_TRUE(cloudDocuments()[0]->path().contains(QString::fromStdString("/" + notes + "/")))
        << cloudDocuments()[0]->path().toStdString();
    EXPECT_TRUE(alerts.shown.empty()) << alertTexts(alerts);
}

// A cloud project's window closes as a local one does: the window and its
// controller are deleted, the project's document and its model are let go,
// and nothing of it stays in the application's windows.
TEST_F(CloudServerWindow, AClosedCloudProjectsWindowAndDocumentAreGone)
{
    uitest::AlertRecorder alerts;
    std::string thesis = command(*service, "project Thesis");
    ASSERT_NO_FATAL_FAILURE(signIn(1));
    ASSERT_TRUE(ConnectProjectUtils::openProject(zkc::String(thesis), false));
    ASSERT_TRUE(uitest::spinUntil([&] { return cloudDocuments().size() == 1; }, 30000))
        << "alerts: " << alertTexts(alerts);
    QDOSXProjectWindowController *opened = nullptr;
    ASSERT_TRUE(uitest::spinUntil([&] { return (opened = onlyWindow()) != nullptr; }));
    ASSERT_TRUE(uitest::spinUntil([&] { return opened->qdWindow()->isVisible(); }));
    // The sidebar's cloud pane shows the project and offers its merger.
    auto *pane = cloudPaneOf(opened);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->accessibilityValue().toStdString(), "Vazovod");
    std::weak_ptr<qdc::DocumentMerger> merger = pane->documentMerger();
    EXPECT_FALSE(merger.expired());
    QPointer<QDOSXProjectSidebarConnectView> paneLeft(pane);
    QPointer<QDOSXProjectWindowController> controller(opened);
    QPointer<QDOSXProjectWindow> window(opened->qdWindow());
    QPointer<QDOSXDocument> document(cloudDocuments()[0]);
    std::weak_ptr<qd::DocumentCommon> common = document->documentCommon();
    std::weak_ptr<qd::DocumentModel> model = document->documentCommon()->documentModel();
    std::weak_ptr<qd::WorkspaceController> workspace;
    for (const auto &open : qd::AppController::shared()->openWorkspaceControllers()) {
        if (QDOSXProjectWindowController::forWorkspaceController(open) == opened) {
            workspace = open;
        }
    }
    ASSERT_FALSE(workspace.expired());
    opened = nullptr;

    // The user's close, as the title bar's close button asks for it.
    window->close();
    EXPECT_TRUE(uitest::spinUntil([&] { return !window && !controller; }, 15000))
        << "window " << (window ? "kept" : "deleted") << ", controller " << (controller ? "kept" : "deleted");
    EXPECT_TRUE(uitest::spinUntil([&] { return !document && cloudDocuments().empty(); }, 15000))
        << "the closed window's document stays";
    EXPECT_TRUE(uitest::spinUntil([&] { return common.expired() && model.expired(); }, 15000))
        << "the document's text is still held (" << common.use_count() << " owners)";
    EXPECT_TRUE(uitest::spinUntil([&] { return workspace.expired(); }, 15000))
        << "the project is still held (" << workspace.use_count() << " owners)";
    EXPECT_TRUE(uitest::spinUntil([&] { return !paneLeft && merger.expired(); }, 15000))
        << "the cloud pane " << (paneLeft ? "stays" : "is gone") << ", its merger "
        << (merger.expired() ? "is gone" : "stays");
    int projectWindows = 0;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        projectWindows += qobject_cast<QDOSXProjectWindow *>(widget) ? 1 : 0;
    }
    EXPECT_EQ(projectWindows, 0);
    EXPECT_TRUE(alerts.shown.empty()) << alertTexts(alerts);
}

TEST_F(CloudServerWindow, ALocalProjectImportedFromItsCloudPaneIsHeldByTheServers)
{
    uitest::AlertRecorder alerts;
    ASSERT_NO_FATAL_FAILURE(signIn(0));
    // The local project: a root file with CRLF ends, accents and an emoji,
    // a section in a subfolder, a bibliography.
    QString local = folder.filePath(QStringLiteral("Local Thesis"));
    QString script = QStringLiteral(
        "import os,sys\nr=sys.argv[1]\nos.makedirs(os.path.join(r,'sec'))\n"
        "files={'main.tex':'\\\\documentclass{article}\\r\\n\\\\begin{document}\\r\\nCaf\\u00e9 \\U0001F600\\r\\n"
        "\\\\input{sec/part}\\r\\n\\\\bibliography{refs}\\r\\n\\\\end{document}\\r\\n',"
        "'sec/part.tex':'\\\\section{Na\\u00efve}\\nText.\\n','refs.bib':'@misc{k,title={T}}\\n'}\n"
        "for n,t in files.items():\n open(os.path.join(r,n),'wb').write(t.encode('utf-8'))\n");
    ASSERT_TRUE(uitest::runOracle(QStringLiteral("python3"), {QStringLiteral("-c"), script, local}).has_value());
    auto *controller = openInWindow(QDir(local).filePath(QStringLiteral("main.tex")));
    ASSERT_NE(controller, nullptr);
    auto *pane = cloudPaneOf(controller);
    ASSERT_NE(pane, nullptr);
    ASSERT_NE(pane->nonConnectView(), nullptr);
    EXPECT_EQ(pane->accessibilityValue().toStdString(), "Non-Vazovod");

    // Import, confirmed in the alert.
    alerts.answer = 0;
    pane->nonConnectView()->importButton()->setFocus();
    QTest::keyClick(pane->nonConnectView()->importButton(), Qt::Key_Space);
    ASSERT_TRUE(uitest::spinUntil([&] { return !alerts.shown.empty(); }));
    EXPECT_EQ(alerts.titles()[0], "Confirm import");
    ASSERT_TRUE(uitest::spinUntil([&] { return state("len(s['projects'])").toInt() == 1; }, 60000))
        << "alerts: " << alertTexts(alerts);
    QJsonValue project = state("s['projects'][0]");
    std::string pubId = project["pub_id"].toString().toStdString();

    // The tree holds every file; python3 compares each text with the
    // collaboration server's bytes.
    auto files = [&] {
        return state("sorted([(f['name'],f['id'],f['root'],f['file_type']) for f in c['files']]+"
                     "[(d['name']+'/'+f['name'],f['id'],f['root'],f['file_type']) "
                     "for d in c['folders'] for f in d['files']]) if (c:=s['projects'][0]['contents']) else []")
            .toArray();
    };
    ASSERT_TRUE(uitest::spinUntil([&] { return files().size() == 3; }, 60000))
        << QJsonDocument(files()).toJson().toStdString();
    QJsonArray listed = files();
    QJsonArray names;
    for (const auto &file : listed) {
        names.append(file.toArray().at(0));
    }
    EXPECT_EQ(names, (QJsonArray{QStringLiteral("main.tex"), QStringLiteral("refs.bib"), QStringLiteral("sec/part.tex")}));
    for (const auto &entry : listed) {
        QJsonArray file = entry.toArray();
        QString name = file.at(0).toString();
        EXPECT_EQ(file.at(3).toString(), QStringLiteral("sync")) << name.toStdString();
        EXPECT_EQ(file.at(2).toBool(), name == QStringLiteral("main.tex")) << name.toStdString();
        int64_t id = file.at(1).toInteger();
        QByteArray held;
        uitest::spinUntil([&] {
            held = serverText(id);
            return !held.isEmpty();
        }, 30000);
        auto same = uitest::runOracle(
            QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sys\nprint(open(sys.argv[1],'rb').read()==bytes.fromhex(sys.argv[2]))"),
             QDir(local).filePath(name), QString::fromLatin1(held.toHex())});
        ASSERT_TRUE(same.has_value());
        EXPECT_EQ(same->trimmed().toStdString(), "True") << name.toStdString() << " held: " << held.toStdString();
    }

    // The window reopens on the cloud copy of the root file; the pane now
    // shows the project.
    ASSERT_TRUE(uitest::spinUntil([&] { return cloudDocuments().size() == 1; }, 30000))
        << "alerts: " << alertTexts(alerts);
    auto *document = cloudDocuments()[0];
    EXPECT_TRUE(document->path().endsWith(QStringLiteral("/main.tex")));
    QFile original(QDir(local).filePath(QStringLiteral("main.tex")));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(documentText(document), original.readAll());
    QDOSXProjectWindowController *window = nullptr;
    ASSERT_TRUE(uitest::spinUntil([&] {
        window = onlyWindow();
        auto *shown = cloudPaneOf(window);
        return shown && shown->accessibilityValue() == QStringLiteral("Vazovod");
    }, 15000));
    // The local project's window closed as the user's close closes it: no
    // hidden window of it is left behind.
    int projectWindows = 0;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        projectWindows += qobject_cast<QDOSXProjectWindow *>(widget) ? 1 : 0;
    }
    EXPECT_EQ(projectWindows, 1);
    uitest::spinUntil([] { return false; }, 300);
    EXPECT_FALSE(pf::saveScreenshot(window->qdWindow(), QStringLiteral("cloud-imported-project-window")).isEmpty());
    EXPECT_EQ(alerts.titles(), std::vector<std::string>{"Confirm import"});
    EXPECT_TRUE(state("s['projects'][0]['title']").toString().startsWith(QStringLiteral("New Project (Imported on ")));
    EXPECT_FALSE(pubId.empty());

    // The reopened window closes for good: its subfiles (the section and the
    // bibliography, which the import had open) have loaded, so nothing of the
    // project waits and the window, its documents and the project are let go.
    std::shared_ptr<qd::WorkspaceController> held;
    for (const auto &open : qd::AppController::shared()->openWorkspaceControllers()) {
        if (QDOSXProjectWindowController::forWorkspaceController(open) == window) {
            held = open;
        }
    }
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(uitest::spinUntil([&] { return held->loadCount() == 0; }, 15000))
        << held->loadCount() << " loads of the reopened project never ended";
    std::weak_ptr<qd::WorkspaceController> workspace = held;
    std::vector<std::weak_ptr<qd::DocumentModel>> models;
    for (const auto &model : held->allDocumentModels()) {
        models.push_back(model);
    }
    held.reset();
    QPointer<QDOSXProjectWindowController> controllerLeft(window);
    QPointer<QDOSXProjectWindow> windowLeft(window->qdWindow());
    QPointer<QDOSXDocument> documentLeft(document);
    std::weak_ptr<qd::DocumentCommon> common = document->documentCommon();
    window = nullptr;
    document = nullptr;
    windowLeft->close();
    EXPECT_TRUE(uitest::spinUntil([&] { return !windowLeft && !controllerLeft; }, 15000))
        << "window " << (windowLeft ? "kept" : "deleted") << ", controller " << (controllerLeft ? "kept" : "deleted");
    EXPECT_TRUE(uitest::spinUntil([&] { return !documentLeft && cloudDocuments().empty(); }, 15000))
        << "the closed window's document stays";
    EXPECT_TRUE(uitest::spinUntil(
        [&] {
            return common.expired() &&
                   std::all_of(models.begin(), models.end(), [](const auto &model) { return model.expired(); });
        },
        15000))
        << "the documents' texts are still held";
    EXPECT_TRUE(uitest::spinUntil([&] { return workspace.expired(); }, 15000))
        << "the project is still held (" << workspace.use_count() << " owners)";
    EXPECT_TRUE(qd::AppController::shared()->openWorkspaceControllers().empty());
    projectWindows = 0;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        projectWindows += qobject_cast<QDOSXProjectWindow *>(widget) ? 1 : 0;
    }
    EXPECT_EQ(projectWindows, 0);
    EXPECT_EQ(alerts.titles(), std::vector<std::string>{"Confirm import"});
}

// The window's client of the root file edits it while its link to the
// collaboration server is down; tools/zkcollab, as another user, edits it on
// the server meanwhile. Once the link is back the window shows the merge
// sheet; the user picks "Ours" and merges by keyboard, and the server, the
// window's client and the other user all end with that text, its CRLF ends
// and its emoji byte for byte. The client is asked to send on every turn of
// the event loop, a flood of requests whose answers fill both ends' socket
// buffers: neither end may then wait for the other to read.
TEST_F(CloudServerWindow, OfflineEditsOfTwoUsersAreSettledInTheWindowsMergeSheet)
{
    uitest::AlertRecorder alerts;
    if (!QFileInfo::exists(zkcollabProgram())) {
        FAIL() << "zkcollab is not built";
    }
    std::string thesis = command(*service, "project Thesis");
    int64_t root = state("[f['id'] for p in s['projects'] if p['pub_id']=='" + thesis +
                         "' for f in p['contents']['files'] if f['root']][0]")
                       .toInteger();
    ASSERT_GT(root, 0);
    QByteArray first = otherUserEdits(root, 20);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_NO_FATAL_FAILURE(signIn(1));
    ASSERT_TRUE(ConnectProjectUtils::openProject(zkc::String(thesis), false));
    ASSERT_TRUE(uitest::spinUntil([&] { return cloudDocuments().size() == 1; }, 30000))
        << "alerts: " << alertTexts(alerts);
    QDOSXProjectWindowController *window = nullptr;
    ASSERT_TRUE(uitest::spinUntil([&] { return (window = onlyWindow()) != nullptr; }));
    auto *pane = cloudPaneOf(window);
    ASSERT_NE(pane, nullptr);
    auto merger = std::dynamic_pointer_cast<QDOSXConnectDocumentMerger>(pane->documentMerger());
    ASSERT_NE(merger, nullptr);

    // The window's client: a sync controller over a store of its own, its
    // link through the fault proxy, answering merges with the window's sheet.
    QString storeFolder = folder.filePath(QStringLiteral("window-client"));
    auto store = std::make_shared<qdc::DocumentStore>();
    ASSERT_EQ(store->init(stringFromQString(storeFolder), 1), nullptr);
    std::shared_ptr<zkc::BaseError<>> error;
    auto pool = qdc::ClientSessionPool::create(store, error);
    ASSERT_NE(pool, nullptr);
    auto held = provider;
    pool->setConnectorProviderFactory([held] { return held; });
    pool->setDefaultConnectivityProvider(proxy);
    auto text = std::make_shared<zkc::String>();
    auto mediator = std::make_shared<qdc::DocumentSyncController::Mediator>();
    mediator->runBlock = [](const std::function<void()> &block) { block(); };
    mediator->replaceText = [text](zkc::Range range, zkc::String replacement) {
        text->replaceCodepointsInRange(static_cast<unsigned long long>(range.location), range.length, replacement);
    };
    mediator->updateDocumentText = [text](zkc::String whole) { *text = whole; };
    auto controller = std::make_shared<qdc::DocumentSyncController>();
    auto credentials = std::make_shared<qdc::ClientSessionCredentials>(3000, 77, root, zkc::String("key"));
    ASSERT_EQ(controller->init(pool, credentials, mediator), nullptr);
    controller->setDocumentMerger(merger);
    controller->notifyQueuedCommits();
    auto session = [&]() -> qdc::ClientSessionImpl * {
        return controller->currentSession() ? controller->currentSession()->implementation().get() : nullptr;
    };
    auto atRest = [&] {
        auto *s = session();
        return s && s->handshakeDone && !s->isAwaitingMerge() && s->resyncState == 0 && s->pendingQueue->size() == 0 &&
               s->localQueue->size() == 0 && s->firmDocumentText() == *text;
    };
    ASSERT_TRUE(uitest::spinUntil([&] { return atRest() && QByteArray::fromStdString(text->stdString()) == first; },
                                  30000));

    // Offline: the proxy cuts the link and refuses new ones; the window's
    // client types at the start.
    for (const char *line : {"refuse", "cut"}) {
        EXPECT_EQ(command(*collabProxy, line), "ok");
    }
    uitest::spinUntil([] { return false; }, 300);
    zkc::String typed = stringFromQString(QStringLiteral("Ours\r\nline \U0001F600\r\n"));
    *text = typed + *text;
    int answer = controller->commitLocalEdit(zkc::String(), 0, typed, text->hash());
    EXPECT_EQ(answer, 1);
    QByteArray ours = QByteArray::fromStdString(text->stdString());

    // The other user edits on the server directly meanwhile.
    QProcess other;
    other.start(zkcollabProgram(),
                {QStringLiteral("--port"), QString::number(collab->port), QStringLiteral("--pin"),
                 QString::fromStdString(certificate.folder + "/cert.pem"), QStringLiteral("--root"),
                 folder.filePath(QStringLiteral("other-live")), QStringLiteral("--document"), QString::number(root),
                 QStringLiteral("--client"), QStringLiteral("92"), QStringLiteral("--seed"), QStringLiteral("11"),
                 QStringLiteral("--edits"), QStringLiteral("15")});
    ASSERT_TRUE(other.waitForStarted(10000));
    QByteArray heard;
    ASSERT_TRUE(uitest::spinUntil([&] {
        heard += other.readAllStandardOutput();
        return heard.contains("zkcollab edited");
    }, 30000)) << heard.toStdString();
    ASSERT_TRUE(uitest::spinUntil([&] { return serverText(root) != first; }, 30000));
    // Its edits go out in batches: "theirs" is the server's text once the
    // last batch is in. An edit landing after it would rightly bring up a
    // second sheet after the first one's Merge, which no user answers here.
    ASSERT_TRUE(uitest::spinUntil([&] {
        heard.clear();
        other.write("report\n");
        uitest::spinUntil([&] {
            heard += other.readAllStandardOutput();
            return heard.contains("zkcollab report");
        }, 2000);
        return heard.contains("zkcollab report 1 ");
    }, 30000)) << heard.toStdString();
    QByteArray theirs = serverText(root);

    // Back online: the sheet comes up over the project window.
    for (const char *line : {"normal", "accept"}) {
        EXPECT_EQ(command(*collabProxy, line), "ok");
    }
    ASSERT_TRUE(uitest::spinUntil([&] {
        controller->sendQueuedCommits();
        return merger->currentSheet() && merger->currentSheet()->isVisible();
    }, 60000)) << "alerts: " << alertTexts(alerts);
    auto *sheet = merger->currentSheet();
    EXPECT_EQ(sheet->parentWidget() ? sheet->parentWidget()->window() : sheet->window(), window->qdWindow());
    EXPECT_TRUE(sheet->textView()->toPlainText().contains(QStringLiteral("Ours")));
    uitest::spinUntil([] { return false; }, 300);
    EXPECT_FALSE(pf::saveScreenshot(window->qdWindow(), QStringLiteral("cloud-merge-window")).isEmpty());
    EXPECT_FALSE(pf::saveScreenshot(sheet, QStringLiteral("cloud-merge-sheet-from-server")).isEmpty());

    // Ours, then Merge, from the keyboard.
    sheet->oursButton()->setFocus();
    QTest::keyClick(sheet->oursButton(), Qt::Key_Space);
    EXPECT_EQ(QByteArray::fromStdString(sheet->finalString().stdString()), ours);
    sheet->mergeButton()->setFocus();
    QTest::keyClick(sheet->mergeButton(), Qt::Key_Space);

    // Everybody converges on the chosen text.
    ASSERT_TRUE(uitest::spinUntil([&] {
        controller->sendQueuedCommits();
        return atRest() && serverText(root) == ours;
    }, 60000)) << "server: " << serverText(root).toStdString() << "\nwindow's client: " << text->stdString()
               << "\ntheirs: " << theirs.toStdString() << "\nanother sheet shown: "
               << (merger->currentSheet() && merger->currentSheet() != sheet && merger->currentSheet()->isVisible());
    EXPECT_EQ(QByteArray::fromStdString(text->stdString()), ours);
    QByteArray otherText;
    ASSERT_TRUE(uitest::spinUntil([&] {
        heard.clear();
        other.write("text\n");
        uitest::spinUntil([&] {
            heard += other.readAllStandardOutput();
            return heard.contains("zkcollab text ");
        }, 2000);
        int at = heard.indexOf("zkcollab text ");
        int end = heard.indexOf('\n', at);
        otherText = at < 0 || end < 0 ? QByteArray() : QByteArray::fromHex(heard.mid(at + 14, end - at - 14));
        return otherText == ours;
    }, 30000)) << otherText.toStdString();
    auto sums = uitest::runOracle(QStringLiteral("python3"),
                                  {QStringLiteral("-c"),
                                   QStringLiteral("import hashlib,sys\nprint(len({hashlib.sha512(bytes.fromhex(x))"
                                                  ".hexdigest() for x in sys.argv[1:]}))"),
                                   QString::fromLatin1(serverText(root).toHex()), QString::fromLatin1(ours.toHex()),
                                   QString::fromLatin1(otherText.toHex())});
    ASSERT_TRUE(sums.has_value());
    EXPECT_EQ(sums->trimmed().toStdString(), "1");
    other.write("quit\n");
    other.closeWriteChannel();
    other.waitForFinished(10000);
    controller->surrenderSession();
    controller.reset();
}

} // namespace cloudserverwindowtests
