// The live link of a cloud project's document open in a project window: the
// document joins the collaboration server through the signed-in account when
// it opens, so that what the user types in the window's editor reaches the
// server, another user's edits (tools/zkcollab) appear in the editor, Save
// keeps the text on both sides, and a divergence made while the link was
// down comes up in the window's own merge sheet, answered by keyboard.

#include "CloudServerFixture.h"

#include "collab/diff/ThreeWayMerge.h"

#include "ui/editor/SourceTextView.h"
#include "ui/shell/menu/QDOSXMainMenuManager.h"
#include "ui/platform/Action.h"
#include "ui/support/DisplaySupport.h"
#include "ui/support/Screenshots.h"

#include <QMenuBar>
#include <map>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

namespace cloudserverwindowtests {

namespace {

// Another user of a document: tools/zkcollab making seeded edits, then
// syncing until told to quit.
class OtherUser {
public:
    // With `firstMark`, every character it inserts is a code point of its
    // own, counting up from it.
    // `extra`: more of its options (where its edits go, how fast).
    OtherUser(const QString &root, int port, const std::string &pin, int64_t document, int client, int seed, int edits,
              char32_t firstMark = 0, const QStringList &extra = QStringList())
    {
        QStringList arguments{QStringLiteral("--port"),     QString::number(port),     QStringLiteral("--pin"),
                              QString::fromStdString(pin),  QStringLiteral("--root"),  root,
                              QStringLiteral("--document"), QString::number(document), QStringLiteral("--client"),
                              QString::number(client),      QStringLiteral("--seed"),  QString::number(seed),
                              QStringLiteral("--edits"),    QString::number(edits)};
        if (firstMark) {
            arguments << QStringLiteral("--mark") << QString::number(static_cast<uint32_t>(firstMark));
        }
        _process.start(zkcollabProgram(), arguments + extra);
    }
    ~OtherUser()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.write("quit\n");
            _process.closeWriteChannel();
            if (!_process.waitForFinished(10000)) {
                _process.kill();
                _process.waitForFinished(5000);
            }
        }
    }

    bool started() { return _process.waitForStarted(10000); }

    // True once its edits are made and the server has taken them all.
    bool editedAndAtRest()
    {
        if (!uitest::spinUntil([&] { return heard("zkcollab edited", false); }, 30000)) {
            return false;
        }
        return uitest::spinUntil([&] { return ask("report").startsWith("1 "); }, 30000);
    }

    // Its text as UTF-8 bytes.
    QByteArray text() { return QByteArray::fromHex(ask("text")); }

    // How many merges its session asked it to settle.
    int mergesShown()
    {
        const QList<QByteArray> fields = ask("report").split(' ');
        return fields.size() >= 4 ? fields[3].toInt() : -1;
    }

    QByteArray log() const { return _heard; }

private:
    bool heard(const QByteArray &line, bool clear)
    {
        if (clear) {
            _heard.clear();
        }
        _heard += _process.readAllStandardOutput();
        return _heard.contains(line);
    }

    // The rest of the line it answers the command with.
    QByteArray ask(const char *command)
    {
        QByteArray prefix = QByteArray("zkcollab ") + command + " ";
        _heard.clear();
        _process.write(QByteArray(command) + "\n");
        if (!uitest::spinUntil([&] { return heard(prefix, false) && _heard.indexOf('\n', _heard.indexOf(prefix)) > 0; },
                               5000)) {
            return QByteArray();
        }
        int at = _heard.indexOf(prefix) + prefix.size();
        return _heard.mid(at, _heard.indexOf('\n', at) - at);
    }

    QProcess _process;
    QByteArray _heard;
};

// The other user's options that make its first edit a line at the start of
// the text, where this window's user types while the link is down: both
// change one place, a conflict only the user can settle.
QStringList theirStart()
{
    return {QStringLiteral("--start"), QStringLiteral("Theirs\n")};
}

// Types the text into the widget key by key; a letter without a key of its
// own comes as the key event an input method sends.
void typeText(QWidget *widget, const QString &text)
{
    for (QChar letter : text) {
        if (letter.unicode() < 0x80) {
            QTest::keyClick(widget, letter.toLatin1());
        } else {
            QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(letter), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(letter), Qt::NoModifier);
        }
    }
}

// The code points of `text` in [first, first + 0x1000), as many times as
// each is there.
std::multiset<char32_t> marksIn(const QString &text, char32_t first)
{
    std::multiset<char32_t> marks;
    for (char32_t c : text.toUcs4()) {
        if (c >= first && c < first + 0x1000) {
            marks.insert(c);
        }
    }
    return marks;
}

} // namespace

// The project "Thesis" after another user's edits, open in a window whose
// document is linked, as the tests start from.
class CloudLiveLink : public CloudServerWindow {
protected:
    struct Opened {
        std::string thesis;
        int64_t root = 0;
        QByteArray first;
        QDOSXProjectWindowController *window = nullptr;
        QDOSXDocument *document = nullptr;
        qd::EditorView *editor = nullptr;
    } opened;

    void openThesis(uitest::AlertRecorder &alerts)
    {
        if (!QFileInfo::exists(zkcollabProgram())) {
            FAIL() << "zkcollab is not built";
        }
        opened.thesis = command(*service, "project Thesis");
        opened.root = rootFileOf(opened.thesis);
        ASSERT_GT(opened.root, 0);
        opened.first = otherUserEdits(opened.root, 20);
        ASSERT_FALSE(opened.first.isEmpty());
        ASSERT_NO_FATAL_FAILURE(signIn(1));
        opened.window = openLinked(opened.thesis, alerts);
        ASSERT_NE(opened.window, nullptr);
        opened.document = cloudDocuments()[0];
        ASSERT_EQ(documentText(opened.document), opened.first);
        opened.editor = editorOf(opened.window);
        ASSERT_NE(opened.editor, nullptr);
    }

    // The link goes down and cannot come back; the user types a line of
    // text at the start of the opened document.
    void typeFirstLineWithTheLinkDown(const QString &line)
    {
        for (const char *order : {"refuse", "cut"}) {
            EXPECT_EQ(command(*collabProxy, order), "ok");
        }
        ASSERT_TRUE(uitest::spinUntil(
            [&] { return linkSession(opened.document) && !linkSession(opened.document)->handshakeDone; }, 15000));
        opened.editor->textView()->setFocus();
        QTest::keyClick(opened.editor->textView(), Qt::Key_Home, Qt::ControlModifier);
        typeText(opened.editor->textView(), line);
        QTest::keyClick(opened.editor->textView(), Qt::Key_Return);
    }

