// The typeset button's cog and animation on Qt's offscreen platform: the
// frame path against a python3 script of the cog's formulas, the tick
// arithmetic (11 ticks up to 3.3 rad/s, 11 down, 5 for the small cog, no
// timer at rest, never two pending ticks), what each paint shows, and the
// ways a press reaches the click handler (mouse through the overlay, Space,
// the menu form, a screen reader's press).

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QPainterPath>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

#include "ui/platform/Button.h"
#include "ui/support/UiEnvironment.h"
#include "ui/typeset/QDSpinningTypesetButtonArtist.h"
#include "ui/typeset/QDOSXTypesetButton.h"
#include "ui/typeset/QDOSXTypesetButtonOverView.h"
#include "support/MissingOracle.h"

namespace {

std::vector<QPointF> pathPoints(const QPainterPath &path)
{
    std::vector<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        points.emplace_back(element.x, element.y);
    }
    return points;
}

TEST(TypesetCog, FramePathMatchesThePythonFormulasVertexByVertex)
{
    const std::vector<std::pair<double, double>> cases{
        {0, 0}, {0, 1}, {0.7, 0.4}, {-2.5, 1}, {3.3 * 0.04 * 11, 0.2}, {12.0, 0.6}};
    QStringList arguments{QStringLiteral(ZK_SOURCE_DIR "/tests/ui/typeset/cog_frame.py"), QStringLiteral("26"),
                          QStringLiteral("3")};
    for (const auto &[angle, proximity] : cases) {
        arguments << QStringLiteral("%1:%2").arg(angle, 0, 'g', 17).arg(proximity, 0, 'g', 17);
    }
    auto output = uitest::runOracle(QStringLiteral("python3"), arguments);
    if (!output) {
        ZK_MISSING_ORACLE() << "python3 is not installed";
    }
    const QStringList lines = QString::fromUtf8(*output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), static_cast<int>(cases.size()) + 1);

    QDSpinningTypesetButtonArtist artist;
    artist.setProxMargin(3);
    artist.setButtonRect(QRectF(0, 0, 26, 26));
    const QStringList extent = lines[0].split(QLatin1Char(' '));
    EXPECT_NEAR(artist.pictureExtentWidth(), extent[0].toDouble(), 1e-9);
    EXPECT_NEAR(artist.pictureExtentHeight(), extent[1].toDouble(), 1e-9);
    EXPECT_NEAR(artist.pictureExtentWidth(), 58.225, 5e-4);
    EXPECT_NEAR(26 / artist.pictureExtentWidth(), 0.4465, 5e-5);

    for (size_t c = 0; c < cases.size(); ++c) {
        artist.setCogAngle(cases[c].first);
        artist.setProximity(cases[c].second);
        const std::vector<QPointF> ours = pathPoints(artist.currentFramePath());
        const QStringList numbers = lines[static_cast<int>(c) + 1].split(QLatin1Char(' '));
        ASSERT_EQ(static_cast<int>(ours.size()) * 2, numbers.size()) << "case " << c;
        ASSERT_EQ(ours.size(), size_t(41 + 13 + 25 + 13));
        for (size_t i = 0; i < ours.size(); ++i) {
            EXPECT_NEAR(ours[i].x(), numbers[int(2 * i)].toDouble(), 1e-9) << "case " << c << " point " << i;
            EXPECT_NEAR(ours[i].y(), numbers[int(2 * i + 1)].toDouble(), 1e-9) << "case " << c << " point " << i;
        }
    }
}

