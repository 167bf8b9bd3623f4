// The cloud views without a service: the merge sheet's marked text, its
// versions and line ends; the merger's one answer per request; the history's
// rows; the collaborators' bar and removals; the orders of the project list
// against python3's sort; which web pages the views open.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include "app/core/ApplicationSupport.h"
#include "cloud/Project.h"
#include "collab/diff/ThreeWayMerge.h"
#include "core/base/Date.h"
#include "core/platform/qt/QtBridge.h"
#include "support/MissingOracle.h"
#include "ui/cloud/CloudViewSupport.h"
#include "ui/cloud/QDOSXConnectDocumentMerger.h"
#include "ui/cloud/QDOSXConnectMergeSheet.h"
#include "ui/cloud/QDOSXConnectProjectsView.h"
#include "ui/cloud/QDOSXConnectProjectsCellData.h"
#include "ui/cloud/QDOSXProjectSidebarConnectView.h"
#include "ui/cloud/QDOSXProjectSidebarConnectCollaborations.h"
#include "ui/cloud/QDOSXProjectSidebarConnectRecentEventCellData.h"
#include "ui/cloud/QDOSXProjectSidebarConnectHistory.h"
#include "ui/platform/Application.h"
#include "ui/support/AlertRecorder.h"
#include "ui/support/Screenshots.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "app/resources/Font.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/platform/FontBackend.h"
#include "ui/widgets/table/QDOSXTableView.h"

