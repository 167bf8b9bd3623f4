// The menu bar on Qt's offscreen platform: every title against the texts
// pool's English as python's gettext reads it, no shortcut twice, enabling
// asked of the responder chain (menus and shortcuts) with and without a
// project window, check marks following the settings, the File menu's
// tidying, the Encoding submenu's all-or-nothing conversion read back by
// python, snippets and templates, the autocomplete file and the about window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <set>

#include "app/core/AppController.h"
#include "app/core/platform/AlertPresenter.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/core/Settings.h"
#include "app/core/Snippets.h"
#include "app/core/Templates.h"
#include "app/workspace/TypesetParams.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "ui/projectwindow/viewer/DocumentViewer.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Action.h"
#include "ui/projectwindow/QDOSXProjectPanes.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/projectwindow/QDOSXDocument.h"
#include "ui/shell/QDOSXDocumentController.h"
#include "ui/shell/menu/QDOSXAboutPanel.h"
#include "ui/shell/menu/QDOSXMainMenuManager.h"
#include "ui/shell/menu/QDOSXMenuModel.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/Screenshots.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "support/MissingOracle.h"

namespace {

const bool kMenuTestFolders = uitest::isolateApplicationFolders();

constexpr uint32_t kUTF8 = 0x08000100;
constexpr uint32_t kLatin1 = 0x0201;

QList<QAction *> menuItemsOf(QMenuBar *bar)
{
    return QDOSXMainMenuManager::itemsOf(bar);
}

QList<QAction *> menuItemsOf(QMenu *menu)
{
    QMenuBar bar;
    bar.addMenu(menu);
    return QDOSXMainMenuManager::itemsOf(&bar);
}

pf::Action *menuItemNamed(QMenuBar *bar, const std::string &name, long long tag = 0)
{
    for (QAction *action : menuItemsOf(bar)) {
        auto *named = qobject_cast<pf::Action *>(action);
        if (named && named->actionName() == name && named->tag() == tag) {
            return named;
        }
    }
    return nullptr;
}

QMenu *menuSubmenuTitled(QMenuBar *bar, const QString &title)
{
    for (QMenu *menu : bar->findChildren<QMenu *>()) {
        if (menu->title() == title) {
            return menu;
        }
    }
    return nullptr;
}

QByteArray menuFileDigest(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha512)
                                          : QByteArray();
}

std::shared_ptr<qd::Snippet> makeMenuSnippet(const std::string &name, const std::string &group, const std::string &key,
                                             int64_t number)
{
    std::string text = "name: " + name + "\ngroup: " + group + "\n";
    if (!key.empty()) {
        text += "ctrlkey: " + key + "\n";
    }
    text += "\n\\" + name + "{}";
    return qd::Snippet::parse(text, zkc::String(name + ".txt"), number);
}

class MainMenu : public uitest::ProjectWindowFixture {
protected:
    void TearDown() override
    {
        qd::Settings::shared().setExtendedEncoding(kUTF8);
        uitest::ProjectWindowFixture::TearDown();
    }

    QString file(const QString &folder, const QString &name, const QByteArray &bytes)
    {
        QDir().mkpath(_dir.filePath(folder));
        QString path = QDir(_dir.filePath(folder)).filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    }

    QDOSXProjectWindowController *open(const QString &path) { return openInWindow(path); }

    // A main window with the menu bar and a text field, as the organiser
    // or the preferences have it.
    std::unique_ptr<QMainWindow> plainWindow()
    {
        auto window = std::make_unique<QMainWindow>();
        QDOSXMainMenuManager::shared()->installMenuBar(window.get());
        auto *field = new QLineEdit();
        field->setObjectName(QStringLiteral("field"));
        window->setCentralWidget(field);
        window->show();
        window->activateWindow();
        field->setFocus();
        uitest::spinUntil([&] { return QApplication::focusWidget() == field; }, 2000);
        return window;
    }
};

