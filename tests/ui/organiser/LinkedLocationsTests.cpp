// Folder access in a forced sandbox (decided once per process, so each test
// runs again in a child of this program with MARQEL_RUNNING_UNDER_UI_TESTS
// and MARQEL_UI_TEST_FORCE_SANDBOX set): the file browser's "No Folder
// Access" placeholder and its Grant Access road through the solicitation
// slideshow and the seeking panel, typed into as a user would; the ignore
// key of a silenced purpose as python reads userdefaults.json; the list of
// linked locations linking, re-linking, revoking after confirmation and
// asking for dropped paths one at a time; python reads the registry file.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>

#include "app/core/ApplicationSupport.h"
#include "app/core/UserDefaults.h"
#include "app/core/Settings.h"
#include "app/core/Utilities.h"
#include "app/filesystem/FileSystemTypesetAdapter.h"
#include "app/sharedlocations/LocalSharedFileSystemCache.h"
#include "app/typeset/TypesetLog.h"
#include "app/workspace/WorkspaceWindowInterfaces.h"
#include "app/workspace/WorkspaceController.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/organiser/QDOSXSSBManagementView.h"
#include "ui/platform/View.h"
#include "ui/preferences/QDOSXPreferencesSharedLocationsTab.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/shell/QDOSXDocumentController.h"
#include "ui/sidebar/QDOSXProjectSidebarFileBrowserView.h"
#include "ui/sidebar/QDOSXSSBUtils.h"
#include "ui/sidebar/FolderAccessSlideshows.h"
#include "ui/sidebar/QDOSXSSBGeneralInfoSlideshow.h"
#include "ui/sidebar/QDOSXSSBSolicitationSlideshowContainer.h"
#include "ui/sidebar/QDOSXSSBSolicitationSlideshow.h"
#include "ui/projectwindow/SidebarPane.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetIssueListCellView.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetIssueListCellData.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetIssueListView.h"
#include "ui/support/AlertRecorder.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "ui/widgets/table/QDOSXTableView.h"

namespace {

const bool kLinkedLocationsFolders = uitest::isolateApplicationFolders();

std::optional<QByteArray> oracle(const QStringList &arguments)
{
    return uitest::runOracle(QStringLiteral("python3"),
                             QStringList{QStringLiteral(ZK_SOURCE_DIR "/tests/ui/sidebar/file_browser_oracles.py")} +
                                 arguments);
}

// In the parent: runs the test again in a sandboxed child and says so (the
// caller returns). In the child: false, the test goes on.
bool ranInSandboxedChild(const char *test)
{
    if (!qEnvironmentVariableIsEmpty("ZK_FOLDER_ACCESS_CHILD")) {
        return false;
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZK_FOLDER_ACCESS_CHILD"), QStringLiteral("1"));
    environment.insert(QStringLiteral("MARQEL_RUNNING_UNDER_UI_TESTS"), QStringLiteral("1"));
    environment.insert(QStringLiteral("MARQEL_UI_TEST_FORCE_SANDBOX"), QStringLiteral("y"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + QString::fromLatin1(test)});
    EXPECT_TRUE(child.waitForFinished(180000));
    const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
    // The child's report is shown only when it failed.
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    return true;
}

// The physical paths python finds in the registry file.
QStringList registeredPathsReadByPython()
{
    QStringList paths;
    auto text =
        oracle({QStringLiteral("readjson"), zkc::qStringFromString(qd::LocalSharedFileSystemCache::cacheFilePath())});
    if (!text) {
        return paths;
    }
    std::function<void(const QJsonValue &)> walk = [&](const QJsonValue &value) {
        if (value.isObject()) {
            const QJsonObject object = value.toObject();
            if (object.contains(QStringLiteral("physical_path"))) {
                paths << object[QStringLiteral("physical_path")].toString();
            }
            for (const auto &member : object) {
                walk(member);
            }
        } else if (value.isArray()) {
            for (const auto &member : value.toArray()) {
                walk(member);
            }
        }
    };
    const QJsonDocument document = QJsonDocument::fromJson(*text);
    walk(document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()));
    return paths;
}

// Types the path into the seeking panel now shown and confirms it.
bool answerSeekingPanel(const QString &path)
{
    QFileDialog *panel = nullptr;
    if (!uitest::spinUntil([&] { return (panel = QDOSXSSBUtils::currentSeekingPanel()) && panel->isVisible(); },
                           5000)) {
        return false;
    }
    auto *field = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!field) {
        return false;
    }
    // Typed with the focus in the field, as a user types: the dialog then
    // leaves the text alone.
    panel->activateWindow();
    QApplication::setActiveWindow(panel);
    field->setFocus();
    uitest::spinUntil([&] { return field->hasFocus(); }, 2000);
    field->clear();
    QTest::keyClicks(field, path);
    uitest::processEvents();
    // The completer's list, when it shows, would take the Return.
    if (field->completer() && field->completer()->popup() && field->completer()->popup()->isVisible()) {
        field->completer()->popup()->hide();
    }
    QTest::keyClick(field, Qt::Key_Return);
    return uitest::spinUntil([&] { return !QDOSXSSBUtils::currentSeekingPanel(); }, 5000);
}

