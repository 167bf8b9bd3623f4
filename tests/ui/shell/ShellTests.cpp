// The shell on Qt's offscreen platform: the command line, the alerts as
// message boxes, links that may leave the application, platform documents
// (changes by another program, failed saves and closes, renames, real-path
// matching) and the placeholder messages that stand in empty panes.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/core/Alerts.h"
#include "app/core/Settings.h"
#include "app/core/platform/AlertPresenter.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/LocalFileSystem.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/shell/QDOSXAlertPresenter.h"
#include "ui/support/AlertRecorder.h"
#include "ui/support/QDOSXDocumentProbe.h"
#include "ui/shell/QDOSXAppDelegate.h"
#include "ui/shell/QDOSXCommandLine.h"
#include "ui/shell/QDOSXLaunchRequest.h"
#include "ui/projectwindow/QDOSXDocument.h"
#include "ui/shell/QDOSXDocumentController.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/QDOSXProgressSpinner.h"
#include "ui/widgets/QDOSXPlaceholderMessageView.h"
#include "ui/widgets/QDOSXPlaceholderView.h"

namespace {

const bool kShellTestFolders = uitest::isolateApplicationFolders();
using uitest::spinUntil;

using uitest::AlertRecorder;

QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void writeFile(const QString &path, const QString &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

QString modelText(QDOSXDocument *document)
{
    return zkc::qStringFromString(document->documentCommon()->documentModel()->text());
}

QDOSXDocument *openDocument(const QString &path, long long *code = nullptr, bool included = false)
{
    auto local = qd::FileSystemManager::shared()->localFileSystem();
    auto [item, error] = local->itemForPath(zkc::stringFromQString(path));
    QDOSXDocument *opened = nullptr;
    long long result = -1;
    QDOSXDocumentController::shared()->openDocument(
        item,
        [&](qd::EQDDocumentOpenCode c, QDOSXDocument *d) {
            result = c;
            opened = d;
        },
        included);
    if (code) {
        *code = result;
    }
    return opened;
}

// python3 replaces the file's text as another program would: by default
// with its modification time a minute later than now (whole seconds apart
// from what the document saw), or left as the write made it, within the
// second the document read the file.
bool rewriteWithPython(const QString &path, const QString &text, bool minuteLater = true)
{
    QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (python.isEmpty()) {
        return false;
    }
    QProcess process;
    process.start(python, {QStringLiteral("-c"),
                           QStringLiteral("import os,sys,time\n"
                                          "open(sys.argv[1],'w',encoding='utf-8').write(sys.argv[2])\n"
                                          "t=time.time()+60\n"
                                          "if sys.argv[3] == '1': os.utime(sys.argv[1],(t,t))\n"),
                           path, text, minuteLater ? QStringLiteral("1") : QStringLiteral("0")});
    return process.waitForFinished(20000) && process.exitCode() == 0;
}

// ----- the command line

TEST(ShellCommandLine, TurnsArgumentsIntoARequest)
{
    struct Case {
        QStringList arguments;
        QStringList paths;
        QStringList urls;
        bool typeset;
        bool exitNow;
        int exitCode;
    };
    const Case cases[] = {
        {{}, {}, {}, false, false, 0},
        {{QStringLiteral("a.tex")}, {QStringLiteral("/work/a.tex")}, {}, false, false, 0},
        {{QStringLiteral("--typeset"), QStringLiteral("../b/c.tex"), QStringLiteral("/abs/folder/")},
         {QStringLiteral("/b/c.tex"), QStringLiteral("/abs/folder")},
         {},
         true,
         false,
         0},
        {{QStringLiteral("file:///x/y%20z.tex")}, {QStringLiteral("/x/y z.tex")}, {}, false, false, 0},
        {{QStringLiteral("marqel://projects/abc")}, {}, {QStringLiteral("marqel://projects/abc")}, false, false, 0},
        {{QStringLiteral("--no-such-option")}, {}, {}, false, true, 2},
    };
    for (const Case &c : cases) {
        QStringList arguments = QStringList{QStringLiteral("marqel")} + c.arguments;
        QDOSXCommandLine line = QDOSXCommandLine::parse(arguments, QStringLiteral("/work"));
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(line.request.paths, c.paths);
        EXPECT_EQ(line.request.urls, c.urls);
        EXPECT_EQ(line.request.typeset, c.typeset);
        EXPECT_EQ(line.exitNow, c.exitNow);
        EXPECT_EQ(line.exitCode, c.exitCode);
        // What a second launch sends reads back the same.
        QDOSXLaunchRequest back = QDOSXLaunchRequest::fromJson(line.request.toJson());
        EXPECT_EQ(back.paths, line.request.paths);
        EXPECT_EQ(back.typeset, line.request.typeset);
    }
}

// ----- alerts

// Answers the next modal message box once it shows.
void answerNextBox(const std::function<void(QMessageBox *)> &answer)
{
    QTimer::singleShot(0, [answer] {
        QTimer *poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [poll, answer] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (box && box->isVisible()) {
                poll->stop();
                poll->deleteLater();
                answer(box);
            }
        });
        poll->start(10);
    });
}