TEST_F(MainMenu, EveryTitleIsThePoolsEnglishAndNoShortcutIsUsedTwice)
{
    auto window = plainWindow();
    QMenuBar *bar = window->menuBar();
    // The keys of the model and their expected forms.
    struct Expected {
        QString key;
        bool ellipsis;
    };
    std::map<QString, Expected> byTitle;
    QStringList keys;
    for (const auto &menu : QDOSXMenuModel::menus()) {
        if (*menu.key) {
            keys << QString::fromUtf8(menu.key);
        }
        for (const auto &item : menu.items) {
            if (*item.key) {
                keys << QString::fromUtf8(item.key);
            }
        }
    }
    keys << QStringLiteral("editor") << QStringLiteral("preview") << QStringLiteral("addEditSnippets");
    keys.removeDuplicates();

    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    QFile list(work.filePath(QStringLiteral("keys.txt")));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(keys.join(QLatin1Char('\n')).toUtf8());
    list.close();
    auto json =
        uitest::runOracle(QStringLiteral("python3"),
                          {QStringLiteral(ZK_SOURCE_DIR "/tests/ui/scripts/menu_titles_oracle.py"),
                           QStringLiteral(ZK_SOURCE_DIR "/resources/locale/marqel.pot"), work.path(), list.fileName()});
    if (!json) {
        ZK_MISSING_ORACLE() << "python3 is missing";
    }
    QJsonObject english = QJsonDocument::fromJson(*json).object();
    ASSERT_EQ(english.size(), keys.size()) << json->toStdString();

    // Every menu of the bar and every model item, in order.
    QList<QAction *> tops = bar->actions();
    ASSERT_EQ(tops.size(), static_cast<int>(QDOSXMenuModel::menus().size()));
    int checked = 0;
    for (size_t m = 0; m < QDOSXMenuModel::menus().size(); ++m) {
        const auto &menu = QDOSXMenuModel::menus()[m];
        QString expectedTitle =
            *menu.key ? english.value(QString::fromUtf8(menu.key)).toString() : QString::fromUtf8(menu.fixedTitle);
        EXPECT_EQ(tops[static_cast<int>(m)]->text(), expectedTitle);
        QList<QAction *> items = menuItemsOf(tops[static_cast<int>(m)]->menu());
        for (const auto &item : menu.items) {
            if (item.kind != QDOSXMenuModel::Kind::Item || !*item.key) {
                continue;
            }
            QString want = english.value(QString::fromUtf8(item.key)).toString();
            ASSERT_FALSE(want.isEmpty()) << item.key;
            if (item.form == QDOSXMenuModel::Form::Ellipsis) {
                want += QStringLiteral("...");
            }
            if (qstrcmp(item.action, "duplicateDocument:") == 0) {
                want = QStringLiteral("Duplicate this file...");
            }
            bool found = std::any_of(items.begin(), items.end(), [&](QAction *action) {
                auto *named = qobject_cast<pf::Action *>(action);
                return named && named->actionName() == item.action && named->tag() == item.tag &&
                       action->text() == want;
            });
            EXPECT_TRUE(found) << item.key << " should read " << want.toStdString();
            ++checked;
        }
    }
    EXPECT_GT(checked, 60);
    EXPECT_EQ(menuItemNamed(bar, "editorPreviewFocusToggle:")->text(),
              english.value(QStringLiteral("editor")).toString() + QStringLiteral(" \u2194 ") +
                  english.value(QStringLiteral("preview")).toString());
    // Submenus carry the pool's titles too.
    for (const char *key : {"recentDocuments", "newFromTemplate", "fileEncoding", "snippets"}) {
        EXPECT_NE(menuSubmenuTitled(bar, english.value(QString::fromUtf8(key)).toString()), nullptr) << key;
    }
    // Names left to this system, and the Linux words for the file manager.
    for (const char *fixed : {"Quick Guide", "Document Viewer", "Typeset Result", "Show PDF in File Manager...",
                              "Duplicate Project...", "Enter Full Screen"}) {
        bool present = false;
        for (QAction *action : menuItemsOf(bar)) {
            present = present || action->text() == QString::fromUtf8(fixed);
        }
        EXPECT_TRUE(present) << fixed;
    }
    // No item for software updates, services or hiding.
    for (QAction *action : menuItemsOf(bar)) {
        EXPECT_FALSE(action->text().contains(QStringLiteral("Update"))) << action->text().toStdString();
        EXPECT_FALSE(action->text().startsWith(QStringLiteral("Hide"))) << action->text().toStdString();
    }

    // No key twice across the bar and the snippets with either base.
    for (int64_t base : {1, 2}) {
        QMenu *snippets = menuSubmenuTitled(bar, english.value(QStringLiteral("snippets")).toString());
        ASSERT_NE(snippets, nullptr);
        std::vector<std::shared_ptr<qd::Snippet>> many;
        for (int i = 0; i < 40; ++i) {
            many.push_back(makeMenuSnippet("s" + std::to_string(i), "G" + std::to_string(i % 3),
                                           std::string(1, static_cast<char>('a' + i % 26)), i));
        }
        QList<QKeySequence> barKeys;
        for (QAction *action : menuItemsOf(bar)) {
            if (!action->property("qdSnippet").toBool()) {
                barKeys << action->shortcuts();
            }
        }
        QDOSXMainMenuManager::fillSnippetMenu(snippets, many, base, nullptr, barKeys);
        std::map<QString, QString> seen;
        for (QAction *action : menuItemsOf(bar)) {
            for (const QKeySequence &key : action->shortcuts()) {
                QString text = key.toString(QKeySequence::PortableText);
                EXPECT_TRUE(seen.emplace(text, action->text()).second)
                    << text.toStdString() << " on " << action->text().toStdString() << " and "
                    << seen[text].toStdString();
            }
        }
        EXPECT_GT(seen.size(), 70u);
    }
}