namespace cloudviewtests {

using zkc::qStringFromString;
using zkc::stringFromQString;

namespace {

using Merge = qdc::DocumentMerger::Merge;

struct Answers {
    std::vector<std::pair<bool, std::string>> heard;
};

std::shared_ptr<Merge> makeMerge(const QString &ours, const QString &theirs, bool cancellable,
                                 const std::shared_ptr<Answers> &answers)
{
    auto merge = std::make_shared<Merge>();
    merge->oursText = stringFromQString(ours);
    merge->theirsText = stringFromQString(theirs);
    merge->cancellable = cancellable;
    merge->completion = [answers](bool accepted, zkc::String text) {
        answers->heard.push_back({accepted, text.stdString()});
    };
    return merge;
}

// The background colour of the character at `position` of the sheet's text.
QColor tintAt(QPlainTextEdit *view, int position)
{
    QTextCursor cursor(view->document());
    cursor.setPosition(position + 1);
    return cursor.charFormat().background().color();
}

} // namespace

TEST(CloudMergeSheet, MarksOursAndTheirsAndGoesBackToTheMarkedText)
{
    auto answers = std::make_shared<Answers>();
    QDOSXConnectMergeSheet sheet(
        makeMerge(QStringLiteral("alpha beta gamma"), QStringLiteral("alpha delta gamma"), true, answers));
    QString shown = sheet.textView()->toPlainText();
    // Both versions interleaved: every passage of one version shown once.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("alpha "))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(" gamma"))) << shown.toStdString();
    int ours = shown.indexOf(QStringLiteral("b")), theirs = shown.indexOf(QStringLiteral("d"));
    ASSERT_GE(ours, 0);
    ASSERT_GE(theirs, 0);
    EXPECT_EQ(tintAt(sheet.textView(), ours), QDOSXConnectMergeSheet::oursColour());
    EXPECT_EQ(tintAt(sheet.textView(), theirs), QDOSXConnectMergeSheet::theirsColour());
    EXPECT_NE(tintAt(sheet.textView(), 0), QDOSXConnectMergeSheet::oursColour());
    EXPECT_TRUE(sheet.cancelButton()->isVisibleTo(&sheet));

    QTest::mouseClick(sheet.oursButton(), Qt::LeftButton);
    EXPECT_EQ(sheet.finalString().stdString(), "alpha beta gamma");
    QTest::mouseClick(sheet.resetButton(), Qt::LeftButton);
    EXPECT_EQ(sheet.textView()->toPlainText(), shown);
    QTest::mouseClick(sheet.theirsButton(), Qt::LeftButton);
    EXPECT_EQ(sheet.finalString().stdString(), "alpha delta gamma");
    EXPECT_TRUE(answers->heard.empty()) << "the sheet never answers by itself";

    // Equal versions: common text only, no tint; no Cancel when not allowed.
    QDOSXConnectMergeSheet same(makeMerge(QStringLiteral("x"), QStringLiteral("x"), false, answers));
    ASSERT_EQ(same.diffedPieces().size(), 1u);
    EXPECT_EQ(same.diffedPieces()[0].kind, 1);
    EXPECT_FALSE(same.cancelButton()->isVisibleTo(&same));
}

// The sheet's title reads as every sheet's title: bold 13 pt in the
// secondary text colour.
TEST(CloudMergeSheet, TheTitleHasTheLookOfASheetsTitle)
{
    QDOSXConnectMergeSheet sheet(
        makeMerge(QStringLiteral("a"), QStringLiteral("b"), true, std::make_shared<Answers>()));
    QDOSXLabel *title = nullptr;
    for (auto *label : sheet.findChildren<QDOSXLabel *>()) {
        if (label->text() == QStringLiteral("Marqel Vazovod  \u2022  Merge Conflict")) {
            title = label;
        }
    }
    ASSERT_NE(title, nullptr) << "no title label";
    ASSERT_NE(title->font(), nullptr);
    EXPECT_EQ(title->font()->pointSize(), 13);
    ASSERT_NE(title->font()->platformFont(), nullptr);
    EXPECT_TRUE(title->font()->platformFont()->isBold());
    EXPECT_EQ(title->textColour(), qd::InterfaceStyle::shared()->secondaryTextColour());
}

TEST(CloudMergeSheet, KeepsTheVersionsLineEndsAndEveryCharacterOfAnEditedText)
{
    struct Case {
        QString ours, theirs, typed, expected;
    };
    const Case cases[] = {
        {QStringLiteral("one\r\ntwo\r\n"), QStringLiteral("one\r\n2\r\n"), QStringLiteral(" \U0001F600"),
         QStringLiteral("one\r\ntwo\r\n \U0001F600")},
        {QStringLiteral("a\rb\r"), QStringLiteral("a\rc\r"), QStringLiteral("\u00a0z"),
         QStringLiteral("a\rb\r\u00a0z")},
        {QStringLiteral("l1\nl2"), QStringLiteral("l1\nl3"), QStringLiteral("!"), QStringLiteral("l1\nl2!")},
        // Lines that end in several ways keep each end, the minority's too.
        {QStringLiteral("Ours\r\nl2\nl3\nl4\rl5\n"), QStringLiteral("Ours\r\nl2\nX\nl4\rl5\n"), QStringLiteral("!"),
         QStringLiteral("Ours\r\nl2\nl3\nl4\rl5\n!")},
    };
    for (const auto &c : cases) {
        auto answers = std::make_shared<Answers>();
        QDOSXConnectMergeSheet sheet(makeMerge(c.ours, c.theirs, true, answers));
        sheet.selectOursButtonPressed();
        sheet.textView()->moveCursor(QTextCursor::End);
        sheet.textView()->insertPlainText(c.typed);
        EXPECT_EQ(qStringFromString(sheet.finalString()), c.expected) << c.ours.toStdString();
        // Theirs, and the two interleaved, come back as they were given.
        sheet.selectTheirsButtonPressed();
        EXPECT_EQ(qStringFromString(sheet.finalString()), c.theirs) << c.theirs.toStdString();
        sheet.resetButtonPressed();
        QString interleaved;
        for (const auto &piece : sheet.diffedPieces()) {
            interleaved += piece.text;
        }
        EXPECT_EQ(qStringFromString(sheet.finalString()), interleaved) << c.ours.toStdString();
    }
    // A CR of one version and the LF after it in the other: the line ends
    // as the pieces put together hold it.
    auto answers = std::make_shared<Answers>();
    QDOSXConnectMergeSheet split(makeMerge(QStringLiteral("a\r\nb"), QStringLiteral("a\rb"), true, answers));
    QString joined;
    for (const auto &piece : split.diffedPieces()) {
        joined += piece.text;
    }
    EXPECT_EQ(qStringFromString(split.finalString()), joined);
}

TEST(CloudMergeSheet, TwoEmptyTextsAreShownAtOnce)
{
    auto answers = std::make_shared<Answers>();
    QDOSXConnectMergeSheet sheet(makeMerge(QString(), QString(), false, answers));
    EXPECT_TRUE(sheet.diffedPieces().empty());
    EXPECT_TRUE(sheet.finalString().isEmpty());
}

TEST(CloudMergeSheet, WithTheTextBothGrewFromEachChangeIsMarkedOnce)
{
    auto answers = std::make_shared<Answers>();
    auto merge = makeMerge(QStringLiteral("one three"), QStringLiteral("one two three four"), false, answers);
    merge->baseText = zkc::String("one two three");
    QDOSXConnectMergeSheet sheet(merge);
    // Our deletion stays deleted; their addition comes once, in their tint.
    EXPECT_EQ(sheet.finalString().stdString(), "one three four");
    const QString shown = sheet.textView()->toPlainText();
    EXPECT_EQ(tintAt(sheet.textView(), static_cast<int>(shown.indexOf(QStringLiteral("four")))),
              QDOSXConnectMergeSheet::theirsColour());
    EXPECT_NE(tintAt(sheet.textView(), 0), QDOSXConnectMergeSheet::theirsColour());
    sheet.selectOursButtonPressed();
    EXPECT_EQ(sheet.finalString().stdString(), "one three");
    sheet.resetButtonPressed();
    EXPECT_EQ(sheet.finalString().stdString(), "one three four");
    EXPECT_FALSE(sheet.isComparing());
}

// Both sides typed at one place, in CRLF lines and with characters beyond
// the first plane whose UTF-16 forms share their first unit: each side's
// typing is marked whole, no character is split, and the lines end as the
// versions' lines do.
TEST(CloudMergeSheet, TypingAtOnePlaceIsMarkedWholeWithItsLineEnds)
{
    auto answers = std::make_shared<Answers>();
    const QString ours = QStringLiteral("a\U0001F600\U0001F601b\r\nline\r\nmine\r\n");
    const QString theirs = QStringLiteral("a\U0001F600\U0001F602b\r\nline\r\n");
    auto merge = makeMerge(ours, theirs, false, answers);
    merge->baseText = stringFromQString(QStringLiteral("a\U0001F600b\r\nline\r\n"));
    QDOSXConnectMergeSheet sheet(merge);
    EXPECT_EQ(qStringFromString(sheet.finalString()),
              QStringLiteral("a\U0001F600\U0001F601\U0001F602b\r\nline\r\nmine\r\n"));
    std::vector<std::pair<int, QString>> pieces;
    for (const auto &piece : sheet.diffedPieces()) {
        EXPECT_TRUE(piece.text.isValidUtf16()) << piece.text.toStdString();
        pieces.emplace_back(piece.kind, piece.text);
    }
    // clang-format off
    const std::vector<std::pair<int, QString>> expected = {
        {1, QStringLiteral("a\U0001F600")},
        {2, QStringLiteral("\U0001F601")},
        {3, QStringLiteral("\U0001F602")},
        {1, QStringLiteral("b\r\nline\r\n")},
        {2, QStringLiteral("mine\r\n")},
    };
    // clang-format on
    EXPECT_EQ(pieces, expected);
    EXPECT_EQ(
        tintAt(sheet.textView(), static_cast<int>(sheet.textView()->toPlainText().indexOf(QStringLiteral("mine")))),
        QDOSXConnectMergeSheet::oursColour());
}

namespace {

// A long text of words and a version of it with `count` marks put in at
// random places.
QString longWords(QRandomGenerator &random, int length)
{
    QString text;
    while (text.size() < length) {
        for (int n = random.bounded(1, 8); n > 0; --n) {
            text += QChar(u'a' + random.bounded(26));
        }
        text += random.bounded(9) == 0 ? QChar(u'\n') : QChar(u' ');
    }
    return text;
}

QString marked(QRandomGenerator &random, QString text, QChar mark, int count)
{
    for (int i = 0; i < count; ++i) {
        text.insert(random.bounded(static_cast<int>(text.size()) + 1), mark);
    }
    return text;
}

} // namespace

TEST(CloudMergeSheet, LongVersionsAreComparedWhileTheEventLoopTurns)
{
    QRandomGenerator random(108);
    const QString base = longWords(random, 30000);
    const QString ours = marked(random, base, QChar(u'#'), 800);
    const QString theirs = marked(random, base, QChar(u'@'), 800);
    const zkc::String expected =
        qdc::ThreeWayMerge::merge(stringFromQString(base), stringFromQString(ours), stringFromQString(theirs));
    auto answers = std::make_shared<Answers>();
    auto merge = makeMerge(ours, theirs, false, answers);
    merge->baseText = stringFromQString(base);
    int ticks = 0;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();
    QDOSXConnectMergeSheet sheet(merge);
    // The sheet is up before the comparison ends: a busy bar, an empty text,
    // and Merge waits for the marked text.
    ASSERT_TRUE(sheet.isComparing());
    EXPECT_TRUE(sheet.busyIndicator()->isVisibleTo(&sheet));
    EXPECT_FALSE(sheet.mergeButton()->isEnabled());
    EXPECT_TRUE(sheet.textView()->toPlainText().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isComparing(); }, 60000));
    EXPECT_GT(ticks, 0) << "the event loop stood still while the versions were compared";
    EXPECT_FALSE(sheet.busyIndicator()->isVisibleTo(&sheet));
    EXPECT_TRUE(sheet.mergeButton()->isEnabled());
    const std::string shown = sheet.finalString().stdString();
    EXPECT_EQ(shown, expected.stdString());
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '#'), 800);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '@'), 800);

    // A version chosen while the comparison runs is not overwritten by it;
    // Reset then shows the marked text.
    QDOSXConnectMergeSheet chosen(merge);
    ASSERT_TRUE(chosen.isComparing());
    chosen.selectTheirsButtonPressed();
    EXPECT_TRUE(chosen.mergeButton()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chosen.isComparing(); }, 60000));
    EXPECT_EQ(qStringFromString(chosen.finalString()), theirs);
    chosen.resetButtonPressed();
    EXPECT_EQ(chosen.finalString().stdString(), expected.stdString());
}

