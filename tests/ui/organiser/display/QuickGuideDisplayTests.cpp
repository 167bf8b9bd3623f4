// The quick guide on a virtual X display against a python3 server of an
// index and three articles: back and forward follow the article, a link to
// the second article loads inside, a web link reaches the desktop's opener (a
// recording xdg-open on the path), file: and javascript: links start
// nothing, and an index answered 500, not JSON or empty shows "ERROR: ...".
// Pictures of an article and of an error in light and dark.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "ui/organiser/guide/GuideWebView.h"
#include "ui/organiser/guide/QDOSXQuickGuideWindow.h"
#include "ui/platform/Application.h"
#include "ui/platform/Graphics.h"
#include "ui/support/DisplaySupport.h"
#include "ui/support/Screenshots.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"

namespace {

// OpenGL as the application chooses it before it is made (without a
// graphics device, as under Xvfb, none: the guide is drawn by the software
// scene graph); the tests run as root, where the web view's sandbox cannot.
const bool kWebEngineReady = [] {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    pf::chooseOpenGLBeforeTheApplication();
    return true;
}();

class QuickGuide : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        server.start(uitest::systemPython(), {uitest::script("guide_server.py")});
        ASSERT_TRUE(server.waitForStarted(10000));
        ASSERT_TRUE(server.waitForReadyRead(10000));
        port = QString::fromUtf8(server.readLine()).trimmed().toInt();
        ASSERT_GT(port, 0);
        // The desktop's opener: a stub that records what it is given.
        QFile stub(folder.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
        stub.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n").arg(recordPath()).toUtf8());
        stub.close();
        stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        path = qgetenv("PATH");
        qputenv("PATH", folder.path().toUtf8() + ":" + path);
    }
    void TearDown() override
    {
        qputenv("PATH", path);
        server.closeWriteChannel();
        server.waitForFinished(5000);
    }

    QString recordPath() const { return folder.filePath(QStringLiteral("opened.txt")); }
    QString recorded() const
    {
        QFile file(recordPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QString address(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path); }

    static bool showsTitle(QDOSXQuickGuideWindow *guide, const QString &title)
    {
        return uitest::spinUntil([&] { return guide->showsArticle() && guide->articleTitle() == title; }, 20000);
    }

    static void click(QDOSXQuickGuideWindow *guide, const char *id)
    {
        ASSERT_NE(guide->webView(), nullptr) << "the web view's module did not load";
        guide->webView()->runJavaScript(QStringLiteral("document.getElementById('%1').click()").arg(QLatin1String(id)));
    }

    static void savePictures(QWidget *window, const QString &name)
    {
        QPalette light = QApplication::palette();
        for (const auto &[appearance, palette] :
             {std::pair{"light", light}, std::pair{"dark", uitest::darkPalette()}}) {
            uitest::ScopedPalette scoped(palette);
            uitest::spinUntil([] { return false; }, 300);
            EXPECT_FALSE(
                uitest::saveScreenshot(window, QStringLiteral("quick-guide-%1-%2").arg(name, QLatin1String(appearance)))
                    .isEmpty());
        }
    }

    QTemporaryDir folder;
    QProcess server;
    int port = 0;
    QByteArray path;
};

TEST_F(QuickGuide, MovesBetweenArticlesAndKeepsOtherLinksOut)
{
    ZK_NEED_DISPLAY();
    auto *guide = new QDOSXQuickGuideWindow(address(QStringLiteral("/docs/api/index/quick-guide?platform=macos")));
    guide->show();
    ASSERT_TRUE(showsTitle(guide, QStringLiteral("First Steps"))) << guide->placeholderText().toStdString();
    EXPECT_EQ(guide->articleCount(), 3u);
    EXPECT_FALSE(guide->backButton()->isEnabled());
    EXPECT_TRUE(guide->forwardButton()->isEnabled());
    savePictures(guide, QStringLiteral("article"));

    QTest::mouseClick(guide->forwardButton(), Qt::LeftButton);
    ASSERT_TRUE(showsTitle(guide, QStringLiteral("Second Steps")));
    EXPECT_TRUE(guide->backButton()->isEnabled());
    EXPECT_TRUE(guide->forwardButton()->isEnabled());
    guide->forwardButton()->setFocus();
    QTest::keyClick(guide->forwardButton(), Qt::Key_Space);
    ASSERT_TRUE(showsTitle(guide, QStringLiteral("Third Steps")));
    EXPECT_FALSE(guide->forwardButton()->isEnabled());
    QTest::mouseClick(guide->backButton(), Qt::LeftButton);
    QTest::mouseClick(guide->backButton(), Qt::LeftButton);
    ASSERT_TRUE(showsTitle(guide, QStringLiteral("First Steps")));

    // A link to the second article loads inside the window.
    click(guide, "inside");
    ASSERT_TRUE(showsTitle(guide, QStringLiteral("Second Steps")));
    EXPECT_EQ(guide->webView()->url().toString(), address(QStringLiteral("/a2.html")));
    EXPECT_EQ(guide->currentArticleIndex(), 1u);

    // Back on the first: a web link goes to the desktop's opener; a file and
    // a script start nothing; the article stays.
    QTest::mouseClick(guide->backButton(), Qt::LeftButton);
    ASSERT_TRUE(showsTitle(guide, QStringLiteral("First Steps")));
    click(guide, "outside");
    EXPECT_TRUE(
        uitest::spinUntil([&] { return recorded().contains(QStringLiteral("https://example.org/page")); }, 10000))
        << recorded().toStdString();
    click(guide, "file");
    click(guide, "script");
    uitest::spinUntil([] { return false; }, 1500);
    EXPECT_EQ(recorded().trimmed(), QStringLiteral("https://example.org/page"));
    EXPECT_EQ(guide->webView()->url().toString(), address(QStringLiteral("/a1.html")));
    EXPECT_TRUE(guide->showsArticle());
    guide->close();
}

TEST_F(QuickGuide, ABadIndexShowsAnError)
{
    ZK_NEED_DISPLAY();
    struct Case {
        const char *path;
        const char *part;
    };
    for (const Case &c :
         {Case{"/broken/docs/api/index/quick-guide", "500"}, Case{"/notjson/docs/api/index/quick-guide", "not JSON"},
          Case{"/empty/docs/api/index/quick-guide", "did not arrive"}}) {
        SCOPED_TRACE(c.path);
        auto *guide = new QDOSXQuickGuideWindow(address(QLatin1String(c.path)));
        guide->show();
        ASSERT_TRUE(
            uitest::spinUntil([&] { return guide->placeholderText().startsWith(QStringLiteral("ERROR: ")); }, 15000));
        EXPECT_TRUE(guide->placeholderText().contains(QLatin1String(c.part))) << guide->placeholderText().toStdString();
        EXPECT_FALSE(guide->showsArticle());
        if (QLatin1String(c.part) == QLatin1String("500")) {
            savePictures(guide, QStringLiteral("error"));
        }
        guide->close();
    }
}

} // namespace
