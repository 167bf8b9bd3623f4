#pragma once

// The fixture of the cloud road of the running application on a virtual
// display, against the stand-in services on 127.0.0.1: the web service's
// project tree (tests/servers/cloud_service.py --tree over https), the asset
// server and the collaboration server (tests/servers/collab_server.py)
// behind its fault proxy. The account is signed in through the account
// manager and handed to the application's file systems, import and
// documents as its warm-up hands them the signed-in account; a throwaway
// GNOME keyring of this display session holds its credentials.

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
#include "cloud/AccountCollaborationResolver.h"
#include "cloud/AccountManager.h"
#include "cloud/ConnectAccountServiceAdapter.h"
#include "cloud/ConnectImportService.h"
#include "collab/server/CollabServerSupport.h"
#include "collab/sync/DocumentCommonLink.h"
#include "core/net/Connectivity.h"
#include "core/net/platform/CurlTransport.h"
#include "core/platform/qt/QtBridge.h"
#include "support/Command.h"
#include "support/LocalCertificate.h"
#include "support/MissingOracle.h"
#include "support/ScriptServer.h"
#include "ui/cloud/QDOSXConnectDocumentMerger.h"
#include "ui/cloud/QDOSXConnectMergeSheet.h"
#include "ui/cloud/ConnectProjectUtils.h"
#include "ui/cloud/QDOSXConnectProjectsView.h"
#include "ui/cloud/QDOSXProjectSidebarConnectView.h"
#include "ui/projectwindow/EditorPane.h"
#include "ui/editor/EditorView.h"
#include "ui/organiser/QDOSXOrganiserManager.h"
#include "ui/cloud/QDOSXOrganiserServices.h"
#include "ui/platform/Application.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/sidebar/QDOSXProjectSidebar.h"
#include "ui/sidebar/QDOSXProjectSidebarPaneHost.h"
#include "ui/projectwindow/SidebarPane.h"
#include "ui/support/AlertRecorder.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "ui/widgets/table/QDOSXTableView.h"