class CloudMerger : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(700, 500);
        window.show();
        ASSERT_TRUE(uitest::spinUntil([this] { return window.isVisible(); }));
        merger = std::make_shared<QDOSXConnectDocumentMerger>(&window);
    }
    QWidget window;
    std::shared_ptr<QDOSXConnectDocumentMerger> merger;
};

TEST_F(CloudMerger, AnswersEachRequestOnceWithTheSheetsOutcome)
{
    auto first = std::make_shared<Answers>();
    merger->presentMerge(makeMerge(QStringLiteral("ours\r\n"), QStringLiteral("theirs\r\n"), true, first));
    ASSERT_NE(merger->currentSheet(), nullptr);
    ASSERT_TRUE(uitest::spinUntil([&] { return merger->currentSheet()->isVisible(); }));
    EXPECT_FALSE(uitest::saveScreenshot(merger->currentSheet(), QStringLiteral("cloud-merge-sheet")).isEmpty());
    merger->currentSheet()->selectOursButtonPressed();
    QTest::mouseClick(merger->currentSheet()->mergeButton(), Qt::LeftButton);
    uitest::processEvents();
    ASSERT_EQ(first->heard.size(), 1u);
    EXPECT_TRUE(first->heard[0].first);
    EXPECT_EQ(first->heard[0].second, "ours\r\n");

    // A later request: the ended one is not told again.
    auto second = std::make_shared<Answers>();
    merger->presentMerge(makeMerge(QStringLiteral("a"), QStringLiteral("b"), true, second));
    EXPECT_EQ(first->heard.size(), 1u);
    // A third while the second is shown: the second ends as not accepted.
    auto third = std::make_shared<Answers>();
    merger->presentMerge(makeMerge(QStringLiteral("c"), QStringLiteral("d"), true, third));
    uitest::processEvents();
    ASSERT_EQ(second->heard.size(), 1u);
    EXPECT_FALSE(second->heard[0].first);
    EXPECT_TRUE(third->heard.empty());
    QTest::mouseClick(merger->currentSheet()->cancelButton(), Qt::LeftButton);
    uitest::processEvents();
    ASSERT_EQ(third->heard.size(), 1u);
    EXPECT_FALSE(third->heard[0].first);
    EXPECT_EQ(second->heard.size(), 1u);

    // Escape ends a sheet without Cancel as not accepted too.
    auto fourth = std::make_shared<Answers>();
    merger->presentMerge(makeMerge(QString(), QString(), false, fourth));
    ASSERT_TRUE(uitest::spinUntil([&] { return merger->currentSheet() && merger->currentSheet()->isVisible(); }));
    QTest::keyClick(merger->currentSheet(), Qt::Key_Escape);
    uitest::processEvents();
    ASSERT_EQ(fourth->heard.size(), 1u);
    EXPECT_FALSE(fourth->heard[0].first);
}