TEST_F(MainMenu, ProjectCommandsAreEnabledExactlyWhenAReceiverOfTheChainAnswers)
{
    // clang-format off
    const std::vector<std::string> project = {
        "typesetMenuItemSelected:", "abortTypesetting:", "cleanIntermediateFiles:", "saveDocument:",
        "printPDF:",                "jumpTo:",           "exportProjectAsZip:",     "paneHotkey:",
        "performPDFZoomIn:",        "goToNextTab:",      "createTab:",              "syncPDFWithEditor:"};
    // clang-format on
    const std::vector<std::string> always = {
        "showAboutPanel:",  "newDocument:", "openDocument:", "terminate:", "editAutocompletedCommandsFile:",
        "toggleSpellCheck:"};
    auto enabledAfterShowing = [](QMenuBar *bar, pf::Action *action) {
        // As the menu asks before it shows.
        for (QObject *object : action->associatedObjects()) {
            if (auto *menu = qobject_cast<QMenu *>(object)) {
                emit menu->aboutToShow();
            }
        }
        Q_UNUSED(bar);
        return action->isEnabled();
    };
    auto answered = [](const std::string &name) { return pf::responderForAction(name, pf::chainStart()) != nullptr; };

    {
        // No project window: only the application's commands.
        auto window = plainWindow();
        QMenuBar *bar = window->menuBar();
        for (const auto &name : project) {
            pf::Action *action = menuItemNamed(bar, name, name == "paneHotkey:" ? 1 : 0);
            ASSERT_NE(action, nullptr) << name;
            EXPECT_FALSE(enabledAfterShowing(bar, action)) << name;
        }
        for (const auto &name : always) {
            EXPECT_TRUE(enabledAfterShowing(bar, menuItemNamed(bar, name))) << name;
        }
        // The text field's own commands reach it through the chain's end.
        auto *field = window->findChild<QLineEdit *>(QStringLiteral("field"));
        field->setText(QStringLiteral("words"));
        field->selectAll();
        EXPECT_TRUE(enabledAfterShowing(bar, menuItemNamed(bar, "copy:")));
        menuItemNamed(bar, "cut:")->trigger();
        EXPECT_EQ(field->text(), QString());
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("words"));
        window->close();
    }

    QDOSXProjectWindowController *controller =
        open(file(QStringLiteral("p"), QStringLiteral("p.tex"),
                  "\\documentclass{article}\n\\begin{document}\nA\n\\end{document}\n"));
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    window->activateWindow();
    QMenuBar *bar = window->menuBar();
    struct Place {
        const char *name;
        std::function<void()> focus;
    };
    const Place places[] = {
        {"editor", [&] { window->editorPane()->focus(); }},
        {"sidebar",
         [&] {
             QWidget *side = window->sidebarPane() ? window->sidebarPane()->widget() : nullptr;
             if (side) {
                 side->setFocusPolicy(Qt::StrongFocus);
                 side->setFocus();
             }
         }},
    };
    for (const Place &place : places) {
        SCOPED_TRACE(place.name);
        place.focus();
        uitest::processEvents();
        for (const auto &name : project) {
            pf::Action *action = menuItemNamed(bar, name, name == "paneHotkey:" ? 1 : 0);
            ASSERT_NE(action, nullptr) << name;
            // The zoom answers in every project window but applies only to a
            // PDF on show (the window may have typeset its file by now).
            qd::DocumentViewer *viewer = controller->activeViewer();
            const bool pdfShown = viewer && viewer->coreViewer() && viewer->displayingDocument();
            const bool applies = (name != "performPDFZoomIn:" && name != "performPDFZoomOut:") || pdfShown;
            EXPECT_EQ(enabledAfterShowing(bar, action), answered(name) && applies) << name;
        }
        EXPECT_TRUE(menuItemNamed(bar, "typesetMenuItemSelected:")->isEnabled());
        EXPECT_TRUE(menuItemNamed(bar, "saveDocument:")->isEnabled());
        // A receiver that lands later enables its item, and disables it again
        // when it goes.
        pf::Action *print = menuItemNamed(bar, "printPDF:");
        bool printed = false;
        controller->registerAction("printPDF:", pf::Responder::PlainAction([&] { printed = true; }));
        EXPECT_TRUE(enabledAfterShowing(bar, print));
        print->trigger();
        EXPECT_TRUE(printed);
        controller->unregisterAction("printPDF:");
        EXPECT_FALSE(enabledAfterShowing(bar, print) && !answered("printPDF:"));
    }

    // Edit's commands reach the source editor: Select All, then Copy.
    window->editorPane()->focus();
    uitest::processEvents();
    menuItemNamed(bar, "selectAll:")->trigger();
    ASSERT_TRUE(enabledAfterShowing(bar, menuItemNamed(bar, "copy:")));
    menuItemNamed(bar, "copy:")->trigger();
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("\\documentclass{article}")))
        << QApplication::clipboard()->text().toStdString();

    // The chain is asked before a shortcut fires: Ctrl+L works as soon as
    // the project's behaviour allows it, with no menu opened in between.
    window->editorPane()->focus();
    uitest::processEvents();
    auto params = controller->workspaceController()->projectWorkspace()->typesetSettings()->params();
    params->setBehaviour(2);
    pf::Action *toggle = menuItemNamed(bar, "toggleAutoTypeset:");
    EXPECT_FALSE(toggle->updateEnabled());
    params->setBehaviour(0);
    EXPECT_FALSE(toggle->isEnabled());
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(params->behaviour(), 1);
}