TEST(ShellAlerts, ButtonsKeepTheirOrderAndAnswerAsChosen)
{
    qd::platform::AlertPresentation three;
    three.title = zkc::String("Title");
    three.message = zkc::String("Message");
    three.buttons = {zkc::String("First"), zkc::String("Third"), zkc::String("Cancel")};
    QLineEdit *field = nullptr;
    std::unique_ptr<QMessageBox> box(QDOSXAlertPresenter::makeAlertBox(three, &field));
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    std::vector<QAbstractButton *> buttons;
    for (QAbstractButton *button : box->buttons()) {
        buttons.push_back(button);
    }
    ASSERT_EQ(buttons.size(), 3u);
    std::sort(buttons.begin(), buttons.end(), [](QAbstractButton *a, QAbstractButton *b) {
        return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
    });
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("First"));
    EXPECT_EQ(buttons[1]->text(), QStringLiteral("Third"));
    EXPECT_EQ(buttons[2]->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(field, nullptr);
    box->hide();

    struct Case {
        const char *name;
        bool input;
        std::function<void(QMessageBox *)> answer;
        long button;
        QString typed;
    };
    const Case cases[] = {
        {"the middle button", false,
         [](QMessageBox *b) {
             for (QAbstractButton *button : b->buttons()) {
                 if (button->text() == QStringLiteral("Third")) {
                     button->click();
                 }
             }
         },
         1, QString()},
        {"Escape picks Cancel", false, [](QMessageBox *b) { QTest::keyClick(b, Qt::Key_Escape); }, 2, QString()},
        {"typed text with Return", true,
         [](QMessageBox *b) {
             auto *edit = b->findChild<QLineEdit *>(QStringLiteral("Alert Input"));
             ASSERT_NE(edit, nullptr);
             EXPECT_EQ(edit->size(), QSize(200, 24));
             QTest::keyClicks(edit, QStringLiteral("chapter two"));
             QTest::keyClick(edit, Qt::Key_Return);
         },
         0, QStringLiteral("chapter two")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qd::platform::AlertPresentation presentation = three;
        if (c.input) {
            presentation.inputPlaceholder = zkc::String("Name");
        }
        answerNextBox(c.answer);
        qd::platform::AlertAnswer answer = QDOSXAlertPresenter::present(presentation);
        EXPECT_EQ(answer.button, c.button);
        EXPECT_EQ(zkc::qStringFromString(answer.typedText), c.typed);
    }
}

TEST(ShellAlerts, TheCoreAlertRunsTheChosenAction)
{
    QDOSXAlertPresenter::install();
    std::vector<std::string> ran;
    auto first = qd::Action::create(zkc::String("Keep"), zkc::String(), [&] { ran.push_back("first"); });
    auto second = qd::Action::create(zkc::String("Cancel"), zkc::String(), [&] { ran.push_back("second"); });
    auto third = qd::Action::create(zkc::String("Other"), zkc::String(), [&] { ran.push_back("third"); });
    answerNextBox([](QMessageBox *b) { QTest::keyClick(b, Qt::Key_Escape); });
    qd::presentAlertWithThreeActions(zkc::String("Three"), zkc::String("m"), first, second, third);
    EXPECT_TRUE(spinUntil([&] { return !ran.empty(); }));
    EXPECT_EQ(ran, std::vector<std::string>{"second"});
    qd::platform::setAlertPresenter(nullptr);
}

// ----- links

TEST(ShellLinks, OnlyWebAndMailLinksLeaveTheApplication)
{
    // A recording xdg-open first on the PATH: what the desktop would open.
    QTemporaryDir stub;
    ASSERT_TRUE(stub.isValid());
    QString record = stub.filePath(QStringLiteral("opened.txt"));
    QString opener = stub.filePath(QStringLiteral("xdg-open"));
    writeFile(opener, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '") + record + QStringLiteral("'\n"));
    QFile::setPermissions(opener, QFile::permissions(opener) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(stub.path()) + ":" + oldPath);

    AlertRecorder alerts;
    struct Case {
        const char *url;
        bool opened;
    };
    // clang-format off
    const Case cases[] = {
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"smb://server/share", false},
        {"not a link at all", false},
        {"https://example.org/paper?id=1", true},
    };
    // clang-format on
    QDOSXAppDelegate *delegate = QDOSXAppDelegate::shared();
    int refused = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        auto error = delegate->platformAdaptor() ? delegate->platformAdaptor()->openLinkInBrowser(zkc::String(c.url))
                                                 : delegate->openLinkInBrowser(QString::fromLatin1(c.url));
        EXPECT_EQ(error == nullptr, c.opened);
        refused += c.opened ? 0 : 1;
    }
    EXPECT_TRUE(spinUntil([&] { return alerts.shown.size() >= static_cast<size_t>(refused); }));
    EXPECT_EQ(alerts.shown.size(), static_cast<size_t>(refused));
    EXPECT_TRUE(spinUntil([&] { return readFile(record).contains(QStringLiteral("https://")); }, 10000));
    EXPECT_EQ(readFile(record).trimmed(), QStringLiteral("https://example.org/paper?id=1"));
    EXPECT_FALSE(readFile(record).contains(QStringLiteral("passwd")));
    qputenv("PATH", oldPath);
}