TEST_F(CloudMerger, WithoutAWindowOrAMergeNothingIsLeftWaiting)
{
    auto answers = std::make_shared<Answers>();
    auto orphan = std::make_shared<QDOSXConnectDocumentMerger>(nullptr);
    orphan->presentMerge(makeMerge(QStringLiteral("x"), QStringLiteral("y"), true, answers));
    ASSERT_EQ(answers->heard.size(), 1u);
    EXPECT_FALSE(answers->heard[0].first);
    EXPECT_EQ(answers->heard[0].second, "");

    QWidget hidden;
    auto unseen = std::make_shared<QDOSXConnectDocumentMerger>(&hidden);
    auto second = std::make_shared<Answers>();
    unseen->presentMerge(makeMerge(QStringLiteral("x"), QStringLiteral("y"), true, second));
    ASSERT_EQ(second->heard.size(), 1u);
    EXPECT_FALSE(second->heard[0].first);

    merger->presentMerge(nullptr);
    EXPECT_EQ(merger->currentSheet(), nullptr);
}

// ----- history and collaborators

namespace {

std::shared_ptr<qdw::Event> event(const char *type, int64_t date, const char *text)
{
    auto made = std::make_shared<qdw::Event>();
    made->eventType = zkc::String(type);
    made->date = date;
    made->description = zkc::String(text);
    return made;
}

std::shared_ptr<qdw::Collaboration> collaborator(const char *name, const char *email)
{
    auto made = std::make_shared<qdw::Collaboration>();
    made->collaboratorUsername = zkc::String(name);
    made->collaboratorEmail = zkc::String(email);
    return made;
}

std::vector<QDOSXTableCellPtr> cellsOf(QDOSXTableView *table)
{
    std::vector<QDOSXTableCellPtr> cells;
    for (const auto &row : table->rootRow()->childRows()) {
        cells.push_back(row->primaryCell());
    }
    return cells;
}

} // namespace