TEST(TypesetCog, HolesShowAndTheCacheGoesWithEverySetter)
{
    QDSpinningTypesetButtonArtist artist;
    artist.setProxMargin(3);
    artist.setButtonRect(QRectF(0, 0, 26, 26));
    const QPainterPath &frame = artist.currentFramePath();
    EXPECT_EQ(frame.fillRule(), Qt::WindingFill);
    // The centre of the large cog is a hole, the ring around it is filled.
    const QPointF centre = QTransform()
                               .scale(26 / artist.pictureExtentWidth(), 26 / artist.pictureExtentHeight())
                               .translate(13, 20.8)
                               .map(QPointF(7.8, 0));
    EXPECT_FALSE(frame.contains(centre));
    EXPECT_TRUE(frame.contains(centre + QPointF(0, 0.22 * 20.8 * 26 / artist.pictureExtentHeight() * 2)));
    // The extent stays whatever the proximity: the large cog does not move.
    const QRectF before = artist.currentFramePath().boundingRect();
    const QPainterPath large = artist.currentFramePath();
    artist.setProximity(0);
    EXPECT_LT(artist.currentFramePath().boundingRect().width(), before.width() + 1e-9);
    EXPECT_NEAR(artist.currentFramePath().elementAt(0).x, large.elementAt(0).x, 1e-12);
    // Setting a value it already has still drops the cached frame.
    const long long builds = artist.frameBuilds();
    artist.currentFramePath();
    EXPECT_EQ(artist.frameBuilds(), builds);
    artist.setCogAngle(artist.cogAngle());
    EXPECT_FALSE(artist.hasCachedFrame());
    artist.currentFramePath();
    artist.setProxMargin(artist.proxMargin());
    EXPECT_FALSE(artist.hasCachedFrame());
    artist.currentFramePath();
    artist.setButtonRect(artist.buttonRect());
    EXPECT_FALSE(artist.hasCachedFrame());
}

// Runs the waiting ticks, painting after each; the number run.
int runTicks(QDOSXTypesetButtonOverView *overView, QWidget *shown, int limit = 200)
{
    int ran = 0;
    while (ran < limit && overView->runPendingTick()) {
        ++ran;
        shown->grab();
    }
    return ran;
}

struct ShownButton {
    QWidget window;
    QDOSXTypesetButton *button;
    ShownButton()
    {
        auto *layout = new QVBoxLayout(&window);
        button = new QDOSXTypesetButton(pf::Rect(0, 0, 34, 24));
        button->setFixedSize(34, 24);
        layout->addWidget(button);
        window.show();
        uitest::processEvents();
    }
};

TEST(TypesetButton, SpinUpTakesElevenTicksToTopSpeedAndCoastsDownInEleven)
{
    ShownButton shown;
    QDOSXTypesetButtonOverView *over = shown.button->overView();
    EXPECT_FALSE(over->tickPending()) << "no timer at rest";
    over->setRecordsPaints(true);

    shown.button->setState(1);
    EXPECT_EQ(over->ticks(), 1) << "the first tick runs at once";
    EXPECT_TRUE(over->tickPending());
    for (int i = 2; i <= 10; ++i) {
        ASSERT_TRUE(over->runPendingTick());
    }
    EXPECT_LT(over->currentSpinSpeed(), 3.0) << "ten steps of 0.3 stay below 3";
    ASSERT_TRUE(over->runPendingTick());
    EXPECT_NEAR(over->currentSpinSpeed(), 3.3, 1e-9);
    EXPECT_TRUE(over->unfinishedSpinUp());
    EXPECT_NEAR(over->artist().proximity(), 0, 1e-9) << "the small cog meshes within 5 ticks";

    // Stopped: the spin-up is finished, then 11 ticks coast down and one
    // more finds everything at rest; the small cog stands off again.
    shown.button->setState(0);
    EXPECT_EQ(shown.button->accessibilityValue(), QStringLiteral("Idle"));
    ASSERT_TRUE(over->runPendingTick());
    EXPECT_FALSE(over->unfinishedSpinUp());
    int coasting = 0;
    while (over->currentSpinSpeed() > 0 && over->runPendingTick()) {
        ++coasting;
    }
    EXPECT_EQ(coasting, 11);
    runTicks(over, &shown.window);
    EXPECT_FALSE(over->tickPending()) << "the loop stops by itself";
    EXPECT_EQ(over->artist().proximity(), 1.0);
    EXPECT_EQ(over->currentSpinSpeed(), 0.0);
}

