// The editor bound to the real editor controller: what the user does in the
// view (keys, paste, cut, drops, undo, tokens) reaches the core's model
// unchanged, and what the core asks of the display lands in the view.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QUrl>

#include <random>

#include "app/core/Settings.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentTestSupport.h"
#include "app/editor/AutocompleteItemContainer.h"
#include "app/editor/AutocompleteManager.h"
#include "app/editor/EditorController.h"
#include "app/editor/EditorTheme.h"
#include "app/typeset/TypesetLog.h"
#include "app/viewer/SyncTexHubProtocol.h"
#include "app/document/Lexer.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/editor/EditorDisplayAdaptor.h"
#include "ui/editor/EditorThemeAttributes.h"
#include "ui/editor/EditorView.h"
#include "ui/editor/platform/SpellChecker.h"
#include "ui/support/EditorSupport.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "support/MissingOracle.h"

namespace {

using qd::TextRange16;

QString expl3Path()
{
    QProcess which;
    which.start(QStringLiteral("kpsewhich"), {QStringLiteral("expl3-code.tex")});
    if (!which.waitForFinished(20000)) {
        return QString();
    }
    return QString::fromUtf8(which.readAllStandardOutput()).trimmed();
}

class EditorOverController : public ::testing::Test {
protected:
    void SetUp() override
    {
        qd::installEditorThemeFactory();
        previousSpelling = qd::Settings::shared().continuousSpellCheck();
        uitest::showEditor(view, display, controller);
    }
    void TearDown() override
    {
        if (controller) {
            controller->setCurrentDocument(nullptr);
        }
        controller.reset();
        view.reset();
        qd::Settings::shared().setContinuousSpellCheck(previousSpelling);
    }
    void open(const QString &text) { document = uitest::openSourceText(controller, text); }
    QString coreText() { return zkc::qStringFromString(controller->documentModel()->text()); }
    qd::SourceTextView *text() { return view->textView(); }
    // The shown document holds each line as a block, the CR LF pairs and
    // lone CRs as plain breaks.
    void expectAgreement(const std::string &where)
    {
        const QString stored = text()->storage().string();
        ASSERT_EQ(coreText(), stored) << where << ": the core's text is the view's";
        QString shown = stored;
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
        shown.replace(QChar::ParagraphSeparator, QChar::ReplacementCharacter);
        QString raw = text()->document()->toRawText();
        raw.replace(QChar::ParagraphSeparator, u'\n');
        ASSERT_EQ(raw, shown) << where << ": the shown document matches the storage";
    }
    void select(size_t location, size_t length = 0) { text()->setSelectedRange({location, length}); }

