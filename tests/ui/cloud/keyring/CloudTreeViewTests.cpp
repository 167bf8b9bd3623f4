// The cloud views against the stand-in service's project tree
// (tests/servers/cloud_service.py --tree over https on 127.0.0.1) with a
// throwaway keyring. The signed-in user has a plan of 5 private projects and
// 3 collaborators and private projects made at 100, 300 and 200 titled beta,
// Alpha and alpha. The organiser's list sorts as python3 sorts the keys read
// from the service's state file, filters, shows the quota, creates by
// keyboard, deletes after the confirmation; the sidebar's project view edits
// the title and description, adds and removes collaborators and lists the
// history; pictures of each in build/ui-screenshots.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/ApplicationSupport.h"
#include "app/core/Templates.h"
#include "cloud/APIClient.h"
#include "cloud/AccountManager.h"
#include "cloud/Credentials.h"
#include "core/net/Connectivity.h"
#include "core/net/platform/CurlTransport.h"
#include "core/platform/qt/QtBridge.h"
#include "support/Command.h"
#include "support/LocalCertificate.h"
#include "support/MissingOracle.h"
#include "support/ScriptServer.h"
#include "ui/cloud/QDOSXConnectActionSheet.h"
#include "ui/cloud/QDOSXConnectAddCollaboratorSheet.h"
#include "ui/cloud/QDOSXConnectMetadataEditSheet.h"
#include "ui/cloud/QDOSXCreateConnectProjectSheet.h"
#include "ui/cloud/ConnectProjectUtils.h"
#include "ui/cloud/QDOSXConnectProjectsView.h"
#include "ui/cloud/QDOSXConnectQuotaView.h"
#include "ui/cloud/QDOSXProjectSidebarConnectView.h"
#include "ui/cloud/QDOSXProjectSidebarConnectProjectView.h"
#include "ui/cloud/QDOSXOrganiserServices.h"
#include "ui/platform/Application.h"
#include "ui/support/AlertRecorder.h"
#include "ui/support/Screenshots.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableView.h"
#include "ui/widgets/QDOSXPlaceholderView.h"

namespace cloudtreetests {

using zkc::qStringFromString;
using zkc::stringFromQString;

namespace {

const bool kAccountFolders = uitest::isolateApplicationFolders();

template <typename T>
T *shownSheet()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *sheet = qobject_cast<T *>(widget); sheet && sheet->isVisible()) {
            return sheet;
        }
    }
    return nullptr;
}

class CloudTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *tool : {"secret-tool", "openssl", "python3"}) {
            if (zktest::commandOutput(std::string("command -v ") + tool).empty()) {
                ZK_MISSING_ORACLE() << tool << " is not installed";
            }
        }
        ASSERT_TRUE(certificate.made());
        ASSERT_TRUE(folder.isValid());
        statePath = folder.filePath(QStringLiteral("state.json")).toStdString();
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        identifier = qdw::defaultKeychainIdentifier(zkc::String("marqel.test.cloudviews." + name));
        service = std::make_unique<zktest::ScriptServer>("tests/servers/cloud_service.py",
                                                         std::vector<std::string>{"--tree", statePath,
                                                                                  certificate.folder + "/cert.pem",
                                                                                  certificate.folder + "/key.pem"});
        assets = std::make_unique<zktest::ScriptServer>("tests/servers/asset_server.py");
        ASSERT_TRUE(service->running() && assets->running());
        service->command("seed");
        QJsonArray seeded = QJsonDocument::fromJson(QByteArray::fromStdString(service->readLine())).array();
        ASSERT_EQ(seeded.size(), 3);
        for (const auto &id : seeded) {
            ids.push_back(id.toString().toStdString());
        }
        // beta has three collaborators and an event of each kind; Alpha
        // belongs to somebody else.
        for (const char *who : {"ann ann@example.org", "bob bob@example.org", "cat cat@example.org"}) {
            command("collaborator " + ids[0] + " " + who);
        }
        for (const char *type : {"collaborator_added", "collaborator_deleted", "folder_name_changed", "folder_moved",
                                 "file_name_changed", "file_moved", "comet_landed"}) {
            command("event " + ids[0] + " " + type + " 1614953000 about " + type);
        }
        command("owner " + ids[1] + " 99");

        zkc::trustOnlyCertificateFileForTests(certificate.folder + "/cert.pem");
        std::shared_ptr<zkc::BaseError<>> error;
        proxy = zkc::ConnectivityProxy::create(error);
        proxy->setConnectivity(zkc::kWiFi);
        auto client = std::make_shared<qdw::APIClient>();
        ASSERT_EQ(client->init(proxy, zkc::String("https://127.0.0.1:" + std::to_string(service->port))), nullptr);
        qdw::AccountManager::Servers servers;
        servers.assetServerAddress = zkc::String("http://127.0.0.1:" + std::to_string(assets->port));
        auto cacheFolder = qd::connectSupportDirectory().stdString() + "/cloudviews-" + name;
        auto [made, madeError] = qdw::AccountManager::create(client, identifier, zkc::String(cacheFolder), servers);
        ASSERT_NE(made, nullptr);
        manager = made;
        QDOSXOrganiserServices::setAccountManagerProvider([this] { return manager; });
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
            [&] { return manager->projectManager() && manager->projectManager()->projects().size() == 3; }, 20000));
        window.resize(640, 560);
        new QVBoxLayout(&window);
        window.show();
    }

    void TearDown() override
    {
        window.hide();
        QDOSXOrganiserServices::setAccountManagerProvider([] { return std::shared_ptr<qdw::AccountManager>(); });
        if (manager && manager->isSignedIn()) {
            manager->signout([](qdw::ErrorPtr) {});
        }
        manager.reset();
        zkc::trustOnlyCertificateFileForTests("");
        zktest::commandOutput("secret-tool clear service '" + identifier.stdString() +
                              "' account MarqelWebappCredentials 2>/dev/null");
    }

    std::string command(const std::string &line)
    {
        service->command(line);
        return service->readLine();
    }

    // python3's reading of the service's state file: `expression` over `s`.
    QJsonValue state(const std::string &expression)
    {
        std::string script = "import json,sys\ns=json.load(open(sys.argv[1]))\nprint(json.dumps(" + expression + "))\n";
        auto output =
            uitest::runOracle(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromStdString(script),
                                                          QString::fromStdString(statePath)});
        if (!output) {
            ADD_FAILURE() << "python3 did not run";
            return QJsonValue();
        }
        return QJsonDocument::fromJson("[" + *output + "]").array().at(0);
    }

    int changesSeen()
    {
        return QJsonDocument::fromJson(QByteArray::fromStdString(command("count"))).object()["changes"].toInt();
    }

    std::shared_ptr<qdw::Project> project(const std::string &pubId)
    {
        return manager->projectManager()->projectWithId(zkc::String(pubId));
    }

    void picture(QWidget *widget, const QString &name)
    {
        uitest::spinUntil([] { return false; }, 150);
        EXPECT_FALSE(uitest::saveScreenshot(widget, name).isEmpty()) << name.toStdString();
    }

    zktest::LocalCertificate certificate;
    QTemporaryDir folder;
    std::string statePath;
    zkc::String identifier;
    std::unique_ptr<zktest::ScriptServer> service;
    std::unique_ptr<zktest::ScriptServer> assets;
    std::shared_ptr<zkc::ConnectivityProxy> proxy;
    std::shared_ptr<qdw::AccountManager> manager;
    std::vector<std::string> ids;
    QWidget window;
};

std::vector<std::string> titlesOf(QDOSXConnectProjectsView *view)
{
    std::vector<std::string> titles;
    for (const auto &cell : view->cells()) {
        titles.push_back(cell->project()->title.stdString());
    }
    return titles;
}

std::vector<std::string> jsonStrings(const QJsonValue &value)
{
    std::vector<std::string> strings;
    for (const auto &item : value.toArray()) {
        strings.push_back(item.isString() ? item.toString().toStdString() : std::to_string(item.toInteger()));
    }
    return strings;
}

} // namespace