TEST(TypesetButton, EachPaintShowsTheProximityAndAngleOfItsTick)
{
    ShownButton shown;
    QDOSXTypesetButtonOverView *over = shown.button->overView();
    over->setRecordsPaints(true);
    shown.window.grab();
    over->clearPaints();
    // Hover on an idle button: 5 steps in, no spin.
    over->setMouseOver(true);
    shown.window.grab();
    runTicks(over, &shown.window);
    std::vector<double> proximities;
    for (const auto &[proximity, angle] : over->paints()) {
        proximities.push_back(proximity);
        EXPECT_EQ(angle, 0.0) << "hovering never turns the cog";
    }
    ASSERT_GE(proximities.size(), 5u);
    const std::vector<double> expected{0.8, 0.6, 0.4, 0.2};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(proximities[i], expected[i], 1e-9) << i;
    }
    EXPECT_NEAR(proximities.back(), 0.0, 1e-9);
    EXPECT_FALSE(over->tickPending());
    EXPECT_EQ(over->ticks(), 6) << "five moves and one that finds the target";

    // Spinning: the angle grows by speed x 0.04 at each paint.
    over->clearPaints();
    shown.button->setState(1);
    shown.window.grab();
    runTicks(over, &shown.window, 14);
    double angle = 0, speed = 0;
    ASSERT_GE(over->paints().size(), 14u);
    for (size_t i = 0; i < 11; ++i) {
        speed += 0.3;
        angle += speed * 0.04;
        EXPECT_NEAR(over->paints()[i].second, angle, 1e-9) << i;
    }
    // Leaving with the pointer while spinning keeps the cogs meshed.
    over->setMouseOver(false);
    shown.window.grab();
    EXPECT_NEAR(over->artist().proximity(), 0, 1e-9);
}

TEST(TypesetButton, StatesSpinOnlyForOneAndNeverTwoPendingTicks)
{
    ShownButton shown;
    QDOSXTypesetButton *button = shown.button;
    QDOSXTypesetButtonOverView *over = button->overView();
    // The same state twice touches nothing.
    button->setState(0);
    EXPECT_EQ(over->ticks(), 0);
    // Silent: reported as running, the cog stays.
    button->setState(2);
    EXPECT_TRUE(button->typesetInProgress());
    EXPECT_EQ(button->accessibilityValue(), QStringLiteral("In Progress & Silent"));
    EXPECT_FALSE(over->spinning());
    EXPECT_FALSE(over->tickPending());
    // Not a state: empty value, no spin.
    button->setState(7);
    EXPECT_EQ(button->accessibilityValue(), QString(""));
    EXPECT_FALSE(over->tickPending());
    EXPECT_FALSE(button->typesetInProgress());
    // 1 then at once 0: the spin-up still runs to top speed.
    button->setState(1);
    EXPECT_EQ(button->accessibilityValue(), QStringLiteral("In Progress & Spinning"));
    button->setState(0);
    over->setMouseOver(true);
    over->setMouseOver(false);
    EXPECT_EQ(over->ticks(), 1) << "a change while a tick waits starts no second one";
    double top = 0;
    while (over->runPendingTick()) {
        top = std::max(top, over->currentSpinSpeed());
    }
    EXPECT_NEAR(top, 3.3, 1e-9);
    EXPECT_EQ(QDOSXTypesetButton::spinUpPeriod(), 0.4);
}

TEST(TypesetButton, MouseSpaceMenuFormAndScreenReaderPressReachTheHandler)
{
    ShownButton shown;
    QDOSXTypesetButton *button = shown.button;
    // Without a handler nothing happens.
    button->didPushTypesetButton();
    EXPECT_EQ(button->pushes(), 0);
    int presses = 0;
    button->setClickHandler([&] { ++presses; });

    // The overlay lets the click through to the push button.
    const QPoint centre(17, 12);
    EXPECT_EQ(button->childAt(centre), static_cast<QWidget *>(button->button()));
    QTest::mouseClick(shown.window.windowHandle(), Qt::LeftButton, {}, button->mapTo(&shown.window, centre));
    EXPECT_EQ(presses, 1);

    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(presses, 2);
    QTest::keyClick(button, Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(presses, 2) << "Ctrl+T is the window's command, not the button's key";

    button->overFlowItem()->trigger();
    EXPECT_EQ(presses, 3);
    EXPECT_EQ(button->overFlowItem()->text(), QStringLiteral("Typeset"));

    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Typeset"));
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("Idle"));
    ASSERT_NE(accessible->actionInterface(), nullptr);
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(presses, 4);
}

TEST(TypesetButton, InactiveWindowDrawsTheTertiaryColour)
{
    ShownButton shown;
    QDOSXTypesetButtonOverView *over = shown.button->overView();
    const QColor colour = over->fillColour();
    EXPECT_EQ(over->drawsActive(),
              shown.window.isActiveWindow() && QGuiApplication::applicationState() == Qt::ApplicationActive);
    EXPECT_TRUE(colour.isValid());
    // A second, active window takes the activation away: redrawn in the
    // tertiary colour.
    QWidget other;
    other.show();
    other.activateWindow();
    QApplication::setActiveWindow(&other);
    uitest::processEvents();
    EXPECT_FALSE(over->drawsActive());
}

} // namespace
