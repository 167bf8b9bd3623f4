// Untitled documents in the support folder's "Untitled": File > New Document
// makes one and marks it open; the launch reopens every one still marked
// (the last run quit or died with it open); the user's close unmarks it and
// keeps its file; one that no longer opens stays where it is.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/shell/menu/QDOSXMainMenuManager.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/ShellSupport.h"
#include "support/MissingOracle.h"

namespace {

const bool kShellUntitledTestFolders = uitest::isolateApplicationFolders();

class ShellUntitled : public uitest::ProjectWindowFixture {
protected:
    void SetUp() override
    {
        uitest::ProjectWindowFixture::SetUp();
        QDir(QDOSXDocumentController::untitledFolder()).removeRecursively();
    }

    // Untitled/<name>/<name>.tex with the text, marked open or not.
    static QString make(const QString &name, const QByteArray &text, bool marked)
    {
        QDir folder(QDOSXDocumentController::untitledFolder() + QLatin1Char('/') + name);
        EXPECT_TRUE(folder.mkpath(QStringLiteral(".")));
        QString path = folder.filePath(name + QStringLiteral(".tex"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        if (marked) {
            QFile marker(folder.filePath(QStringLiteral(".open")));
            EXPECT_TRUE(marker.open(QIODevice::WriteOnly));
        }
        return path;
    }

    static bool marked(const QString &path)
    {
        return QFileInfo::exists(QFileInfo(path).absolutePath() + QStringLiteral("/.open"));
    }

    static QDOSXProjectWindowController *windowOn(const QString &path)
    {
        for (const auto &controller : qd::AppController::shared()->openWorkspaceControllers()) {
            auto *window = QDOSXProjectWindowController::forWorkspaceController(controller);
            if (window && window->qdWindow() && window->qdWindow()->isVisible() &&
                window->qdWindow()->accessibleDescription() == path) {
                return window;
            }
        }
        return nullptr;
    }
};

TEST_F(ShellUntitled, PathsUnderTheUntitledFolderAreUntitled)
{
    QString folder = QDOSXDocumentController::untitledFolder();
    ASSERT_FALSE(folder.isEmpty());
    struct Case {
        QString path;
        bool untitled;
    };
    const Case cases[] = {
        {folder + QStringLiteral("/Untitled/Untitled.tex"), true},
        {folder + QStringLiteral("/Untitled 3/Untitled 3.tex"), true},
        {folder + QStringLiteral("/Untitled/other.tex"), false},
        {folder + QStringLiteral("/Untitled.tex"), false},
        {folder + QStringLiteral("/a/b/b.tex"), false},
        {_dir.filePath(QStringLiteral("Untitled/Untitled.tex")), false},
        {QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(QDOSXDocumentController::isUntitledPath(c.path), c.untitled);
    }
}

TEST_F(ShellUntitled, NewDocumentIsMarkedOpenAndTheUsersCloseUnmarksIt)
{
    ASSERT_TRUE(QDOSXMainMenuManager::shared()->newDocumentFromTemplate(-1));
    QString path = QDOSXDocumentController::untitledFolder() + QStringLiteral("/Untitled/Untitled.tex");
    ASSERT_TRUE(uitest::spinUntil([&] { return windowOn(path) != nullptr; }));
    EXPECT_TRUE(marked(path));
    windowOn(path)->qdWindow()->close();
    EXPECT_TRUE(uitest::spinUntil([&] { return !marked(path); })) << "still marked after the user's close";
    EXPECT_TRUE(QFileInfo::exists(path)) << "the closed document's file is gone";
}

TEST_F(ShellUntitled, TheLaunchReopensTheMarkedOnesWithTheirText)
{
    QString left = make(QStringLiteral("Untitled 2"), QByteArray("Left open when the run died.\n"), true);
    QString closed = make(QStringLiteral("Untitled 3"), QByteArray("Closed by the user.\n"), false);
    QStringList reopened = QDOSXDocumentController::shared()->reopenUntitledDocuments();
    EXPECT_EQ(reopened, QStringList{left});
    ASSERT_TRUE(uitest::spinUntil([&] { return windowOn(left) != nullptr; }));
    QDOSXDocument *document = QDOSXDocumentController::shared()->documentForPath(left);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(zkc::qStringFromString(document->documentCommon()->documentModel()->text()),
              QStringLiteral("Left open when the run died.\n"));
    EXPECT_TRUE(marked(left)) << "marked again once open";
    EXPECT_EQ(windowOn(closed), nullptr);
    EXPECT_FALSE(marked(closed));
}

TEST_F(ShellUntitled, OneThatNoLongerOpensStaysWhereItIs)
{
    if (::geteuid() == 0) {
        // Root reads a file without read permission: the case runs as the
        // user "nobody", in this program run again with a home of its own.
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) {
            ZK_MISSING_ORACLE() << "setpriv is not installed (util-linux)";
        }
        char home[] = "/tmp/zk-untitled-nobody-XXXXXX";
        ASSERT_NE(mkdtemp(home), nullptr);
        ASSERT_EQ(::chown(home, 65534, 65534), 0);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), QString::fromLocal8Bit(home));
        environment.insert(QStringLiteral("TMPDIR"), QString::fromLocal8Bit(home));
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral("setpriv"),
                    {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                     QCoreApplication::applicationFilePath(),
                     QStringLiteral("--gtest_filter=ShellUntitled.OneThatNoLongerOpensStaysWhereItIs")});
        const bool ended = child.waitForFinished(120000);
        const QString output = QString::fromLocal8Bit(child.readAll());
        QDir(QString::fromLocal8Bit(home)).removeRecursively();
        ASSERT_TRUE(ended) << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
        return;
    }
    QString path = make(QStringLiteral("Untitled 4"), QByteArray("Unreadable now.\n"), true);
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
    QDOSXDocumentController::shared()->reopenUntitledDocuments();
    uitest::spinUntil([] { return false; }, 500);
    EXPECT_EQ(windowOn(path), nullptr);
    EXPECT_TRUE(QFileInfo::exists(path)) << "the unreadable untitled document was deleted";
    EXPECT_FALSE(marked(path)) << "it would be tried at every launch";
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A second launch does not try it again.
    EXPECT_TRUE(QDOSXDocumentController::shared()->reopenUntitledDocuments().isEmpty());
}

} // namespace
