// The organiser's File Accessibility tab on a virtual X display in a forced
// sandbox (decided once per process, so the test runs again in a child of
// this program): with two linked locations the texts, the "Learn more..."
// button and the list each keep their own place on the screen, and a click
// of the X pointer on the button opens the slideshow, not a row.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "app/core/Utilities.h"
#include "ui/organiser/QDOSXSSBManagementView.h"
#include "ui/platform/Button.h"
#include "ui/sidebar/QDOSXSSBUtils.h"
#include "ui/sidebar/FolderAccessSlideshows.h"
#include "ui/support/DisplaySupport.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "ui/widgets/table/QDOSXTableView.h"
#include "ui/sidebar/QDOSXSSBGeneralInfoSlideshow.h"

namespace {

const bool kLinkedLocationsDisplayFolders = uitest::isolateApplicationFolders();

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
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    return true;
}

// The widget's rectangle in the coordinates of `top`.
QRect placeIn(QWidget *widget, QWidget *top)
{
    return QRect(widget->mapTo(top, QPoint(0, 0)), widget->size());
}

class LinkedLocationsDisplay : public ::testing::Test {
protected:
    QTemporaryDir _dir;
};

TEST_F(LinkedLocationsDisplay, TwoLinkedLocationsLeaveTheTextsAndTheButtonInTheClear)
{
    ZK_NEED_DISPLAY();
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        if (uitest::inCI()) {
            FAIL() << "xdotool is missing";
        }
        GTEST_SKIP() << "xdotool is missing";
    }
    if (ranInSandboxedChild("LinkedLocationsDisplay.TwoLinkedLocationsLeaveTheTextsAndTheButtonInTheClear")) {
        return;
    }
    ASSERT_TRUE(qd::isSandboxed());
    for (const char *name : {"thesis", "papers"}) {
        const QString folder = _dir.filePath(QString::fromLatin1(name));
        QDir().mkpath(folder);
        auto linked = QDOSXSSBUtils::registerOrRetrieve(folder);
        ASSERT_FALSE(linked.error) << linked.error->message.stdString();
    }
    // In a window of its own, as the organiser's pane holds it.
    QWidget window;
    window.setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *held = new QDOSXSSBManagementView(pf::Rect(0, 0, 520, 440));
    layout->addWidget(held);
    QDOSXSSBManagementView &view = *held;
    window.resize(520, 440);
    window.move(80, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(uitest::spinUntil([&] { return view.cachedURLs().size() == 2 && !view.table()->isHidden(); }));
    uitest::processEvents();

    QLabel *intro = nullptr;
    QLabel *list = nullptr;
    for (auto *label : view.findChildren<QLabel *>()) {
        if (label->text().startsWith(QStringLiteral("You are running Marqel"))) {
            intro = label;
        } else if (label->text().startsWith(QStringLiteral("You have given Marqel permission"))) {
            list = label;
        }
    }
    ASSERT_TRUE(intro && list);
    const QRect introPlace = placeIn(intro, &view);
    const QRect buttonPlace = placeIn(view.learnMoreButton(), &view);
    const QRect listPlace = placeIn(list, &view);
    const QRect tablePlace = placeIn(view.table(), &view);
    EXPECT_FALSE(tablePlace.intersects(introPlace)) << "the list lies over the intro text";
    EXPECT_FALSE(tablePlace.intersects(buttonPlace)) << "the list lies over the Learn more button";
    EXPECT_FALSE(tablePlace.intersects(listPlace)) << "the list lies over its label";
    EXPECT_GE(tablePlace.top(), listPlace.bottom());
    EXPECT_GE(tablePlace.bottom(), view.rect().bottom() - 1) << "the list does not reach the bottom";
    EXPECT_GT(tablePlace.height(), 2 * 40) << "the list has no room for its two rows";

    QDir().mkpath(QStringLiteral(ZK_BINARY_DIR "/ui-screenshots"));
    QTest::qWait(200);
    uitest::processEvents();
    EXPECT_TRUE(
        view.grab().save(QStringLiteral(ZK_BINARY_DIR "/ui-screenshots/file-accessibility-two-locations-view.png")));
    const QImage shot = view.screen()
                            ->grabWindow(0, view.mapToGlobal(QPoint(0, 0)).x(), view.mapToGlobal(QPoint(0, 0)).y(),
                                         view.width(), view.height())
                            .toImage();
    EXPECT_TRUE(shot.save(QStringLiteral(ZK_BINARY_DIR "/ui-screenshots/file-accessibility-two-locations.png")));
    // What the screen shows where the button is: the button, drawn.
    uitest::expectShownAsRendered(view.learnMoreButton(), view.learnMoreButton()->rect());

    // A real click on the button opens the slideshow and selects no row.
    const QPoint at = view.learnMoreButton()->mapToGlobal(view.learnMoreButton()->rect().center());
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                              QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(xdotool.waitForFinished(10000));
    ASSERT_EQ(xdotool.exitCode(), 0);
    EXPECT_TRUE(uitest::spinUntil(
        [&] {
            return view.generalInfoSlideshow() && view.generalInfoSlideshow()->window() &&
                   view.generalInfoSlideshow()->window()->isVisible();
        },
        5000))
        << "the click did not open the slideshow";
    EXPECT_TRUE(view.table()->selectedRows().empty()) << "the click selected a row";
    if (view.generalInfoSlideshow() && view.generalInfoSlideshow()->window()) {
        view.generalInfoSlideshow()->window()->close();
    }
}

} // namespace
