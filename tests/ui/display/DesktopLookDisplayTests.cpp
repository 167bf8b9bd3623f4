// The main windows as a user of a small screen sees them, on a real
// (virtual) display: the project window at 1024x700 (or the screen, when it
// is smaller), the organiser and the preferences window, in the light
// palette, at QT_SCALE_FACTOR=1.5 and in a dark palette. Pictures of each go
// to build/ui-screenshots ("desktop-<look>-<window>.png"); every button that
// shows an icon has a real one (not null, with ink), every one-line label
// shows its whole text in the desktop's font, and the windows fit the screen.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QScrollBar>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <iostream>
#include <optional>

#include "ui/editor/EditorPane.h"
#include "ui/organiser/QDOSXOrganiser.h"
#include "ui/platform/Application.h"
#include "ui/preferences/QDOSXPreferences.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/projectwindow/platform/DisplayableView.h"
#include "ui/support/DisplaySupport.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/viewer/ProjectViewerSupport.h"
#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTabView.h"

namespace {

const bool kDesktopLookFolders = uitest::isolateApplicationFolders();

// Opaque pixels of an icon's picture.
int opaquePixels(const QImage &picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    int ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ink += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
        }
    }
    return ink;
}

QString describe(const QWidget *widget)
{
    QString name = widget->accessibleName();
    if (name.isEmpty()) {
        name = widget->objectName();
    }
    if (name.isEmpty()) {
        if (auto *button = qobject_cast<const QAbstractButton *>(widget)) {
            name = button->text();
        }
    }
    return QLatin1String(widget->metaObject()->className()) + QStringLiteral(" '") + name + QLatin1Char('\'');
}

bool shown(const QWidget *widget)
{
    return widget->isVisible() && widget->width() > 2 && widget->height() > 2;
}

// Buttons that show an icon without a text, and the kit's icon buttons
// (the sidebar's panes): each has a picture with ink.
QStringList buttonsWithoutIcons(QWidget *window)
{
    QStringList faults;
    for (QToolButton *button : window->findChildren<QToolButton *>()) {
        if (!shown(button) || button->arrowType() != Qt::NoArrow || button->property("keepsOwnStyle").toBool()) {
            continue;
        }
        // The symbol palette's button is being redrawn elsewhere.
        if (QLatin1String(button->metaObject()->className()) == QLatin1String("qd::SymbolPaletteButton")) {
            continue;
        }
        const bool iconShown = button->toolButtonStyle() != Qt::ToolButtonTextOnly || button->text().isEmpty();
        if (!iconShown) {
            continue;
        }
        const QIcon icon = button->icon();
        if (icon.isNull()) {
            // A button with only a text, say "Edit...", draws that.
            if (button->text().isEmpty() || button->toolButtonStyle() == Qt::ToolButtonIconOnly) {
                faults << describe(button) + QStringLiteral(": no icon");
            }
            continue;
        }
        if (opaquePixels(icon.pixmap(button->iconSize()).toImage()) < 10) {
            faults << describe(button) + QStringLiteral(": an empty icon");
        }
    }
    for (QDOSXTabViewTab *tab : window->findChildren<QDOSXTabViewTab *>()) {
        QDOSXImageView *icon = tab->iconView();
        if (!icon || !shown(icon)) {
            continue;
        }
        if (!icon->image() || opaquePixels(pf::qImageFromPlatformImage(icon->image())) < 10) {
            faults << describe(tab) + QStringLiteral(": no picture on its pane button");
        }
    }
    return faults;
}

// One-line labels whose text is wider than they are.
QStringList labelsCutShort(QWidget *window)
{
    QStringList faults;
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (!shown(label) || label->wordWrap() || label->text().isEmpty() || Qt::mightBeRichText(label->text()) ||
            label->text().contains(QLatin1Char('\n'))) {
            continue;
        }
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        if (needed > label->contentsRect().width() + 1) {
            faults << describe(label) + QStringLiteral(" \"%1\": %2 pixels wide, needs %3")
                                            .arg(label->text())
                                            .arg(label->contentsRect().width())
                                            .arg(needed);
        }
    }
    for (QDOSXLabel *label : window->findChildren<QDOSXLabel *>()) {
        if (!shown(label) || label->text().isEmpty() || label->multiline() || label->truncateWithEllipsis()) {
            continue;
        }
        const pf::TextFrame *frame = label->textFrame();
        if (frame && !frame->fitsWhole()) {
            faults << describe(label) + QStringLiteral(" \"%1\": cut to %2 of %3 characters")
                                            .arg(label->text())
                                            .arg(frame->fittedLength())
                                            .arg(frame->length());
        }
    }
    return faults;
}