// ----- documents

class ShellDocuments : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_dir.isValid());
        QDOSXDocument::setAutosaveDelay(3600);
    }
    void TearDown() override
    {
        qd::DocumentCommonRegistry::shared().setBadSaveState(false);
        for (QDOSXDocument *document : std::vector<QDOSXDocument *>(QDOSXDocumentController::shared()->documents())) {
            QDOSXDocumentController::shared()->removeDocument(document);
            delete document;
        }
        QDOSXDocument::setAutosaveDelay(2);
    }
    QString file(const QString &name, const QString &text)
    {
        QString path = _dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFile(path, text);
        return path;
    }
    QTemporaryDir _dir;
};

TEST_F(ShellDocuments, AChangeByAnotherProgramReloadsACleanDocumentAndAsksForAnEditedOne)
{
    struct Case {
        const char *name;
        bool edited;
        long answer; // 0 the editor's version, 1 the disk's
        QString expectedText;
        QString expectedDisk;
        bool minuteLater = true; // else written within the second it was opened
    };
    const Case cases[] = {
        {"clean: reloads", false, 0, QStringLiteral("from python"), QStringLiteral("from python")},
        {"edited, keep the disk's", true, 1, QStringLiteral("from python"), QStringLiteral("from python")},
        {"edited, keep the editor's", true, 0, QStringLiteral("Xoriginal"), QStringLiteral("Xoriginal")},
        {"clean, written within the second it opened", false, 0, QStringLiteral("from python"),
         QStringLiteral("from python"), false},
        {"edited, written within the second it opened", true, 0, QStringLiteral("Xoriginal"),
         QStringLiteral("Xoriginal"), false},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString path = file(QStringLiteral("doc%1.tex").arg(index++), QStringLiteral("original"));
        QDOSXDocument *document = openDocument(path);
        ASSERT_NE(document, nullptr);
        if (c.edited) {
            document->documentCommon()->replaceTextInModel(zkc::Range(0, 0), zkc::String("X"));
            EXPECT_TRUE(document->isDocumentEdited());
        }
        AlertRecorder alerts;
        alerts.answer = c.answer;
        if (!rewriteWithPython(path, QStringLiteral("from python"), c.minuteLater)) {
            ZK_ORACLE_OR_SKIP(std::optional<QByteArray>(), "python3");
        }
        // The file watcher tells the document; the document asks the core,
        // which reverts a clean document and asks about an edited one.
        EXPECT_TRUE(spinUntil(
            [&] {
                return (!c.edited || alerts.sawTitleContaining(QStringLiteral("File changed outside"))) &&
                       modelText(document) == c.expectedText && readFile(path) == c.expectedDisk;
            },
            8000))
            << modelText(document).toStdString() << " / " << readFile(path).toStdString();
        EXPECT_EQ(alerts.sawTitleContaining(QStringLiteral("File changed outside")), c.edited);
        EXPECT_FALSE(document->isDocumentEdited());
    }
}

// Makes the folder refuse new files, also for root (which ignores
// permissions): immutable where the file system allows, else gone.
bool makeUnwritable(const QString &folder)
{
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QString probe = QDir(folder).filePath(QStringLiteral(".probe"));
    QFile test(probe);
    if (!test.open(QIODevice::WriteOnly)) {
        return true;
    }
    test.close();
    QFile::remove(probe);
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), folder}) == 0) {
        return true;
    }
    return QDir(folder).removeRecursively();
}

void makeWritable(const QString &folder)
{
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), folder});
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(ShellDocuments, ASaveThatFailsKeepsTheTextAndTheDocumentOpen)
{
    QString path = file(QStringLiteral("locked/chapter.tex"), QStringLiteral("before"));
    QDOSXDocument *document = openDocument(path);
    ASSERT_NE(document, nullptr);
    document->documentCommon()->replaceTextInModel(zkc::Range(6, 0), zkc::String(" and after"));
    QString folder = QFileInfo(path).absolutePath();
    ASSERT_TRUE(makeUnwritable(folder));
    AlertRecorder alerts;

    EXPECT_FALSE(document->save());
    EXPECT_EQ(modelText(document), QStringLiteral("before and after"));
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_TRUE(qd::DocumentCommonRegistry::shared().badSaveStateObservable()->get());

    // Closing waits for its save: the save fails, so the document stays.
    bool answered = false, closed = true;
    document->closeDocumentCompletion([&](bool ok) {
        answered = true;
        closed = ok;
    });
    EXPECT_TRUE(answered);
    EXPECT_FALSE(closed);
    EXPECT_FALSE(document->isClosed());
    EXPECT_EQ(QDOSXDocumentController::shared()->documentForPath(path), document);
    EXPECT_TRUE(spinUntil([&] { return alerts.sawTitleContaining(QStringLiteral("could not be saved")); }));
    EXPECT_EQ(modelText(document), QStringLiteral("before and after"));
    makeWritable(folder);
    if (QDir(folder).exists()) {
        EXPECT_TRUE(document->save());
        EXPECT_EQ(readFile(path), QStringLiteral("before and after"));
    }
}