class FolderAccessSandbox : public uitest::ProjectWindowFixture {};

TEST_F(FolderAccessSandbox, GrantAccessBringsTheTreeAndKeepsTheFolderInTheRegistry)
{
    if (ranInSandboxedChild("FolderAccessSandbox.GrantAccessBringsTheTreeAndKeepsTheFolderInTheRegistry")) {
        return;
    }
    ASSERT_TRUE(qd::isSandboxed());
    const QString folder = _dir.filePath(QStringLiteral("thesis"));
    QDir().mkpath(folder);
    const QString root = QDir(folder).filePath(QStringLiteral("main.tex"));
    QFile file(root);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\\documentclass{article}\\begin{document}Hi\\end{document}\n");
    file.close();
    QFile(QDir(folder).filePath(QStringLiteral("notes.txt"))).open(QIODevice::WriteOnly);

    // Only the file is linked: its folder is out of reach.
    auto linked = QDOSXSSBUtils::registerOrRetrieve(root);
    ASSERT_FALSE(linked.error) << linked.error->message.stdString();
    EXPECT_FALSE(linked.alreadyLinked);
    EXPECT_FALSE(QDOSXSSBUtils::doesPathHaveSSB(QDir(folder).filePath(QStringLiteral("notes.txt"))));
    std::shared_ptr<qd::WorkspaceController> opened;
    QDOSXDocumentController::shared()->performFullOpenWithUIForItem(
        linked.item, [&](std::shared_ptr<qd::WorkspaceController> controller, QString) { opened = controller; });
    ASSERT_TRUE(uitest::spinUntil([&] { return opened != nullptr; }, 20000));
    auto *window = QDOSXProjectWindowController::forWorkspaceController(opened);
    ASSERT_TRUE(window);
    auto *pane = dynamic_cast<qd::SidebarPane *>(window->qdWindow()->sidebarPane());
    ASSERT_TRUE(pane);
    pane->sidebar()->showFileBrowserPane();
    auto *view = pane->sidebar()->fileBrowserView()->findChild<QDOSXProjectSidebarFileBrowserView *>();
    ASSERT_TRUE(view);
    ASSERT_TRUE(
        uitest::spinUntil([&] { return view->currentPlaceholder() && view->currentPlaceholder()->isVisible(); }));
    EXPECT_TRUE(view->table()->isHidden());
    EXPECT_EQ(view->currentPlaceholder()->messages().front()->title(), QStringLiteral("No Folder Access"));

    view->ssbSolicitationButtonPressed();
    // Opening a project whose folder is out of reach may have queued a request
    // of its own (the typeset PDF's folder) before the button's: it names the
    // same folder, and is declined.
    ASSERT_TRUE(uitest::spinUntil([&] {
        auto *current = folderaccess::currentSolicitation();
        if (current && current->container()->purpose() != qd::SSBSolicitationPurpose::ViewingParentFolderContents) {
            EXPECT_EQ(current->suggestedPath(), folder);
            current->container()->declineButton()->click();
            return false;
        }
        return current != nullptr;
    }));
    auto *slideshow = folderaccess::currentSolicitation();
    EXPECT_EQ(slideshow->suggestedPath(), folder);
    EXPECT_FALSE(slideshow->container()->ignoreCheckbox()) << "no silencing for the file browser's purpose";
    slideshow->container()->grantButton()->click();
    ASSERT_TRUE(answerSeekingPanel(folder));
    ASSERT_TRUE(uitest::spinUntil([&] { return !view->table()->isHidden(); }, 5000));
    EXPECT_FALSE(view->currentPlaceholder());
    ASSERT_TRUE(uitest::spinUntil([&] { return view->rootItemRow()->childRows().size() == 2; }, 5000));
    EXPECT_TRUE(QDOSXSSBUtils::doesPathHaveSSB(QDir(folder).filePath(QStringLiteral("notes.txt"))));
    const QStringList registered = registeredPathsReadByPython();
    QFile cache(zkc::qStringFromString(qd::LocalSharedFileSystemCache::cacheFilePath()));
    cache.open(QIODevice::ReadOnly);
    EXPECT_TRUE(registered.contains(folder)) << registered.join(QLatin1Char(' ')).toStdString() << " in "
                                             << cache.fileName().toStdString() << ": " << cache.readAll().toStdString();
}