TEST(CloudHistory, ShowsARowForEveryEventThenTheGapAndTheCreation)
{
    QDOSXProjectSidebarConnectHistory history(pf::Rect(0, 0, 300, 400));
    EXPECT_TRUE(history.table()->rootRow()->childRows().empty());
    EXPECT_TRUE(history.placeholderView()->isVisibleTo(&history));

    auto project = std::make_shared<qdw::Project>();
    project->dateCreated = 1614953000;
    // clang-format off
    const std::pair<const char *, const char *> types[] = {
        {"collaborator_added", "Collaborator added"}, {"collaborator_deleted", "Collaborator removed"},
        {"folder_name_changed", "Folder name changed"}, {"folder_moved", "Folder moved"},
        {"file_name_changed", "File name changed"}, {"file_moved", "File moved"}, {"sparkles", "Unknown"},
        {"", "Unknown"}};
    // clang-format on
    for (const auto &[type, title] : types) {
        project->recentEvents.push_back(event(type, 1614953000, "main.tex went to chapters/"));
    }
    history.updateHistoryForProject(project);
    auto rows = history.table()->rootRow()->childRows();
    ASSERT_EQ(rows.size(), std::size(types) + 2);
    for (size_t k = 0; k < std::size(types); ++k) {
        auto cell = std::dynamic_pointer_cast<QDOSXProjectSidebarConnectRecentEventCellData>(rows[k]->primaryCell());
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->title().toStdString(), types[k].second);
        EXPECT_EQ(cell->detail(), qStringFromString(zkc::longDateTimeString(1614953000)));
        EXPECT_EQ(cell->tooltip().toStdString(), "main.tex went to chapters/");
        EXPECT_EQ(rows[k]->rowHeight().second, 40.0);
    }
    EXPECT_FALSE(rows[std::size(types)]->selectable());
    EXPECT_EQ(rows[std::size(types)]->rowHeight().second, 50.0);
    EXPECT_EQ(rows.back()->primaryCell()->title().toStdString(), "Project created");
    EXPECT_FALSE(history.placeholderView()->isVisibleTo(&history));

    // " moved" keeps the two moves only ("removed" holds "moved" too).
    std::vector<std::string> kept;
    for (const auto &cell : cellsOf(history.table())) {
        if (cell->survivesFilter(QStringLiteral(" MOVED"))) {
            kept.push_back(cell->title().toStdString());
        }
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"Folder moved", "File moved"}));

    project->recentEvents.clear();
    history.updateHistoryForProject(project);
    ASSERT_EQ(history.table()->rootRow()->childRows().size(), 1u);
}