// Ctrl+S and autosave write on the save thread: the file gets the text as
// it was when the save was asked for, edits typed meanwhile stay unsaved,
// saves land in the order asked, our own write is not taken for a change
// by another program, and a close waits for the write in flight. A write
// that fails keeps the document edited and raises the bad-save state.
TEST_F(ShellDocuments, ABackgroundSaveWritesTheTextAsItWasWhenAsked)
{
    QString path = file(QStringLiteral("background/main.tex"), QStringLiteral("one"));
    QDOSXDocument *document = openDocument(path);
    ASSERT_NE(document, nullptr);
    auto common = document->documentCommon();
    AlertRecorder alerts;
    common->replaceTextInModel(zkc::Range(3, 0), zkc::String(" two"));
    document->saveInBackground();
    common->replaceTextInModel(zkc::Range(7, 0), zkc::String(" three"));
    EXPECT_TRUE(spinUntil([&] { return readFile(path) == QStringLiteral("one two"); }, 5000))
        << readFile(path).toStdString();
    // The file's change is our own write: no question, and the edit typed
    // after the save was asked for is still unsaved.
    spinUntil([&] { return !alerts.shown.empty(); }, 1500);
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_EQ(modelText(document), QStringLiteral("one two three"));

    // Saves asked one after the other: the last text is the file's.
    for (int i = 0; i < 5; ++i) {
        common->replaceTextInModel(zkc::Range(0, 0), zkc::String("+"));
        document->saveInBackground();
    }
    document->waitForSaves();
    EXPECT_EQ(readFile(path), QStringLiteral("+++++one two three"));
    EXPECT_FALSE(document->isDocumentEdited());

    // A close right after a save waits for its write.
    common->replaceTextInModel(zkc::Range(0, 5), zkc::String());
    document->saveInBackground();
    bool answered = false, closed = false;
    document->closeDocumentCompletion([&](bool ok) {
        answered = true;
        closed = ok;
    });
    EXPECT_EQ(readFile(path), QStringLiteral("one two three"));
    EXPECT_TRUE(spinUntil([&] { return answered; }, 5000));
    EXPECT_TRUE(closed);
    EXPECT_TRUE(alerts.shown.empty());

    // A folder that refuses the write.
    QString lockedPath = file(QStringLiteral("lockedbackground/main.tex"), QStringLiteral("before"));
    QDOSXDocument *locked = openDocument(lockedPath);
    ASSERT_NE(locked, nullptr);
    locked->documentCommon()->replaceTextInModel(zkc::Range(6, 0), zkc::String(" and after"));
    const QString folder = QFileInfo(lockedPath).absolutePath();
    ASSERT_TRUE(makeUnwritable(folder));
    locked->saveInBackground();
    locked->waitForSaves();
    EXPECT_TRUE(locked->isDocumentEdited());
    EXPECT_TRUE(qd::DocumentCommonRegistry::shared().badSaveStateObservable()->get());
    EXPECT_EQ(modelText(locked), QStringLiteral("before and after"));
    makeWritable(folder);
    if (QDir(folder).exists()) {
        locked->saveInBackground();
        EXPECT_TRUE(spinUntil([&] { return !locked->isDocumentEdited(); }, 5000));
        EXPECT_EQ(readFile(lockedPath), QStringLiteral("before and after"));
        EXPECT_FALSE(qd::DocumentCommonRegistry::shared().badSaveStateObservable()->get());
    }
}