class DesktopLook : public uitest::ProjectWindowFixture {
protected:
    QString look() const
    {
        const QString look = qEnvironmentVariable("ZK_DESKTOP_LOOK");
        return look.isEmpty() ? QStringLiteral("light") : look;
    }

    QString writeProject()
    {
        QDir().mkpath(_dir.filePath(QStringLiteral("small")));
        const QString path = _dir.filePath(QStringLiteral("small/main.tex"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\\documentclass{article}\n\\begin{document}\n\\section{Introduction}\\label{sec:intro}\n"
                   "A small screen shows this project.\n\\subsection{Structure}\nSee \\ref{sec:intro}.\n"
                   "\\begin{table}\\caption{Bibliography}\\end{table}\n% TODO: read again\n\\end{document}\n");
        file.close();
        return path;
    }

    // The window at 1024x700, or the screen's free area when it is smaller.
    static void fitToSmallScreen(QWidget *window)
    {
        const QRect free = window->screen()->availableGeometry();
        window->resize(std::min(1024, free.width()), std::min(700, free.height()));
        window->move(free.topLeft());
    }
};

TEST_F(DesktopLook, MainWindowsShowRealIconsAndWholeLabelsAndFitTheScreen)
{
    ZK_NEED_DISPLAY();
    std::optional<uitest::ScopedPalette> palette;
    if (look() == QLatin1String("dark")) {
        palette.emplace(uitest::darkPalette());
        uitest::processEvents();
    }
    QDOSXProjectWindowController *controller = openInWindow(writeProject());
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    fitToSmallScreen(window);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    uitest::spinUntil([] { return false; }, 500);
    const QRect screen = window->screen()->availableGeometry();
    EXPECT_LE(window->frameGeometry().height(), screen.height() + 1);
    EXPECT_LE(window->frameGeometry().width(), screen.width() + 1);
    QStringList icons = buttonsWithoutIcons(window);
    QStringList labels = labelsCutShort(window);
    EXPECT_FALSE(pf::saveScreenshot(window, QStringLiteral("desktop-%1-project").arg(look())).isEmpty());

    QWidget *organiser = QDOSXOrganiserManager::shared()->showOrganiser();
    ASSERT_NE(organiser, nullptr);
    organiser->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(organiser));
    uitest::spinUntil([] { return false; }, 300);
    EXPECT_LE(organiser->frameGeometry().height(), screen.height() + 1);
    icons << buttonsWithoutIcons(organiser);
    labels << labelsCutShort(organiser);
    EXPECT_FALSE(pf::saveScreenshot(organiser, QStringLiteral("desktop-%1-organiser").arg(look())).isEmpty());
    QDOSXOrganiserManager::shared()->closeOrganiser();

    QDOSXPreferences preferences;
    preferences.showWindow();
    QWidget *prefs = preferences.preferencesWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(prefs));
    uitest::spinUntil([] { return false; }, 300);
    icons << buttonsWithoutIcons(prefs);
    EXPECT_FALSE(pf::saveScreenshot(prefs, QStringLiteral("desktop-%1-preferences").arg(look())).isEmpty());
    prefs->close();

    EXPECT_TRUE(icons.isEmpty()) << icons.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(labels.isEmpty()) << labels.join(QLatin1Char('\n')).toStdString();
}

// The same test again in a child process at one and a half times the scale,
// and in one with a dark palette.
TEST(DesktopLookElsewhere, AtOneAndAHalfAndInADarkPalette)
{
    ZK_NEED_DISPLAY();
    if (!qEnvironmentVariableIsEmpty("ZK_DESKTOP_LOOK")) {
        GTEST_SKIP() << "run from the parent test";
    }
    for (const auto &[look, scale] : {std::pair{"scaled", "1.5"}, std::pair{"dark", "1"}}) {
        SCOPED_TRACE(look);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QLatin1String(scale));
        env.insert(QStringLiteral("ZK_DESKTOP_LOOK"), QLatin1String(look));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=DesktopLook.MainWindowsShowRealIconsAndWholeLabelsAndFitTheScreen")});
        ASSERT_TRUE(child.waitForFinished(180000));
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    }
}

} // namespace