TEST(CloudCollaborators, OnlyTheOwnerGetsTheBarAndRemovesTheSelectedRowsAtOnce)
{
    int adds = 0;
    std::vector<CollaborationList> removals;
    QDOSXProjectSidebarConnectCollaborations visitor(
        pf::Rect(0, 0, 300, 300), false, [&] { ++adds; },
        [&](CollaborationList chosen) { removals.push_back(chosen); });
    EXPECT_EQ(visitor.utilityBar(), nullptr);
    EXPECT_EQ(visitor.placeholderAddButton(), nullptr) << "a visitor cannot add from the empty list either";
    visitor.addButtonPressed();
    EXPECT_EQ(adds, 0);

    QDOSXProjectSidebarConnectCollaborations owner(
        pf::Rect(0, 0, 300, 300), true, [&] { ++adds; }, [&](CollaborationList chosen) { removals.push_back(chosen); });
    ASSERT_NE(owner.utilityBar(), nullptr);
    ASSERT_NE(owner.placeholderAddButton(), nullptr);
    QTest::mouseClick(owner.placeholderAddButton(), Qt::LeftButton);
    EXPECT_EQ(adds, 1);
    CollaborationList list{collaborator("ann", "ann@example.org"), collaborator("", "bob@example.org"),
                           collaborator("\u05d3\u05e0\u05d4 \U0001F600", "dana@example.org"), nullptr};
    owner.updateCollaborations(list);
    auto cells = cellsOf(owner.table());
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[1]->title().toStdString(), "bob@example.org");
    EXPECT_EQ(cells[3]->title().toStdString(), "Unknown");
    owner.show();
    auto *outline = owner.table()->underlyingOutlineView();
    outline->selectAll();
    owner.deleteButtonPressed();
    ASSERT_EQ(removals.size(), 1u);
    EXPECT_EQ(removals[0].size(), 3u) << "the empty collaboration is skipped";
    owner.updateCollaborations({});
    EXPECT_TRUE(owner.placeholderView()->isVisibleTo(&owner));
}

// ----- the project list