TEST_F(CloudTree, TheOrganisersListSortsFiltersAndShowsTheQuota)
{
    auto *view = new QDOSXConnectProjectsView(pf::Rect(0, 0, 600, 500));
    window.layout()->addWidget(view);
    ASSERT_TRUE(uitest::spinUntil([&] { return view->cells().size() == 3; }));
    EXPECT_EQ(view->quotaView()->quotaLabel()->text().toStdString(), "3/5");
    EXPECT_EQ(view->quotaView()->quotaProgressIndicator()->value(), 3);
    EXPECT_EQ(view->quotaView()->quotaProgressIndicator()->maximum(), 5);
    EXPECT_EQ(view->quotaView()->statsView()->planLabel()->text().toStdString(), "Pro Plan");
    EXPECT_EQ(view->quotaView()->statsView()->projectQuotaLabel()->text().toStdString(), "5 Private Projects");

    // One table per sort key, each python3's sort of the keys in the state file.
    const char *expressions[] = {
        "[p['title'] for p in sorted(s['projects'], key=lambda p: -p['date_created'])]",
        "[p['title'] for p in sorted(s['projects'], key=lambda p: p['date_created'])]",
        "[t.decode() for t in sorted(p['title'].encode() for p in s['projects'])]",
        "[t.decode() for t in sorted((p['title'].encode() for p in s['projects']), reverse=True)]"};
    auto *sort = view->utilityBar()->sortButton();
    // Alpha is selected and stays so through the orders.
    view->table()->selectRow(view->rowForProject(view->cells()[1]->project()));
    auto selected = view->currentlySelectedProject();
    ASSERT_NE(selected, nullptr);
    for (int criterion : {2, 3, 1, 0}) {
        sort->setCurrentIndex(criterion);
        emit sort->activated(criterion);
        EXPECT_EQ(titlesOf(view), jsonStrings(state(expressions[criterion]))) << "criterion " << criterion;
        EXPECT_EQ(view->currentlySelectedProject(), selected) << "criterion " << criterion;
    }
    EXPECT_EQ(titlesOf(view), (std::vector<std::string>{"Alpha", "alpha", "beta"}));

    // PROJ keeps every row: each web path begins with "/projects/".
    for (const auto &cell : view->cells()) {
        EXPECT_TRUE(cell->survivesFilter(QStringLiteral("PROJ"))) << cell->title().toStdString();
        EXPECT_FALSE(cell->survivesFilter(QStringLiteral("nowhere")));
    }
    picture(&window, QStringLiteral("cloud-projects-list"));
    picture(view->quotaView(), QStringLiteral("cloud-quota-strip"));
}