TEST_F(FolderAccessSandbox, SilencedPurposesAreKeptUnderTheirNamesAndRefuseLaterRequests)
{
    if (ranInSandboxedChild("FolderAccessSandbox.SilencedPurposesAreKeptUnderTheirNamesAndRefuseLaterRequests")) {
        return;
    }
    std::vector<qd::SSBSolicitationUserChoice> answers;
    auto *slideshow = QDOSXSSBSolicitationSlideshow::create(
        QStringLiteral("/tmp"), qd::SSBSolicitationPurpose::TypesetPDFWrite,
        [&](qd::SSBSolicitationUserChoice choice) { answers.push_back(choice); }, nullptr, nullptr);
    ASSERT_TRUE(slideshow);
    ASSERT_TRUE(slideshow->container()->ignoreCheckbox());
    EXPECT_EQ(slideshow->container()->ignoreCheckbox()->text(),
              QStringLiteral("Do not show this dialogue again about typeset PDFs."));
    slideshow->container()->ignoreCheckbox()->setChecked(true);
    slideshow->container()->declineButton()->click();
    EXPECT_EQ(answers, std::vector<qd::SSBSolicitationUserChoice>{qd::SSBSolicitationUserChoice::Decline});
    delete slideshow;
    const QString key = QStringLiteral("IgnoreFurtherDialoguesOnSSBSolicitationForPurpose-TypesetPDFWrite");
    const QString defaults =
        QDir(zkc::qStringFromString(qd::applicationSupportDirectory())).filePath(QStringLiteral("userdefaults.json"));
    QJsonObject read;
    uitest::spinUntil([&] {
        read = QJsonDocument::fromJson(oracle({QStringLiteral("readjson"), defaults}).value_or(QByteArray())).object();
        return read.contains(key);
    });
    EXPECT_EQ(read.value(key), QJsonValue(true)) << QJsonDocument(read).toJson().toStdString();
    EXPECT_FALSE(QDOSXSSBSolicitationSlideshow::create(
        QStringLiteral("/tmp"), qd::SSBSolicitationPurpose::TypesetPDFWrite, nullptr, nullptr, nullptr));
    // The purposes past the first two cannot be silenced, set or not.
    qd::UserDefaults::shared().setBool(
        zkc::stringFromQString(
            QStringLiteral("IgnoreFurtherDialoguesOnSSBSolicitationForPurpose-ViewingParentFolderContents")),
        true);
    auto *other = QDOSXSSBSolicitationSlideshow::create(
        QStringLiteral("/tmp"), qd::SSBSolicitationPurpose::ViewingParentFolderContents, nullptr, nullptr, nullptr);
    EXPECT_TRUE(other);
    delete other;

    // The general information: five slides, buttons on the last only.
    QDOSXSSBGeneralInfoSlideshow info(nullptr);
    EXPECT_EQ(info.container()->slideCount(), 5u);
    EXPECT_FALSE(info.container()->learnMoreButton());
    // The first slide says what the mode is here: Marqel's own, not the
    // system's, and links to no page about a system sandbox.
    const QString first = info.container()->contentView()->toPlainText();
    EXPECT_TRUE(first.contains(QStringLiteral("folder-access mode"))) << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("APP_SANDBOX_CONTAINER_ID"))) << first.toStdString();
    EXPECT_FALSE(first.contains(QStringLiteral("feature of the system,"))) << first.toStdString();
    EXPECT_FALSE(first.contains(QStringLiteral("flatpak"))) << first.toStdString();
    // The folder the second names is one the mode lets Marqel reach.
    info.container()->showNextSlide();
    const QString second = info.container()->contentView()->toPlainText();
    EXPECT_TRUE(
        second.contains(zkc::qStringFromString(qd::applicationSupportDirectory()) + QStringLiteral("/Documents")))
        << second.toStdString();
    info.window()->showLastSlide();
    EXPECT_TRUE(info.container()->learnMoreButton());
}

