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

#include "CloudServerFixture.h"
#include "ui/support/Screenshots.h"
#include "ui/organiser/QDOSXOrganiserManager.h"
#include "ui/cloud/QDOSXProjectSidebarConnectView.h"

namespace cloudserverwindowtests {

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
    EXPECT_FALSE(uitest::saveScreenshot(organiser, QStringLiteral("cloud-organiser-list-server")).isEmpty());
    QTest::keyClick(outline, Qt::Key_Return);
    ASSERT_TRUE(uitest::spinUntil([&] { return cloudDocuments().size() == 1; }, 30000))
        << "alerts: " << alertTexts(alerts);
    auto *document = cloudDocuments()[0];
    EXPECT_TRUE(document->path().endsWith(QStringLiteral("/main.tex"))) << document->path().toStdString();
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
    EXPECT_FALSE(
        uitest::saveScreenshot(window->qdWindow(), QStringLiteral("cloud-project-window-from-list")).isEmpty());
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
    EXPECT_EQ(documentText(cloudDocuments()[0]), notesText)
        << "Thesis's text: " << (documentText(cloudDocuments()[0]) == thesisText);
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
    EXPECT_EQ(names,
              (QJsonArray{QStringLiteral("main.tex"), QStringLiteral("refs.bib"), QStringLiteral("sec/part.tex")}));
    for (const auto &entry : listed) {
        QJsonArray file = entry.toArray();
        QString name = file.at(0).toString();
        EXPECT_EQ(file.at(3).toString(), QStringLiteral("sync")) << name.toStdString();
        EXPECT_EQ(file.at(2).toBool(), name == QStringLiteral("main.tex")) << name.toStdString();
        int64_t id = file.at(1).toInteger();
        QByteArray held;
        uitest::spinUntil(
            [&] {
                held = serverText(id);
                return !held.isEmpty();
            },
            30000);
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
    ASSERT_TRUE(uitest::spinUntil(
        [&] {
            window = onlyWindow();
            auto *shown = cloudPaneOf(window);
            return shown && shown->accessibilityValue() == QStringLiteral("Vazovod");
        },
        15000));
    // The local project's window closed as the user's close closes it: no
    // hidden window of it is left behind.
    int projectWindows = 0;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        projectWindows += qobject_cast<QDOSXProjectWindow *>(widget) ? 1 : 0;
    }
    EXPECT_EQ(projectWindows, 1);
    uitest::spinUntil([] { return false; }, 300);
    EXPECT_FALSE(uitest::saveScreenshot(window->qdWindow(), QStringLiteral("cloud-imported-project-window")).isEmpty());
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
    ASSERT_TRUE(
        uitest::spinUntil([&] { return atRest() && QByteArray::fromStdString(text->stdString()) == first; }, 30000));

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

    // The other user edits on the server directly meanwhile, starting with a
    // line at the start too: a conflict only the user can settle.
    QProcess other;
    other.start(zkcollabProgram(), {QStringLiteral("--port"), QString::number(collab->port), QStringLiteral("--pin"),
                                    QString::fromStdString(certificate.folder + "/cert.pem"), QStringLiteral("--root"),
                                    folder.filePath(QStringLiteral("other-live")), QStringLiteral("--document"),
                                    QString::number(root), QStringLiteral("--client"), QStringLiteral("92"),
                                    QStringLiteral("--seed"), QStringLiteral("11"), QStringLiteral("--edits"),
                                    QStringLiteral("15"), QStringLiteral("--start"), QStringLiteral("Theirs\r\n")});
    ASSERT_TRUE(other.waitForStarted(10000));
    QByteArray heard;
    ASSERT_TRUE(uitest::spinUntil(
        [&] {
            heard += other.readAllStandardOutput();
            return heard.contains("zkcollab edited");
        },
        30000))
        << heard.toStdString();
    ASSERT_TRUE(uitest::spinUntil([&] { return serverText(root) != first; }, 30000));
    // Its edits go out in batches: "theirs" is the server's text once the
    // last batch is in. An edit landing after it would rightly bring up a
    // second sheet after the first one's Merge, which no user answers here.
    ASSERT_TRUE(uitest::spinUntil(
        [&] {
            heard.clear();
            other.write("report\n");
            uitest::spinUntil(
                [&] {
                    heard += other.readAllStandardOutput();
                    return heard.contains("zkcollab report");
                },
                2000);
            return heard.contains("zkcollab report 1 ");
        },
        30000))
        << heard.toStdString();
    QByteArray theirs = serverText(root);

    // Back online: the sheet comes up over the project window.
    ASSERT_NO_FATAL_FAILURE(bringTheLinkBack());
    ASSERT_TRUE(uitest::spinUntil(
        [&] {
            controller->sendQueuedCommits();
            return merger->currentSheet() && merger->currentSheet()->isVisible();
        },
        60000))
        << "alerts: " << alertTexts(alerts)
        << "\nlink: " << (session() ? (session()->handshakeDone ? "joined" : "not joined") : "no session")
        << ", resync " << (session() ? session()->resyncState : -1) << ", conflicts joined without asking "
        << controller->conflictsJoined() << "\nserver: " << serverText(root).toStdString()
        << "\nwindow's client: " << text->stdString();
    auto *sheet = merger->currentSheet();
    EXPECT_EQ(sheet->parentWidget() ? sheet->parentWidget()->window() : sheet->window(), window->qdWindow());
    EXPECT_TRUE(sheet->textView()->toPlainText().contains(QStringLiteral("Ours")));
    uitest::spinUntil([] { return false; }, 300);
    EXPECT_FALSE(uitest::saveScreenshot(window->qdWindow(), QStringLiteral("cloud-merge-window")).isEmpty());
    EXPECT_FALSE(uitest::saveScreenshot(sheet, QStringLiteral("cloud-merge-sheet-from-server")).isEmpty());

    // Ours, then Merge, from the keyboard.
    sheet->oursButton()->setFocus();
    QTest::keyClick(sheet->oursButton(), Qt::Key_Space);
    EXPECT_EQ(QByteArray::fromStdString(sheet->finalString().stdString()), ours);
    sheet->mergeButton()->setFocus();
    QTest::keyClick(sheet->mergeButton(), Qt::Key_Space);

    // Everybody converges on the chosen text.
    ASSERT_TRUE(uitest::spinUntil(
        [&] {
            controller->sendQueuedCommits();
            return atRest() && serverText(root) == ours;
        },
        60000))
        << "server: " << serverText(root).toStdString() << "\nwindow's client: " << text->stdString()
        << "\ntheirs: " << theirs.toStdString() << "\nanother sheet shown: "
        << (merger->currentSheet() && merger->currentSheet() != sheet && merger->currentSheet()->isVisible());
    EXPECT_EQ(QByteArray::fromStdString(text->stdString()), ours);
    QByteArray otherText;
    ASSERT_TRUE(uitest::spinUntil(
        [&] {
            heard.clear();
            other.write("text\n");
            uitest::spinUntil(
                [&] {
                    heard += other.readAllStandardOutput();
                    return heard.contains("zkcollab text ");
                },
                2000);
            int at = heard.indexOf("zkcollab text ");
            int end = heard.indexOf('\n', at);
            otherText = at < 0 || end < 0 ? QByteArray() : QByteArray::fromHex(heard.mid(at + 14, end - at - 14));
            return otherText == ours;
        },
        30000))
        << otherText.toStdString();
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