    // Presses Merge on the sheet, then on every sheet shown after it, until
    // the link is at rest with the server's text in the document and in the
    // other user's copy; counts the sheets answered. The ends once seen at
    // one text count as settled: the wait looks once more when it ends, and
    // a look presses a sheet shown meanwhile.
    bool mergeUntilSettled(QDOSXConnectDocumentMerger *merger, QDOSXConnectMergeSheet *pressed, QDOSXDocument *document,
                           int64_t root, OtherUser &other, int &sheets)
    {
        pressed->mergeButton()->setFocus();
        QTest::keyClick(pressed->mergeButton(), Qt::Key_Space);
        sheets = 1;
        bool settled = false;
        uitest::spinUntil(
            [&] {
                if (settled) {
                    return true;
                }
                auto *sheet = merger->currentSheet();
                if (sheet && sheet != pressed && sheet->isVisible() && !sheet->isComparing()) {
                    pressed = sheet;
                    ++sheets;
                    sheet->mergeButton()->setFocus();
                    QTest::keyClick(sheet->mergeButton(), Qt::Key_Space);
                    return false;
                }
                settled = linkAtRest(document) && serverText(root) == documentText(document) &&
                          other.text() == serverText(root);
                return settled;
            },
            90000);
        return settled;
    }
};

