// The project sidebar on a real (virtual) X display: what AT-SPI reads of
// its tab buttons and panes for a titled project (the application's own
// road) and for an untitled one, and pictures (build/ui-screenshots) of each
// pane, of search results with replaced matches ticked and of the tag
// search, in the light and the dark palette.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <set>

#include <unistd.h>

#include "app/core/AppController.h"
#include "app/core/platform/AlertPresenter.h"
#include "app/search/GlobalSearchResults.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "ui/platform/Application.h"
#include "ui/platform/Button.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/shell/QDOSXAppDelegate.h"
#include "ui/shell/QDOSXDocumentController.h"
#include "ui/sidebar/QDOSXProjectTagSearchView.h"
#include "ui/sidebar/QDOSXProjectTextSearchView.h"
#include "ui/sidebar/QDOSXProjectTextSearchSearchField.h"
#include "ui/projectwindow/SidebarPane.h"
#include "ui/support/DisplaySupport.h"
#include "ui/support/Screenshots.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "support/MissingOracle.h"

namespace {

const bool kSidebarDisplayFolders = uitest::isolateApplicationFolders();

bool spin(const std::function<bool()> &condition, int milliseconds = 15000)
{
    return uitest::spinUntil(condition, milliseconds);
}

void settle()
{
    spin([] { return false; }, 300);
}

QDOSXProjectWindowController *openSample(QTemporaryDir &dir)
{
    QFile part(dir.filePath(QStringLiteral("people.tex")));
    QFile main(dir.filePath(QStringLiteral("paper.tex")));
    if (!part.open(QIODevice::WriteOnly) || !main.open(QIODevice::WriteOnly)) {
        return nullptr;
    }
    part.write("Write to alice@example and bob@host today.\ncarol@site, dave@place.\n");
    part.close();
    main.write("\\documentclass{article}\n\\begin{document}\n\\section{Introduction}\\label{sec:intro}\n"
               "A paper in which alice@home writes.\n\\input{people}\n"
               "\\section{Index of things}\\label{sec:index}\n\\end{document}\n");
    main.close();
    QDOSXAppDelegate::shared()->applicationDidFinishLaunching();
    qd::platform::setAlertPresenter(
        [](const qd::platform::AlertPresentation &) { return qd::platform::AlertAnswer(); });
    std::shared_ptr<qd::WorkspaceController> opened;
    bool answered = false;
    QDOSXDocumentController::shared()->openPath(main.fileName(),
                                                [&](std::shared_ptr<qd::WorkspaceController> c, QString) {
                                                    opened = c;
                                                    answered = true;
                                                });
    spin([&] { return answered; });
    if (!opened) {
        return nullptr;
    }
    spin([&] { return opened->allDocuments().size() >= 2; });
    return QDOSXProjectWindowController::forWorkspaceController(opened);
}

void closeAll()
{
    for (auto controller : qd::AppController::shared()->openWorkspaceControllers()) {
        if (auto *window = QDOSXProjectWindowController::forWorkspaceController(controller)) {
            window->qdWindow()->close();
        }
    }
    spin([] { return qd::AppController::shared()->openWorkspaceControllers().empty(); });
}

// The mean lightness of the picture's left strip (the sidebar).
double sidebarLightness(const QString &path, int width)
{
    QImage image(path);
    double sum = 0;
    long count = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < std::min(width, image.width()); x += 4) {
            sum += QColor(image.pixel(x, y)).lightnessF();
            ++count;
        }
    }
    return count ? sum / count : 0;
}

struct Entry {
    QString role, name, id;
};
// What names a view for a reader: its identifier where AT-SPI carries one,
// else its description.
QString tagOf(const QJsonObject &object)
{
    const QString id = object.value("id").toString();
    return id.isEmpty() ? object.value("description").toString() : id;
}

std::vector<Entry> readAccessibleTree(bool &skipped, std::string &why)
{
    QProcess reader;
    reader.start(uitest::systemPython(), {uitest::script("accessible_tree.py"), QString::number(::getpid())});
    std::vector<Entry> entries;
    if (!reader.waitForStarted(10000)) {
        skipped = true;
        why = "python3 is missing";
        return entries;
    }
    spin([&] { return reader.state() == QProcess::NotRunning; }, 60000);
    const QByteArray errors = reader.readAllStandardError();
    if (reader.exitCode() != 0 && errors.contains("No module named")) {
        skipped = true;
        why = "python3-pyatspi is missing";
        return entries;
    }
    EXPECT_EQ(reader.exitCode(), 0) << errors.toStdString();
    for (const QByteArray &line : reader.readAllStandardOutput().split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (!object.isEmpty()) {
            entries.push_back({object.value("role").toString(), object.value("name").toString(), tagOf(object)});
        }
    }
    return entries;
}