namespace cloudserverwindowtests {

using zkc::qStringFromString;
using zkc::stringFromQString;

inline const bool kAccountFolders = uitest::isolateApplicationFolders();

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

inline FollowedAccount &followedAccount()
{
    static auto *account = new FollowedAccount();
    return *account;
}

inline std::shared_ptr<qd::ConnectAccountService> followedAccountService()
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

inline void follow(const std::shared_ptr<qdw::AccountManager> &manager)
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
inline bool startKeyring()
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
inline std::string alertTexts(const uitest::AlertRecorder &alerts)
{
    std::string all;
    for (const auto &alert : alerts.shown) {
        all += "[" + alert.title.stdString() + ": " + alert.message.stdString() + "] ";
    }
    return all;
}

inline QString zkcollabProgram()
{
    return QStringLiteral(ZK_BINARY_DIR "/bin/zkcollab");
}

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
        qd::registerDocumentCollaborationResolver(
            qdw::AccountCollaborationResolver::forAccount([] { return followedAccount().current(); }));
        uitest::ProjectWindowFixture::SetUpTestSuite();
    }

    static void TearDownTestSuite()
    {
        qd::registerDocumentCollaborationResolver(nullptr);
        uitest::ProjectWindowFixture::TearDownTestSuite();
    }

    void SetUp() override
    {
        uitest::ProjectWindowFixture::SetUp();
        if (qEnvironmentVariableIsSet("ZK_UI_NO_DISPLAY")) {
            ZK_MISSING_ORACLE() << "no virtual display (Xvfb is not installed)";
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
        ASSERT_EQ(manager->signin(zkc::String("alice"), zkc::String(), zkc::String("pw"),
                                  [&](qdw::ErrorPtr e) {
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

    // The collaboration link back after the proxy refused it: the proxy lets
    // links through again and the network's notice (as the system gives when
    // a computer is back online) has every session try at once. Without the
    // notice a session tries again only when its retry comes, and the delay
    // between retries doubles up to a minute while the link stays refused: a
    // long offline spell on a loaded machine then outlasts a test's wait.
    void bringTheLinkBack()
    {
        for (const char *line : {"normal", "accept"}) {
            EXPECT_EQ(command(*collabProxy, line), "ok");
        }
        proxy->setConnectivity(zkc::kWiFi);
    }

    // python3's reading of the service's state file: `expression` over `s`.
    QJsonValue state(const std::string &expression)
    {
        // Before its first change the service has written no state file.
        std::string script = "import json,os,sys\np=sys.argv[1]\n"
                             "s=json.load(open(p)) if os.path.exists(p) else {'projects':[]}\n"
                             "print(json.dumps(" +
                             expression + "))\n";
        auto output =
            uitest::runOracle(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromStdString(script),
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
        other.start(zkcollabProgram(),
                    {QStringLiteral("--port"), QString::number(collabProxy->port), QStringLiteral("--pin"),
                     QString::fromStdString(certificate.folder + "/cert.pem"), QStringLiteral("--root"), root,
                     QStringLiteral("--document"), QString::number(document), QStringLiteral("--client"),
                     QStringLiteral("91"), QStringLiteral("--seed"), QStringLiteral("7"), QStringLiteral("--edits"),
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
        auto *sidebarPane =
            controller ? dynamic_cast<qd::SidebarPane *>(controller->qdWindow()->sidebarPane()) : nullptr;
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
        bool listed = uitest::spinUntil(
            [&] {
                list = qobject_cast<QDOSXConnectProjectsView *>(organiser->rightPane()->connectProjectsView());
                return list && list->cells().size() == projects;
            },
            15000);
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
            <<
            [] {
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

    // ----- the live link of a window's document
    // The collaboration session of the document's link, or none.
    static std::shared_ptr<qdc::DocumentSyncController> linkController(QDOSXDocument *document)
    {
        auto common = document ? document->documentCommon() : nullptr;
        auto link =
            common ? std::dynamic_pointer_cast<qdc::DocumentCommonLink>(common->documentSyncController()) : nullptr;
        return link ? link->controller() : nullptr;
    }

    static qdc::ClientSessionImpl *linkSession(QDOSXDocument *document)
    {
        auto controller = linkController(document);
        return controller && controller->currentSession() ? controller->currentSession()->implementation().get()
                                                          : nullptr;
    }

    // Where a document's link stands, for a failure's message.
    static std::string linkState(QDOSXDocument *document)
    {
        auto *s = linkSession(document);
        auto controller = linkController(document);
        if (!s || !controller) {
            return "no link";
        }
        return std::string(s->handshakeDone ? "joined" : "not joined") + ", resync " + std::to_string(s->resyncState) +
               ", pending " + std::to_string(s->pendingQueue->size()) + ", local " +
               std::to_string(s->localQueue->size()) + ", conflicts joined without asking " +
               std::to_string(controller->conflictsJoined()) + "\nlocal text: " + s->localDocumentText().stdString() +
               "\nfirm text: " + s->firmDocumentText().stdString();
    }

    // The link is up and has nothing left to send or merge (no merged text
    // is still on its way to the session either).
    static bool linkAtRest(QDOSXDocument *document)
    {
        auto *s = linkSession(document);
        auto controller = linkController(document);
        return s && s->handshakeDone && !s->isAwaitingMerge() && s->resyncState == 0 && s->pendingQueue->size() == 0 &&
               s->localQueue->size() == 0 && controller && !controller->isCommittingMerge();
    }

    static qd::EditorView *editorOf(QDOSXProjectWindowController *window)
    {
        auto *pane = window ? dynamic_cast<qd::EditorPane *>(window->qdWindow()->editorPane()) : nullptr;
        return pane ? pane->editorView() : nullptr;
    }

    // The root file's id in the service's tree.
    int64_t rootFileOf(const std::string &pubId)
    {
        return state("[f['id'] for p in s['projects'] if p['pub_id']=='" + pubId +
                     "' for f in p['contents']['files'] if f['root']][0]")
            .toInteger();
    }

    // Opens the project as its row of the organiser does; its window, whose
    // one cloud document has joined the server and holds its text.
    QDOSXProjectWindowController *openLinked(const std::string &pubId, const uitest::AlertRecorder &alerts)
    {
        EXPECT_TRUE(ConnectProjectUtils::openProject(zkc::String(pubId), false));
        QDOSXProjectWindowController *window = nullptr;
        bool opened = uitest::spinUntil([&] { return cloudDocuments().size() == 1 && (window = onlyWindow()); }, 30000);
        EXPECT_TRUE(opened) << "alerts: " << alertTexts(alerts);
        if (!opened) {
            return nullptr;
        }
        EXPECT_TRUE(uitest::spinUntil([&] { return window->qdWindow()->isVisible() && editorOf(window); }));
        auto *document = cloudDocuments()[0];
        EXPECT_TRUE(uitest::spinUntil([&] { return linkAtRest(document); }, 30000))
            << "the document " << (document->documentCommon()->hasDocumentSyncController() ? "has" : "has no")
            << " link; alerts: " << alertTexts(alerts);
        return window;
    }

    // Whether every text given is the same bytes, by python3's sha512.
    static std::string distinctTexts(const std::vector<QByteArray> &texts)
    {
        QStringList arguments{QStringLiteral("-c"),
                              QStringLiteral("import hashlib,sys\nprint(len({hashlib.sha512(bytes.fromhex(x))"
                                             ".hexdigest() for x in sys.argv[1:]}))")};
        for (const auto &text : texts) {
            arguments << QString::fromLatin1(text.toHex());
        }
        auto answer = uitest::runOracle(QStringLiteral("python3"), arguments);
        return answer ? answer->trimmed().toStdString() : std::string("python3 did not run");
    }

    static QByteArray fileBytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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

} // namespace cloudserverwindowtests