// Typed in the editor, the text reaches the server; the other user's edits
// reach the editor; Save writes the local copy while the link is live, and
// the project opened again shows the same text from the server.
TEST_F(CloudLiveLink, TheEditorsTextTravelsBothWaysAndSaveKeepsIt)
{
    uitest::AlertRecorder alerts;
    ASSERT_NO_FATAL_FAILURE(openThesis(alerts));
    const std::string thesis = opened.thesis;
    const int64_t root = opened.root;
    const QByteArray first = opened.first;
    QDOSXProjectWindowController *window = opened.window;
    auto *document = opened.document;
    qd::EditorView *editor = opened.editor;
    EXPECT_EQ(editor->displayedText(), QString::fromUtf8(first));
    // A document edited with others is not renamed under them; it can
    // still be duplicated.
    {
        auto *bar = window->qdWindow()->findChild<QMenuBar *>();
        ASSERT_NE(bar, nullptr);
        std::map<std::string, bool> enabled;
        for (QAction *action : QDOSXMainMenuManager::itemsOf(bar)) {
            auto *named = qobject_cast<pf::Action *>(action);
            if (named && (named->actionName() == "renameDocument:" || named->actionName() == "duplicateDocument:")) {
                named->updateEnabled();
                enabled[named->actionName()] = named->isEnabled();
            }
        }
        EXPECT_EQ(enabled, (std::map<std::string, bool>{{"duplicateDocument:", true}, {"renameDocument:", false}}));
    }

    // Typed at the start of the text, with a letter outside ASCII.
    editor->textView()->setFocus();
    QTest::keyClick(editor->textView(), Qt::Key_Home, Qt::ControlModifier);
    typeText(editor->textView(), QStringLiteral("Live caf\u00e9 "));
    QByteArray typed = QByteArray("Live caf\xc3\xa9 ") + first;
    EXPECT_TRUE(uitest::spinUntil([&] { return linkAtRest(document) && serverText(root) == typed; }, 30000))
        << "server: " << serverText(root).toStdString() << "\neditor: " << documentText(document).toStdString();
    EXPECT_EQ(distinctTexts({serverText(root), documentText(document), typed}), "1");
    EXPECT_TRUE(document->isDocumentEdited());

    // The other user edits; the editor shows the server's text.
    QByteArray theirs;
    {
        OtherUser other(folder.filePath(QStringLiteral("other-live")), collabProxy->port,
                        certificate.folder + "/cert.pem", root, 93, 5, 12);
        ASSERT_TRUE(other.started());
        ASSERT_TRUE(other.editedAndAtRest()) << other.log().toStdString();
        theirs = serverText(root);
        EXPECT_NE(theirs, typed);
        EXPECT_TRUE(uitest::spinUntil(
            [&] { return linkAtRest(document) && editor->displayedText() == QString::fromUtf8(theirs); }, 30000))
            << "server: " << theirs.toStdString() << "\neditor: " << editor->displayedText().toStdString();
        EXPECT_EQ(distinctTexts({theirs, documentText(document), other.text()}), "1");
    }
    uitest::spinUntil([] { return false; }, 300);
    EXPECT_FALSE(uitest::saveScreenshot(window->qdWindow(), QStringLiteral("cloud-live-link-window")).isEmpty());

    // Save from the keyboard while the link is live: the local copy holds
    // the editor's text, the server the same.
    QTest::keyClick(editor->textView(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(editor->textView(), QStringLiteral(" saved"));
    QByteArray saved = theirs + " saved";
    ASSERT_EQ(documentText(document), saved);
    QTest::keySequence(editor->textView(), QKeySequence::Save);
    EXPECT_TRUE(uitest::spinUntil([&] { return !document->isDocumentEdited(); }, 10000));
    EXPECT_TRUE(uitest::spinUntil([&] { return linkAtRest(document) && serverText(root) == saved; }, 30000))
        << "server: " << serverText(root).toStdString();
    QString replica = document->path();
    EXPECT_EQ(distinctTexts({fileBytes(replica), serverText(root), saved}), "1")
        << "local copy: " << fileBytes(replica).toStdString();

    // Closed, the document gives its session back; opened again, the
    // project shows the saved text from the server.
    closeWindows();
    ASSERT_TRUE(uitest::spinUntil([&] { return cloudDocuments().empty(); }));
    EXPECT_TRUE(uitest::spinUntil([&] { return !qdc::ClientSessionPool::shared()->isActive(root); }, 10000));
    window = openLinked(thesis, alerts);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(documentText(cloudDocuments()[0]), saved);
    EXPECT_EQ(editorOf(window)->displayedText(), QString::fromUtf8(saved));
    EXPECT_TRUE(alerts.shown.empty()) << alertTexts(alerts);
}

// Both users edit while the window's link is down (the proxy refuses it),
// each with a line at the start of the text; once it is back the window
// shows its merge sheet, the user keeps "Ours"
// and merges by keyboard, and the server, the other user and the editor end
// with that text.
TEST_F(CloudLiveLink, EditsMadeWhileTheLinkWasDownAreSettledInTheWindowsSheet)
{
    uitest::AlertRecorder alerts;
    ASSERT_NO_FATAL_FAILURE(openThesis(alerts));
    const std::string thesis = opened.thesis;
    const int64_t root = opened.root;
    const QByteArray first = opened.first;
    QDOSXProjectWindowController *window = opened.window;
    auto *document = opened.document;
    qd::EditorView *editor = opened.editor;
    auto merger = std::dynamic_pointer_cast<QDOSXConnectDocumentMerger>(cloudPaneOf(window)->documentMerger());
    ASSERT_NE(merger, nullptr);

    // The link goes down and cannot come back; the user types at the start.
    ASSERT_NO_FATAL_FAILURE(typeFirstLineWithTheLinkDown(QStringLiteral("Ours \u00e9")));
    QByteArray ours = documentText(document);
    ASSERT_TRUE(ours.startsWith("Ours \xc3\xa9\n")) << ours.toStdString();

    // The other user edits on the server directly meanwhile.
    OtherUser other(folder.filePath(QStringLiteral("other-direct")), collab->port, certificate.folder + "/cert.pem",
                    root, 94, 13, 15, 0, theirStart());
    ASSERT_TRUE(other.started());
    ASSERT_TRUE(other.editedAndAtRest()) << other.log().toStdString();
    QByteArray theirs = serverText(root);
    ASSERT_NE(theirs, first);
    EXPECT_EQ(documentText(document), ours);

    // Back online: the window's own sheet comes up over it.
    ASSERT_NO_FATAL_FAILURE(bringTheLinkBack());
    ASSERT_TRUE(uitest::spinUntil([&] { return merger->currentSheet() && merger->currentSheet()->isVisible(); }, 60000))
        << "alerts: " << alertTexts(alerts);
    auto *sheet = merger->currentSheet();
    EXPECT_EQ(sheet->parentWidget() ? sheet->parentWidget()->window() : sheet->window(), window->qdWindow());
    EXPECT_TRUE(sheet->textView()->toPlainText().contains(QStringLiteral("Ours \u00e9")));
    uitest::spinUntil([] { return false; }, 300);
    EXPECT_FALSE(uitest::saveScreenshot(window->qdWindow(), QStringLiteral("cloud-live-link-merge-window")).isEmpty());
    EXPECT_FALSE(uitest::saveScreenshot(sheet, QStringLiteral("cloud-live-link-merge-sheet")).isEmpty());

    // The user goes on typing while the sheet is up: the keys go where the
    // keyboard's focus is, the editor's caret after the typed line, never
    // into the sheet's text.
    QWidget *focused = QApplication::focusWidget();
    EXPECT_EQ(focused, editor->textView()) << (focused ? focused->metaObject()->className() : "no focus");
    const QString sheetBefore = sheet->textView()->toPlainText();
    typeText(focused ? focused : editor->textView(), QStringLiteral("kept "));
    EXPECT_EQ(sheet->textView()->toPlainText(), sheetBefore);
    const QByteArray oursTyped = ours.left(8) + "kept " + ours.mid(8);
    EXPECT_EQ(documentText(document), oursTyped);

    // "Ours", then Merge, from the keyboard: what was typed meanwhile stays.
    sheet->oursButton()->setFocus();
    QTest::keyClick(sheet->oursButton(), Qt::Key_Space);
    EXPECT_EQ(QByteArray::fromStdString(sheet->finalString().stdString()), ours);
    sheet->mergeButton()->setFocus();
    QTest::keyClick(sheet->mergeButton(), Qt::Key_Space);
    ours = oursTyped;

    // One text everywhere: the server's, the editor's and the other user's.
    EXPECT_TRUE(uitest::spinUntil([&] { return linkAtRest(document) && serverText(root) == ours; }, 60000))
        << "server: " << serverText(root).toStdString() << "\neditor: " << documentText(document).toStdString()
        << "\ntheirs: " << theirs.toStdString();
    EXPECT_TRUE(uitest::spinUntil([&] { return other.text() == ours; }, 30000)) << other.text().toStdString();
    EXPECT_EQ(editor->displayedText(), QString::fromUtf8(ours));
    EXPECT_EQ(distinctTexts({serverText(root), documentText(document), other.text(), ours}), "1");
    EXPECT_TRUE(alerts.shown.empty()) << alertTexts(alerts);
}

// The merge sheet leaves the editor its keyboard, and keys alone reach it:
// F6, the window's round of its panes, ends at the sheet, whose accessible
// description (what a screen reader reads of it) names that key; F6 in the
// sheet gives the keyboard back to the editor where it was. Reached so, Tab,
// Space on "Ours", Tab to Merge and Space settle the text everywhere, with
// what was typed in between kept.
TEST_F(CloudLiveLink, KeysAloneReachTheMergeSheetAndSettleIt)
{
    uitest::AlertRecorder alerts;
    ASSERT_NO_FATAL_FAILURE(openThesis(alerts));
    const int64_t root = opened.root;
    QDOSXProjectWindowController *window = opened.window;
    auto *document = opened.document;
    qd::EditorView *editor = opened.editor;
    auto merger = std::dynamic_pointer_cast<QDOSXConnectDocumentMerger>(cloudPaneOf(window)->documentMerger());
    ASSERT_NE(merger, nullptr);

    ASSERT_NO_FATAL_FAILURE(typeFirstLineWithTheLinkDown(QStringLiteral("Keys")));
    QByteArray ours = documentText(document);
    ASSERT_TRUE(ours.startsWith("Keys\n")) << ours.toStdString();
    OtherUser other(folder.filePath(QStringLiteral("other-keys")), collab->port, certificate.folder + "/cert.pem", root,
                    96, 19, 15, 0, theirStart());
    ASSERT_TRUE(other.started());
    ASSERT_TRUE(other.editedAndAtRest()) << other.log().toStdString();
    ASSERT_NO_FATAL_FAILURE(bringTheLinkBack());
    ASSERT_TRUE(uitest::spinUntil([&] { return merger->currentSheet() && merger->currentSheet()->isVisible(); }, 60000))
        << "alerts: " << alertTexts(alerts) << "\nlink: " << linkState(document)
        << "\nserver: " << serverText(root).toStdString();
    QDOSXConnectMergeSheet *sheet = merger->currentSheet();
    ASSERT_TRUE(uitest::spinUntil([&] { return !sheet->isComparing(); }, 30000));
    ASSERT_EQ(QApplication::focusWidget(), editor->textView());

    // What AT-SPI tells of the sheet: a dialog named after the conflict
    // whose description says how the keyboard gets there.
    uitest::AccessibleTree tree = uitest::readAccessibleTree();
    ZK_REQUIRE_ACCESSIBLE_TREE(tree);
    QString described;
    for (const QJsonObject &object : tree.objects) {
        if (object["name"].toString() == QStringLiteral("Merge Conflict") &&
            object["role"].toString() == QStringLiteral("dialog")) {
            described = object["description"].toString();
        }
    }
    EXPECT_TRUE(described.contains(QStringLiteral("F6"))) << described.toStdString();

    // F6 round the panes until the sheet has the keyboard.
    auto pressOnFocus = [](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget *focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, static_cast<Qt::Key>(key), modifiers);
        uitest::spinUntil([] { return false; }, 100);
    };
    auto sheetHasKeyboard = [&] {
        QWidget *focused = QApplication::focusWidget();
        return QApplication::activeWindow() == sheet && focused && sheet->isAncestorOf(focused);
    };
    QWidget *left = nullptr;
    for (int presses = 0; presses < 4 && !sheetHasKeyboard(); ++presses) {
        left = QApplication::focusWidget();
        ASSERT_NO_FATAL_FAILURE(pressOnFocus(Qt::Key_F6));
        uitest::spinUntil(sheetHasKeyboard, 2000);
    }
    ASSERT_TRUE(sheetHasKeyboard()) << (QApplication::focusWidget()
                                            ? QApplication::focusWidget()->metaObject()->className()
                                            : "no focus");
    EXPECT_EQ(QApplication::focusWidget(), sheet->textView());

    // F6 in the sheet: the keyboard goes back where it was; Shift+F6 from
    // there (the viewer, the last pane of the round) to the editor, at its
    // caret, where typing goes on.
    ASSERT_NO_FATAL_FAILURE(pressOnFocus(Qt::Key_F6));
    ASSERT_TRUE(uitest::spinUntil([&] { return QApplication::focusWidget() == left; }, 5000))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");
    for (int presses = 0; presses < 3 && QApplication::focusWidget() != editor->textView(); ++presses) {
        ASSERT_NO_FATAL_FAILURE(pressOnFocus(Qt::Key_F6, Qt::ShiftModifier));
    }
    ASSERT_EQ(QApplication::focusWidget(), editor->textView());
    const QString sheetBefore = sheet->textView()->toPlainText();
    typeText(editor->textView(), QStringLiteral("back "));
    EXPECT_EQ(sheet->textView()->toPlainText(), sheetBefore);
    const QByteArray oursTyped = ours.left(5) + "back " + ours.mid(5);
    EXPECT_EQ(documentText(document), oursTyped);

    // Again to the sheet (Shift+F6 goes the other way round), then Tab to
    // Ours, Space, Tab past Theirs to Merge, Space.
    for (int presses = 0; presses < 4 && !sheetHasKeyboard(); ++presses) {
        ASSERT_NO_FATAL_FAILURE(pressOnFocus(Qt::Key_F6, Qt::ShiftModifier));
        uitest::spinUntil(sheetHasKeyboard, 2000);
    }
    ASSERT_TRUE(sheetHasKeyboard());
    for (int key : {Qt::Key_Tab, Qt::Key_Tab}) {
        ASSERT_NO_FATAL_FAILURE(pressOnFocus(key));
    }
    ASSERT_EQ(QApplication::focusWidget(), sheet->oursButton());
    ASSERT_NO_FATAL_FAILURE(pressOnFocus(Qt::Key_Space));
    EXPECT_EQ(QByteArray::fromStdString(sheet->finalString().stdString()), ours);
    for (int key : {Qt::Key_Tab, Qt::Key_Tab}) {
        ASSERT_NO_FATAL_FAILURE(pressOnFocus(key));
    }
    ASSERT_EQ(QApplication::focusWidget(), sheet->mergeButton());
    ASSERT_NO_FATAL_FAILURE(pressOnFocus(Qt::Key_Space));

    EXPECT_TRUE(uitest::spinUntil([&] { return linkAtRest(document) && serverText(root) == oursTyped; }, 60000))
        << "server: " << serverText(root).toStdString() << "\neditor: " << documentText(document).toStdString();
    EXPECT_TRUE(uitest::spinUntil([&] { return other.text() == oursTyped; }, 30000)) << other.text().toStdString();
    EXPECT_EQ(editor->displayedText(), QString::fromUtf8(oursTyped));
    EXPECT_TRUE(alerts.shown.empty()) << alertTexts(alerts);
}

// The same divergence settled by pressing Merge on the marked text: the
// window's typing and the other user's edits are each in the result once,
// and what the other user deleted stays deleted.
TEST_F(CloudLiveLink, MergingBothVersionsInTheSheetKeepsEachEditOnce)
{
    uitest::AlertRecorder alerts;
    ASSERT_NO_FATAL_FAILURE(openThesis(alerts));
    const int64_t root = opened.root;
    const QByteArray first = opened.first;
    auto *document = opened.document;
    qd::EditorView *editor = opened.editor;
    auto merger = std::dynamic_pointer_cast<QDOSXConnectDocumentMerger>(cloudPaneOf(opened.window)->documentMerger());
    ASSERT_NE(merger, nullptr);

    ASSERT_NO_FATAL_FAILURE(typeFirstLineWithTheLinkDown(QStringLiteral("Merged \u00e9")));
    const QByteArray ours = documentText(document);
    ASSERT_TRUE(ours.startsWith("Merged \xc3\xa9\n")) << ours.toStdString();

    OtherUser other(folder.filePath(QStringLiteral("other-both")), collab->port, certificate.folder + "/cert.pem", root,
                    95, 17, 15, 0, theirStart());
    ASSERT_TRUE(other.started());
    ASSERT_TRUE(other.editedAndAtRest()) << other.log().toStdString();
    const QByteArray theirs = serverText(root);
    ASSERT_NE(theirs, first);

    ASSERT_NO_FATAL_FAILURE(bringTheLinkBack());
    ASSERT_TRUE(uitest::spinUntil([&] { return merger->currentSheet() && merger->currentSheet()->isVisible(); }, 60000))
        << "alerts: " << alertTexts(alerts);
    auto *sheet = merger->currentSheet();
    ASSERT_TRUE(uitest::spinUntil([&] { return !sheet->isComparing(); }, 30000));
    // A failure leaves the merge's inputs in the test's folder.
    auto keepInputs = [&] {
        folder.setAutoRemove(false);
        QFile log(folder.filePath(QStringLiteral("merge-inputs.txt")));
        if (log.open(QIODevice::WriteOnly)) {
            const auto &shown = sheet->merge();
            for (const auto &[name, text] : std::vector<std::pair<const char *, std::string>>{
                     {"first", first.toStdString()},
                     {"ours typed", ours.toStdString()},
                     {"theirs on the server", theirs.toStdString()},
                     {"sheet base",
                      shown ? shown->baseText.value_or(zkc::String("(not known)")).stdString() : std::string()},
                     {"sheet ours", shown ? shown->oursText.stdString() : std::string()},
                     {"sheet theirs", shown ? shown->theirsText.stdString() : std::string()},
                     {"sheet text", sheet->finalString().stdString()}}) {
                log.write(QByteArray("==== ") + name + "\n" + QByteArray::fromStdString(text) + "\n");
            }
        }
        return log.fileName().toStdString();
    };
    // The sheet shows the versions the user typed and the server holds,
    // joined on the text both had.
    ASSERT_NE(sheet->merge(), nullptr);
    EXPECT_EQ(sheet->merge()->baseText.value_or(zkc::String("(not known)")).stdString(), first.toStdString())
        << "inputs in " << keepInputs();
    EXPECT_EQ(sheet->merge()->oursText.stdString(), ours.toStdString()) << "inputs in " << keepInputs();
    EXPECT_EQ(sheet->merge()->theirsText.stdString(), theirs.toStdString()) << "inputs in " << keepInputs();
    // The marked text is both sides' changes on the text both had.
    const zkc::String expected = qdc::ThreeWayMerge::merge(
        zkc::String(first.toStdString()), zkc::String(ours.toStdString()), zkc::String(theirs.toStdString()));
    EXPECT_EQ(sheet->finalString().stdString(), expected.stdString()) << "inputs in " << keepInputs();
    EXPECT_EQ(QString::fromStdString(expected.stdString()).count(QStringLiteral("Merged \u00e9\n")), 1)
        << "inputs in " << keepInputs();
    sheet->mergeButton()->setFocus();
    QTest::keyClick(sheet->mergeButton(), Qt::Key_Space);

    const QByteArray wanted = QByteArray::fromStdString(expected.stdString());
    EXPECT_TRUE(uitest::spinUntil([&] { return linkAtRest(document) && serverText(root) == wanted; }, 60000))
        << "server: " << serverText(root).toStdString() << "\nwanted: " << wanted.toStdString();
    EXPECT_TRUE(uitest::spinUntil([&] { return other.text() == wanted; }, 30000)) << other.text().toStdString();
    EXPECT_EQ(editor->displayedText(), QString::fromUtf8(wanted));
    EXPECT_EQ(QString::fromUtf8(wanted).count(QStringLiteral("Merged \u00e9")), 1);
    EXPECT_TRUE(alerts.shown.empty()) << alertTexts(alerts);
}

// While the sheet is up the user types in the editor, at both ends, and
// another user's edits reach the server (and this window's link); Merge is
// pressed on the sheet's text as it was shown. Every character typed on
// either side is then in the text once, in the editor and on the server,
// and what the other user deleted stays deleted.
TEST_F(CloudLiveLink, TypingAndTheServersEditsWhileTheSheetIsUpAreEachKeptOnceByMerge)
{
    uitest::AlertRecorder alerts;
    ASSERT_NO_FATAL_FAILURE(openThesis(alerts));
    const int64_t root = opened.root;
    auto *document = opened.document;
    qd::EditorView *editor = opened.editor;
    auto merger = std::dynamic_pointer_cast<QDOSXConnectDocumentMerger>(cloudPaneOf(opened.window)->documentMerger());
    ASSERT_NE(merger, nullptr);

    // The window's characters are code points of their own (the basic
    // plane's private use area), so that each one's fate can be followed.
    constexpr char32_t windowMark = 0xE000;
    ASSERT_NO_FATAL_FAILURE(typeFirstLineWithTheLinkDown(QStringLiteral("Shown \ue000\ue001")));
    OtherUser before(folder.filePath(QStringLiteral("other-before")), collab->port, certificate.folder + "/cert.pem",
                     root, 96, 21, 15, 0, theirStart());
    ASSERT_TRUE(before.started());
    ASSERT_TRUE(before.editedAndAtRest()) << before.log().toStdString();

    ASSERT_NO_FATAL_FAILURE(bringTheLinkBack());
    ASSERT_TRUE(uitest::spinUntil([&] { return merger->currentSheet() && merger->currentSheet()->isVisible(); }, 60000))
        << "alerts: " << alertTexts(alerts);
    ASSERT_TRUE(uitest::spinUntil([&] { return !merger->currentSheet()->isComparing(); }, 30000));
    const QString shownSheetText = QString::fromStdString(merger->currentSheet()->finalString().stdString());

    // Typed in the editor while the sheet is up, at the end and at the start.
    const QString atEnd = QStringLiteral(" tail\ue002\ue003");
    const QString atStart = QStringLiteral("\ue004\ue005 ");
    opened.editor->textView()->setFocus();
    QTest::keyClick(editor->textView(), Qt::Key_End, Qt::ControlModifier);
    typeText(editor->textView(), atEnd);
    QTest::keyClick(editor->textView(), Qt::Key_Home, Qt::ControlModifier);
    typeText(editor->textView(), atStart);
    ASSERT_EQ(editor->displayedText().count(atEnd), 1) << editor->displayedText().toStdString();
    ASSERT_EQ(editor->displayedText().count(atStart), 1) << editor->displayedText().toStdString();

    // Meanwhile another user's edits reach the server, each inserted
    // character a code point of its own (the window's link, awaiting the
    // answer, takes them once it has given it).
    constexpr char32_t firstMark = 0xF4000;
    OtherUser meanwhile(folder.filePath(QStringLiteral("other-meanwhile")), collab->port,
                        certificate.folder + "/cert.pem", root, 97, 23, 30, firstMark);
    ASSERT_TRUE(meanwhile.started());
    ASSERT_TRUE(meanwhile.editedAndAtRest()) << meanwhile.log().toStdString();
    const QString server = QString::fromUtf8(serverText(root));
    const std::multiset<char32_t> theirMarks = marksIn(server, firstMark);
    ASSERT_FALSE(theirMarks.empty()) << server.toStdString();
    ASSERT_NE(merger->currentSheet(), nullptr);
    EXPECT_TRUE(merger->currentSheet()->isVisible());

    // Merge on the sheet's text; a sheet shown again (the conflict moved on)
    // is answered the same way.
    auto *pressed = merger->currentSheet();
    EXPECT_EQ(QString::fromStdString(pressed->finalString().stdString()), shownSheetText);
    int sheets = 0;
    const bool settled = mergeUntilSettled(merger.get(), pressed, document, root, meanwhile, sheets);
    const QString final = QString::fromUtf8(serverText(root));
    EXPECT_TRUE(settled) << "server: " << final.toStdString() << "\neditor: " << editor->displayedText().toStdString();
    EXPECT_EQ(editor->displayedText(), final);
    EXPECT_EQ(distinctTexts({serverText(root), documentText(document), meanwhile.text()}), "1");
    // What was typed on top of the sheet stays whole; the line typed while
    // the link was down is joined with the other user's insertions made at
    // the same place, its characters each kept once.
    for (const QString &typed : {atEnd, atStart}) {
        EXPECT_EQ(final.count(typed), 1) << typed.toStdString() << " in " << final.toStdString();
    }
    EXPECT_EQ(marksIn(final, windowMark), (std::multiset<char32_t>{0xE000, 0xE001, 0xE002, 0xE003, 0xE004, 0xE005}))
        << final.toStdString();
    // The other user's characters: each one the server held, once, and none
    // it had deleted.
    EXPECT_EQ(marksIn(final, firstMark), theirMarks) << final.toStdString() << "\nsheets answered: " << sheets;
    EXPECT_TRUE(alerts.shown.empty()) << alertTexts(alerts);
}

// While the conflict's sheet is up the session refuses an edit (the
// document's text and the session's went apart): the document hands the
// link its whole text, and the sheet over the refused text takes the
// conflict sheet's place. Merge on it settles the conflict as well: the
// other user's characters stay, each once, beside the refused text.
TEST_F(CloudLiveLink, ARefusedEditWhileTheConflictIsShownKeepsTheServersSide)
{
    uitest::AlertRecorder alerts;
    ASSERT_NO_FATAL_FAILURE(openThesis(alerts));
    const int64_t root = opened.root;
    auto *document = opened.document;
    qd::EditorView *editor = opened.editor;
    auto merger = std::dynamic_pointer_cast<QDOSXConnectDocumentMerger>(cloudPaneOf(opened.window)->documentMerger());
    ASSERT_NE(merger, nullptr);

    constexpr char32_t windowMark = 0xE000;
    ASSERT_NO_FATAL_FAILURE(typeFirstLineWithTheLinkDown(QStringLiteral("Ours \ue000\ue001")));
    constexpr char32_t firstMark = 0xF5000;
    OtherUser other(folder.filePath(QStringLiteral("other-refused")), collab->port, certificate.folder + "/cert.pem",
                    root, 98, 29, 25, firstMark, theirStart());
    ASSERT_TRUE(other.started());
    ASSERT_TRUE(other.editedAndAtRest()) << other.log().toStdString();
    const std::multiset<char32_t> theirMarks = marksIn(QString::fromUtf8(serverText(root)), firstMark);
    ASSERT_FALSE(theirMarks.empty());

    ASSERT_NO_FATAL_FAILURE(bringTheLinkBack());
    ASSERT_TRUE(uitest::spinUntil([&] { return merger->currentSheet() && merger->currentSheet()->isVisible(); }, 60000))
        << "alerts: " << alertTexts(alerts);
    auto *conflict = merger->currentSheet();
    ASSERT_TRUE(uitest::spinUntil([&] { return !conflict->isComparing(); }, 30000));

    // The refused edit, as the document passes it on.
    auto common = document->documentCommon();
    auto link = common ? std::dynamic_pointer_cast<qdc::DocumentCommonLink>(common->documentSyncController()) : nullptr;
    ASSERT_NE(link, nullptr);
    const QString refused = QStringLiteral(" refused\ue002\ue003");
    link->panicSession(zkc::String((editor->displayedText() + refused).toStdString()));
    auto *pressed = conflict;
    ASSERT_TRUE(uitest::spinUntil(
        [&] {
            auto *sheet = merger->currentSheet();
            return sheet && sheet != conflict && sheet->isVisible() && !sheet->isComparing();
        },
        30000));
    pressed = merger->currentSheet();
    EXPECT_EQ(QString::fromStdString(pressed->finalString().stdString()).count(refused), 1);
    int sheets = 0;
    const bool settled = mergeUntilSettled(merger.get(), pressed, document, root, other, sheets);
    const QString final = QString::fromUtf8(serverText(root));
    EXPECT_TRUE(settled) << "server: " << final.toStdString() << "\neditor: " << editor->displayedText().toStdString();
    EXPECT_EQ(editor->displayedText(), final);
    EXPECT_EQ(marksIn(final, windowMark), (std::multiset<char32_t>{0xE000, 0xE001, 0xE002, 0xE003}))
        << final.toStdString();
    EXPECT_EQ(marksIn(final, firstMark), theirMarks) << final.toStdString() << "\nsheets answered: " << sheets;
}

// The other way round: the session refuses an edit while the link is
// down, and the sheet over the refused text is still up when the link
// comes back to a conflict; the conflict's sheet takes its place. Merge on
// it keeps the refused text (which the document shows) once, beside the
// other user's characters.
TEST_F(CloudLiveLink, AConflictsSheetInPlaceOfARefusedEditsKeepsTheRefusedText)
{
    uitest::AlertRecorder alerts;
    ASSERT_NO_FATAL_FAILURE(openThesis(alerts));
    const int64_t root = opened.root;
    auto *document = opened.document;
    qd::EditorView *editor = opened.editor;
    auto merger = std::dynamic_pointer_cast<QDOSXConnectDocumentMerger>(cloudPaneOf(opened.window)->documentMerger());
    ASSERT_NE(merger, nullptr);

    constexpr char32_t windowMark = 0xE000;
    ASSERT_NO_FATAL_FAILURE(typeFirstLineWithTheLinkDown(QStringLiteral("Ours \ue000\ue001")));
    auto common = document->documentCommon();
    auto link = common ? std::dynamic_pointer_cast<qdc::DocumentCommonLink>(common->documentSyncController()) : nullptr;
    ASSERT_NE(link, nullptr);
    const QString refused = QStringLiteral(" refused\ue002\ue003");
    link->panicSession(zkc::String((editor->displayedText() + refused).toStdString()));
    ASSERT_TRUE(
        uitest::spinUntil([&] { return merger->currentSheet() && merger->currentSheet()->isVisible(); }, 30000));
    auto *overRefused = merger->currentSheet();

    constexpr char32_t firstMark = 0xF6000;
    OtherUser other(folder.filePath(QStringLiteral("other-after-refusal")), collab->port,
                    certificate.folder + "/cert.pem", root, 99, 31, 25, firstMark, theirStart());
    ASSERT_TRUE(other.started());
    ASSERT_TRUE(other.editedAndAtRest()) << other.log().toStdString();
    const std::multiset<char32_t> theirMarks = marksIn(QString::fromUtf8(serverText(root)), firstMark);
    ASSERT_FALSE(theirMarks.empty());

    ASSERT_NO_FATAL_FAILURE(bringTheLinkBack());
    ASSERT_TRUE(uitest::spinUntil(
        [&] {
            auto *sheet = merger->currentSheet();
            return sheet && sheet != overRefused && sheet->isVisible() && !sheet->isComparing();
        },
        60000))
        << "alerts: " << alertTexts(alerts);
    auto *pressed = merger->currentSheet();
    int sheets = 0;
    const bool settled = mergeUntilSettled(merger.get(), pressed, document, root, other, sheets);
    const QString final = QString::fromUtf8(serverText(root));
    EXPECT_TRUE(settled) << "server: " << final.toStdString() << "\neditor: " << editor->displayedText().toStdString();
    EXPECT_EQ(editor->displayedText(), final);
    EXPECT_EQ(marksIn(final, windowMark), (std::multiset<char32_t>{0xE000, 0xE001, 0xE002, 0xE003}))
        << final.toStdString() << "\nsheets answered: " << sheets;
    EXPECT_EQ(marksIn(final, firstMark), theirMarks) << final.toStdString();
}

// A refused edit with the link up while another user types: the sheet over
// the refused text is up while the other user's edits reach the server and
// this window's text. Merge on it keeps each of those edits once beside the
// refused text.
TEST_F(CloudLiveLink, ARefusedEditsSheetAnsweredWhileAnotherUserTypesKeepsTheirEditsOnce)
{
    uitest::AlertRecorder alerts;
    ASSERT_NO_FATAL_FAILURE(openThesis(alerts));
    const int64_t root = opened.root;
    auto *document = opened.document;
    qd::EditorView *editor = opened.editor;
    auto merger = std::dynamic_pointer_cast<QDOSXConnectDocumentMerger>(cloudPaneOf(opened.window)->documentMerger());
    ASSERT_NE(merger, nullptr);
    ASSERT_TRUE(uitest::spinUntil([&] { return linkAtRest(document); }, 30000));

    constexpr char32_t windowMark = 0xE000;
    auto common = document->documentCommon();
    auto link = common ? std::dynamic_pointer_cast<qdc::DocumentCommonLink>(common->documentSyncController()) : nullptr;
    ASSERT_NE(link, nullptr);
    const QString refused = QStringLiteral("refused\ue000\ue001 ");
    link->panicSession(zkc::String((refused + editor->displayedText()).toStdString()));
    ASSERT_TRUE(uitest::spinUntil(
        [&] {
            return merger->currentSheet() && merger->currentSheet()->isVisible() &&
                   !merger->currentSheet()->isComparing();
        },
        30000));
    auto *pressed = merger->currentSheet();

    // The other user's edits reach the server and, the link being up, this
    // window's text, while the sheet is up.
    constexpr char32_t firstMark = 0xF7000;
    OtherUser other(folder.filePath(QStringLiteral("other-typing")), collab->port, certificate.folder + "/cert.pem",
                    root, 100, 37, 25, firstMark);
    ASSERT_TRUE(other.started());
    ASSERT_TRUE(other.editedAndAtRest()) << other.log().toStdString();
    const QByteArray server = serverText(root);
    const std::multiset<char32_t> theirMarks = marksIn(QString::fromUtf8(server), firstMark);
    ASSERT_FALSE(theirMarks.empty());
    ASSERT_TRUE(uitest::spinUntil([&] { return documentText(document) == server; }, 30000))
        << "editor: " << documentText(document).toStdString() << "\nserver: " << server.toStdString();
    ASSERT_EQ(merger->currentSheet(), pressed);
    const QString answered = QString::fromStdString(pressed->finalString().stdString());
    EXPECT_EQ(marksIn(answered, windowMark).size(), 2u) << answered.toStdString();

    int sheets = 0;
    const bool settled = mergeUntilSettled(merger.get(), pressed, document, root, other, sheets);
    const QString final = QString::fromUtf8(serverText(root));
    EXPECT_TRUE(settled) << "server: " << final.toStdString() << "\neditor: " << editor->displayedText().toStdString();
    EXPECT_EQ(editor->displayedText(), final);
    EXPECT_EQ(marksIn(final, windowMark), (std::multiset<char32_t>{0xE000, 0xE001}))
        << final.toStdString() << "\nsheets answered: " << sheets;
    EXPECT_EQ(marksIn(final, firstMark), theirMarks) << final.toStdString();
}

// The code points in [first, first + 0x1000) that a zkcollab ledger's
// accepted edits leave: each insertion's, less each removal's.
static std::multiset<char32_t> marksLeftByLedger(const QString &path, char32_t first)
{
    std::multiset<char32_t> marks;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no ledger at " << path.toStdString();
        return marks;
    }
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 2 || (fields[0] != "+" && fields[0] != "-")) {
            continue;
        }
        for (int i = 1; i < fields.size(); ++i) {
            const char32_t c = fields[i].toUInt();
            if (c < first || c >= first + 0x1000) {
                continue;
            }
            if (fields[0] == "+") {
                marks.insert(c);
            } else if (auto at = marks.find(c); at != marks.end()) {
                marks.erase(at);
            }
        }
    }
    return marks;
}