TEST_F(FolderAccessSandbox, TheLinkedListLinksRelinksRevokesAndAsksForDroppedPathsInTurn)
{
    if (ranInSandboxedChild("FolderAccessSandbox.TheLinkedListLinksRelinksRevokesAndAsksForDroppedPathsInTurn")) {
        return;
    }
    uitest::AlertRecorder alerts;
    const QString first = _dir.filePath(QStringLiteral("first"));
    QDir().mkpath(QDir(first).filePath(QStringLiteral("inner")));
    QDOSXSSBManagementView view(pf::Rect(0, 0, 500, 400));
    view.show();
    uitest::processEvents();
    EXPECT_TRUE(view.placeholderView()->isVisible());
    EXPECT_TRUE(view.table()->isHidden());

    view.linkNewSSBItem();
    ASSERT_TRUE(answerSeekingPanel(first));
    ASSERT_TRUE(uitest::spinUntil([&] { return view.cachedURLs().size() == 1; }));
    EXPECT_FALSE(view.table()->isHidden());
    EXPECT_TRUE(alerts.shown.empty()) << (alerts.shown.empty() ? std::string()
                                                               : alerts.shown[0].title.stdString() + ": " +
                                                                     alerts.shown[0].message.stdString());
    EXPECT_TRUE(registeredPathsReadByPython().contains(first));

    // A folder inside a linked one: no new row, one "Re-linking attempted".
    view.linkNewSSBItem();
    ASSERT_TRUE(answerSeekingPanel(QDir(first).filePath(QStringLiteral("inner"))));
    uitest::processEvents();
    EXPECT_EQ(view.cachedURLs().size(), 1u);
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title.stdString(), "Re-linking attempted");

    // Revoking asks first: Cancel keeps the row, "Revoke Access" removes it.
    view.table()->selectRow(view.table()->rootRow()->childRows().front());
    alerts.answer = 1;
    view.unlinkSelectedSSBItems();
    uitest::processEvents();
    EXPECT_EQ(view.cachedURLs().size(), 1u);
    alerts.answer = 0;
    view.unlinkSelectedSSBItems();
    ASSERT_TRUE(uitest::spinUntil([&] { return view.cachedURLs().empty(); }));
    EXPECT_EQ(alerts.shown.back().title.stdString(), "Revoke access to selected item(s)?");
    EXPECT_FALSE(registeredPathsReadByPython().contains(first));
    EXPECT_TRUE(view.placeholderView()->isVisible());

    // Three dropped paths: one request each, one at a time, in order.
    QStringList dropped;
    for (const char *name : {"a", "b", "c"}) {
        dropped << _dir.filePath(QString::fromLatin1(name));
        QDir().mkpath(dropped.back());
    }
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dropped[0]), QUrl::fromLocalFile(dropped[1]), QUrl::fromLocalFile(dropped[2])});
    view.table()->acceptDrop(&data, nullptr, kQDOSXTableDropOnItemIndex);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(uitest::spinUntil([&] {
            return folderaccess::currentSolicitation() &&
                   folderaccess::currentSolicitation()->suggestedPath() == dropped[i];
        })) << i;
        EXPECT_EQ(folderaccess::waitingSolicitations(), 2 - i);
        EXPECT_EQ(folderaccess::currentSolicitation()->container()->purpose(),
                  qd::SSBSolicitationPurpose::DraggedPathRequiresExplicitAccessPermission);
        folderaccess::currentSolicitation()->container()->declineButton()->click();
    }
    EXPECT_TRUE(uitest::spinUntil([] { return folderaccess::currentSolicitation() == nullptr; }));
}