TEST(CloudProjectList, OrdersAsPythonSortsTheSameKeys)
{
    auto *random = QRandomGenerator::global();
    const QString pieces[] = {QStringLiteral("alpha"),
                              QStringLiteral("Alpha"),
                              QStringLiteral("\u00e9t\u00e9"),
                              QStringLiteral("\u05e9\u05dc\u05d5\u05dd"),
                              QStringLiteral("\U0001F600"),
                              QStringLiteral("z"),
                              QStringLiteral("")};
    std::vector<std::shared_ptr<qdw::Project>> projects;
    QJsonArray dates, titles;
    for (int k = 0; k < 60; ++k) {
        auto project = std::make_shared<qdw::Project>();
        project->dateCreated = random->bounded(20);
        project->title = stringFromQString(pieces[random->bounded(7)] + pieces[random->bounded(7)]);
        dates.append(qint64(project->dateCreated));
        titles.append(qStringFromString(project->title));
        projects.push_back(project);
    }
    QByteArray input = QJsonDocument(QJsonArray{dates, titles}).toJson(QJsonDocument::Compact);
    const char *script = "import json,sys\n"
                         "d,t=json.load(sys.stdin)\n"
                         "b=[x.encode('utf-8') for x in t]\n"
                         "print(json.dumps([sorted(d,reverse=True),sorted(d),"
                         "[x.decode() for x in sorted(b)],[x.decode() for x in sorted(b,reverse=True)]]))\n";
    auto output =
        uitest::runOracle(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(script)}, input);
    if (!output) {
        ZK_MISSING_ORACLE() << "python3 is not installed";
    }
    QJsonArray expected = QJsonDocument::fromJson(*output).array();
    ASSERT_EQ(expected.size(), 4);
    for (int criterion = 0; criterion < 4; ++criterion) {
        auto sorted = projects;
        QDOSXConnectProjectsView::sortProjects(sorted, criterion);
        QJsonArray keys;
        for (const auto &project : sorted) {
            keys.append(criterion < 2 ? QJsonValue(qint64(project->dateCreated))
                                      : QJsonValue(qStringFromString(project->title)));
        }
        EXPECT_EQ(keys, expected[criterion].toArray()) << "criterion " << criterion;
    }
}

TEST(CloudProjectList, RowTextsCountFilesAndCollaborators)
{
    EXPECT_EQ(QDOSXConnectProjectsCellData::filesText(1).toStdString(), "1 File");
    EXPECT_EQ(QDOSXConnectProjectsCellData::filesText(0).toStdString(), "0 Files");
    EXPECT_EQ(QDOSXConnectProjectsCellData::collaboratorsText(0).toStdString(), "No Collaborators");
    EXPECT_EQ(QDOSXConnectProjectsCellData::collaboratorsText(1).toStdString(), "1 Collaborator");
    EXPECT_EQ(QDOSXConnectProjectsCellData::collaboratorsText(4).toStdString(), "4 Collaborators");
    auto project = std::make_shared<qdw::Project>();
    project->title = zkc::String("Thesis");
    QDOSXConnectProjectsCellData cell(project);
    EXPECT_TRUE(cell.survivesFilter(QString()));
    EXPECT_TRUE(cell.survivesFilter(QStringLiteral("THES")));
    EXPECT_FALSE(cell.survivesFilter(QStringLiteral("draft"))) << "an empty description matches nothing";
}

TEST(CloudPages, OnlyHttpsPagesOfTheServiceSiteOpen)
{
    QString base = qStringFromString(qd::webServerURL());
    QString host = cloudviews::webHostName();
    ASSERT_FALSE(host.isEmpty());
    EXPECT_TRUE(cloudviews::isServicePage(stringFromQString(QStringLiteral("https://%1/projects/P1").arg(host))));
    for (const QString &refused :
         {QStringLiteral("http://%1/projects/P1").arg(host), QStringLiteral("https://elsewhere.example/projects/P1"),
          QStringLiteral("file:///etc/passwd"), QStringLiteral("https://me@%1/").arg(host),
          QStringLiteral("javascript:alert(1)"), QString()}) {
        EXPECT_FALSE(cloudviews::isServicePage(stringFromQString(refused))) << refused.toStdString();
    }
    (void)base;
}

TEST(CloudPane, ANonCloudProjectOffersTheImportAndNoMerger)
{
    QDOSXProjectSidebarConnectView pane(pf::Rect(0, 0, 250, 400), nullptr, nullptr);
    EXPECT_EQ(pane.documentMerger(), nullptr);
    ASSERT_NE(pane.nonConnectView(), nullptr);
    EXPECT_EQ(pane.nonConnectView()->quotaView(), nullptr) << "signed out: no quota";
    int presses = 0;
    pane.nonConnectView()->importToConnectHandler = [&] { ++presses; };
    QTest::mouseClick(pane.nonConnectView()->importButton(), Qt::LeftButton);
    QTest::mouseClick(pane.nonConnectView()->importButton(), Qt::LeftButton);
    EXPECT_EQ(presses, 2);
    // Without a window's controller the import stops with a log line.
    pane.attemptToImportCurrentWorkspaceToConnect();
}

} // namespace cloudviewtests