// Another user types steadily near the start of the text while the
// window's user types at its end: each side's commits keep crossing the
// other's on the server, which refuses the later ones, yet the two never
// change one place, so both sides keep all the changes without asking
// anyone: no merge sheet comes up (nor does the other user's session ask
// for a merge), the keys go on where the caret is, and every character
// typed on either side is there once, in the editor and on the server.
TEST_F(CloudLiveLink, TypingAtOnePlaceWhileAnotherUserTypesElsewhereShowsNoSheet)
{
    uitest::AlertRecorder alerts;
    ASSERT_NO_FATAL_FAILURE(openThesis(alerts));
    const int64_t root = opened.root;
    auto *document = opened.document;
    qd::EditorView *editor = opened.editor;
    auto merger = std::dynamic_pointer_cast<QDOSXConnectDocumentMerger>(cloudPaneOf(opened.window)->documentMerger());
    ASSERT_NE(merger, nullptr);
    ASSERT_TRUE(uitest::spinUntil([&] { return linkAtRest(document); }, 30000));

    // The window's characters, typed one every few hundredths of a second;
    // the other user's edits (insertions and deletions) keep off the last
    // code points of the text, where the window types.
    constexpr char32_t windowMark = 0xE000;
    constexpr int typedCount = 48;
    QString typed;
    for (int i = 0; i < typedCount; ++i) {
        typed += QChar(static_cast<char16_t>(windowMark + i));
    }
    constexpr char32_t firstMark = 0xF9000;
    const QString ledger = folder.filePath(QStringLiteral("ledger-elsewhere"));
    OtherUser other(folder.filePath(QStringLiteral("other-elsewhere")), collabProxy->port,
                    certificate.folder + "/cert.pem", root, 101, 41, 120, firstMark,
                    {QStringLiteral("--spare-tail"), QString::number(typedCount + 8), QStringLiteral("--pause"),
                     QStringLiteral("0.03"), QStringLiteral("--ledger"), ledger});
    ASSERT_TRUE(other.started());
    editor->textView()->setFocus();
    QTest::keyClick(editor->textView(), Qt::Key_End, Qt::ControlModifier);
    bool sheetSeen = false;
    auto watchSheets = [&] {
        sheetSeen = sheetSeen || merger->currentMerge() != nullptr || merger->currentSheet() != nullptr;
        return false;
    };
    // The window types once the other user's edits reach the server.
    ASSERT_TRUE(
        uitest::spinUntil([&] { return !marksIn(QString::fromUtf8(serverText(root)), firstMark).empty(); }, 30000));
    for (QChar letter : typed) {
        typeText(editor->textView(), QString(letter));
        uitest::spinUntil(watchSheets, 40);
    }
    ASSERT_TRUE(other.editedAndAtRest()) << other.log().toStdString();
    const bool settled = uitest::spinUntil(
        [&] {
            watchSheets();
            return linkAtRest(document) && serverText(root) == documentText(document) &&
                   other.text() == serverText(root);
        },
        60000);
    const QString final = QString::fromUtf8(serverText(root));
    EXPECT_TRUE(settled) << "server: " << final.toStdString() << "\neditor: " << editor->displayedText().toStdString();
    EXPECT_FALSE(sheetSeen) << "a merge sheet came up";
    EXPECT_EQ(other.mergesShown(), 0);
    EXPECT_EQ(editor->displayedText(), final);
    // The window's keys went on at its caret: its characters end the text,
    // in the order typed, each once.
    EXPECT_TRUE(final.endsWith(typed)) << final.toStdString();
    EXPECT_EQ(final.count(typed), 1);
    // The other user's characters: those its edits left, each once.
    const std::multiset<char32_t> theirs = marksLeftByLedger(ledger, firstMark);
    EXPECT_GT(theirs.size(), 50u);
    EXPECT_EQ(marksIn(final, firstMark), theirs) << final.toStdString();
    EXPECT_TRUE(alerts.shown.empty()) << alertTexts(alerts);
}