// Files opened as a user opens them (the command line and the Open panel go
// through the document controller) are granted: python finds them in the
// registry, and the File Accessibility list shows them.
TEST_F(FolderAccessSandbox, FilesOpenedByTheUserAreGrantedAndListed)
{
    if (ranInSandboxedChild("FolderAccessSandbox.FilesOpenedByTheUserAreGrantedAndListed")) {
        return;
    }
    ASSERT_TRUE(qd::isSandboxed());
    const QString folder = _dir.filePath(QStringLiteral("opened"));
    QDir().mkpath(folder);
    const QString root = QDir(folder).filePath(QStringLiteral("main.tex"));
    QFile file(root);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\\documentclass{article}\\begin{document}Opened\\end{document}\n");
    file.close();
    EXPECT_FALSE(QDOSXSSBUtils::doesPathHaveSSB(root));
    std::shared_ptr<qd::WorkspaceController> opened;
    QString failure;
    QDOSXDocumentController::shared()->openPath(
        root, [&](std::shared_ptr<qd::WorkspaceController> controller, QString error) {
            opened = controller;
            failure = error.isEmpty() ? QStringLiteral("-") : error;
        });
    ASSERT_TRUE(uitest::spinUntil([&] { return !failure.isEmpty(); }, 20000));
    ASSERT_TRUE(opened) << failure.toStdString();
    EXPECT_TRUE(QDOSXSSBUtils::doesPathHaveSSB(root));
    EXPECT_TRUE(registeredPathsReadByPython().contains(root)) << registeredPathsReadByPython().join(' ').toStdString();
    QDOSXSSBManagementView view(pf::Rect(0, 0, 500, 400));
    view.show();
    ASSERT_TRUE(uitest::spinUntil([&] { return view.cachedURLs().size() == 1; }, 5000));
    EXPECT_FALSE(view.table()->isHidden());
    // Opening it again grants nothing new.
    QDOSXDocumentController::shared()->openPath(root);
    uitest::processEvents();
    EXPECT_EQ(view.cachedURLs().size(), 1u);
}

// An issue of a folder the typeset could not read has its "Fix": Ctrl+Return
// on its row opens the panel on that folder, and the folder picked there is
// granted.
TEST_F(FolderAccessSandbox, FixOfAnInaccessibleFolderIssueGrantsTheFolder)
{
    if (ranInSandboxedChild("FolderAccessSandbox.FixOfAnInaccessibleFolderIssueGrantsTheFolder")) {
        return;
    }
    ASSERT_TRUE(qd::isSandboxed());
    const QString folder = _dir.filePath(QStringLiteral("denied"));
    QDir().mkpath(folder);
    auto issue =
        qd::MarqelTypesetIssue::make(qd::kTypesetIssueInaccessibleFile, "The folder cannot be read.", -1, -1,
                                     zkc::stringFromQString(QDir(folder).filePath(QStringLiteral("main.pdf"))));
    issue->setAccessPath(zkc::stringFromQString(folder));
    auto log = qd::TypesetLog::make();
    log->setIssueLevel(1);
    log->addIssue({issue});
    QDOSXProjectSidebarTypesetIssueListView list(pf::Rect(0, 0, 260, 400), std::weak_ptr<qd::JumpDelegate>());
    list.show();
    list.updateIssues(log);
    ASSERT_EQ(list.table()->rootRow()->childRows().size(), 1u);
    auto cell = std::dynamic_pointer_cast<QDOSXProjectSidebarTypesetIssueListCellData>(
        list.table()->rootRow()->childRows().front()->primaryCell());
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->buttonKind(), 3);
    auto *shown = qobject_cast<QDOSXProjectSidebarTypesetIssueListCellView *>(
        list.table()->cellViewFor(list.table()->rootRow()->childRows().front(), cell));
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(shown->fixButton(), nullptr) << "the row shows its button";
    EXPECT_EQ(shown->fixButton()->text(), QStringLiteral("Fix"));
    list.table()->selectRow(list.table()->rootRow()->childRows().front());
    QTest::keyClick(list.table()->underlyingOutlineView(), Qt::Key_Return, Qt::ControlModifier);
    QFileDialog *panel = nullptr;
    ASSERT_TRUE(uitest::spinUntil([&] { return (panel = QDOSXSSBUtils::currentSeekingPanel()) != nullptr; }, 5000));
    EXPECT_EQ(QDir(panel->directory()).absolutePath(), QDir(folder).absolutePath());
    ASSERT_TRUE(answerSeekingPanel(folder));
    EXPECT_TRUE(registeredPathsReadByPython().contains(folder));
    EXPECT_TRUE(QDOSXSSBUtils::doesPathHaveSSB(QDir(folder).filePath(QStringLiteral("main.pdf"))));
}

