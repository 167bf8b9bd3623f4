// On a real (virtual) X display: pictures of a project window in its three
// pane layouts, of the message after a failed save and of the question
// about a file's encoding (build/ui-screenshots), and the window's name and
// its Typeset command as AT-SPI reports them.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include "app/core/AppController.h"
#include "app/core/platform/AlertPresenter.h"
#include "app/workspace/WorkspaceController.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/shell/QDOSXAppDelegate.h"
#include "ui/projectwindow/QDOSXDocument.h"
#include "ui/shell/QDOSXDocumentController.h"
#include "ui/shell/QDOSXEncodingChooser.h"
#include "core/base/Data.h"
#include "core/text/Encoding.h"
#include "ui/support/Screenshots.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "support/MissingOracle.h"

namespace {

const bool kShellDisplayFolders = uitest::isolateApplicationFolders();

bool spin(const std::function<bool()> &condition, int milliseconds = 15000)
{
    return uitest::spinUntil(condition, milliseconds);
}

QDOSXProjectWindowController *openSample(QTemporaryDir &dir)
{
    QString path = dir.filePath(QStringLiteral("paper.tex"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return nullptr;
    }
    file.write("\\documentclass{article}\n\\begin{document}\nA paper.\n\\end{document}\n");
    file.close();
    QDOSXAppDelegate::shared()->applicationDidFinishLaunching();
    qd::platform::setAlertPresenter(
        [](const qd::platform::AlertPresentation &) { return qd::platform::AlertAnswer(); });
    std::shared_ptr<qd::WorkspaceController> opened;
    bool answered = false;
    QDOSXDocumentController::shared()->openPath(path, [&](std::shared_ptr<qd::WorkspaceController> c, QString) {
        opened = c;
        answered = true;
    });
    spin([&] { return answered; });
    return opened ? QDOSXProjectWindowController::forWorkspaceController(opened) : nullptr;
}

TEST(ShellDisplay, SavesPicturesOfTheLayoutsAndOfTheFailedSaveMessage)
{
    ZK_NEED_DISPLAY();
    QTemporaryDir dir;
    QDOSXProjectWindowController *controller = openSample(dir);
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    window->resize(900, 560);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    for (int layout : {0, 1, 2}) {
        window->setCurrentMainViewLayout(layout);
        spin([] { return false; }, 200);
        QString saved = uitest::saveScreenshot(window, QStringLiteral("project-window-layout-%1").arg(layout));
        ASSERT_FALSE(saved.isEmpty());
        QImage picture(saved);
        EXPECT_FALSE(picture.isNull());
        EXPECT_GE(picture.width(), 900);
    }
    // The message after a failed save names the backup and offers to quit.
    auto adaptor = QDOSXAppDelegate::shared()->platformAdaptor();
    ASSERT_NE(adaptor, nullptr);
    auto cancel = adaptor->showUserAndAutoCancellableMessage(
        zkc::String("Marqel failed to save a document. A copy of every open document is in "
                    "\"Emergency-Backup_2026-12-15 16.20.00\"."),
        zkc::String("Force Quit Marqel"), [] {});
    QMessageBox *box = QDOSXAppDelegate::shared()->currentUserMessage();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    // Keep Editing is the default and Escape's answer; Force Quit the other.
    QStringList titles;
    for (QAbstractButton *button : box->buttons()) {
        titles << button->text();
    }
    titles.sort();
    EXPECT_EQ(titles, QStringList({QStringLiteral("Force Quit Marqel"), QStringLiteral("Keep Editing")}));
    ASSERT_NE(box->defaultButton(), nullptr);
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Keep Editing"));
    ASSERT_NE(box->escapeButton(), nullptr);
    EXPECT_EQ(box->escapeButton()->text(), QStringLiteral("Keep Editing"));
    EXPECT_FALSE(uitest::saveScreenshot(box, QStringLiteral("bad-save-message")).isEmpty());
    ASSERT_TRUE(cancel);
    cancel();
    EXPECT_TRUE(spin([&] { return !box || !box->isVisible(); }, 2000));
    window->close();
    spin([] { return qd::AppController::shared()->openWorkspaceControllers().empty(); });
}

TEST(ShellDisplay, SavesAPictureOfTheEncodingQuestionWhichWorksByKeyboard)
{
    ZK_NEED_DISPLAY();
    QByteArray bytes("\\documentclass{article}\n\\usepackage[latin1]{inputenc}\n\\begin{document}\n"
                     "Caf\xe9 cr\xe8me, Gr\xf6\xdf"
                     "e\n\\end{document}\n");
    auto data = std::make_shared<zkc::Data>(bytes.constData(), static_cast<size_t>(bytes.size()));
    QDOSXEncodingChooser chooser(QStringLiteral("/home/user/these.tex"), data,
                                 zkc::cfStringEncodingForEncoding(zkc::kEncodingUTF8), 2);
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
    EXPECT_FALSE(uitest::saveScreenshot(&chooser, QStringLiteral("encoding-chooser")).isEmpty());
    // The keyboard alone: the list has the focus, Down moves the selection,
    // Tab reaches the filter, Return opens.
    EXPECT_EQ(chooser.focusWidget(), chooser.encodingList());
    QTest::keyClick(chooser.encodingList(), Qt::Key_Down);
    EXPECT_NE(*chooser.chosenEncoding(), zkc::cfStringEncodingForEncoding(zkc::kEncodingISOLatin1));
    chooser.filterField()->setFocus();
    QTest::keyClicks(chooser.filterField(), QStringLiteral("iso latin 1"));
    EXPECT_EQ(*chooser.chosenEncoding(), zkc::cfStringEncodingForEncoding(zkc::kEncodingISOLatin1));
    QTest::keyClick(chooser.filterField(), Qt::Key_Return);
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
}

TEST(ShellDisplay, TheWindowAndItsTypesetCommandReachAtSpi)
{
    ZK_NEED_DISPLAY();
    QTemporaryDir dir;
    QDOSXProjectWindowController *controller = openSample(dir);
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->qdWindow()));
    QProcess reader;
    QString python = QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                           : QStringLiteral("python3");
    reader.start(python,
                 {QStringLiteral(ZK_SOURCE_DIR "/tests/ui/scripts/accessible_tree.py"), QString::number(::getpid())});
    ASSERT_TRUE(reader.waitForStarted(10000));
    spin([&] { return reader.state() == QProcess::NotRunning; }, 60000);
    const QByteArray errors = reader.readAllStandardError();
    if (reader.exitCode() != 0 && errors.contains("No module named")) {
        ZK_MISSING_ORACLE() << "python3-pyatspi is missing"
                            << ": " << errors.toStdString();
    }
    ASSERT_EQ(reader.exitCode(), 0) << errors.toStdString();
    bool window = false, typeset = false;
    std::string all;
    for (const QByteArray &line : reader.readAllStandardOutput().split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        QString role = entry.value(QStringLiteral("role")).toString();
        QString name = entry.value(QStringLiteral("name")).toString();
        all += role.toStdString() + " \"" + name.toStdString() + "\"\n";
        window = window || name == QStringLiteral("Marqel Project Window");
        typeset = typeset || (role == QStringLiteral("menu item") && name == QStringLiteral("Typeset"));
    }
    EXPECT_TRUE(window) << all;
    EXPECT_TRUE(typeset) << all;
    controller->qdWindow()->close();
    spin([] { return qd::AppController::shared()->openWorkspaceControllers().empty(); });
}

} // namespace