namespace {

// " NAMEtok00 NAMEtok01 ... NAMEtok09 ": ordinary words, each ending like
// the other user's, as two people's typing shares letters.
std::string wordsOf(const std::string &name)
{
    std::string text = " ";
    for (int i = 0; i < 10; ++i) {
        text += name + "tok0" + std::to_string(i) + " ";
    }
    return text;
}

// The files and folders below `root` that others than the account's user may
// read or enter, with their modes.
std::string notPrivateBelow(const std::string &root)
{
    std::string found;
    std::error_code code;
    for (auto it = std::filesystem::recursive_directory_iterator(root, code);
         !code && it != std::filesystem::recursive_directory_iterator(); it.increment(code)) {
        if (it->is_symlink()) {
            continue;
        }
        const auto permissions = it->status().permissions();
        if ((permissions & (std::filesystem::perms::group_all | std::filesystem::perms::others_all)) !=
            std::filesystem::perms::none) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(permissions) & 0777u);
            found += it->path().string() + " " + mode + "\n";
        }
    }
    return found;
}

// The words of a text, in order.
std::vector<std::string> wordsIn(const std::string &text)
{
    std::vector<std::string> words;
    std::istringstream stream(text);
    for (std::string word; stream >> word;) {
        words.push_back(word);
    }
    return words;
}

} // namespace

