// Sheets end with done or cancelled exactly once, whoever ends them; utility
// windows close on Escape and centre themselves; the borderless window's
// close button; the split view's thin dividers.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

#include "app/resources/InterfaceStyle.h"
#include "ui/platform/Graphics.h"
#include "ui/support/UiEnvironment.h"
#include "ui/widgets/QDOSXSheet.h"
#include "ui/widgets/QDOSXSplitView.h"
#include "ui/widgets/QDOSXSystemVersion.h"
#include "ui/widgets/QDOSXUtilityWindow.h"

namespace {

// A sheet with a default button that ends it as done.
class ConfirmSheet : public QDOSXSheet {
public:
    ConfirmSheet()
    {
        auto *layout = new QVBoxLayout(this);
        ok = new QPushButton(QStringLiteral("OK"));
        ok->setDefault(true);
        layout->addWidget(ok);
        connect(ok, &QPushButton::clicked, this, [this] { closeSheetAsDone(); });
        resize(200, 80);
    }
    QPushButton *ok;
};

std::unique_ptr<QWidget> shownWindow(const QRect &geometry = QRect(100, 100, 500, 300))
{
    auto window = std::make_unique<QWidget>();
    window->setGeometry(geometry);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return window;
}

TEST(Sheet, EndsWithTheCodeOfHowItEndedExactlyOnce)
{
    struct Case {
        const char *name;
        std::function<void(ConfirmSheet &, std::unique_ptr<QWidget> &)> end;
        long code;
    } cases[] = {
        {"Escape", [](ConfirmSheet &s, auto &) { QTest::keyClick(&s, Qt::Key_Escape); }, QDOSXModalResponseAbort},
        {"Return on the default button", [](ConfirmSheet &s, auto &) { QTest::keyClick(&s, Qt::Key_Return); },
         QDOSXModalResponseContinue},
        {"a click on the default button", [](ConfirmSheet &s, auto &) { QTest::mouseClick(s.ok, Qt::LeftButton); },
         QDOSXModalResponseContinue},
        {"closeSheetAsDone", [](ConfirmSheet &s, auto &) { s.closeSheetAsDone(); }, QDOSXModalResponseContinue},
        {"closeSheetAsCancelled", [](ConfirmSheet &s, auto &) { s.closeSheetAsCancelled(); }, QDOSXModalResponseAbort},
        {"the window manager's close", [](ConfirmSheet &s, auto &) { s.close(); }, QDOSXModalResponseAbort},
        {"the parent window closed", [](ConfirmSheet &, auto &w) { w->close(); }, QDOSXModalResponseAbort},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto window = shownWindow();
        ConfirmSheet sheet;
        std::vector<long> codes;
        ASSERT_TRUE(sheet.beginSheet(window.get(), [&](long code) { codes.push_back(code); }));
        EXPECT_TRUE(sheet.currentlyShowing());
        EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
        EXPECT_EQ(sheet.parentWidget(), window.get());
        // At the top centre of the parent.
        EXPECT_EQ(sheet.pos(), QPoint(100 + (500 - sheet.width()) / 2, 100));
        c.end(sheet, window);
        uitest::processEvents();
        EXPECT_EQ(codes, std::vector<long>{c.code});
        EXPECT_FALSE(sheet.currentlyShowing());
        // Ending again changes nothing.
        sheet.closeSheetAsDone();
        sheet.closeSheetAsCancelled();
        uitest::processEvents();
        EXPECT_EQ(codes.size(), 1u);
    }
}

TEST(Sheet, RefusedPresentationsAndDestructionStillAnswerOnce)
{
    auto window = shownWindow();
    QWidget hidden;
    struct Case {
        const char *name;
        QWidget *parent;
    } cases[] = {{"no parent", nullptr}, {"a parent not on screen", &hidden}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ConfirmSheet sheet;
        std::vector<long> codes;
        EXPECT_FALSE(sheet.beginSheet(c.parent, [&](long code) { codes.push_back(code); }));
        EXPECT_TRUE(codes.empty()) << "the answer comes on a later turn";
        uitest::processEvents();
        EXPECT_EQ(codes, std::vector<long>{QDOSXModalResponseAbort});
        EXPECT_FALSE(sheet.isVisible());
    }

    // Presented twice: the second is refused, the first still waits.
    std::vector<std::string> heard;
    {
        auto *sheet = new ConfirmSheet();
        ASSERT_TRUE(
            sheet->beginSheet(window.get(), [&](long code) { heard.push_back("first " + std::to_string(code)); }));
        EXPECT_FALSE(
            sheet->beginSheet(window.get(), [&](long code) { heard.push_back("second " + std::to_string(code)); }));
        uitest::processEvents();
        EXPECT_EQ(heard, std::vector<std::string>{"second -1001"});
        // Destroyed while shown: the first hears it was cancelled.
        delete sheet;
        uitest::processEvents();
        EXPECT_EQ(heard, (std::vector<std::string>{"second -1001", "first -1001"}));
    }

    // The parent destroyed with the sheet on it.
    std::vector<long> codes;
    auto parent = shownWindow();
    auto *sheet = new ConfirmSheet();
    ASSERT_TRUE(sheet->beginSheet(parent.get(), [&](long code) { codes.push_back(code); }));
    parent.reset();
    uitest::processEvents();
    EXPECT_EQ(codes, std::vector<long>{QDOSXModalResponseAbort});
}

TEST(SystemVersion, TheNewerMetricsAndNoTestRelease)
{
    EXPECT_TRUE(qd::isMacOS11OrLater());
    EXPECT_FALSE(qd::isMacOSBeta());
}

TEST(UtilityWindow, EscapeClosesAndOtherKeysPassOn)
{
    QDOSXUtilityWindow window;
    window.resize(200, 100);
    QSignalSpy willClose(&window, &QDOSXUtilityWindow::windowWillClose);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(window.windowFlags() & Qt::Tool);
    for (Qt::Key key : {Qt::Key_A, Qt::Key_Return, Qt::Key_Space}) {
        QTest::keyClick(&window, key);
        EXPECT_TRUE(window.isVisible()) << key;
    }
    // Escape with a modifier is not Escape.
    QTest::keyClick(&window, Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_TRUE(window.isVisible());
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(willClose.count(), 1);
}

TEST(UtilityWindow, CentresOnTheScreenWithAnUpwardOffset)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QSize area = screen->geometry().size();
    struct Case {
        double x, y;
    } cases[] = {{0, 0}, {0, 50}, {30, -20}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        QDOSXUtilityWindow window;
        window.resize(300, 200);
        window.centreWindowWithXOffset(c.x, c.y);
        EXPECT_EQ(window.pos(), QPoint(int(std::lround((area.width() - 300) / 2.0 + c.x)),
                                       int(std::lround((area.height() - 200) / 2.0 - c.y))));
        EXPECT_EQ(window.size(), QSize(300, 200));
    }
}

TEST(SplitView, OnePixelDividersInTheBorderColour)
{
    for (Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
        SCOPED_TRACE(orientation);
        QDOSXSplitView split(orientation);
        auto *first = new QWidget;
        auto *second = new QWidget;
        for (QWidget *pane : {first, second}) {
            pane->setAutoFillBackground(true);
            QPalette p = pane->palette();
            p.setColor(QPalette::Window, QColor(10, 200, 10));
            pane->setPalette(p);
        }
        split.addWidget(first);
        split.addWidget(second);
        split.resize(201, 201);
        split.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&split));
        ASSERT_EQ(split.handleWidth(), 1);
        QSplitterHandle *handle = split.handle(1);
        ASSERT_NE(handle, nullptr);
        // One pixel is drawn; the pointer grabs a wider strip around it.
        const QRect drawn = handle->contentsRect();
        EXPECT_EQ(orientation == Qt::Horizontal ? drawn.width() : drawn.height(), 1);
        EXPECT_GE(orientation == Qt::Horizontal ? handle->width() : handle->height(), 3);
        const QImage picture = split.grab().toImage();
        const QPoint at = handle->mapTo(&split, drawn.center());
        const QColor expected = pf::qColorFromColour(qd::InterfaceStyle::shared()->borderColour());
        const QColor seen = picture.pixelColor(at);
        const QColor pane = QColor(10, 200, 10);
        // The border colour (over the window's background when translucent),
        // never the panes'.
        EXPECT_NE(seen, pane);
        if (expected.alpha() == 255) {
            EXPECT_EQ(seen.rgb(), expected.rgb());
        }
        EXPECT_EQ(picture.pixelColor(at + (orientation == Qt::Horizontal ? QPoint(-2, 0) : QPoint(0, -2))), pane);
    }
}

} // namespace
