// The organiser on Qt's offscreen platform: the recent list read from an
// appstate.json that python3 writes (names, "Last Modified", keyboard
// opening, the context menu's removals read back by python3), a thread that
// edits the list while it rebuilds, templates from a python3-made folder with
// the choice landing in the settings file, "Create a local file...", the
// entry points (the action sent along the responder chain, one organiser at
// a time, closed when a project window opens) and the tabs signed out.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTest>

#include <atomic>
#include <thread>

#include "app/core/AppState.h"
#include "app/core/Settings.h"
#include "app/core/Templates.h"
#include "app/filesystem/FileSystemItem.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/organiser/QDOSXOrganiserWindow.h"
#include "ui/organiser/QDOSXOrganiserQuickStartPaneButton.h"
#include "ui/organiser/QDOSXOrganiserManager.h"
#include "ui/widgets/QDOSXStatusView.h"
#include "ui/cloud/QDOSXOrganiserServices.h"
#include "ui/organiser/QDOSXRecentDocumentsView.h"
#include "ui/platform/Action.h"
#include "ui/shell/QDOSXDocumentController.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/UiEnvironment.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDOSXTabView.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableView.h"
#include "ui/widgets/QDOSXActivityView.h"
#include "ui/widgets/QDOSXPlaceholderView.h"
#include "ui/widgets/QDOSXPopupButton.h"

namespace {

const bool kOrganiserFolders = uitest::isolateApplicationFolders();

using zkc::qStringFromString;

// python3's output for a short program given the folder as its argument.
std::optional<QByteArray> python(const QString &program, const QString &folder)
{
    return uitest::runOracle(QStringLiteral("python3"), {QStringLiteral("-c"), program, folder});
}

// The recent paths python3 finds in the file (as stored, blank ones too).
std::optional<QStringList> storedRecentPaths(const QString &file)
{
    auto out = python(QStringLiteral("import json,sys\n"
                                     "for item in json.load(open(sys.argv[1]))['recent_items']:\n"
                                     "    print(item['path'])\n"),
                      file);
    if (!out) {
        return std::nullopt;
    }
    QStringList lines = QString::fromUtf8(*out).split(QLatin1Char('\n'));
    lines.removeLast();
    return lines;
}

class Organiser : public uitest::ProjectWindowFixture {
protected:
    void SetUp() override
    {
        uitest::ProjectWindowFixture::SetUp();
        // No cloud account here (the signed-in states are tested against a
        // local service with a keyring).
        QDOSXOrganiserServices::setAccountManagerProvider([] { return std::shared_ptr<qdw::AccountManager>(); });
    }
    void TearDown() override
    {
        QDOSXOrganiserManager::shared()->closeOrganiser();
        uitest::spinUntil([] { return !QDOSXOrganiserManager::shared()->organiser(); });
        QDOSXOrganiserServices::setAppState(nullptr);
        QDOSXOrganiserServices::setTemplateManager(nullptr);
        uitest::ProjectWindowFixture::TearDown();
    }

    // python3 writes the appstate.json of the proof: three main.tex files
    // whose names clash, a blank path and a file that has gone; the state is
    // read from it.
    std::shared_ptr<qd::AppState> writeRecentState()
    {
        auto out =
            python(QStringLiteral("import json,os,sys\n"
                                  "root=sys.argv[1]\n"
                                  "items=[]\n"
                                  "for part in ['a/x','b/y','c/x']:\n"
                                  "    os.makedirs(os.path.join(root,part),exist_ok=True)\n"
                                  "    path=os.path.join(root,part,'main.tex')\n"
                                  "    open(path,'w').write('\\\\documentclass{article}\\n\\\\begin{document}\\nHi.\\n"
                                  "\\\\end{document}\\n')\n"
                                  "    items.append({'path':path.lstrip('/'),'file_system':'local'})\n"
                                  "items.append({'path':'','file_system':'local'})\n"
                                  "items.append({'path':os.path.join(root,'gone','lost.tex').lstrip('/'),"
                                  "'file_system':'local'})\n"
                                  "json.dump({'recent_items':items,'queried_create_paths':[]},"
                                  "open(os.path.join(root,'appstate.json'),'w'))\n"),
                   _dir.path());
        if (!out) {
            return nullptr;
        }
        auto state =
            qd::AppState::createWithPath(zkc::stringFromQString(_dir.filePath(QStringLiteral("appstate.json"))));
        QDOSXOrganiserServices::setAppState(state);
        return state;
    }

    static QDOSXRecentDocumentsView *recentList(QDOSXOrganiserWindow *organiser)
    {
        return organiser && organiser->rightPane() ? organiser->rightPane()->recentDocumentsView() : nullptr;
    }