TEST_F(MainMenu, CheckMarksFollowTheSettingsAndTheFileMenuIsTidied)
{
    auto window = plainWindow();
    QMenuBar *bar = window->menuBar();
    pf::Action *spell = menuItemNamed(bar, "toggleSpellCheck:");
    ASSERT_NE(spell, nullptr);
    auto &settings = qd::Settings::shared();
    for (bool on : {true, false, true}) {
        settings.setContinuousSpellCheck(on);
        uitest::processEvents();
        EXPECT_EQ(spell->isChecked(), on);
    }
    // Choosing the checked item turns the setting off and the mark with it.
    spell->trigger();
    uitest::processEvents();
    EXPECT_FALSE(settings.continuousSpellCheck());
    EXPECT_FALSE(spell->isChecked());

    QMenu *file = bar->findChild<QMenu *>(QStringLiteral("File"));
    ASSERT_NE(file, nullptr);
    auto indexOf = [&](const std::string &name) {
        const QList<QAction *> items = file->actions();
        for (int i = 0; i < items.size(); ++i) {
            auto *named = qobject_cast<pf::Action *>(items[i]);
            if (named && named->actionName() == name) {
                return i;
            }
        }
        return -1;
    };
    pf::Action *duplicate = menuItemNamed(bar, "duplicateDocument:");
    EXPECT_EQ(duplicate->text(), QStringLiteral("Duplicate this file..."));
    EXPECT_EQ(duplicate->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    EXPECT_EQ(indexOf("duplicateEntireProject:"), indexOf("duplicateDocument:") + 1);

    // Later additions are tidied too: an untargeted save-as goes, a targeted
    // one stays, a project duplicate added at the end moves behind the
    // document's duplicate, and the tidying's own moves bring no new pass.
    auto *saveAs = new pf::Action("saveDocumentAs:", QStringLiteral("Save As..."), file);
    file->addAction(saveAs);
    auto *targeted = new pf::Action("saveDocumentAs:", QStringLiteral("Save a Copy..."), file);
    targeted->setTarget(QDOSXMainMenuManager::shared());
    file->addAction(targeted);
    auto *project = new pf::Action("duplicateEntireProject:", QStringLiteral("Duplicate Project..."), file);
    file->addAction(file->actions().first());
    file->removeAction(menuItemNamed(bar, "duplicateEntireProject:"));
    file->addAction(project);
    uitest::processEvents();
    uitest::processEvents();
    EXPECT_FALSE(file->actions().contains(saveAs));
    EXPECT_TRUE(file->actions().contains(targeted));
    EXPECT_EQ(indexOf("duplicateEntireProject:"), indexOf("duplicateDocument:") + 1);
}

TEST_F(MainMenu, TheEncodingMenuGroupsTheEncodingsAndChecksTheOneInForce)
{
    auto window = plainWindow();
    QMenu *menu = menuSubmenuTitled(window->menuBar(), QStringLiteral("File Encoding"));
    ASSERT_NE(menu, nullptr);
    QList<QAction *> items = menu->actions();
    ASSERT_GT(items.size(), 5);
    EXPECT_EQ(qobject_cast<pf::Action *>(items[0])->tag(), kUTF8);
    EXPECT_TRUE(items[1]->isSeparator());
    int separators = 0, checkedCount = 0;
    for (QAction *action : items) {
        separators += action->isSeparator();
        if (!action->isSeparator()) {
            EXPECT_EQ(action->whatsThis(), QStringLiteral("Encoding Option"));
            EXPECT_FALSE(action->text().isEmpty());
            checkedCount += action->isChecked();
        }
    }
    EXPECT_EQ(separators, 2);
    EXPECT_EQ(checkedCount, 1);
    EXPECT_EQ(items[0]->objectName(), QStringLiteral("(%1,1)").arg(kUTF8));
    // With no document open the change is made at once.
    qd::Settings::shared().setExtendedEncoding(kUTF8);
    QDOSXMainMenuManager::shared()->setDocumentEncoding(kLatin1);
    uitest::processEvents();
    EXPECT_EQ(qd::Settings::shared().extendedEncoding(), kLatin1);
    for (QAction *action : menu->actions()) {
        if (auto *named = qobject_cast<pf::Action *>(action)) {
            EXPECT_EQ(named->isChecked(), named->tag() == kLatin1) << named->text().toStdString();
        }
    }
}

TEST_F(MainMenu, AChangeOfEncodingConvertsEveryOpenDocumentOrNone)
{
    const QString one = QStringLiteral("caf\u00e9 na\u00efve \u00fcber\n");
    const QString two = QStringLiteral("\\section{Gr\u00fc\u00dfe}\nd\u00e9j\u00e0 vu\n");
    QString first = file(QStringLiteral("a"), QStringLiteral("a.tex"), one.toUtf8());
    QString second = file(QStringLiteral("b"), QStringLiteral("b.tex"), two.toUtf8());
    ASSERT_NE(open(first), nullptr);
    ASSERT_NE(open(second), nullptr);
    auto *manager = QDOSXMainMenuManager::shared();

    // An emoji in a third document: nothing changes, the file is named.
    QString third =
        file(QStringLiteral("c"), QStringLiteral("emoji.tex"), QStringLiteral("smile \U0001F600\n").toUtf8());
    QDOSXProjectWindowController *emojiWindow = open(third);
    ASSERT_NE(emojiWindow, nullptr);
    QByteArray before[] = {menuFileDigest(first), menuFileDigest(second), menuFileDigest(third)};
    auto change = manager->convertOpenDocumentsToEncoding(kLatin1);
    EXPECT_FALSE(change.changed);
    EXPECT_EQ(change.failedFile, QStringLiteral("emoji.tex"));
    EXPECT_TRUE(change.error.contains(QStringLiteral("emoji.tex")));
    EXPECT_EQ(menuFileDigest(first), before[0]);
    EXPECT_EQ(menuFileDigest(second), before[1]);
    EXPECT_EQ(menuFileDigest(third), before[2]);
    EXPECT_EQ(qd::Settings::shared().extendedEncoding(), kUTF8);
    // Through the menu command, the user hears it as an "Encoding Error".
    std::vector<std::string> alerts;
    qd::platform::setAlertPresenter([&](const qd::platform::AlertPresentation &alert) {
        alerts.push_back(alert.title.stdString());
        qd::platform::AlertAnswer answer;
        answer.button = static_cast<long>(alert.buttons.size()) - 1; // Yes, the last button
        return answer;
    });
    manager->setDocumentEncoding(kLatin1);
    ASSERT_TRUE(uitest::spinUntil([&] { return alerts.size() >= 2; }, 5000));
    EXPECT_EQ(alerts[0], "Verify change encoding");
    EXPECT_EQ(alerts[1], "Encoding Error");
    EXPECT_EQ(qd::Settings::shared().extendedEncoding(), kUTF8);
    EXPECT_EQ(menuFileDigest(first), before[0]);
    // The emoji's project closes; the other two remain.
    emojiWindow->qdWindow()->close();
    ASSERT_TRUE(uitest::spinUntil([&] { return !QDOSXDocumentController::shared()->documentForPath(third); }));

    // A read-only file: nothing changes either.
    QFile::setPermissions(second, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    change = manager->convertOpenDocumentsToEncoding(kLatin1);
    EXPECT_FALSE(change.changed);
    EXPECT_EQ(change.failedFile, QStringLiteral("b.tex"));
    EXPECT_EQ(menuFileDigest(first), before[0]);
    EXPECT_EQ(menuFileDigest(second), before[1]);
    EXPECT_EQ(qd::Settings::shared().extendedEncoding(), kUTF8);
    EXPECT_TRUE(QDir(_dir.filePath(QStringLiteral("a"))).entryList(QDir::Files | QDir::Hidden).size() == 1);
    QFile::setPermissions(second, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // Both convert: python reads them back as Latin-1 with the same text.
    change = manager->convertOpenDocumentsToEncoding(kLatin1);
    EXPECT_TRUE(change.changed) << change.error.toStdString();
    EXPECT_EQ(qd::Settings::shared().extendedEncoding(), kLatin1);
    auto decoded = uitest::runOracle(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral(
             "import sys,json; print(json.dumps([open(p, encoding='latin-1').read() for p in sys.argv[1:]]))"),
         first, second});
    if (!decoded) {
        ZK_MISSING_ORACLE() << "python3 is missing";
    }
    QJsonArray texts = QJsonDocument::fromJson(*decoded).array();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0].toString(), one);
    EXPECT_EQ(texts[1].toString(), two);
    EXPECT_FALSE(QDOSXDocumentController::shared()->documentForPath(first)->isDocumentEdited());
    qd::platform::setAlertPresenter(
        [](const qd::platform::AlertPresentation &) { return qd::platform::AlertAnswer(); });
}

