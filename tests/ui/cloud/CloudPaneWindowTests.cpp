// The cloud pane in a real project window: a local project (made by
// python3) shows the import offer and gives its editor no merger; declining
// the import's confirmation sends nothing and changes nothing.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include "support/MissingOracle.h"
#include "ui/cloud/QDOSXProjectSidebarConnectView.h"
#include "ui/projectwindow/EditorPane.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/projectwindow/SidebarPane.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/UiEnvironment.h"

namespace cloudpanetests {

class CloudPaneWindow : public uitest::ProjectWindowFixture {};

TEST_F(CloudPaneWindow, ALocalProjectOffersTheImportAndDecliningChangesNothing)
{
    QString folder = _dir.filePath(QStringLiteral("local"));
    QString script =
        QStringLiteral("import os,sys\nos.makedirs(sys.argv[1])\n"
                       "open(os.path.join(sys.argv[1],'main.tex'),'wb').write("
                       "b'\\\\documentclass{article}\\r\\n\\\\begin{document}x\\\\end{document}\\r\\n')\n");
    auto made = uitest::runOracle(QStringLiteral("python3"), {QStringLiteral("-c"), script, folder});
    if (!made) {
        ZK_MISSING_ORACLE() << "python3 is not installed";
    }
    QString main = QDir(folder).filePath(QStringLiteral("main.tex"));
    QByteArray before;
    {
        QFile file(main);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        before = file.readAll();
    }
    auto *controller = openInWindow(main);
    ASSERT_NE(controller, nullptr);
    auto *sidebarPane = dynamic_cast<qd::SidebarPane *>(controller->qdWindow()->sidebarPane());
    ASSERT_NE(sidebarPane, nullptr);
    auto *host = sidebarPane->sidebar()->connectView();
    auto *pane = qobject_cast<QDOSXProjectSidebarConnectView *>(host->contentView());
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->accessibilityValue().toStdString(), "Non-Vazovod");
    ASSERT_NE(pane->nonConnectView(), nullptr);
    EXPECT_EQ(sidebarPane->sidebar()->connectDocumentMerger(), nullptr);

    std::vector<std::string> titles;
    qd::platform::setAlertPresenter([&](const qd::platform::AlertPresentation &alert) {
        titles.push_back(alert.title.stdString());
        qd::platform::AlertAnswer answer;
        answer.button = 1; // Cancel
        return answer;
    });
    QTest::mouseClick(pane->nonConnectView()->importButton(), Qt::LeftButton);
    ASSERT_TRUE(uitest::spinUntil([&] { return !titles.empty(); }));
    uitest::spinUntil([] { return false; }, 300);
    EXPECT_EQ(titles, std::vector<std::string>{"Confirm import"});
    EXPECT_EQ(qd::AppController::shared()->openWorkspaceControllers().size(), 1u);
    QFile file(main);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    qd::platform::setAlertPresenter(
        [](const qd::platform::AlertPresentation &) { return qd::platform::AlertAnswer(); });
}

} // namespace cloudpanetests