    static QStringList titles(QDOSXRecentDocumentsView *list)
    {
        QStringList result;
        for (const auto &cell : list->cells()) {
            result << cell->title();
        }
        return result;
    }

    // The organiser's context menu for the current row, opened with the Menu
    // key as a keyboard user does.
    static QMenu *openContextMenuByKeyboard(QDOSXRecentDocumentsView *list)
    {
        auto *outline = list->table()->underlyingOutlineView();
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5), outline->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(outline, &event);
        uitest::spinUntil([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; }, 3000);
        return qobject_cast<QMenu *>(QApplication::activePopupWidget());
    }

    static void trigger(QMenu *menu, const QString &text)
    {
        for (QAction *action : menu->actions()) {
            if (action->text() == text) {
                action->trigger();
                menu->close();
                return;
            }
        }
        ADD_FAILURE() << "no menu item " << text.toStdString();
    }
};

TEST_F(Organiser, RecentRowsAreNamedUniquelyShowMissingFilesAndOpenByKeyboard)
{
    auto state = writeRecentState();
    ZK_ORACLE_OR_SKIP(state, "python3");
    QDOSXOrganiserWindow *organiser = QDOSXOrganiserManager::shared()->showOrganiser();
    ASSERT_NE(organiser, nullptr);
    EXPECT_EQ(organiser->accessibleName(), QStringLiteral("Marqel Organiser Window"));
    QDOSXRecentDocumentsView *list = recentList(organiser);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(titles(list), (QStringList{QStringLiteral("a/x/main.tex"), QStringLiteral("y/main.tex"),
                                         QStringLiteral("c/x/main.tex"), QStringLiteral("lost.tex")}));
    auto cells = list->cells();
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[3]->lastModificationDate(), QStringLiteral("---"));
    for (size_t i = 0; i < 3; ++i) {
        QString date = cells[i]->lastModificationDate();
        EXPECT_NE(date, QStringLiteral("---")) << i;
        EXPECT_NE(date, QStringLiteral("--")) << i;
        EXPECT_TRUE(cells[i]->detail().endsWith(QStringLiteral("/main.tex"))) << cells[i]->detail().toStdString();
    }
    EXPECT_TRUE(list->placeholderView()->isHidden());
    EXPECT_EQ(list->table()->underlyingOutlineView()->accessibleName(), QStringLiteral("Recent Documents Table"));
    EXPECT_EQ(list->accessibilityLabel(), QStringLiteral("Recent Documents Section"));

    // Keyboard only: Down selects the first row, Return opens it as a
    // project and the organiser closes.
    auto *outline = list->table()->underlyingOutlineView();
    outline->setFocus();
    QTest::keyClick(outline, Qt::Key_Down);
    ASSERT_EQ(list->table()->selectedRows().size(), 1u);
    QTest::keyClick(outline, Qt::Key_Return);
    QString opened = cells[0]->detail();
    EXPECT_TRUE(uitest::spinUntil([] { return !QDOSXOrganiserManager::shared()->organiser(); }, 3000));
    EXPECT_TRUE(uitest::spinUntil([&] {
        return QDOSXDocumentController::shared()->documentForPath(opened) != nullptr;
    })) << opened.toStdString();
    // One project, settled in its window.
    EXPECT_TRUE(uitest::spinUntil([] {
        auto open = qd::AppController::shared()->openWorkspaceControllers();
        auto *window = open.size() == 1 ? QDOSXProjectWindowController::forWorkspaceController(open[0]) : nullptr;
        return window && window->qdWindow() && window->qdWindow()->isVisible();
    }));
    uitest::spinUntil([] { return false; }, 300);
}

