// Every item of the menu model, the Typeset menu's included, has a performer
// registered in each context where the item is enabled. The application's
// performers (the main and typeset menu managers, the delegate) and those of
// an open project window (its controller and window, the source editor, the
// sidebar) register their commands as they are made; the live registrations
// are read against the table. Qt's offscreen platform: no display.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <string>
#include <vector>

#include "ui/editor/EditorView.h"
#include "ui/platform/CommandRegistry.h"
#include "ui/platform/Commands.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/shell/QDOSXMainMenu.h"
#include "ui/shell/QDOSXTypesetMenuManager.h"
#include "ui/shell/menu/QDOSXMainMenuManager.h"
#include "ui/shell/menu/QDOSXMenuModel.h"
#include "ui/support/CommandRegistryProbe.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/UiEnvironment.h"

namespace {

const bool kMenuPerformersFolders = uitest::isolateApplicationFolders();

class MenuPerformers : public uitest::ProjectWindowFixture {};

// "File > Save (saveDocument:) has no performer in the window context", one
// line for each context of each item that lacks one.
std::vector<std::string> itemsWithoutPerformers()
{
    using namespace QDOSXMenuModel;
    std::vector<std::string> missing;
    auto check = [&](const QString &where, const Item &item) {
        if (item.kind != Kind::Item) {
            return;
        }
        const pf::CommandContexts performed = pf::CommandRegistryProbe::contextsOf(item.action);
        if (item.contexts == pf::CommandContexts()) {
            missing.push_back((where + QStringLiteral(" > ") + titleOf(item)).toStdString() + " (" + item.action +
                              ") is enabled in no context");
        }
        for (pf::CommandContext context : pf::kAllCommandContexts) {
            if (item.contexts.testFlag(context) && !performed.testFlag(context)) {
                missing.push_back((where + QStringLiteral(" > ") + titleOf(item)).toStdString() + " (" + item.action +
                                  ") has no performer in the " + pf::commandContextName(context) + " context");
            }
        }
    };
    for (const Menu &menu : menus()) {
        QStringList path = {titleOf(menu)};
        for (const Item &item : menu.items) {
            if (item.kind == Kind::Menu) {
                path << titleOf(item);
            } else if (item.kind == Kind::EndMenu) {
                path.removeLast();
            } else if (item.kind == Kind::Submenu && qstrcmp(item.action, kTypesetMenu) == 0) {
                for (const Item &typeset : typesetMenuItems()) {
                    check(path.join(QStringLiteral(" > ")), typeset);
                }
            } else {
                check(path.join(QStringLiteral(" > ")), item);
            }
        }
    }
    return missing;
}

TEST_F(MenuPerformers, EveryItemHasAPerformerInEachContextWhereItIsEnabled)
{
    const QString folder = _dir.filePath(QStringLiteral("project"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(QStringLiteral("main.tex"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\\documentclass{article}\n\\begin{document}\nA\n\\end{document}\n");
    file.close();

    // The application's own performers are there as the program starts.
    QDOSXMainMenuManager::shared()->install();
    QDOSXTypesetMenuManager::shared();
    QDOSXProjectWindowController *controller = openInWindow(path);
    ASSERT_NE(controller, nullptr);
    // The window's editor is made with the window: its commands are the
    // editor context's.
    ASSERT_NE(controller->qdWindow()->findChild<qd::EditorView *>(), nullptr);

    std::string report;
    for (const std::string &line : itemsWithoutPerformers()) {
        report += "\n  " + line;
    }
    EXPECT_TRUE(report.empty()) << "menu items without a performer:" << report;

    // The registry follows the responders: once the window has gone, its
    // commands have no performer left, the application's stay.
    QPointer<QDOSXProjectWindowController> watched(controller);
    controller->qdWindow()->close();
    ASSERT_TRUE(uitest::spinUntil([&] { return watched.isNull(); }));
    EXPECT_FALSE(pf::CommandRegistryProbe::contextsOf(cmd::saveDocument).testFlag(pf::CommandContext::Window));
    EXPECT_FALSE(pf::CommandRegistry::isRegistered(cmd::toggleBlockComment));
    EXPECT_TRUE(pf::CommandRegistryProbe::contextsOf(cmd::terminate).testFlag(pf::CommandContext::Application));
}

} // namespace