// Holds the save thread's writes at one point (before a write, 0, or after
// it, before its end is told, 1) until let through, so that a test forces
// the order of a write against edits, other saves and the file watcher.
class SaveGate {
public:
    explicit SaveGate(int stage) : _stage(stage)
    {
        QDOSXDocumentProbe::setSaveThreadHook([this](int at) {
            std::unique_lock<std::mutex> lock(_mutex);
            if (at != _stage) {
                return;
            }
            ++_held;
            _changed.notify_all();
            _changed.wait(lock, [this] { return _open; });
        });
    }
    ~SaveGate()
    {
        open();
        QDOSXDocumentProbe::setSaveThreadHook(nullptr);
    }
    // Waits (on the main thread) until a write stands at the gate.
    bool holding()
    {
        std::unique_lock<std::mutex> lock(_mutex);
        return _changed.wait_for(lock, std::chrono::seconds(10), [this] { return _held > 0; });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _open = true;
        _changed.notify_all();
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    const int _stage;
    int _held = 0;
    bool _open = false;
};

// Every text typed before a save reaches the file, whatever comes between
// the save being asked for and its write ending: more typing, a Ctrl+S
// after an autosave, the same save asked for twice, the file watcher's
// notice of our own write (before the write is known to have ended, and
// after, with edits since), a close's save waiting for the write. No edit is
// put back by a reload and no question about another program is asked.
TEST_F(ShellDocuments, EveryEditTypedBeforeASaveReachesTheFileWhateverTheWriteMeets)
{
    struct Case {
        const char *name;
        int gate;             // where the first write is held: 0 before it, 1 after it, -1 nowhere
        bool noticeWhileHeld; // the watcher's notice comes while the write is held
        bool sameSaveTwice;
        bool closeSaves; // the last save is a close's, made while the write is held
    };
    const Case cases[] = {
        {"an autosave held before its write, an edit, then Ctrl+S", 0, true, false, false},
        {"a write held after it lands, the watcher's notice, an edit, then Ctrl+S", 1, true, false, false},
        {"Ctrl+S asked twice for one text, then an edit and Ctrl+S", 0, false, true, false},
        {"a close while the autosave's write is held", 0, false, false, true},
        {"the watcher's notice after the write ended, with an edit since", -1, false, false, false},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(QStringLiteral("gate%1/main.tex").arg(index++), QStringLiteral("one"));
        QDOSXDocument *document = openDocument(path);
        ASSERT_NE(document, nullptr);
        auto common = document->documentCommon();
        AlertRecorder alerts;
        std::optional<SaveGate> gate;
        if (c.gate >= 0) {
            gate.emplace(c.gate);
        }
        common->replaceTextInModel(zkc::Range(3, 0), zkc::String(" two"));
        document->saveInBackground();
        if (c.sameSaveTwice) {
            document->saveInBackground();
        }
        if (gate) {
            ASSERT_TRUE(gate->holding());
        } else {
            document->waitForSaves();
            EXPECT_EQ(readFile(path), QStringLiteral("one two"));
        }
        common->replaceTextInModel(zkc::Range(7, 0), zkc::String(" three"));
        if (c.noticeWhileHeld || !gate) {
            // As the watcher tells of our own write (the real watcher's
            // notices come as well).
            document->presentedItemDidChange();
            uitest::processEvents();
            EXPECT_EQ(modelText(document), QStringLiteral("one two three"));
            EXPECT_TRUE(document->isDocumentEdited());
        }
        common->replaceTextInModel(zkc::Range(13, 0), zkc::String(" four"));
        if (c.closeSaves) {
            std::thread opener([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                gate->open();
            });
            bool closed = false;
            document->closeDocumentCompletion([&](bool ok) { closed = ok; });
            opener.join();
            EXPECT_TRUE(spinUntil([&] { return closed; }, 5000));
            EXPECT_EQ(readFile(path), QStringLiteral("one two three four"));
            EXPECT_TRUE(alerts.shown.empty());
            continue;
        }
        document->saveInBackground();
        if (gate) {
            gate->open();
        }
        EXPECT_TRUE(spinUntil([&] { return !document->isDocumentEdited(); }, 5000));
        document->waitForSaves();
        EXPECT_EQ(readFile(path), QStringLiteral("one two three four"));
        // The watcher's late notices of the writes change nothing.
        spinUntil([&] { return !alerts.shown.empty() || modelText(document) != QStringLiteral("one two three four"); },
                  1000);
        EXPECT_EQ(modelText(document), QStringLiteral("one two three four"));
        EXPECT_FALSE(document->isDocumentEdited());
        EXPECT_TRUE(alerts.shown.empty());
    }
}

// A file nobody may write (mode 0444) in a writable folder: Ctrl+S asks
// before the atomic write could rename over it; only Overwrite replaces it,
// and the file keeps its mode.
TEST_F(ShellDocuments, AReadOnlyFileIsReplacedOnlyWhenTheUserSaysOverwrite)
{
    struct Case {
        const char *answer;
        long button; // Overwrite, Save As..., Cancel
        bool replaced;
    } cases[] = {{"Cancel", 2, false}, {"Overwrite", 0, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        QString path = file(QStringLiteral("%1/main.tex").arg(QLatin1String(c.answer)), QStringLiteral("before"));
        ASSERT_TRUE(
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        QDOSXDocument *document = openDocument(path);
        ASSERT_NE(document, nullptr);
        document->documentCommon()->replaceTextInModel(zkc::Range(6, 0), zkc::String(" and after"));
        AlertRecorder alerts;
        alerts.answer = c.button;
        EXPECT_FALSE(document->save());
        ASSERT_TRUE(spinUntil([&] { return alerts.sawTitleContaining(QStringLiteral("is read-only")); }));
        EXPECT_EQ(alerts.shown.size(), 1u);
        spinUntil([&] { return readFile(path) != QStringLiteral("before"); }, c.replaced ? 5000 : 300);
        EXPECT_EQ(readFile(path), c.replaced ? QStringLiteral("before and after") : QStringLiteral("before"));
        EXPECT_EQ(document->isDocumentEdited(), !c.replaced);
        EXPECT_EQ(QFileInfo(path).permissions() &
                      (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther),
                  QFileDevice::Permissions());
        EXPECT_EQ(modelText(document), QStringLiteral("before and after"));
        if (!c.replaced) {
            continue;
        }
        // The answer was for that save: the next edit's save asks again, and
        // Cancel then leaves the file as the last Overwrite wrote it.
        alerts.answer = 2;
        document->documentCommon()->replaceTextInModel(zkc::Range(0, 0), zkc::String("again: "));
        EXPECT_FALSE(document->save()) << "a later save replaced the read-only file without asking";
        EXPECT_TRUE(spinUntil([&] { return alerts.shown.size() == 2; })) << "no second question";
        spinUntil([&] { return readFile(path) != QStringLiteral("before and after"); }, 300);
        EXPECT_EQ(readFile(path).toStdString(), "before and after");
        EXPECT_TRUE(document->isDocumentEdited());
    }
}

// The intermediate file of a save that was killed is removed when the file
// is opened and by the next save; one a live writer is making (new, and
// locked) is left to it.
TEST_F(ShellDocuments, TheIntermediateFileOfAKilledSaveGoesAtTheNextSave)
{
    QString path = file(QStringLiteral("killed/main.tex"), QStringLiteral("before"));
    QString leftover = path + QStringLiteral(".zkintermediate");
    writeFile(leftover, QStringLiteral("half a sav"));
    QFile stale(leftover);
    ASSERT_TRUE(stale.open(QIODevice::ReadWrite));
    ASSERT_TRUE(stale.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    stale.close();
    QDOSXDocument *document = openDocument(path);
    ASSERT_NE(document, nullptr);
    // Opening the file removes it already; one left by a later killed save
    // goes at the next save.
    EXPECT_FALSE(QFile::exists(leftover));
    writeFile(leftover, QStringLiteral("half a sav"));
    ASSERT_TRUE(stale.open(QIODevice::ReadWrite));
    ASSERT_TRUE(stale.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    stale.close();
    document->documentCommon()->replaceTextInModel(zkc::Range(6, 0), zkc::String(" and after"));
    EXPECT_TRUE(document->save());
    EXPECT_EQ(readFile(path), QStringLiteral("before and after"));
    EXPECT_FALSE(QFile::exists(leftover));
    QStringList beside = QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files);
    EXPECT_EQ(beside, QStringList{QStringLiteral("main.tex")});
}

// Ctrl+S and the background save write the text a piece at a time in the
// chosen encoding: the file holds the bytes of encoding the whole text at
// once (texts of several pieces, characters across the pieces' edges). A
// character the encoding cannot hold leaves the file as it was, nothing
// beside it, and the text edited.
TEST_F(ShellDocuments, ASaveWritesTheWholeTextsEncodingOrNothing)
{
    auto big = [](const std::u32string &line) {
        std::u32string text;
        while (text.size() < 200000) {
            text += line;
        }
        return text;
    };
    struct Case {
        const char *name;
        uint32_t encoding;
        std::u32string text;
        bool encodes;
    };
    const Case cases[] = {
        {"UTF-8", 0x08000100, big(U"caf\u00e9 \u20ac \U0001D11E\r\n"), true},
        {"Latin-1", 0x0201, big(U"na\u00efve\r"), true},
        {"UTF-16LE", 0x14000100, big(U"x\U0001F600y\n"), true},
        {"UTF-32BE", 0x18000100, big(U"ab\u65e5\u672c\r\n"), true},
        {"Mac Roman", 0x0000, big(U"caf\u00e9\n"), true},
        {"Latin-1 without the euro", 0x0201, big(U"plain\n") + U"\u20ac", false},
    };
    // The setting goes back however the test ends.
    struct Restore {
        uint32_t saved = qd::Settings::shared().extendedEncoding();
        ~Restore() { qd::Settings::shared().setExtendedEncoding(saved); }
    } restore;
    int index = 0;
    for (const Case &c : cases) {
        for (bool background : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (background ? " in the background" : ""));
            QString path = file(QStringLiteral("encoded%1/main.tex").arg(index++), QStringLiteral("old"));
            // The file opens as UTF-8 and is saved in the case's encoding.
            qd::Settings::shared().setExtendedEncoding(restore.saved);
            QDOSXDocument *document = openDocument(path);
            ASSERT_NE(document, nullptr);
            AlertRecorder alerts;
            qd::Settings::shared().setExtendedEncoding(c.encoding);
            ASSERT_EQ(qd::Settings::shared().extendedEncoding(), c.encoding);
            document->documentCommon()->replaceTextInModel(zkc::Range(0, 3), zkc::String::fromCodepoints(c.text));
            if (background) {
                document->saveInBackground();
                document->waitForSaves();
            } else {
                EXPECT_EQ(document->save(), c.encodes);
            }
            QFile written(path);
            ASSERT_TRUE(written.open(QIODevice::ReadOnly));
            const QByteArray bytes = written.readAll();
            auto expected = zkc::String::fromCodepoints(c.text).dataInCFStringEncoding(c.encoding);
            ASSERT_EQ(expected != nullptr, c.encodes);
            if (c.encodes) {
                const QByteArray whole(reinterpret_cast<const char *>(expected->bytes()),
                                       (qsizetype)expected->length());
                EXPECT_TRUE(bytes == whole)
                    << bytes.size() << " bytes written, " << whole.size() << " expected; "
                    << bytes.left(24).toHex().toStdString() << " against " << whole.left(24).toHex().toStdString();
                EXPECT_FALSE(document->isDocumentEdited());
            } else {
                EXPECT_EQ(bytes, QByteArray("old"));
                EXPECT_TRUE(document->isDocumentEdited());
                EXPECT_TRUE(spinUntil([&] { return alerts.sawTitleContaining(QStringLiteral("could not be saved")); }));
            }
            EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files),
                      QStringList{QStringLiteral("main.tex")});
        }
    }
}

TEST_F(ShellDocuments, FilesAreMatchedByTheirRealPathsAndARenameOntoAnOpenOneIsRefused)
{
    QString upper = file(QStringLiteral("Notes.tex"), QStringLiteral("upper"));
    QString lower = file(QStringLiteral("notes.tex"), QStringLiteral("lower"));
    QString linked = _dir.filePath(QStringLiteral("link.tex"));
    ASSERT_TRUE(QFile::link(upper, linked));
    QDOSXDocument *a = openDocument(upper);
    QDOSXDocument *b = openDocument(lower);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(modelText(b), QStringLiteral("lower"));
    // A link names the same file: the same document.
    EXPECT_EQ(openDocument(linked), a);
    EXPECT_EQ(openDocument(_dir.filePath(QStringLiteral("./sub/../Notes.tex"))), a);

    AlertRecorder alerts;
    EXPECT_FALSE(a->moveToPath(lower));
    EXPECT_EQ(a->path(), upper);
    EXPECT_EQ(readFile(lower), QStringLiteral("lower"));
    EXPECT_TRUE(spinUntil([&] { return alerts.sawTitleContaining(QStringLiteral("cannot be renamed")); }));
}

// The lookup keeps each document under its real path: a rename files it
// under the new one, a folder reached through a link finds the same file,
// and a file that did not exist when its document opened is found once it
// does through any of its names.
TEST_F(ShellDocuments, ADocumentIsFoundByItsRealPathAfterARenameAndThroughLinkedFolders)
{
    QString first = file(QStringLiteral("real/first.tex"), QStringLiteral("first"));
    QString linkedFolder = _dir.filePath(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(_dir.filePath(QStringLiteral("real")), linkedFolder));
    QDOSXDocument *document = openDocument(first);
    ASSERT_NE(document, nullptr);
    auto *controller = QDOSXDocumentController::shared();
    EXPECT_EQ(controller->documentForPath(linkedFolder + QStringLiteral("/first.tex")), document);

    QString renamed = _dir.filePath(QStringLiteral("real/second.tex"));
    ASSERT_TRUE(document->moveToPath(renamed));
    EXPECT_EQ(controller->documentForPath(renamed), document);
    EXPECT_EQ(controller->documentForPath(linkedFolder + QStringLiteral("/second.tex")), document);
    EXPECT_EQ(controller->documentForPath(first), nullptr);
    // A new document at the old name is another document.
    writeFile(first, QStringLiteral("again"));
    QDOSXDocument *again = openDocument(first);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, document);
    EXPECT_EQ(controller->documentForPath(linkedFolder + QStringLiteral("/first.tex")), again);