TEST_F(Organiser, ContextMenuRemovesRowsAndClearsTheListThroughTheState)
{
    auto state = writeRecentState();
    ZK_ORACLE_OR_SKIP(state, "python3");
    QString file = _dir.filePath(QStringLiteral("appstate.json"));
    QDOSXRecentDocumentsView *list = recentList(QDOSXOrganiserManager::shared()->showOrganiser());
    ASSERT_NE(list, nullptr);
    auto *outline = list->table()->underlyingOutlineView();
    outline->setFocus();
    QTest::keyClick(outline, Qt::Key_Down);
    QTest::keyClick(outline, Qt::Key_Down);
    QMenu *menu = openContextMenuByKeyboard(list);
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator()) {
            items << action->text();
        }
    }
    EXPECT_EQ(items, (QStringList{QStringLiteral("Reveal in File Manager"), QStringLiteral("Copy Full Path"),
                                  QStringLiteral("Remove from List"),
                                  QStringLiteral("Remove All Selected Rows from List"), QStringLiteral("Clear List")}));
    trigger(menu, QStringLiteral("Remove from List"));
    uitest::spinUntil([&] { return list->cells().size() == 3; });
    EXPECT_EQ(titles(list), (QStringList{QStringLiteral("a/x/main.tex"), QStringLiteral("c/x/main.tex"),
                                         QStringLiteral("lost.tex")}));
    auto stored = storedRecentPaths(file);
    ZK_ORACLE_OR_SKIP(stored, "python3");
    // The state left the blank path out when it read the file.
    ASSERT_EQ(stored->size(), 3) << stored->join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE((*stored)[0].endsWith(QStringLiteral("a/x/main.tex")));
    EXPECT_TRUE((*stored)[1].endsWith(QStringLiteral("c/x/main.tex")));
    EXPECT_TRUE((*stored)[2].endsWith(QStringLiteral("gone/lost.tex")));

    menu = openContextMenuByKeyboard(list);
    ASSERT_NE(menu, nullptr);
    trigger(menu, QStringLiteral("Clear List"));
    uitest::spinUntil([&] { return list->cells().empty(); });
    EXPECT_FALSE(list->placeholderView()->isHidden());
    EXPECT_TRUE(list->table()->isHidden());
    stored = storedRecentPaths(file);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->isEmpty());
}

TEST_F(Organiser, RowsRebuildWhileAnotherThreadEditsTheList)
{
    auto state = qd::AppState::createWithPath(zkc::stringFromQString(_dir.filePath(QStringLiteral("busy.json"))));
    QDOSXOrganiserServices::setAppState(state);
    QDOSXRecentDocumentsView *list = recentList(QDOSXOrganiserManager::shared()->showOrganiser());
    ASSERT_NE(list, nullptr);
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        for (int i = 0; !stop; ++i) {
            auto item = std::make_shared<qd::FileSystemItem>(zkc::String("tmp/p" + std::to_string(i % 7) + "/main.tex"),
                                                             zkc::String("local"));
            state->addRecentItem(item);
            if (i % 3 == 0) {
                state->removeRecentItem(item);
            }
            if (i % 11 == 0) {
                state->clearRecentItems();
            }
        }
    });
    for (int round = 0; round < 100; ++round) {
        list->refreshList();
        QCoreApplication::processEvents();
        for (const auto &cell : list->cells()) {
            ASSERT_NE(cell->fsItem(), nullptr);
            ASSERT_FALSE(cell->title().isEmpty());
        }
    }
    stop = true;
    editor.join();
}

TEST_F(Organiser, TheChosenTemplateIsStoredAndANewLocalFileOpensFromIt)
{
    QString folder = _dir.filePath(QStringLiteral("templates"));
    auto out =
        python(QStringLiteral("import os,sys\n"
                              "os.makedirs(sys.argv[1])\n"
                              "open(os.path.join(sys.argv[1],'Letter.tex'),'w').write('% letter\\n')\n"
                              "open(os.path.join(sys.argv[1],'Thesis.tex'),'w').write("
                              "'\\\\documentclass{report}\\n\\\\begin{document}\\nThesis.\\n\\\\end{document}\\n')\n"),
               folder);
    ZK_ORACLE_OR_SKIP(out, "python3");
    QDOSXOrganiserServices::setTemplateManager(
        qd::TemplateManager::createWithDirectory(zkc::stringFromQString(folder)));
    qd::Settings::shared().setCurrentDocumentTemplateName(zkc::String("No longer there"));

    QDOSXOrganiserWindow *organiser = QDOSXOrganiserManager::shared()->showOrganiser();
    auto *pane = organiser->leftPane()->quickStartPane();
    QComboBox *popup = pane->templatePopupButton()->popUpButton();
    QStringList names;
    for (int i = 0; i < popup->count(); ++i) {
        names << popup->itemText(i);
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Blank LaTeX Document"), QStringLiteral("Letter"),
                                  QStringLiteral("Thesis")}));
    EXPECT_EQ(popup->currentIndex(), 0) << "an unknown stored name selects the first";
    popup->setFocus();
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Down);
    EXPECT_EQ(pane->currentTemplate()->name(), zkc::String("Thesis"));
    qd::Settings::shared().waitForPendingWrites();
    auto stored = python(QStringLiteral("import json,sys\n"
                                        "print(json.load(open(sys.argv[1]))['current_document_template_name'])\n"),
                         qStringFromString(qd::Settings::shared().path()));
    ZK_ORACLE_OR_SKIP(stored, "python3");
    EXPECT_EQ(stored->trimmed(), QByteArray("Thesis"));

    // The next organiser starts on it.
    QDOSXOrganiserManager::shared()->closeOrganiser();
    uitest::spinUntil([] { return !QDOSXOrganiserManager::shared()->organiser(); });
    organiser = QDOSXOrganiserManager::shared()->showOrganiser();
    pane = organiser->leftPane()->quickStartPane();
    EXPECT_EQ(pane->templatePopupButton()->popUpButton()->currentText(), QStringLiteral("Thesis"));

    // "Create a local file..." from the keyboard: a new file with the
    // template's text opens in a project window, and the organiser closes.
    QByteArray home = qgetenv("HOME");
    QByteArray config = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", _dir.filePath(QStringLiteral("home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", _dir.filePath(QStringLiteral("home/config")).toUtf8());
    QDOSXOrganiserQuickStartPaneButton *create = nullptr;
    for (auto *button : pane->findChildren<QDOSXOrganiserQuickStartPaneButton *>()) {
        if (button->title() == QStringLiteral("Create a local file...")) {
            create = button;
        }
    }
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->accessibilityLabel(), QStringLiteral("Create a local file..."));
    create->setFocus();
    QTest::keyClick(create, Qt::Key_Return);
    QString made = _dir.filePath(QStringLiteral("home/Documents/Untitled.tex"));
    bool opened = uitest::spinUntil([&] {
        return QDOSXDocumentController::shared()->documentForPath(made) != nullptr &&
               !QDOSXOrganiserManager::shared()->organiser();
    });
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", config);
    EXPECT_TRUE(opened) << made.toStdString();
    QFile file(made);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("\\documentclass{report}"));
}