TEST(SidebarDisplay, PanesAndSearchesReachAtSpiAndThePictures)
{
    ZK_NEED_DISPLAY();
    QTemporaryDir dir;
    QDOSXProjectWindowController *controller = openSample(dir);
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    window->resize(1000, 640);
    window->setSidebarVisible(true);
    window->setOutlineWidth(260);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto *pane = dynamic_cast<qd::SidebarPane *>(window->sidebarPane());
    ASSERT_NE(pane, nullptr);
    QDOSXProjectSidebar *sidebar = pane->sidebar();

    // An untitled project's sidebar beside it, in a window of its own.
    auto untitledWorkspace = std::make_shared<qd::Workspace>();
    untitledWorkspace->initForRootItem(nullptr);
    auto *untitled = new QDOSXProjectSidebar(pf::Rect(0, 0, 260, 600), nullptr, untitledWorkspace, nullptr);
    untitled->setWindowTitle(QStringLiteral("Untitled Sidebar"));
    untitled->resize(260, 600);
    untitled->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(untitled));

    // Each pane, titled and untitled.
    const std::vector<std::pair<const char *, void (QDOSXProjectSidebar::*)()>> panes{
        {"contents", &QDOSXProjectSidebar::showContentsPane},
        {"todos", &QDOSXProjectSidebar::showTODOsPane},
        {"vazovod", &QDOSXProjectSidebar::showConnectPane},
        {"file-browser", &QDOSXProjectSidebar::showFileBrowserPane},
        {"typeset-results", &QDOSXProjectSidebar::showTypesetErrorsPane},
        {"search", &QDOSXProjectSidebar::showTypesetErrorsPane},
    };
    for (const auto &[name, show] : panes) {
        if (std::string(name) == "search") {
            sidebar->showTextSearchPaneFocusingSearchField(false, QString());
            untitled->showTextSearchPaneFocusingSearchField(false, QString());
        } else {
            (sidebar->*show)();
            (untitled->*show)();
        }
        settle();
        EXPECT_FALSE(uitest::saveScreenshot(window, QStringLiteral("sidebar-%1-titled").arg(name)).isEmpty());
        EXPECT_FALSE(uitest::saveScreenshot(untitled, QStringLiteral("sidebar-%1-untitled").arg(name)).isEmpty());
    }

    // Results with two matches replaced, ticked.
    auto *text = sidebar->searchView()->textSearchView();
    auto *field = text->inputView()->searchField();
    field->searchFieldMenuItemSelected(QDOSXProjectTextSearchSearchField::searchFieldRegularExpressionMenuItemTag);
    field->setText(QStringLiteral("(\\w+)@(\\w+)"));
    const int before = pane->completedSearches();
    text->initiateSearch();
    ASSERT_TRUE(spin([&] { return pane->completedSearches() > before; }));
    QTest::keyClicks(text->inputView()->replacementField()->underlyingTextField(), QStringLiteral("$2 at $1"));
    for (int pressed = 1; pressed <= 2; ++pressed) {
        text->inputView()->replaceButton()->click();
        ASSERT_TRUE(spin([&] {
            int replaced = 0;
            text->outcome()->forEachResult([&](const auto &result, size_t, size_t) {
                replaced += result->isReplaced();
                return true;
            });
            return replaced == pressed;
        }));
    }
    settle();
    const QString light = uitest::saveScreenshot(window, QStringLiteral("sidebar-search-results-ticks-light"));
    ASSERT_FALSE(light.isEmpty());
    {
        uitest::ScopedPalette dark(uitest::darkPalette());
        settle();
        spin([] { return false; }, 1200);
        const QString darkPicture = uitest::saveScreenshot(window, QStringLiteral("sidebar-search-results-ticks-dark"));
        ASSERT_FALSE(darkPicture.isEmpty());
        EXPECT_LT(sidebarLightness(darkPicture, 250), sidebarLightness(light, 250));
        sidebar->showTagSearchPaneFocusingSearchField(true);
        QTest::keyClicks(sidebar->searchView()->tagSearchView()->searchField()->lineEdit(), QStringLiteral("in"));
        spin([] { return false; }, 900);
        EXPECT_FALSE(uitest::saveScreenshot(window, QStringLiteral("sidebar-tag-search-dark")).isEmpty());
    }
    settle();
    EXPECT_FALSE(uitest::saveScreenshot(window, QStringLiteral("sidebar-tag-search-light")).isEmpty());
    EXPECT_FALSE(sidebar->searchView()->tagSearchView()->table()->rootRow()->childRows().empty());

    // What a screen reader reads: the sidebar, its tab buttons in order
    // (titled: six, untitled: five), and the panes.
    bool skipped = false;
    std::string why;
    const auto entries = readAccessibleTree(skipped, why);
    if (skipped) {
        delete untitled;
        closeAll();
        ZK_MISSING_ORACLE() << why;
    }
    std::string all;
    std::vector<std::vector<QString>> buttonRuns;
    std::vector<QString> *run = nullptr;
    int sidebars = 0;
    std::set<QString> paneIds;
    for (const Entry &entry : entries) {
        all += entry.role.toStdString() + " \"" + entry.name.toStdString() + "\" #" + entry.id.toStdString() + "\n";
        if (entry.name == QStringLiteral("Project Sidebar")) {
            ++sidebars;
            buttonRuns.emplace_back();
            run = &buttonRuns.back();
        }
        // The header buttons follow the sidebar in their row's order.
        // A header button is named after its tab (its description says
        // more).
        static const std::set<QString> tabTitles{"Contents",     "TODOs",           "Vazovod",
                                                 "File Browser", "Typeset Results", "Search"};
        if (run && entry.role == QStringLiteral("push button") && tabTitles.count(entry.name)) {
            run->push_back(entry.name);
        } else if (run && !run->empty()) {
            run = nullptr;
        }
        if (entry.name == QStringLiteral("Sidebar Pane")) {
            paneIds.insert(entry.id);
        }
    }
    EXPECT_EQ(sidebars, 2) << all;
    const std::vector<QString> titled{"Contents", "TODOs", "Vazovod", "File Browser", "Typeset Results", "Search"};
    const std::vector<QString> untitledTabs{"Contents", "TODOs", "Vazovod", "Typeset Results", "Search"};
    EXPECT_TRUE(std::find(buttonRuns.begin(), buttonRuns.end(), titled) != buttonRuns.end()) << all;
    EXPECT_TRUE(std::find(buttonRuns.begin(), buttonRuns.end(), untitledTabs) != buttonRuns.end()) << all;
    EXPECT_TRUE(paneIds.count(QStringLiteral("Search Pane"))) << all;
    delete untitled;
    closeAll();
}

} // namespace