    // Closed and removed, a document is no longer found.
    controller->removeDocument(again);
    EXPECT_EQ(controller->documentForPath(first), nullptr);
    delete again;
    EXPECT_EQ(controller->documentForPath(renamed), document);
}

// A file past the largest size of a document is not read into the editor
// (the typeset reads it by lines); the open fails at once.
// An included file past the bound is left to the engine; the same file
// opened by the user is shown (the editor takes texts of 100 MB).
TEST_F(ShellDocuments, AFileLargerThanADocumentMayBeIsNotOpened)
{
    QString big = _dir.filePath(QStringLiteral("big.tex"));
    {
        QFile out(big);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_TRUE(out.resize(qint64(65) << 20)); // sparse: no disk taken
    }
    long long code = -1;
    EXPECT_EQ(openDocument(big, &code, true), nullptr);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(QDOSXDocumentController::shared()->documentForPath(big), nullptr);
    // A file within the bound opens.
    QString fits = file(QStringLiteral("fits.tex"), QString(1 << 20, QLatin1Char('x')));
    EXPECT_NE(openDocument(fits, &code, true), nullptr);
    EXPECT_EQ(code, 0);
}

TEST_F(ShellDocuments, OpeningCodesAndABackendWithoutItsDocument)
{
    long long code = -1;
    EXPECT_EQ(openDocument(_dir.filePath(QStringLiteral("absent.tex")), &code), nullptr);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(openDocument(_dir.path(), &code), nullptr);
    EXPECT_EQ(code, 2);

    // A save asked of a closed document's backend still hears back at once.
    qd::QDDocumentProtocolBackend backend;
    bool called = false;
    backend.saveUnsavedChangesCompletion([&] { called = true; });
    EXPECT_TRUE(called);
    EXPECT_TRUE(backend.filePath().isEmpty());
    EXPECT_EQ(backend.unixFileModificationDate(), 0);
    EXPECT_EQ(backend.documentDirtyStateObservable(), nullptr);
}