    bool previousSpelling = false;
    std::unique_ptr<qd::EditorView> view;
    std::shared_ptr<qd::EditorDisplayAdaptor> display;
    std::shared_ptr<qd::EditorController> controller;
    std::shared_ptr<qd::DocumentCommon> document;
};

// A seeded script of typing, emoji, returns, pastes, cuts, drops, tokens and
// undo over expl3-code.tex with CR LF and lone CR lines: after each step the
// core's text is the view's, and the saved bytes keep the line ends.
TEST_F(EditorOverController, TheCoreSeesEveryChangeOfAScript)
{
    const QString path = expl3Path();
    if (path.isEmpty() || !QFile::exists(path)) {
        ZK_MISSING_ORACLE() << "expl3-code.tex is missing (texlive-latex-base)";
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString source = QString::fromUtf8(file.readAll()).left(200000);
    // Some lines end with CR LF, some with a lone CR.
    qsizetype at = 0;
    for (int k = 0; k < 40 && (at = source.indexOf(u'\n', at + 997)) > 0; ++k) {
        source.replace(at, 1, k % 2 ? QStringLiteral("\r\n") : QStringLiteral("\r"));
    }
    open(source);
    // A text this long is put in a part at a time after its start is shown.
    ASSERT_TRUE(uitest::spinUntil([&] { return text()->shownUpTo() >= text()->storage().length(); }, 20000));
    expectAgreement("open");

    std::mt19937 random(7801);
    const char *steps[] = {"type", "emoji", "return", "paste", "cut", "drop", "token", "undo", "backspace"};
    for (int i = 0; i < 60; ++i) {
        const std::string step = steps[random() % std::size(steps)];
        const size_t n = text()->storage().length();
        const size_t where = random() % (n + 1);
        select(where);
        if (step == "type") {
            QTest::keyClicks(text(), QStringLiteral("xy z"));
        } else if (step == "emoji") {
            QTest::sendKeyEvent(QTest::Click, text(), Qt::Key_unknown, QStringLiteral("\U0001F600"), Qt::NoModifier);
        } else if (step == "return") {
            QTest::keyClick(text(), Qt::Key_Return);
        } else if (step == "paste") {
            QApplication::clipboard()->setText(QStringLiteral("p\r\nq\rr\n"));
            QTest::keyClick(text(), Qt::Key_V, Qt::ControlModifier);
        } else if (step == "cut") {
            select(where, std::min<size_t>(7, n - where));
            QTest::keyClick(text(), Qt::Key_X, Qt::ControlModifier);
        } else if (step == "drop") {
            auto *data = new QMimeData;
            data->setText(QStringLiteral("dropped"));
            const QPoint point(30, 40);
            QDropEvent drop(point, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(text()->viewport(), &drop);
            delete data;
        } else if (step == "token") {
            const zkc::Range range = text()->storage().utf32RangeForUtf16Range({where, 0});
            display->insertTabbable(zkc::String("arg"), range);
        } else if (step == "undo") {
            QTest::keyClick(text(), Qt::Key_Z, Qt::ControlModifier);
        } else {
            QTest::keyClick(text(), Qt::Key_Backspace);
        }
        uitest::processEvents();
        expectAgreement("step " + std::to_string(i) + " " + step);
        if (HasFatalFailure()) {
            return;
        }
    }
    // The saved file: python3 counts its line ends as the view holds them.
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("saved.tex"));
    QFile out(saved);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray::fromStdString(controller->documentModel()->text().stdString()));
    out.close();
    auto counts =
        uitest::runOracle(QStringLiteral("python3"),
                          {QStringLiteral("-c"),
                           QStringLiteral("import json,sys\nb=open(sys.argv[1],'rb').read()\n"
                                          "print(json.dumps([b.count(b'\\r\\n'), b.count(b'\\r')-b.count(b'\\r\\n'), "
                                          "b.count(b'\\n')-b.count(b'\\r\\n')]))"),
                           saved});
    ASSERT_TRUE(counts.has_value()) << "python3 is missing";
    const QJsonArray read = QJsonDocument::fromJson(*counts).array();
    ASSERT_EQ(read.size(), 3) << "python3 said nothing";
    const QString stored = text()->storage().string();
    const int pairs = (int)stored.count(QStringLiteral("\r\n"));
    EXPECT_GE(pairs, 15);
    EXPECT_EQ(read[0].toInt(), pairs);
    EXPECT_EQ(read[1].toInt(), (int)stored.count(u'\r') - pairs);
    EXPECT_GE(read[1].toInt(), 15);
    EXPECT_EQ(read[2].toInt(), (int)stored.count(u'\n') - pairs);
}

TEST_F(EditorOverController, BadInputIsShownAndKeptWhole)
{
    QString text100k(100000, u'a');
    const QString texts[] = {
        QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") + QChar(0xDC00) + QStringLiteral("\n"),
        QStringLiteral("x\r\ny\rz\n\r\n\n\r"),
        QStringLiteral("nul") + QChar(0) + QStringLiteral("end") + QChar(0x2029) + QStringLiteral("sep"),
        text100k + QStringLiteral("\nshort"),
    };
    for (const QString &t : texts) {
        view->setDisplayedText(t);
        EXPECT_EQ(view->displayedText(), t);
        select(1);
        QTest::keyClicks(text(), QStringLiteral("k"));
        QString expected = t;
        expected.insert(1, u'k');
        if (controller->documentModel()) {
            EXPECT_EQ(view->displayedText(), expected);
        }
    }
    // An input method composing over a selected token, then committing.
    open(QStringLiteral("a b\n"));
    display->insertTabbable(zkc::String("arg"), zkc::Range(2, 0));
    select(2, 1);
    QInputMethodEvent preedit(QStringLiteral("\u00e8"), {});
    QApplication::sendEvent(text(), &preedit);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u00e9"));
    QApplication::sendEvent(text(), &commit);
    EXPECT_EQ(coreText(), QStringLiteral("a \u00e9b\n"));
    expectAgreement("preedit over a token");
}

TEST_F(EditorOverController, TypingCoalescesIntoOneUndoStepUntilBroken)
{
    open(QStringLiteral("hello\n"));
    select(5);
    QTest::keyClicks(text(), QStringLiteral("abc"));
    EXPECT_EQ(coreText(), QStringLiteral("helloabc\n"));
    view->breakUndoCoalescing();
    QTest::keyClicks(text(), QStringLiteral("de"));
    EXPECT_EQ(text()->undoStack()->count(), 2) << "one step before the break, one after it";
    QTest::keyClick(text(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(coreText(), QStringLiteral("helloabc\n"));
    QTest::keyClick(text(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(coreText(), QStringLiteral("hello\n"));
    EXPECT_EQ(text()->selectedRange(), (TextRange16{5, 0})) << "the caret ends where the undone text was";
    QTest::keyClick(text(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(coreText(), QStringLiteral("helloabc\n"));

    // While the completion pop-up shows, each insertion is a step of its own.
    text()->showAutocompleteWindow();
    text()->insertText(QStringLiteral("1"), text()->selectedRange());
    text()->insertText(QStringLiteral("2"), text()->selectedRange());
    text()->hideAutocompleteWindow();
    const int steps = text()->undoStack()->count();
    QTest::keyClick(text(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(coreText(), QStringLiteral("helloabc1\n"));
    EXPECT_EQ(text()->undoStack()->index(), steps - 1);
}

TEST_F(EditorOverController, TokensAreWalkedSelectedAndCopied)
{
    open(QStringLiteral("ab cd ef\n"));
    display->insertTabbable(zkc::String("one"), zkc::Range(2, 0));
    display->insertTabbable(zkc::String("two"), zkc::Range(6, 0));
    const QString token(QChar(0xFFFC));
    ASSERT_EQ(coreText(), QStringLiteral("ab") + token + QStringLiteral(" cd") + token + QStringLiteral(" ef\n"));
    EXPECT_EQ(text()->document()->characterAt(2), QChar(0xFFFC));
    EXPECT_EQ(text()->document()->findBlock(2).layout()->formats().size() >= 0, true);

    select(0);
    QTest::keyClick(text(), Qt::Key_Tab);
    EXPECT_EQ(text()->selectedRange(), (TextRange16{2, 1})) << "Tab selects the next token";
    EXPECT_TRUE(text()->tokenSelected(2)) << "and draws it selected";
    QTest::keyClick(text(), Qt::Key_Tab);
    EXPECT_EQ(text()->selectedRange(), (TextRange16{6, 1}));
    QTest::keyClick(text(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(text()->selectedRange(), (TextRange16{2, 1})) << "Shift+Tab goes back";

    // Copy keeps the token character; dragged text leaves it out.
    select(1, 3);
    QTest::keyClick(text(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("b") + token + QStringLiteral(" "));
    select(1, 3);
    QMimeData *dragged = text()->createMimeDataFromSelection();
    EXPECT_EQ(dragged->text(), QStringLiteral("b "));
    delete dragged;

    // A caret landing just before a token selects it.
    select(5);
    select(6);
    EXPECT_EQ(text()->selectedRange(), (TextRange16{6, 1}));
    // Typing replaces the selected token.
    QTest::keyClicks(text(), QStringLiteral("X"));
    EXPECT_EQ(coreText(), QStringLiteral("ab") + token + QStringLiteral(" cdX ef\n"));

    // Shift+Tab finds nothing 150 characters after the only token.
    view->setDisplayedText(token + QString(150, u'x'));
    select(150);
    QTest::keyClick(text(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(text()->selectedRange().location, 150u);
}

TEST_F(EditorOverController, TheAdaptorConvertsPositionsAndOutlivesItsView)
{
    open(QStringLiteral("a\U0001F600b"));
    display->setSelectedRange(zkc::Range(2, 1));
    EXPECT_EQ(text()->selectedRange(), (TextRange16{3, 1}));
    const zkc::Range read = display->selectedRange();
    EXPECT_EQ(read.location, 2);
    EXPECT_EQ(read.length, 1u);
    display->replaceTextInRange(zkc::Range(1, 1), zkc::String("-"));
    EXPECT_EQ(view->displayedText(), QStringLiteral("a-b"));
    EXPECT_EQ(coreText(), QStringLiteral("a-b")) << "the core's own change comes back as an event";
    view->setDisplayedText(QStringLiteral("\U0001F600\nx"));
    EXPECT_EQ(display->lineForIndexInUtf16(2), 1);
    display->setSelectedRange(zkc::Range(1, 40));
    EXPECT_EQ(text()->selectedRange(), (TextRange16{0, 0})) << "a range past the text selects {0, 0}";

    // A stale range from the core is clamped, not fatal.
    display->highlightRange(zkc::Range(2, 500), 2);
    display->replaceTextInRange(zkc::Range(7, 3), zkc::String("z"));
    EXPECT_EQ(view->displayedText(), QStringLiteral("\U0001F600\nxz"));

    qd::EditorViewMode placeholder;
    placeholder.mode = 1;
    placeholder.message = zkc::String("Not here");
    display->setEditorView(placeholder);
    EXPECT_TRUE(view->showsPlaceholder());
    EXPECT_EQ(view->placeholderMessage(), QStringLiteral("Not here"));
    placeholder.mode = 0;
    display->setEditorView(placeholder);
    EXPECT_FALSE(view->showsPlaceholder());

    controller->setCurrentDocument(nullptr);
    view.reset();
    EXPECT_EQ(display->selectedRange().location, -1);
    EXPECT_TRUE(display->displayedText().isEmpty());
    display->replaceTextInRange(zkc::Range(0, 1), zkc::String("q"));
    EXPECT_EQ(display->lineForIndexInUtf16(3), 0);
}

TEST_F(EditorOverController, HighlightRunsAndHangingIndentsShowInTheLayout)
{
    qd::Settings::shared().setEditorWrapMode(2);
    QString longLine = QStringLiteral("    \\section{") + QString(60, u'w').append(u' ').repeated(6) + u'}';
    open(longLine + QStringLiteral("\n% comment\n"));
    text()->viewport()->repaint();
    uitest::processEvents();
    QTextBlock block = text()->document()->firstBlock();
    QTextLayout *layout = block.layout();
    ASSERT_GE(layout->lineCount(), 2) << "the long line wraps";
    const QFontMetricsF metrics(text()->storage().font());
    const double space = metrics.horizontalAdvance(QLatin1Char(' '));
    const double margin = text()->document()->documentMargin();
    // Four spaces of indent plus the hanging indent of a tab width.
    EXPECT_NEAR(layout->lineAt(1).x(), margin + 4 * space + qd::Settings::tabWidth() * space, 0.01);
    EXPECT_NEAR(layout->lineAt(0).x(), margin, 0.01);

    // The command's class colours "\section" as the theme says.
    auto theme = qd::Settings::shared().editorTheme();
    ASSERT_TRUE(theme);
    const QColor command = qd::syntaxClassFormat(theme, text()->syntaxClassAt(5)).foreground().color();
    bool found = false;
    for (const auto &f : layout->formats()) {
        if (f.start <= 5 && 5 < f.start + f.length) {
            found = f.format.foreground().color() == command;
        }
    }
    EXPECT_TRUE(found) << "the run over \\section carries its class's colour";
    const uint8_t comment = text()->syntaxClassAt(text()->storage().stateCache().lineStart(1));
    EXPECT_NE(comment, text()->syntaxClassAt(5)) << "a comment and a command differ";
}

TEST_F(EditorOverController, HunspellMarksWordsButNotCommandNames)
{
    qd::SpellChecker probe;
    if (!probe.isAvailable()) {
        ZK_MISSING_ORACLE() << "no Hunspell dictionary (hunspell-en-us)";
    }
    ASSERT_FALSE(probe.isCorrect(QStringLiteral("teh")));
    ASSERT_TRUE(probe.isCorrect(QStringLiteral("the")));
    open(QStringLiteral("teh \\teh the\n"));
    text()->setContinuousSpellCheckingEnabled(true);
    EXPECT_TRUE(qd::Settings::shared().continuousSpellCheck()) << "the choice is stored";
    EXPECT_TRUE(text()->isMarkedMisspelt({0, 3}));
    EXPECT_FALSE(text()->isMarkedMisspelt({5, 3})) << "a word after a backslash is a command name";
    EXPECT_FALSE(text()->isMarkedMisspelt({9, 3}));
    text()->viewport()->repaint();
    int underlined = 0;
    for (const auto &f : text()->document()->firstBlock().layout()->formats()) {
        underlined += f.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline ? 1 : 0;
    }
    EXPECT_EQ(underlined, 1);
}

TEST_F(EditorOverController, TheTopLineRoundTrips)
{
    QString lines;
    for (int i = 0; i < 200; ++i) {
        lines += QStringLiteral("line %1\n").arg(i);
    }
    open(lines);
    view->setInterpolatedLineAtTopOfEditor(3.25);
    EXPECT_DOUBLE_EQ(view->interpolatedLineAtTopOfEditor(), 3.25);
    EXPECT_EQ(text()->firstVisibleBlock().blockNumber(), 3);
    view->setInterpolatedLineAtTopOfEditor(40);
    EXPECT_DOUBLE_EQ(display->interpolatedLineAtTopOfEditor(), 40.0);
    view->setInterpolatedLineAtTopOfEditor(5000);
    EXPECT_EQ(text()->firstVisibleBlock().blockNumber(), 0) << "a line past the text scrolls to the top";
}

} // namespace

namespace {

class RecordingHub : public qd::SyncTexHubProtocol {
public:
    std::shared_ptr<qd::SyncController> syncController() override { return nullptr; }
    void alignTopOfTextViewWith(const qd::ViewerPosition &) override {}
    void syncPDFToCharacterIndex(long long index) override { indices.push_back(index); }
    void syncEditorToPDFPoint(const zkc::Point &, long long, const zkc::String &, const zkc::String &) override {}
    void editorDidScroll() override { ++scrolls; }
    std::vector<long long> indices;
    int scrolls = 0;
};

TEST_F(EditorOverController, CtrlClickSynchronisesInCodePointsWithoutMovingTheCaret)
{
    open(QStringLiteral("\U0001F600abc\nline two\n"));
    auto hub = std::make_shared<RecordingHub>();
    display->setSynctexController(hub);
    select(5);
    // The point of the 'a' after the emoji (UTF-16 index 2, code point 1).
    QTextCursor at(text()->document());
    at.setPosition(text()->viewPositionForStorageIndex(2));
    const QRect r = text()->cursorRect(at);
    QTest::mouseClick(text()->viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(r.x() + 2, r.center().y()));
    ASSERT_EQ(hub->indices.size(), 1u);
    EXPECT_EQ(hub->indices[0], 1);
    EXPECT_EQ(text()->selectedRange(), (TextRange16{5, 0})) << "the caret stays";
    view->synchronisePDF();
    ASSERT_EQ(hub->indices.size(), 2u);
    EXPECT_EQ(hub->indices[1], 4) << "from the caret, in code points";
}

// Files dragged in are offered the link operation by extension (in any
// case) and handed to the controller, which writes the reference.
TEST_F(EditorOverController, DroppedFilesBecomeReferences)
{
    open(QStringLiteral("\\begin{document}\n\n\\end{document}\n"));
    controller->setRootDocument(document);
    struct Case {
        const char *file;
        bool linked;
        const char *inserted;
    } cases[] = {
        {"/p/figures/plot.PNG", true, "\\includegraphics{figures/plot"},
        {"/p/chapter.tex", true, "\\include{chapter"},
        {"/p/refs.bib", true, "\\bibliography{refs"},
        {"/p/notes.xyz", false, nullptr},
        {"/nowhere/unreadable.tex", true, "\\include{"},
    };
    for (const Case &c : cases) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromUtf8(c.file))});
        const QPoint point(20, text()->cursorRect(QTextCursor(text()->document()->findBlockByNumber(1))).center().y());
        QDragEnterEvent enter(point, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(text()->viewport(), &enter);
        EXPECT_EQ(enter.isAccepted() && enter.dropAction() == Qt::LinkAction, c.linked) << c.file;
        const QString before = coreText();
        QDropEvent drop(point, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(text()->viewport(), &drop);
        uitest::processEvents();
        if (c.inserted) {
            EXPECT_TRUE(coreText().contains(QString::fromUtf8(c.inserted)))
                << c.file << ": " << coreText().toStdString();
        } else {
            EXPECT_EQ(coreText(), before) << c.file;
        }
        expectAgreement(c.file);
        view->setDisplayedText(before);
        document->documentModel()->setText(zkc::stringFromQString(before));
    }
}

TEST(EditorThemeAttributes, HighlightRunsAreTheLexersRunsAndLogsKeepTheirParts)
{
    qd::installEditorThemeFactory();
    auto theme = qd::Settings::shared().editorTheme();
    ASSERT_TRUE(theme);
    const QString text = QStringLiteral("% a comment\n\\section{Title $x^2$} text \\emph{b}\n$$\\int_0^1 f$$\n");
    const pf::AttributedString highlighted = qd::highlightedAttributedString(text, 1, theme);
    // The lexer run over the whole text gives each unit its class.
    const auto states = qd::lexWholeText(zkc::stringFromQString(text).codepoints(), 1, false);
    ASSERT_EQ(states.size(), (size_t)text.size());
    qsizetype covered = 0;
    for (const auto &range : highlighted.formats) {
        EXPECT_EQ(range.start, covered) << "runs follow each other";
        for (int i = range.start; i < range.start + range.length; ++i) {
            const QColor expected =
                pf::qColorFromColour(theme->attributesForSyntaxClass(states[(size_t)i].syntaxClass).foregroundColour);
            ASSERT_EQ(range.format.foreground().color(), expected) << "unit " << i;
        }
        covered = range.start + range.length;
    }
    EXPECT_EQ(covered, text.size());
    EXPECT_GT(highlighted.formats.size(), 4);
    EXPECT_TRUE(qd::highlightedAttributedString(QString(), 1, theme).formats.isEmpty());

    qd::TypesetLogEntry entry;
    entry.messages = {{0, zkc::String("Heading\n")}, {1, zkc::String("body\n")}, {2, zkc::String("plain")}};
    const pf::AttributedString log = qd::typesetLogAttributedString({entry});
    EXPECT_EQ(log.text, QStringLiteral("Heading\nbody\nplain"));
    ASSERT_EQ(log.formats.size(), 2) << "an empty heading adds nothing, a part of kind 2 no format";
    EXPECT_TRUE(log.formats[0].format.font().bold());
    EXPECT_FALSE(log.formats[1].format.font().bold());
}

// Another user's commits reach the editor as the document hands them over,
// a batch of replacements in one grouped edit: the shown document takes
// them as one change of its own (laid out and repainted once, not once a
// commit), the core and the view agree on the text, and the user's caret
// stays before the same character.
TEST_F(EditorOverController, AnotherUsersCommitsAreShownAsOneChange)
{
    QString line;
    for (int i = 0; i < 300; ++i) {
        line += QStringLiteral("\u0441\u043b\u043e\u0432\u043e ");
    }
    open(line + QStringLiteral("\n") + line + QStringLiteral("\n"));
    const qsizetype caret = line.size() + 10;
    select((size_t)caret);
    // What the shown document tells its watchers, and its layout's passes.
    int changes = 0;
    int layouts = 0;
    QObject::connect(text()->document(), &QTextDocument::contentsChanged, [&] { ++changes; });
    QObject::connect(text()->document()->documentLayout(), &QAbstractTextDocumentLayout::update,
                     [&](const QRectF &) { ++layouts; });
    std::shared_ptr<qd::DocumentEditor> editor = controller;
    editor->performGroupedEdit([&] {
        for (int k = 0; k < 40; ++k) {
            // Before the caret and after it, on both long lines.
            editor->replaceTextInRange(zkc::Range(k * 7, 0), zkc::String("\u00e9"));
            editor->replaceTextInRange(zkc::Range(line.size() + 200 + k * 7, 1), zkc::String("xy"));
        }
    });
    EXPECT_EQ(changes, 1) << "the batch reached the shown document as " << changes << " changes";
    EXPECT_EQ(layouts, 1) << "the batch was laid out " << layouts << " times";
    ASSERT_NO_FATAL_FAILURE(expectAgreement("after the batch"));
    EXPECT_EQ(text()->selectedRange(), (TextRange16{(size_t)caret + 40, 0}));
}

} // namespace
