// The typeset button in a project window on Qt's offscreen platform: Space
// on the focused button and Ctrl+T start a typeset of a sample project with
// the built-in engine, a second press of the button aborts it, and a click
// at the button's centre reaches the window's handler through the cog.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>

#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/projectwindow/toolbar/QDOSXProjectWindowToolbar.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "ui/typeset/QDOSXTypesetButton.h"
#include "ui/viewer/ProjectViewerSupport.h"

namespace {

const bool kButtonWindowFolders = uitest::isolateApplicationFolders();

class TypesetButtonWindow : public uitest::ProjectWindowFixture {
protected:
    QDOSXProjectWindowController *openSample(const QString &folder)
    {
        QDir().mkpath(_dir.filePath(folder));
        QString path = QDir(_dir.filePath(folder)).filePath(QStringLiteral("main.tex"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\\documentclass{article}\n\\begin{document}\nA sample.\n\\end{document}\n");
        file.close();
        return openInWindow(path);
    }
};

TEST_F(TypesetButtonWindow, SpaceAndCtrlTStartATypesetAndASecondPressAbortsIt)
{
    PROJECTVIEWER_NEED_ENGINE();
    QDOSXProjectWindowController *controller = openSample(QStringLiteral("keys"));
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    QDOSXProjectWindowToolbar *toolbar = window->projectToolbar();
    QDOSXTypesetButton *button = toolbar->typesetButton();
    ASSERT_NE(button, nullptr);
    int finished = 0;
    controller->setTypesetFinishedHandler([&](QString, QString) { ++finished; });

    // Space on the focused button starts one; the cog spins.
    window->activateWindow();
    QApplication::setActiveWindow(window);
    button->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget *>(button));
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(button->state(), 1);
    EXPECT_TRUE(button->overView()->spinning());
    EXPECT_EQ(button->accessibilityValue(), QStringLiteral("In Progress & Spinning"));
    // Space again: the running typeset stops.
    QTest::keyClick(button, Qt::Key_Space);
    ASSERT_TRUE(uitest::spinUntil([&] { return finished == 1; }, 60000));
    EXPECT_EQ(button->state(), 0);

    // Ctrl+T, the window's Typeset command, starts one that runs to its end.
    QTest::keyClick(window, Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(button->state(), 1);
    ASSERT_TRUE(uitest::spinUntil([&] { return finished == 2; }, 60000));
    EXPECT_EQ(button->state(), 0);
    EXPECT_FALSE(controller->lastPDFPath().isEmpty());

    // A click at the button's centre goes through the cog to the handler.
    int presses = 0;
    auto handler = toolbar->typesetPressedHandler;
    toolbar->typesetPressedHandler = [&] { ++presses; };
    const QPoint centre(button->width() / 2, button->height() / 2);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, button->mapTo(window, centre));
    EXPECT_EQ(presses, 1);
    toolbar->typesetPressedHandler = handler;
    controller->setTypesetFinishedHandler(nullptr);
}

} // namespace