// ----- placeholder messages

TEST(ShellPlaceholders, MessagesStackAThirdOfTheFreeSpaceFromTheTop)
{
    struct Case {
        double height;
        int messages;
        bool progress;
    };
    const Case cases[] = {{400, 0, false}, {400, 1, false}, {400, 3, true}, {30, 3, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " high, " << c.messages << " messages");
        QDOSXPlaceholderView view(pf::Rect(0, 0, 300, c.height));
        std::vector<std::shared_ptr<QDPlaceholderMessage>> messages;
        for (int i = 0; i < c.messages; ++i) {
            messages.push_back(i == 0 && c.progress
                                   ? QDPlaceholderMessage::withProgressIndicator(
                                         QStringLiteral("Loading"), qd::defaultPlaceholderMessageAppearance())
                                   : QDPlaceholderMessage::withTitle(QStringLiteral("Message %1").arg(i),
                                                                     qd::defaultPlaceholderMessageAppearance()));
        }
        view.setMessages(messages);
        double required = view.requiredHeightOfTessellation();
        double sum = 0;
        for (const auto &tile : view.messageTiles()) {
            sum += tile->size().height;
            EXPECT_GE(tile->size().height, QDOSXPlaceholderMessageView::minimumHeightOfTitleTile());
        }
        EXPECT_DOUBLE_EQ(required, sum + std::max(0, c.messages - 1) * view.interMessagePadding());
        EXPECT_EQ(view.tessellation()->headTiles().size(), static_cast<size_t>(std::max(0, 2 * c.messages - 1)));
        double expectedY = c.height > required ? (c.height - required) / 1.5 : 0;
        EXPECT_DOUBLE_EQ(view.tessellation()->frame().origin.y, expectedY);
        if (c.progress) {
            auto *first = qobject_cast<QDOSXPlaceholderMessageView *>(view.messageTiles()[0]->payload());
            ASSERT_NE(first, nullptr);
            EXPECT_NE(qobject_cast<QDOSXProgressSpinner *>(first->auxiliaryView()), nullptr);
            // Above its title: 25 points of spinner plus the title tile.
            EXPECT_DOUBLE_EQ(view.messageTiles()[0]->size().height, first->heightOfTitleTileWithParentWidth(300) + 25);
        }
    }
}