TEST_F(Organiser, TheActionShowsOneOrganiserAndAProjectWindowClosesIt)
{
    auto state = writeRecentState();
    ZK_ORACLE_OR_SKIP(state, "python3");
    pf::Action action("showOrganiser:", QStringLiteral("Organiser"));
    EXPECT_TRUE(action.updateEnabled());
    EXPECT_TRUE(pf::sendAction("showOrganiser:", nullptr, nullptr));
    QDOSXOrganiserWindow *first = QDOSXOrganiserManager::shared()->organiser();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(pf::sendAction("showOrganiser:", nullptr, nullptr));
    EXPECT_EQ(QDOSXOrganiserManager::shared()->organiser(), first);

    // Signed out and outside the sandbox: one tab at the right; the left
    // pane opens on "Documents" and switches to "Account".
    EXPECT_EQ(first->rightPane()->tabTitles(), QStringList{QStringLiteral("Recent Documents")});
    QDOSXTabView *left = first->leftPane()->tabView();
    ASSERT_EQ(left->tabs().size(), 2u);
    EXPECT_EQ(left->tabs()[0]->title(), QStringLiteral("Documents"));
    EXPECT_EQ(left->tabs()[1]->title(), QStringLiteral("Account"));
    EXPECT_EQ(left->currentTabIndex(), 0);
    QDOSXOrganiserManager::shared()->showConnectAccountPane();
    EXPECT_EQ(left->currentTabIndex(), 1);
    EXPECT_EQ(first->leftPane()->accountPane()->statusView()->message().text,
              QStringLiteral("You are not currently signed into Marqel Vazovod."));
    EXPECT_EQ(first->leftPane()->accountPane()->statusView()->lightName(), QStringLiteral("grey"));
    EXPECT_TRUE(first->leftPane()->accountPane()->signInActivity()->isHidden());
    EXPECT_FALSE(first->leftPane()->accountPane()->signInPane()->isHidden());
    EXPECT_TRUE(first->leftPane()->quickStartPane()->createConnectProjectButton()->isHidden());

    // A project opened from elsewhere (the open panel, a second launch)
    // closes the organiser.
    QString path = _dir.filePath(QStringLiteral("a/x/main.tex"));
    QDOSXDocumentController::shared()->openPath(path);
    EXPECT_TRUE(uitest::spinUntil([] { return !QDOSXOrganiserManager::shared()->organiser(); }));
    EXPECT_TRUE(pf::sendAction("showOrganiser:", nullptr, nullptr));
    EXPECT_NE(QDOSXOrganiserManager::shared()->organiser(), nullptr) << "the action shows it over project windows";

    // The core's request to sign in to the cloud: the account tab.
    QDOSXOrganiserManager::shared()->closeOrganiser();
    ASSERT_TRUE(uitest::spinUntil([] { return !QDOSXOrganiserManager::shared()->organiser(); }));
    QDOSXAppDelegate::shared()->platformAdaptor()->navigateToConnectSignin(false);
    ASSERT_TRUE(uitest::spinUntil([] { return QDOSXOrganiserManager::shared()->organiser() != nullptr; }));
    EXPECT_EQ(QDOSXOrganiserManager::shared()->organiser()->leftPane()->tabView()->currentTabIndex(), 1);
}

} // namespace