// A user types into a new, empty project while the link is down, closes it
// and signs out (the typing stays unsent on this computer); another user
// types at the same place and sends. Signed in again and the project open,
// the window's sheet shows the two versions, which grew from the empty
// document; Merge keeps each side's words whole, once, ours first, in the
// editor and on the server.
TEST_F(CloudLiveLink, WordsTypedOnAnEmptyDocumentAcrossASignOutStayWholeInTheMerge)
{
    uitest::AlertRecorder alerts;
    const std::string project = command(*service, "project Empty");
    const int64_t root = rootFileOf(project);
    ASSERT_GT(root, 0);
    ASSERT_NO_FATAL_FAILURE(signIn(1));
    QDOSXProjectWindowController *window = openLinked(project, alerts);
    ASSERT_NE(window, nullptr);
    auto *document = cloudDocuments()[0];
    ASSERT_EQ(documentText(document), QByteArray());
    qd::EditorView *editor = editorOf(window);
    ASSERT_NE(editor, nullptr);

    const std::string ours = wordsOf("alice");
    const std::string theirs = wordsOf("bob");
    for (const char *order : {"refuse", "cut"}) {
        EXPECT_EQ(command(*collabProxy, order), "ok");
    }
    ASSERT_TRUE(
        uitest::spinUntil([&] { return linkSession(document) && !linkSession(document)->handshakeDone; }, 15000));
    editor->textView()->setFocus();
    typeText(editor->textView(), QString::fromStdString(ours));
    ASSERT_EQ(documentText(document).toStdString(), ours);
    // The account's part of the private support folder, unsent typing and
    // the project's local copy included, is the user's alone.
    ASSERT_TRUE(uitest::spinUntil([&] { return linkSession(document)->storeQueuedCommits(); }, 10000));
    qdc::DocumentStorage::waitForBackgroundWork();
    const std::string cloudPart = qd::connectSupportDirectory().stdString();
    EXPECT_EQ(notPrivateBelow(cloudPart), "");
    EXPECT_EQ(notPrivateBelow(qdc::DocumentStore::shared()->root.stdString()), "");
    closeWindows();
    ASSERT_TRUE(uitest::spinUntil([&] { return cloudDocuments().empty(); }, 20000));
    std::atomic<bool> signedOut{false};
    manager->signout([&](qdw::ErrorPtr) { signedOut = true; });
    ASSERT_TRUE(uitest::spinUntil([&] { return signedOut.load(); }, 20000));
    ASSERT_FALSE(manager->isSignedIn());

    OtherUser other(folder.filePath(QStringLiteral("other-empty")), collab->port, certificate.folder + "/cert.pem",
                    root, 96, 5, 1, 0, {QStringLiteral("--start"), QString::fromStdString(theirs)});
    ASSERT_TRUE(other.started());
    ASSERT_TRUE(other.editedAndAtRest()) << other.log().toStdString();
    ASSERT_EQ(serverText(root).toStdString(), theirs);

    bringTheLinkBack();
    ASSERT_NO_FATAL_FAILURE(signIn(1));
    EXPECT_TRUE(ConnectProjectUtils::openProject(zkc::String(project), false));
    ASSERT_TRUE(uitest::spinUntil([&] { return cloudDocuments().size() == 1 && (window = onlyWindow()); }, 30000))
        << "alerts: " << alertTexts(alerts);
    document = cloudDocuments()[0];
    auto merger = std::dynamic_pointer_cast<QDOSXConnectDocumentMerger>(cloudPaneOf(window)->documentMerger());
    ASSERT_NE(merger, nullptr);
    ASSERT_TRUE(uitest::spinUntil([&] { return merger->currentSheet() && merger->currentSheet()->isVisible(); }, 60000))
        << "alerts: " << alertTexts(alerts) << "; text " << documentText(document).toStdString();
    auto *sheet = merger->currentSheet();
    ASSERT_TRUE(uitest::spinUntil([&] { return !sheet->isComparing(); }, 30000));
    ASSERT_NE(sheet->merge(), nullptr);
    // The two versions grew from the empty document, and the sheet knows it.
    ASSERT_TRUE(sheet->merge()->baseText.has_value());
    EXPECT_EQ(sheet->merge()->baseText->stdString(), "");
    EXPECT_EQ(sheet->merge()->oursText.stdString(), ours);
    EXPECT_EQ(sheet->merge()->theirsText.stdString(), theirs);
    EXPECT_EQ(sheet->finalString().stdString(), ours + theirs);
    sheet->mergeButton()->setFocus();
    QTest::keyClick(sheet->mergeButton(), Qt::Key_Space);

    const QByteArray wanted = QByteArray::fromStdString(ours + theirs);
    EXPECT_TRUE(uitest::spinUntil([&] { return linkAtRest(document) && serverText(root) == wanted; }, 60000))
        << "server: " << serverText(root).toStdString();
    EXPECT_TRUE(uitest::spinUntil([&] { return other.text() == wanted; }, 30000)) << other.text().toStdString();
    EXPECT_EQ(editorOf(window)->displayedText(), QString::fromUtf8(wanted));
    // Each side's words whole and once, ours first: none lost, none made of
    // both sides' letters.
    std::vector<std::string> expected = wordsIn(ours);
    for (const std::string &word : wordsIn(theirs)) {
        expected.push_back(word);
    }
    EXPECT_EQ(wordsIn(serverText(root).toStdString()), expected);
}

} // namespace cloudserverwindowtests