// A folder typed into the shared TeX files of the preferences is asked about
// through the folder-access slideshow and the seeking panel; the grant lands
// in the registry (python reads it), the setting and the File Accessibility
// list, the engine's file layer reads the package there, and after revoking
// it no longer does. A seeking panel cancelled for one folder still lets the
// walk go on to the next.
TEST_F(FolderAccessSandbox, ASharedTexFolderIsGrantedListedAndRevocable)
{
    if (ranInSandboxedChild("FolderAccessSandbox.ASharedTexFolderIsGrantedListedAndRevocable")) {
        return;
    }
    ASSERT_TRUE(qd::isSandboxed());
    uitest::AlertRecorder alerts;
    const QString shared = _dir.filePath(QStringLiteral("shared-tex"));
    const QString other = _dir.filePath(QStringLiteral("other-tex"));
    QDir().mkpath(shared);
    QDir().mkpath(other);
    const QString package = QDir(shared).filePath(QStringLiteral("sharedpkg.sty"));
    QFile file(package);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\\newcommand\\sharedtext{SHARED}\n");
    file.close();
    auto engineReads = [&] {
        auto adapter = std::make_shared<qd::FileSystemTypesetAdapter>();
        return adapter->openFileForReading(zkc::Path::fromString(zkc::stringFromQString(package))).file != nullptr;
    };
    EXPECT_FALSE(engineReads()) << "the engine read an ungranted folder";
    // A folder kept from before, never granted; the user adds the second.
    qd::Settings::shared().setTexinputsPath(zkc::stringFromQString(other));

    QDOSXPreferencesSharedLocationsTab tab(0, true);
    tab.view()->resize(700, 550);
    tab.view()->show();
    QLineEdit *line = tab.inputView(0)->field()->lineEdit();
    line->setFocus();
    QTest::keyClicks(line, shared);
    QTest::keyClick(line, Qt::Key_Return);

    // The first folder: granted, but the panel is cancelled.
    auto current = [&](const QString &path) {
        return uitest::spinUntil([&] {
            auto *shown = folderaccess::currentSolicitation();
            return shown && shown->suggestedPath() == path && shown->window() && shown->window()->isVisible();
        });
    };
    ASSERT_TRUE(current(other)) << "no slideshow for the first folder";
    auto *slideshow = folderaccess::currentSolicitation();
    EXPECT_EQ(slideshow->container()->purpose(), qd::SSBSolicitationPurpose::SharedTypesetLocationAccessPermission);
    EXPECT_EQ(slideshow->window()->windowTitle(), QStringLiteral("Allow Marqel access to files"));
    EXPECT_TRUE(QDOSXSSBSolicitationSlideshowContainer::textForPurpose(slideshow->container()->purpose())
                    .startsWith(QStringLiteral("The shared file location can only be used once Marqel has been "
                                               "granted access to it.")));
    slideshow->container()->grantButton()->click();
    QFileDialog *panel = nullptr;
    ASSERT_TRUE(
        uitest::spinUntil([&] { return (panel = QDOSXSSBUtils::currentSeekingPanel()) && panel->isVisible(); }));
    panel->reject();
    // The second folder is still asked about.
    ASSERT_TRUE(current(shared)) << "a cancelled panel ended the walk";
    folderaccess::currentSolicitation()->container()->grantButton()->click();
    ASSERT_TRUE(answerSeekingPanel(shared));
    ASSERT_TRUE(uitest::spinUntil([&] {
        return qd::Settings::shared().texinputsPath().stdString() == shared.toStdString();
    })) << qd::Settings::shared().texinputsPath().stdString();
    EXPECT_TRUE(registeredPathsReadByPython().contains(shared));
    EXPECT_FALSE(registeredPathsReadByPython().contains(other));
    EXPECT_TRUE(alerts.shown.empty()) << "a message box of its own appeared";
    EXPECT_TRUE(engineReads());

    // Listed under File Accessibility, and revoked there.
    QDOSXSSBManagementView view(pf::Rect(0, 0, 500, 400));
    view.show();
    ASSERT_TRUE(uitest::spinUntil([&] { return view.cachedURLs().size() == 1; }));
    EXPECT_EQ(zkc::qStringFromString(view.cachedURLs().front().path), shared);
    alerts.answer = 0;
    view.unlinkSingleSSBURL(view.cachedURLs().front());
    ASSERT_TRUE(uitest::spinUntil([&] { return view.cachedURLs().empty(); }));
    EXPECT_FALSE(registeredPathsReadByPython().contains(shared));
    EXPECT_FALSE(engineReads()) << "the engine still reads a revoked folder";
    qd::Settings::shared().setTexinputsPath(zkc::String());
}

