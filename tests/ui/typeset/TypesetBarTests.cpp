// The typeset bar on Qt's offscreen platform: the kind it names for each
// location, behaviour and state flags (with label, colour and tooltip), the
// width it announces (124 or 159 points plus the chain and the counts) and
// when it announces it, the chain with its runs, the counts or the tick, a
// click on a count, the fade between kinds, the sheet it opens and the live
// notice.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <QVBoxLayout>

#include "app/resources/Font.h"
#include "app/resources/QDColour.h"
#include "app/typeset/ProcessorRuns.h"
#include "app/typeset/TypesetChoices.h"
#include "app/typeset/TypesetConfig.h"
#include "app/workspace/TypesetParams.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Button.h"
#include "ui/platform/Graphics.h"
#include "ui/support/UiEnvironment.h"
#include "ui/support/ShellSupport.h"
#include "ui/typeset/QDOSXTypesetBar.h"
#include "ui/typeset/QDOSXTypesetConfigSheet.h"
#include "ui/widgets/QDOSXPopover.h"

namespace {

std::shared_ptr<qd::TypesetSettings> makeSettings()
{
    auto settings = std::make_shared<qd::TypesetSettings>();
    settings->init();
    return settings;
}

std::shared_ptr<qd::TypesetConfig> configWith(const std::function<void(qd::TypesetParams &)> &edit)
{
    auto params = std::make_shared<qd::TypesetParams>();
    params->init();
    params->performWithNotificationsSuspended([&] { edit(*params); });
    return qd::TypesetConfig::create(params, false, false).first;
}

TEST(TypesetBar, KindFollowsLocationBehaviourAndTheThreeFlags)
{
    struct Case {
        int location, behaviour;
        bool caching, paused, updating;
        int kind;
    };
    // clang-format off
    const Case cases[] = {
        {1, 0, false, false, false, 6}, {1, 1, true, true, true, 6},    {0, 2, false, false, false, 0},
        {0, 2, true, false, false, 1},  {0, 2, false, false, true, 2},  {0, 2, true, true, true, 2},
        {0, 2, false, true, false, 3},  {0, 2, true, true, false, 3},   {0, 1, false, false, false, 4},
        {0, 1, false, true, false, 3},  {0, 1, true, false, true, 4},   {0, 0, false, false, false, 5},
        {0, 0, true, true, true, 5},
    };
    // clang-format on
    QDOSXTypesetBar bar(makeSettings(), false);
    EXPECT_EQ(bar.typesetKind(), 1) << "no configuration yet: CACHING";
    for (const Case &c : cases) {
        auto config = configWith([&](qd::TypesetParams &p) {
            p.setBehaviour(c.behaviour);
            p.setLocation(c.location);
        });
        ASSERT_EQ(config->params()->behaviour(), c.behaviour);
        bar.setDisplayedConfiguration(config);
        qd::WorkspaceDisplayTypesetState state;
        state.liveTypesetCaching = c.caching;
        state.liveTypesetPaused = c.paused;
        state.bundleManagerUpdating = c.updating;
        bar.updateState(state);
        EXPECT_EQ(bar.typesetKind(), c.kind)
            << c.location << " " << c.behaviour << " " << c.caching << c.paused << c.updating;
        EXPECT_EQ(bar.kindView()->status(), c.kind);
    }
    // Labels, colours and tooltips of the table.
    const char *labels[] = {"LIVE", "CACHING", "UPDATE", "PAUSED", "AUTO", "MANUAL", "CLOUD"};
    QDOSXTypesetBarTypesetKindView view;
    for (int kind = 0; kind <= 6; ++kind) {
        view.setupLabelForStatus(kind);
        EXPECT_EQ(view.label()->text(), QString::fromLatin1(labels[kind]));
        EXPECT_EQ(pf::qColorFromColour(view.label()->textColour()), pf::qColorFromColour(qd::typesetKindColour(kind)));
        EXPECT_FALSE(view.toolTip().isEmpty());
    }
    EXPECT_EQ(pf::qColorFromColour(qd::typesetKindColour(0)), pf::qColorFromColour(qd::QDColour::systemGreen()));
    view.setupLabelForStatus(5);
    EXPECT_EQ(view.toolTip(), QStringLiteral("Typeset must be triggered manually using Ctrl+T or the Typeset button "
                                             "on the toolbar"));
}

TEST(TypesetBar, OnlyTheThreeFlagsRelayoutAndAnnounceTheWidth)
{
    QDOSXTypesetBar bar(makeSettings(), false);
    int announced = 0;
    auto token = bar.widthObservable()->addObserverBlock([&] { ++announced; });
    const long long relayouts = bar.relayouts();
    qd::WorkspaceDisplayTypesetState state;
    state.buttonState = 1;
    state.pdfOnDiskNeedsSave = true;
    bar.updateState(state);
    state.buttonState = 2;
    bar.updateState(state);
    EXPECT_EQ(bar.relayouts(), relayouts);
    EXPECT_EQ(announced, 0);
    state.liveTypesetPaused = true;
    bar.updateState(state);
    EXPECT_EQ(bar.relayouts(), relayouts + 1);
    EXPECT_EQ(announced, 1);
    bar.updateTypesetLog(nullptr);
    EXPECT_EQ(announced, 2) << "a log always relayouts";
}

TEST(TypesetBar, WidthIs124Or159PlusTheChainAndTheCounts)
{
    for (bool sandboxed : {false, true}) {
        QDOSXTypesetBar bar(makeSettings(), sandboxed);
        // 124 (159) with the kind's 60, which a larger interface font widens.
        const double base = (sandboxed ? 159 : 124) + QDOSXTypesetBarTypesetKindView::requiredWidth() - 60;
        auto check = [&](const char *what) {
            EXPECT_NEAR(bar.currentWidth(),
                        base + bar.chainsView()->requiredWidth() + bar.errorStatusView()->requiredWidth(), 1e-9)
                << what << (sandboxed ? " sandboxed" : "");
        };
        check("new");
        EXPECT_EQ(bar.errorStatusView()->requiredWidth(), 20) << "the tick";
        EXPECT_EQ(bar.chainsView()->engineLabel()->text(), QStringLiteral("TEX"));
        bar.setDisplayedConfiguration(configWith([](qd::TypesetParams &p) {
            p.setBehaviour(0);
            p.setFormat(1);
            p.setTypesetEngine(2);
            p.setBibliographyRuns({qd::BibliographyRun::defaultRun()});
            p.setIndexerRuns({qd::IndexerRun::glossariesRun(), qd::IndexerRun::acronymsRun()});
        }));
        bar.errorStatusView()->updateErrorCount(12, 3);
        check("chain and counts");
        EXPECT_EQ(bar.lockButton() != nullptr, sandboxed);
        // Given its width, the tiles lay out exactly over it (in the
        // sandbox the last 5 points stay empty).
        bar.setFrameSize(pf::Size(bar.currentWidth(), 24));
        double tiles = 0;
        for (const auto &tile : bar.mainTessellation()->headTiles()) {
            tiles += tile->active() ? tile->size().width : 0;
        }
        EXPECT_NEAR(tiles, bar.currentWidth() - (sandboxed ? 5 : 0), 1e-9);
    }
}

TEST(TypesetBar, ChainShowsTheEngineRunsAndBuildScripts)
{
    QDOSXTypesetBarTypesetChainsView chains;
    chains.update(configWith([](qd::TypesetParams &p) {
        p.setFormat(1);
        p.setTypesetEngine(2);
        p.setBibliographyRuns({qd::BibliographyRun::defaultRun()});
    }));
    EXPECT_EQ(chains.engineLabel()->text(), zkc::qStringFromString(qd::typesetEngineChainDisplayName(1, 2)));
    EXPECT_EQ(chains.engineLabel()->toolTip(), zkc::qStringFromString(qd::typesetEngineDisplayName(1, 2)));
    EXPECT_TRUE(chains.bibliographyShown());
    EXPECT_FALSE(chains.indexShown());
    EXPECT_EQ(chains.separatorsShown(), 1);
    EXPECT_EQ(chains.bibliographyRunsView()->label()->text(), QStringLiteral("Bibliography"));
    EXPECT_FALSE(chains.bibliographyRunsView()->badgeShown());

    chains.update(configWith([](qd::TypesetParams &p) {
        p.setBibliographyRuns(
            {qd::BibliographyRun::make("a"), qd::BibliographyRun::make("b"), qd::BibliographyRun::make("c")});
        p.setIndexerRuns({qd::IndexerRun::glossariesRun()});
    }));
    EXPECT_EQ(chains.bibliographyRunsView()->label()->text(), QStringLiteral("Bibliographies"));
    EXPECT_TRUE(chains.bibliographyRunsView()->badgeShown());
    EXPECT_EQ(chains.bibliographyRunsView()->countBadge()->text(), QStringLiteral("x3"));
    EXPECT_EQ(chains.bibliographyRunsView()->countBadge()->toolTip(),
              QStringLiteral("3 Bibliographies calls during the typeset"));
    EXPECT_EQ(chains.separatorsShown(), 2);
    const double withRuns = chains.requiredWidth();
    EXPECT_NEAR(withRuns,
                chains.engineLabel()->font()->widthOfString(zkc::stringFromQString(chains.engineLabel()->text())) + 4 +
                    14 + chains.bibliographyRunsView()->requiredWidth() + 14 + chains.indexRunsView()->requiredWidth(),
                1e-9);

    chains.update(configWith([](qd::TypesetParams &p) {
        p.setBuildScript("pandoc");
        p.setBibliographyRuns({qd::BibliographyRun::defaultRun()});
    }));
    EXPECT_EQ(chains.engineLabel()->text(), QStringLiteral("pandoc"));
    EXPECT_FALSE(chains.bibliographyShown());
    EXPECT_FALSE(chains.indexShown());
    EXPECT_EQ(chains.separatorsShown(), 0);
    chains.update(nullptr);
    EXPECT_EQ(chains.engineLabel()->text(), QStringLiteral("pandoc")) << "no configuration changes nothing";
}

TEST(TypesetBar, CountsOrTickAndAClickOnACountJumps)
{
    QDOSXTypesetBarErrorStatusView status;
    int jumps = 0;
    status.setJumptToTypesetIssuesCallback([&] { ++jumps; });
    struct Case {
        uint64_t errors, warnings;
        bool errorsShown, warningsShown, separator, clean;
    };
    const Case cases[] = {
        {2, 0, true, false, false, false},
        {0, 5, false, true, false, false},
        {1, 1, true, true, true, false},
        {0, 0, false, false, false, true},
    };
    EXPECT_TRUE(status.cleanShown());
    status.updateErrorCount(0, 0);
    EXPECT_EQ(status.tickAnimations(), 0) << "the first clean report plays nothing";
    for (const Case &c : cases) {
        status.updateErrorCount(c.errors, c.warnings);
        EXPECT_EQ(status.errorsShown(), c.errorsShown) << c.errors << "/" << c.warnings;
        EXPECT_EQ(status.warningsShown(), c.warningsShown) << c.errors << "/" << c.warnings;
        EXPECT_EQ(status.innerSeparatorShown(), c.separator) << c.errors << "/" << c.warnings;
        EXPECT_EQ(status.cleanShown(), c.clean);
        if (c.clean) {
            EXPECT_EQ(status.requiredWidth(), 20);
        } else {
            double expected = 0;
            if (c.errors) {
                expected +=
                    status.errorsLabel()->font()->widthOfString(zkc::String(std::to_string(c.errors).c_str())) + 10;
            }
            if (c.warnings) {
                expected +=
                    status.warningsLabel()->font()->widthOfString(zkc::String(std::to_string(c.warnings).c_str())) + 10;
            }
            expected += c.separator ? 10 : 0;
            EXPECT_NEAR(status.requiredWidth(), expected, 1e-9);
        }
    }
    EXPECT_EQ(status.tickAnimations(), 1) << "clean after issues ticks";
    EXPECT_EQ(status.errorsLabel()->toolTip(), QStringLiteral("1 errors found in the last typeset"));
    EXPECT_EQ(status.warningsLabel()->toolTip(), QStringLiteral("1 warnings found in the last typeset"));

    status.updateErrorCount(3, 4);
    status.errorsLabel()->accessibilityPerformPress();
    EXPECT_EQ(jumps, 1);
    QTest::mousePress(status.warningsLabel(), Qt::LeftButton);
    EXPECT_EQ(jumps, 2);
}

// A typeset stopped before its end shows "Stopped" in place of its counts
// or the tick, the reason in its tool tip and description; the counts or the
// tick come back with the next typeset that ends.
TEST(TypesetBar, AStoppedTypesetShowsStoppedInPlaceOfTheCountsOrTheTick)
{
    QDOSXTypesetBarErrorStatusView status;
    int jumps = 0;
    status.setJumptToTypesetIssuesCallback([&] { ++jumps; });
    const QString reason = QStringLiteral("The live typeset was stopped: it ran longer than 15 seconds.");
    struct Case {
        uint64_t errors, warnings;
        bool errorsShown, clean;
    };
    const Case cases[] = {{1, 0, true, false}, {0, 0, false, true}, {2, 3, true, false}};
    for (const Case &c : cases) {
        status.updateErrorCount(c.errors, c.warnings);
        const double width = status.requiredWidth();
        status.setStopReason(reason);
        EXPECT_TRUE(status.stoppedShown()) << c.errors << "/" << c.warnings;
        EXPECT_FALSE(status.cleanShown()) << c.errors << "/" << c.warnings;
        EXPECT_FALSE(status.errorsShown()) << c.errors << "/" << c.warnings;
        EXPECT_FALSE(status.warningsShown()) << c.errors << "/" << c.warnings;
        EXPECT_NEAR(status.requiredWidth(), status.stoppedLabel()->font()->widthOfString(zkc::String("Stopped")) + 10,
                    1e-9);
        EXPECT_EQ(status.stoppedLabel()->toolTip(), reason);
        EXPECT_EQ(status.stoppedLabel()->accessibleDescription(), reason);
        status.stoppedLabel()->accessibilityPerformPress();
        // Counts that change while stopped stay behind "Stopped".
        status.updateErrorCount(c.errors + 1, c.warnings);
        EXPECT_TRUE(status.stoppedShown());
        EXPECT_FALSE(status.errorsShown());
        status.updateErrorCount(c.errors, c.warnings);
        status.setStopReason(QString());
        EXPECT_FALSE(status.stoppedShown());
        EXPECT_EQ(status.errorsShown(), c.errorsShown) << c.errors << "/" << c.warnings;
        EXPECT_EQ(status.cleanShown(), c.clean) << c.errors << "/" << c.warnings;
        EXPECT_NEAR(status.requiredWidth(), width, 1e-9);
    }
    EXPECT_EQ(jumps, 3);
}

TEST(TypesetBar, KindFadesOnceForChangesWithinAFadeAndShowsTheLast)
{
    QDOSXTypesetBarTypesetKindView view;
    EXPECT_EQ(view.label()->text(), QStringLiteral("MANUAL"));
    view.setStatus(4);
    view.setStatus(6);
    view.setStatus(0);
    EXPECT_EQ(view.fadeOuts(), 1);
    EXPECT_TRUE(uitest::spinUntil([&] { return !view.fadingOut() && view.labelOpacity() > 0.999; }, 3000));
    EXPECT_EQ(view.label()->text(), QStringLiteral("LIVE"));
    EXPECT_EQ(view.shownKind(), 0);
}

TEST(TypesetBar, SettingsButtonAndOverflowItemOpenOneSheetAndTheNoticeKeepsOut)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *bar = new QDOSXTypesetBar(makeSettings(), false);
    layout->addWidget(bar);
    window.resize(600, 100);
    window.show();
    uitest::processEvents();

    QDOSXPopover *notice = bar->notifySwitchingOutOfLiveMode();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(uitest::spinUntil([&] { return notice->isShown(); }, 2000));
    notice->close();

    bar->settingsButton()->click();
    QDOSXTypesetConfigSheet *sheet = bar->configSheet();
    EXPECT_TRUE(uitest::spinUntil([&] { return sheet->currentlyShowing(); }, 2000));
    EXPECT_EQ(bar->notifySwitchingOutOfLiveMode(), nullptr) << "no notice over the open sheet";
    sheet->closeSheetAsDone();
    EXPECT_FALSE(sheet->currentlyShowing());
    bar->overflowMenuItem()->trigger();
    EXPECT_TRUE(uitest::spinUntil([&] { return sheet->currentlyShowing(); }, 2000));
    EXPECT_EQ(bar->configSheet(), sheet);
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet->currentlyShowing());
}

} // namespace