TEST_F(MainMenu, SnippetsAreGroupedShorterNamesFirstWithTheirBaseKeys)
{
    std::vector<std::shared_ptr<qd::Snippet>> snippets = {
        makeMenuSnippet("Begin", "Environments", "e", 0), makeMenuSnippet("Alpha", "Greek", "a", 1),
        makeMenuSnippet("Frac", "Math", "f", 2),          makeMenuSnippet("Beta", "Greek", "a", 3),
        makeMenuSnippet("Odd", "Math", "ab", 4),          makeMenuSnippet("Space", "Math", " ", 5)};
    QMenu menu;
    struct Case {
        int64_t base;
        QKeySequence alpha;
    };
    for (const Case &c : {Case{0, QKeySequence()}, Case{1, QKeySequence(Qt::ALT | Qt::Key_A)},
                          Case{2, QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_A)}, Case{7, QKeySequence()}}) {
        SCOPED_TRACE(c.base);
        QDOSXMainMenuManager::fillSnippetMenu(&menu, snippets, c.base, nullptr);
        QStringList headings, shown;
        std::map<QString, QKeySequence> keys;
        for (QAction *action : menu.actions()) {
            if (action->isSeparator()) {
                continue;
            }
            auto *named = qobject_cast<pf::Action *>(action);
            if (!named) {
                headings << action->text();
                EXPECT_FALSE(action->isEnabled());
            } else if (named->actionName() == "snippetClicked:") {
                shown << action->text().trimmed();
                EXPECT_TRUE(action->text().startsWith(QLatin1Char(' ')));
                keys[action->text().trimmed()] = action->shortcut();
            } else {
                EXPECT_EQ(action->text(), QStringLiteral("Add/Edit Snippets..."));
            }
        }
        EXPECT_EQ(headings,
                  (QStringList{QStringLiteral("Math"), QStringLiteral("Greek"), QStringLiteral("Environments")}));
        EXPECT_EQ(shown, (QStringList{QStringLiteral("Frac"), QStringLiteral("Odd"), QStringLiteral("Space"),
                                      QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Begin")}));
        EXPECT_EQ(keys[QStringLiteral("Alpha")], c.alpha);
        // The repeated key, the two-letter key and the blank get none.
        EXPECT_TRUE(keys[QStringLiteral("Beta")].isEmpty());
        EXPECT_TRUE(keys[QStringLiteral("Odd")].isEmpty());
        EXPECT_TRUE(keys[QStringLiteral("Space")].isEmpty());
    }
    // A key the bar already has is not given to a snippet.
    QDOSXMainMenuManager::fillSnippetMenu(&menu, snippets, 1, nullptr, {QKeySequence(Qt::ALT | Qt::Key_F)});
    for (QAction *action : menu.actions()) {
        if (action->text().trimmed() == QStringLiteral("Frac")) {
            EXPECT_TRUE(action->shortcut().isEmpty());
        }
    }
}

TEST_F(MainMenu, ATemplateOpensAnUntitledDocumentWithItsText)
{
    auto templates = qd::TemplateManager::shared()->templates();
    ASSERT_FALSE(templates.empty());
    QMenu menu;
    QDOSXMainMenuManager::fillTemplateMenu(&menu, templates, QDOSXMainMenuManager::shared());
    ASSERT_EQ(menu.actions().size(), static_cast<int>(templates.size()));
    size_t chosen = templates.size() - 1;
    for (size_t i = 0; i < templates.size(); ++i) {
        if (!templates[i]->text().isEmpty()) {
            chosen = i;
        }
    }
    EXPECT_EQ(menu.actions()[static_cast<int>(chosen)]->text(), zkc::qStringFromString(templates[chosen]->name()));
    size_t before = QDOSXDocumentController::shared()->documents().size();
    // A tag beyond the list (it shrank since the menu was made) does nothing.
    EXPECT_FALSE(QDOSXMainMenuManager::shared()->newDocumentFromTemplate(static_cast<long long>(templates.size()) + 3));
    menu.actions()[static_cast<int>(chosen)]->trigger();
    ASSERT_TRUE(uitest::spinUntil([&] { return QDOSXDocumentController::shared()->documents().size() > before; }));
    // Its window is up before the test ends.
    ASSERT_TRUE(uitest::spinUntil([] {
        for (auto controller : qd::AppController::shared()->openWorkspaceControllers()) {
            if (!QDOSXProjectWindowController::forWorkspaceController(controller)) {
                return false;
            }
        }
        return true;
    }));
    QDOSXDocument *made = QDOSXDocumentController::shared()->documents().back();
    EXPECT_TRUE(QFileInfo(made->path()).fileName().startsWith(QStringLiteral("Untitled")));
    EXPECT_EQ(made->documentCommon()->documentModel()->textWithoutAttachmentCharacters().stdString(),
              templates[chosen]->text().stdString());
}

TEST_F(MainMenu, TheAutocompleteFileIsMadeEmptyWhenMissingThenOpened)
{
    QString path = QDOSXMainMenuManager::shared()->editAutocompletedCommandsFile();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_TRUE(uitest::spinUntil([&] { return QDOSXDocumentController::shared()->documentForPath(path); }));
    EXPECT_TRUE(uitest::spinUntil([] {
        auto open = qd::AppController::shared()->openWorkspaceControllers();
        return !open.empty() && QDOSXProjectWindowController::forWorkspaceController(open.back());
    }));
    EXPECT_EQ(QDOSXMainMenuManager::releaseNotesAddress(QStringLiteral("1.9.2")).section(QLatin1Char('/'), -1),
              QStringLiteral("192"));
}

TEST_F(MainMenu, TheAboutWindowIsOneAtATimeAndWorksByKeyboard)
{
    auto *manager = QDOSXMainMenuManager::shared();
    manager->showAboutPanel();
    QPointer<QDOSXAboutPanel> panel = manager->aboutPanel();
    ASSERT_NE(panel, nullptr);
    manager->showAboutPanel();
    EXPECT_EQ(manager->aboutPanel(), panel);
    EXPECT_EQ(panel->size(), QSize(500, 300));
    uitest::spinUntil([&] { return panel->isActiveWindow(); }, 2000);
    uitest::saveScreenshot(panel, QStringLiteral("menu-about-window"));
    // Tab walks the buttons; Return presses the focused one.
    panel->termsButton()->setFocus();
    QTest::keyClick(panel, Qt::Key_Tab);
    QTest::keyClick(panel, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), panel->copyButton());
    QApplication::clipboard()->setText(QStringLiteral("something else"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(QApplication::clipboard()->text(), QDOSXAboutPanel::supportCode());
    EXPECT_FALSE(QDOSXAboutPanel::supportCode().isEmpty());
    // Escape closes it; the next choice makes a new one.
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_TRUE(uitest::spinUntil([&] { return panel.isNull(); }, 3000));
    manager->showAboutPanel();
    ASSERT_NE(manager->aboutPanel(), nullptr);
    manager->aboutPanel()->close();
}

} // namespace
