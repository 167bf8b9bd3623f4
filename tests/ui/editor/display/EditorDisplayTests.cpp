// The editor on a real (virtual) X display: input methods, bidirectional
// text, the accessibility bus and screenshots.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QTextBlock>

#include "app/core/Settings.h"
#include "app/editor/AutocompleteItemContainer.h"
#include "app/editor/AutocompleteManager.h"
#include "app/editor/EditorController.h"
#include "app/editor/EditorTheme.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/editor/EditorDisplayAdaptor.h"
#include "ui/editor/EditorView.h"
#include "ui/platform/Graphics.h"
#include "ui/support/UiEnvironment.h"
#include "support/MissingOracle.h"

namespace {

// The display, with the events the core hears counted on their way.
class CountingDisplay : public qd::EditorDisplayAdaptor, public qd::EditorEventReceiver::IEventReceiverDelegate {
public:
    using qd::EditorDisplayAdaptor::EditorDisplayAdaptor;
    void setEditorEventReceiver(const qd::EditorEventReceiver &receiver) override
    {
        forward = receiver;
        qd::EditorDisplayAdaptor::setEditorEventReceiver(qd::EditorEventReceiver(self, false));
    }
    void receiveEvent(const qd::EditorEvent &event) override
    {
        if (event.type == 0) {
            ++textEvents;
        }
        forward.send(event);
    }
    std::weak_ptr<CountingDisplay> self;
    qd::EditorEventReceiver forward;
    int textEvents = 0;
};

class EditorOnDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        qd::installEditorThemeFactory();
        view = std::make_unique<qd::EditorView>();
        view->resize(640, 360);
        display = std::make_shared<CountingDisplay>(view.get());
        display->self = display;
        auto manager = std::make_shared<qd::AutocompleteManager>();
        manager->initialise({}, qd::AutocompleteItemContainer::make());
        controller = qd::EditorController::create(display, manager);
    }
    void TearDown() override
    {
        controller->setCurrentDocument(nullptr);
        controller.reset();
        view.reset();
    }
    void show(const QString &text)
    {
        view->setDisplayedText(text);
        view->show();
        view->activateWindow();
        view->textView()->setFocus();
        (void)QTest::qWaitForWindowExposed(view.get());
    }
    QString screenshotPath(const char *name)
    {
        QDir().mkpath(QStringLiteral(ZK_BINARY_DIR "/ui-screenshots"));
        return QStringLiteral(ZK_BINARY_DIR "/ui-screenshots/") + QLatin1String(name);
    }

    std::unique_ptr<qd::EditorView> view;
    std::shared_ptr<CountingDisplay> display;
    std::shared_ptr<qd::EditorController> controller;
};

TEST_F(EditorOnDisplay, AnInputMethodCommitIsOneUndoStepInTheCore)
{
    ZK_NEED_DISPLAY();
    show(QStringLiteral("ab\n"));
    qd::SourceTextView *text = view->textView();
    const char16_t *commits[] = {u"\u00e9", u"\u65e5\u672c\u8a9e"};
    size_t at = 1;
    for (const char16_t *commit : commits) {
        text->setSelectedRange({at, 0});
        const int before = display->textEvents;
        text->undoStack()->clear();
        QInputMethodEvent preedit(QStringLiteral("e"), {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, 1, 1)});
        QApplication::sendEvent(text, &preedit);
        EXPECT_TRUE(display->editorContainsProvisionalText());
        EXPECT_EQ(display->textEvents, before) << "uncommitted text does not reach the core";
        // The cursor rectangle lies on the caret.
        const QRect caret = text->cursorRect();
        const QRect asked = text->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        EXPECT_EQ(asked.center().y(), caret.center().y());
        EXPECT_NEAR(asked.x(), caret.x(), 1);
        QInputMethodEvent done;
        done.setCommitString(QString::fromUtf16(commit));
        QApplication::sendEvent(text, &done);
        EXPECT_FALSE(display->editorContainsProvisionalText());
        EXPECT_EQ(display->textEvents, before + 1);
        EXPECT_EQ(text->undoStack()->count(), 1);
        QString expected = QStringLiteral("ab\n");
        expected.insert((qsizetype)at, QString::fromUtf16(commit));
        EXPECT_EQ(view->displayedText(), expected);
        text->undo();
        EXPECT_EQ(view->displayedText(), QStringLiteral("ab\n"));
    }
}