// Showing the PDF of a root file whose folder was not granted asks for the
// folder for the typeset PDF's sake; silenced, it is not asked again.
TEST_F(FolderAccessSandbox, ShowingThePDFBesideAnUngrantedFolderAsksForIt)
{
    if (ranInSandboxedChild("FolderAccessSandbox.ShowingThePDFBesideAnUngrantedFolderAsksForIt")) {
        return;
    }
    ASSERT_TRUE(qd::isSandboxed());
    const QString folder = _dir.filePath(QStringLiteral("report"));
    QDir().mkpath(folder);
    const QString root = QDir(folder).filePath(QStringLiteral("main.tex"));
    QFile file(root);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\\documentclass{article}\\begin{document}Report\\end{document}\n");
    file.close();
    auto linked = QDOSXSSBUtils::registerOrRetrieve(root);
    ASSERT_FALSE(linked.error) << linked.error->message.stdString();
    std::shared_ptr<qd::WorkspaceController> opened;
    QDOSXDocumentController::shared()->performFullOpenWithUIForItem(
        linked.item, [&](std::shared_ptr<qd::WorkspaceController> controller, QString) { opened = controller; });
    ASSERT_TRUE(uitest::spinUntil([&] { return opened != nullptr; }, 20000));
    auto *window = QDOSXProjectWindowController::forWorkspaceController(opened);
    ASSERT_TRUE(window);
    auto pdfRequest = [&](int milliseconds) -> QDOSXSSBSolicitationSlideshow * {
        QDOSXSSBSolicitationSlideshow *found = nullptr;
        uitest::spinUntil(
            [&] {
                auto *current = folderaccess::currentSolicitation();
                if (current && current->container()->purpose() != qd::SSBSolicitationPurpose::TypesetPDFWrite) {
                    current->container()->declineButton()->click();
                    return false;
                }
                found = current;
                return found != nullptr;
            },
            milliseconds);
        return found;
    };
    pdfRequest(1000);
    window->qdWindow()->activateWindow();
    QApplication::setActiveWindow(window->qdWindow());
    ASSERT_TRUE(pf::sendAction("revealPDFInFinder:", nullptr, nullptr));
    auto *asked = pdfRequest(5000);
    ASSERT_TRUE(asked) << "showing the PDF did not ask for its folder";
    EXPECT_EQ(asked->suggestedPath(), folder);
    ASSERT_TRUE(asked->container()->ignoreCheckbox());
    EXPECT_EQ(asked->container()->ignoreCheckbox()->text(),
              QStringLiteral("Do not show this dialogue again about typeset PDFs."));
    asked->container()->ignoreCheckbox()->setChecked(true);
    asked->container()->declineButton()->click();
    ASSERT_TRUE(uitest::spinUntil([] { return folderaccess::currentSolicitation() == nullptr; }));
    ASSERT_TRUE(pf::sendAction("revealPDFInFinder:", nullptr, nullptr));
    EXPECT_FALSE(pdfRequest(1000)) << "a silenced request was shown again";
}

} // namespace