// A placeholder pane sized by a Qt layout shows its title inside itself.
TEST(ShellPlaceholders, AViewSizedByALayoutShowsItsTitle)
{
    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new QDOSXPlaceholderView(pf::Rect(0, 0, 50, 50));
    view->setMessages(
        {QDPlaceholderMessage::withTitle(QStringLiteral("No PDF yet"), qd::defaultPlaceholderMessageAppearance())});
    layout->addWidget(view);
    host.resize(400, 300);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    uitest::processEvents();
    auto *message = qobject_cast<QDOSXPlaceholderMessageView *>(view->messageTiles()[0]->payload());
    ASSERT_NE(message, nullptr);
    QDOSXLabel *title = message->titleField();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(view->size(), QSize(400, 300));
    QRect shown(title->mapTo(&host, QPoint(0, 0)), title->size());
    EXPECT_TRUE(title->isVisible());
    EXPECT_GT(shown.width(), 100) << view->viewHierarchy(0).toStdString();
    EXPECT_GT(shown.height(), 10);
    EXPECT_TRUE(QRect(0, 0, 400, 300).contains(shown)) << shown.x() << "," << shown.y() << "\n"
                                                       << title->viewHierarchy(0).toStdString();
    // A third of the free height above the title, two thirds below.
    double above = shown.top(), below = 300 - shown.bottom();
    EXPECT_NEAR(above * 2, below, 12);
}

TEST(ShellPlaceholders, ATitleChangeReachesTheShownLabelOnlyWhenItDiffers)
{
    auto message = QDPlaceholderMessage::withTitle(QStringLiteral("Typeset to see the PDF"),
                                                   qd::defaultPlaceholderMessageAppearance());
    QDOSXPlaceholderView view(pf::Rect(0, 0, 300, 200));
    view.setMessages({message});
    auto *shown = qobject_cast<QDOSXPlaceholderMessageView *>(view.messageTiles()[0]->payload());
    ASSERT_NE(shown, nullptr);
    int notifications = 0;
    auto token = message->observable()->addObserverBlock([&] { ++notifications; });
    message->setTitle(QStringLiteral("Typeset to see the PDF"));
    EXPECT_EQ(notifications, 0);
    message->setTitle(QStringLiteral("Typesetting..."));
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(shown->titleField()->text(), QStringLiteral("Typesetting..."));
    long long redraws = view.redraws();
    view.setInterMessagePadding(view.interMessagePadding());
    EXPECT_EQ(view.redraws(), redraws);
}

} // namespace