TEST_F(EditorOnDisplay, RightArrowMovesVisuallyThroughHebrewAndLatex)
{
    ZK_NEED_DISPLAY();
    show(QStringLiteral("\\section{\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd} text\n"));
    qd::SourceTextView *text = view->textView();
    text->setSelectedRange({0, 0});
    const QTextBlock block = text->document()->firstBlock();
    const int length = block.length() - 1;
    double previous = -1;
    for (int step = 0; step < length; ++step) {
        const int position = text->textCursor().position();
        const QTextLine line = block.layout()->lineForTextPosition(position);
        ASSERT_TRUE(line.isValid());
        const double expected = line.cursorToX(position) + text->contentOffset().x();
        EXPECT_NEAR(text->cursorRect().x(), expected, 1.5) << "step " << step;
        EXPECT_GT(text->cursorRect().x(), previous) << "the caret moves right on screen at step " << step;
        previous = text->cursorRect().x();
        QTest::keyClick(text, Qt::Key_Right);
    }
    text->grab().save(screenshotPath("editor-bidi.png"));
}

TEST_F(EditorOnDisplay, TheAccessibilityBusReadsAndWritesTheText)
{
    ZK_NEED_DISPLAY();
    const QString content = QStringLiteral("\\documentclass{article}\nHello world\n");
    show(content);
    QAccessible::setActive(true);
    QProcess python;
    python.start(QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                       : QStringLiteral("python3"),
                 {QStringLiteral(ZK_SOURCE_DIR "/tests/ui/scripts/editor_text_atspi.py"),
                  QString::number(QCoreApplication::applicationPid()), QStringLiteral("5,30"), QStringLiteral("Z")});
    if (!python.waitForStarted(10000)) {
        ZK_MISSING_ORACLE() << "python3 is missing";
    }
    const int before = display->textEvents;
    for (int i = 0; i < 600 && python.state() != QProcess::NotRunning; ++i) {
        QTest::qWait(50);
    }
    const QByteArray out = python.readAllStandardOutput();
    ASSERT_FALSE(out.isEmpty()) << "AT-SPI said nothing: " << python.readAllStandardError().toStdString();
    const QJsonObject result = QJsonDocument::fromJson(out).object();
    const QJsonArray interfaces = result.value(QStringLiteral("interfaces")).toArray();
    EXPECT_TRUE(interfaces.contains(QStringLiteral("Text")));
    EXPECT_TRUE(interfaces.contains(QStringLiteral("EditableText")));
    EXPECT_EQ(result.value(QStringLiteral("text")).toString(), content);
    const QJsonArray moved = result.value(QStringLiteral("moved")).toArray();
    EXPECT_TRUE(moved.contains(5) && moved.contains(30)) << QJsonDocument(moved).toJson().toStdString();
    EXPECT_TRUE(result.value(QStringLiteral("inserted")).toBool());
    uitest::processEvents();
    EXPECT_EQ(view->displayedText(), QStringLiteral("Z") + content);
    EXPECT_EQ(display->textEvents, before + 1) << "the insertion reaches the core as one event";
}

TEST_F(EditorOnDisplay, ScreenshotsOfTokensSelectionWrapAndPlaceholder)
{
    ZK_NEED_DISPLAY();
    const int previousTheme = (int)qd::Settings::shared().editorThemeType();
    for (int theme : {1, 2}) {
        qd::Settings::shared().setEditorThemeType(theme);
        show(QStringLiteral("\\begin{figure}\n    \\includegraphics{") + QString(18, u'x') +
             QStringLiteral("} and a long line that wraps under its own indent with a hanging indent after it\n"
                            "\\end{figure}\n% a comment\n"));
        display->insertTabbable(zkc::String("width"), zkc::Range(16, 0));
        view->textView()->setSelectedRange({60, 20});
        QTest::qWait(50);
        const QImage shot = view->grab().toImage();
        EXPECT_FALSE(shot.isNull());
        shot.save(screenshotPath(theme == 1 ? "editor-light.png" : "editor-dark.png"));
        // The theme's background fills the text.
        auto scheme = qd::Settings::shared().editorTheme()->colourScheme();
        const QColor background = pf::qColorFromColour(scheme->backgroundColour());
        const QColor corner = shot.pixelColor(shot.width() - 30, shot.height() - 10);
        EXPECT_LT(std::abs(corner.red() - background.red()) + std::abs(corner.blue() - background.blue()), 24)
            << "theme " << theme;
    }
    qd::EditorViewMode placeholder;
    placeholder.mode = 1;
    placeholder.message = zkc::String("Project subfile figure.pdf is not editable in Marqel.");
    display->setEditorView(placeholder);
    QTest::qWait(50);
    view->grab().save(screenshotPath("editor-placeholder.png"));
    qd::Settings::shared().setEditorThemeType(previousTheme);
}

} // namespace