TEST_F(CloudTree, CreatesAProjectFromTheKeyboardAndRefusesABlankTitle)
{
    uitest::AlertRecorder alerts;
    auto *view = new QDOSXConnectProjectsView(pf::Rect(0, 0, 600, 500));
    window.layout()->addWidget(view);
    ASSERT_TRUE(uitest::spinUntil([&] { return view->cells().size() == 3; }));

    // A blank title sends nothing.
    int before = changesSeen();
    QTest::mouseClick(view->utilityBar()->createButton(), Qt::LeftButton);
    ASSERT_TRUE(uitest::spinUntil([] { return shownSheet<QDOSXCreateConnectProjectSheet>() != nullptr; }));
    QTest::mouseClick(shownSheet<QDOSXCreateConnectProjectSheet>()->okButton(), Qt::LeftButton);
    ASSERT_TRUE(uitest::spinUntil([&] { return !alerts.shown.empty(); }));
    EXPECT_EQ(alerts.titles()[0], "Cannot create a project with blank title");
    EXPECT_EQ(changesSeen(), before);

    // Title, Tab, description, Tab to Create, Space.
    QString title = QStringLiteral("\u05e9\u05dc\u05d5\u05dd Th\u00e8se \U0001F600");
    QTest::mouseClick(view->utilityBar()->createButton(), Qt::LeftButton);
    ASSERT_TRUE(uitest::spinUntil([] { return shownSheet<QDOSXCreateConnectProjectSheet>() != nullptr; }));
    auto *sheet = shownSheet<QDOSXCreateConnectProjectSheet>();
    sheet->activateWindow();
    sheet->titleField()->setFocus();
    // Non-Latin text arrives as an input method's commit.
    QTest::keyClicks(sheet->titleField(), QStringLiteral("Draft "));
    sheet->titleField()->insert(title);
    title = QStringLiteral("Draft ") + title;
    QTest::keyClick(sheet->titleField(), Qt::Key_Tab);
    EXPECT_EQ(sheet->focusWidget(), sheet->descriptionTextView());
    QTest::keyClicks(sheet->descriptionTextView(), QStringLiteral("first line"));
    QTest::keyClick(sheet->descriptionTextView(), Qt::Key_Return);
    QTest::keyClicks(sheet->descriptionTextView(), QStringLiteral("  second "));
    sheet->descriptionTextView()->insertPlainText(QStringLiteral("\u00e9"));
    QTest::keyClick(sheet->descriptionTextView(), Qt::Key_Tab);
    EXPECT_EQ(sheet->focusWidget(), sheet->okButton());
    picture(sheet, QStringLiteral("cloud-create-sheet"));
    QTest::keyClick(sheet->focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(uitest::spinUntil([&] { return view->cells().size() == 4; }, 15000))
        << "alerts: " << testing::PrintToString(alerts.titles())
        << " sheet still shown: " << (shownSheet<QDOSXCreateConnectProjectSheet>() != nullptr)
        << " changes: " << changesSeen() << " cached: " << manager->projectManager()->projects().size()
        << " server: " << QJsonDocument(state("[p['title'] for p in s['projects']]").toArray()).toJson().toStdString()
        << " pending: " << manager->projectManager()->projectCache()->pendingMutationCount();
    ASSERT_TRUE(uitest::spinUntil(
        [&] { return state("[p['title'] for p in s['projects']]").toArray().contains(title); }, 15000));
    QJsonValue made = state("[p for p in s['projects'] if p['title'] not in ('beta','Alpha','alpha')][0]");
    EXPECT_EQ(made["description"].toString(), QStringLiteral("first line\n  second \u00e9"));
    EXPECT_FALSE(made["is_public"].toBool());
    EXPECT_EQ(made["contents"]["files"].toArray().at(0)["name"].toString(), QStringLiteral("root.tex"));
    auto chosen = view->currentlySelectedProject();
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(qStringFromString(chosen->title), title);

    // A template's extension names the root file.
    auto markdown = std::make_shared<qd::Template>(zkc::String("Notes"), zkc::String(""), zkc::String("md"));
    ConnectProjectUtils::attemptToCreateNewProject(&window, markdown, nullptr);
    ASSERT_TRUE(uitest::spinUntil([] { return shownSheet<QDOSXCreateConnectProjectSheet>() != nullptr; }));
    sheet = shownSheet<QDOSXCreateConnectProjectSheet>();
    QTest::keyClicks(sheet->titleField(), QStringLiteral("notes"));
    QTest::mouseClick(sheet->okButton(), Qt::LeftButton);
    ASSERT_TRUE(uitest::spinUntil(
        [&] {
            return state("[f['name'] for p in s['projects'] if p['title']=='notes' for f in p['contents']['files']]")
                .toArray()
                .contains(QStringLiteral("root.md"));
        },
        15000));
}

TEST_F(CloudTree, DeletesOnlyAfterTheConfirmationAndOpensOnlyKnownProjects)
{
    uitest::AlertRecorder alerts;
    auto *view = new QDOSXConnectProjectsView(pf::Rect(0, 0, 600, 500));
    window.layout()->addWidget(view);
    ASSERT_TRUE(uitest::spinUntil([&] { return view->cells().size() == 3; }));
    int before = changesSeen();
    alerts.answer = 1; // Cancel
    view->attemptToDeleteProject(project(ids[2]));
    ASSERT_TRUE(uitest::spinUntil([&] { return alerts.shown.size() == 1; }));
    EXPECT_EQ(alerts.titles()[0], "Confirm delete");
    uitest::spinUntil([] { return false; }, 300);
    EXPECT_EQ(changesSeen(), before);
    EXPECT_EQ(view->cells().size(), 3u);

    alerts.answer = 0; // Delete
    view->attemptToDeleteProject(project(ids[2]));
    ASSERT_TRUE(uitest::spinUntil([&] { return view->cells().size() == 2; }));
    ASSERT_TRUE(uitest::spinUntil(
        [&] {
            return !QJsonDocument::fromJson(QByteArray::fromStdString(command("tree")))
                        .object()
                        .contains(QString::fromStdString(ids[2]));
        },
        15000));

    alerts.shown.clear();
    EXPECT_FALSE(ConnectProjectUtils::openProject(zkc::String("P-unknown"), false));
    ASSERT_TRUE(uitest::spinUntil([&] { return !alerts.shown.empty(); }));
    EXPECT_EQ(alerts.titles()[0], "Project not found on disk");
}

TEST_F(CloudTree, TheSidebarViewEditsTheProjectAndItsCollaborators)
{
    uitest::AlertRecorder alerts;
    auto *view = new QDOSXProjectSidebarConnectProjectView(pf::Rect(0, 0, 300, 600), project(ids[0]));
    window.layout()->addWidget(view);
    ASSERT_TRUE(view->isCurrentUserProjectOwner());
    ASSERT_NE(view->collaboratorsSection()->utilityBar(), nullptr);
    EXPECT_EQ(view->collaboratorsSection()->table()->rootRow()->childRows().size(), 3u);
    ASSERT_EQ(view->historySection()->table()->rootRow()->childRows().size(), 7u + 2u);
    EXPECT_EQ(view->historySection()->table()->rootRow()->childRows()[6]->primaryCell()->title().toStdString(),
              "Unknown");
    EXPECT_EQ(view->metadataSection()->visibilityLabel()->text().toStdString(), "Private Project");
    picture(view, QStringLiteral("cloud-pane-collaborators"));
    view->tabContainerView()->setCurrentIndex(1);
    picture(view, QStringLiteral("cloud-pane-history"));
    view->tabContainerView()->setCurrentIndex(0);

    // Title and description, through the sheet.
    view->infoSectionEditButtonPressed();
    ASSERT_TRUE(uitest::spinUntil([] { return shownSheet<QDOSXConnectMetadataEditSheet>() != nullptr; }));
    auto *edit = shownSheet<QDOSXConnectMetadataEditSheet>();
    EXPECT_EQ(edit->currentTitle().toStdString(), "beta");
    edit->titleInputField()->setText(QStringLiteral("\u0628\u064a\u062a\u0627 beta \U0001F680"));
    QString longDescription = QString(QStringLiteral("A long description. ")).repeated(400);
    edit->descriptionTextView()->setPlainText(longDescription);
    picture(edit, QStringLiteral("cloud-metadata-sheet"));
    QTest::mouseClick(edit->okButton(), Qt::LeftButton);
    ASSERT_TRUE(uitest::spinUntil(
        [&] {
            return view->metadataSection()->titleField()->text() ==
                   QStringLiteral("\u0628\u064a\u062a\u0627 beta \U0001F680");
        },
        15000));
    ASSERT_TRUE(uitest::spinUntil(
        [&] {
            return state("[p['description'] for p in s['projects'] if p['pub_id']=='" + ids[0] + "'][0]").toString() ==
                   longDescription;
        },
        15000));
    EXPECT_EQ(view->metadataSection()->descriptionHeight(), 150.0);

    // A collaborator by e-mail.
    view->addCollaboratioButtonPressed();
    ASSERT_TRUE(uitest::spinUntil([] { return shownSheet<QDOSXConnectAddCollaboratorSheet>() != nullptr; }));
    auto *add = shownSheet<QDOSXConnectAddCollaboratorSheet>();
    picture(add, QStringLiteral("cloud-add-collaborator-sheet"));
    QTest::keyClicks(add->inputField(), QStringLiteral("dora@example.org"));
    QTest::mouseClick(add->okButton(), Qt::LeftButton);
    ASSERT_TRUE(uitest::spinUntil(
        [&] { return view->collaboratorsSection()->table()->rootRow()->childRows().size() == 4; }, 15000));
    EXPECT_EQ(jsonStrings(state("[c['collaborator_email'] for p in s['projects'] if p['pub_id']=='" + ids[0] +
                                "' for c in p['collaborations']]")),
              (std::vector<std::string>{"ann@example.org", "bob@example.org", "cat@example.org", "dora@example.org"}));

    // An empty address: the client refuses it.
    view->addCollaboratioButtonPressed();
    ASSERT_TRUE(uitest::spinUntil([] { return shownSheet<QDOSXConnectAddCollaboratorSheet>() != nullptr; }));
    QTest::mouseClick(shownSheet<QDOSXConnectAddCollaboratorSheet>()->okButton(), Qt::LeftButton);
    ASSERT_TRUE(
        uitest::spinUntil([&] { return alerts.sawTitleContaining(QStringLiteral("Failed to add collaborator.")); }));

    // Three removed after one alert that lists them.
    alerts.shown.clear();
    auto rows = view->collaboratorsSection()->table()->rootRow()->childRows();
    auto *outline = view->collaboratorsSection()->table()->underlyingOutlineView();
    outline->selectionModel()->clearSelection();
    view->collaboratorsSection()->table()->selectRow(rows[0]);
    for (int k = 1; k < 3; ++k) {
        QModelIndex index = outline->model()->index(k, 0);
        outline->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QTest::mouseClick(view->collaboratorsSection()->utilityBar()->removeButton(), Qt::LeftButton);
    ASSERT_TRUE(uitest::spinUntil([&] { return !alerts.shown.empty(); }));
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.titles()[0], "Remove collaborators?");
    EXPECT_TRUE(qStringFromString(alerts.shown[0].message)
                    .endsWith(QStringLiteral("ann (ann@example.org)\nbob (bob@example.org)\ncat (cat@example.org)")))
        << alerts.shown[0].message.stdString();
    ASSERT_TRUE(uitest::spinUntil(
        [&] {
            return jsonStrings(state("[c['collaborator_username'] for p in s['projects'] if p['pub_id']=='" + ids[0] +
                                     "' for c in p['collaborations']]")) == std::vector<std::string>{"dora"};
        },
        15000));
    ASSERT_TRUE(uitest::spinUntil(
        [&] { return view->collaboratorsSection()->table()->rootRow()->childRows().size() == 1; }, 15000));

    // Somebody else's project: no bar.
    auto *other = new QDOSXProjectSidebarConnectProjectView(pf::Rect(0, 0, 300, 600), project(ids[1]));
    window.layout()->addWidget(other);
    EXPECT_FALSE(other->isCurrentUserProjectOwner());
    EXPECT_EQ(other->collaboratorsSection()->utilityBar(), nullptr);
    EXPECT_EQ(other->collaboratorsSection()->placeholderAddButton(), nullptr);
}

TEST_F(CloudTree, TheNonCloudPaneShowsTheQuotaWhileSignedIn)
{
    auto *pane = new QDOSXProjectSidebarConnectView(pf::Rect(0, 0, 260, 500), nullptr, nullptr);
    window.layout()->addWidget(pane);
    ASSERT_NE(pane->nonConnectView()->quotaView(), nullptr);
    ASSERT_TRUE(uitest::spinUntil(
        [&] { return pane->nonConnectView()->quotaView()->quotaLabel()->text() == QStringLiteral("3/5"); }));
    picture(pane, QStringLiteral("cloud-pane-non-cloud"));
    window.layout()->removeWidget(pane);
    delete pane;
    // An empty list: the placeholder with its button.
    for (const auto &id : ids) {
        manager->projectManager()->deleteProject(zkc::String(id));
    }
    auto *view = new QDOSXConnectProjectsView(pf::Rect(0, 0, 600, 500));
    window.layout()->addWidget(view);
    ASSERT_TRUE(uitest::spinUntil([&] { return view->cells().empty(); }));
    EXPECT_TRUE(view->placeholderView()->isVisibleTo(view));
    EXPECT_FALSE(view->table()->isVisibleTo(view));
    picture(&window, QStringLiteral("cloud-projects-empty"));
}

} // namespace cloudtreetests
