#pragma once

// A project opened the way `marqel FILE` opens it, typeset through its
// window's Typeset command, and what its PDF pane shows; shared by the
// offscreen and the display tests.

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>

#include "app/core/AppController.h"
#include "app/core/platform/AlertPresenter.h"
#include "app/workspace/WorkspaceController.h"
#include "ui/platform/Action.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/projectwindow/viewer/DocumentViewer.h"
#include "ui/projectwindow/viewer/DocumentViewerManager.h"
#include "ui/projectwindow/viewer/DocumentViewerToolbar.h"
#include "ui/projectwindow/viewer/ViewerPane.h"
#include "ui/shell/QDOSXAppDelegate.h"
#include "ui/shell/QDOSXCommandLine.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "support/MissingOracle.h"

namespace projectviewer {

// Three pages of text.
inline QString writeThreePageProject(const QString &folder)
{
    QDir().mkpath(folder);
    QString path = QDir(folder).filePath(QStringLiteral("paper.tex"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return QString();
    }
    file.write("\\documentclass{article}\n\\begin{document}\nThe first page.\n\\newpage\nThe second page.\n"
               "\\newpage\nThe third page.\n\\end{document}\n");
    return path;
}

// The application started as `marqel PATH` would be; the project's window
// controller once its window is up, else none.
inline QDOSXProjectWindowController *openFromCommandLine(const QString &path)
{
    QDOSXAppDelegate::shared()->applicationDidFinishLaunching();
    qd::platform::setAlertPresenter(
        [](const qd::platform::AlertPresentation &) { return qd::platform::AlertAnswer(); });
    QDOSXCommandLine line = QDOSXCommandLine::parse({QStringLiteral("marqel"), path}, QFileInfo(path).absolutePath());
    EXPECT_TRUE(line.error.isEmpty()) << line.error.toStdString();
    QDOSXAppDelegate::shared()->handleLaunchRequest(line.request);
    QDOSXProjectWindowController *found = nullptr;
    uitest::spinUntil([&] {
        for (const auto &controller : qd::AppController::shared()->openWorkspaceControllers()) {
            auto *window = QDOSXProjectWindowController::forWorkspaceController(controller);
            if (window && window->qdWindow() && window->qdWindow()->accessibleDescription() == path) {
                found = window;
            }
        }
        return found != nullptr;
    });
    return found;
}

inline qd::DocumentViewer *paneViewer(QDOSXProjectWindowController *controller)
{
    auto *pane = controller ? dynamic_cast<qd::ViewerPane *>(controller->qdWindow()->viewerPane()) : nullptr;
    return pane ? pane->manager()->primaryPDFView() : nullptr;
}

// Why the built-in engine cannot typeset in this build (its LaTeX format
// and pack of TeX inputs are made by zktex_formats and zktex_pack); empty
// when it can.
inline QString engineMissing()
{
    if (!QFile::exists(QStringLiteral(ZK_BINARY_DIR "/formats/latex.dgst"))) {
        return QStringLiteral("the engine's LaTeX format is not built (zktex_formats)");
    }
    if (!QFile::exists(QStringLiteral(ZK_BINARY_DIR "/share/marqel/packinindex.db"))) {
        return QStringLiteral("the pack of TeX inputs is not built (zktex_pack)");
    }
    return QString();
}

#define PROJECTVIEWER_NEED_ENGINE()                                                                                    \
    if (QString missing = projectviewer::engineMissing(); !missing.isEmpty()) {                                        \
        ZK_MISSING_ORACLE() << missing.toStdString();                                                                  \
    }

// Triggers the window's Typeset menu item (Ctrl+T) and waits for the
// typeset to end; the PDF's path, or "" with a failure recorded.
inline QString typesetThroughMenu(QDOSXProjectWindowController *controller)
{
    QMenu *menu = controller->qdWindow()->menuBar()->findChild<QMenu *>(QStringLiteral("Typeset"));
    if (!menu) {
        ADD_FAILURE() << "no Typeset menu";
        return QString();
    }
    QAction *typeset = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->text() == QStringLiteral("Typeset")) {
            typeset = action;
        }
    }
    if (!typeset) {
        ADD_FAILURE() << "no Typeset item";
        return QString();
    }
    EXPECT_EQ(typeset->shortcut(), QKeySequence(QStringLiteral("Ctrl+T")));
    // A disabled item would do nothing when triggered. The items are asked
    // again when their menu opens, as a user opening it would see them.
    if (!uitest::spinUntil([&] {
            pf::Action::updateActionsOf(menu);
            return typeset->isEnabled();
        })) {
        ADD_FAILURE() << "the Typeset item is disabled";
        return QString();
    }
    bool finished = false;
    QString pdf, failure;
    controller->setTypesetFinishedHandler([&](QString path, QString reason) {
        finished = true;
        pdf = path;
        failure = reason;
    });
    typeset->trigger();
    EXPECT_TRUE(uitest::spinUntil([&] { return finished; }, 60000)) << "the typeset did not end";
    controller->setTypesetFinishedHandler(nullptr);
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    return pdf;
}

// pdfinfo's page count; -1 when pdfinfo is missing (0 when it failed).
inline int pdfinfoPages(const QString &pdf)
{
    auto out = uitest::runOracle(QStringLiteral("pdfinfo"), {pdf});
    if (!out) {
        return -1;
    }
    auto match = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
                     .match(QString::fromUtf8(*out));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

inline void closeAll()
{
    for (const auto &controller : qd::AppController::shared()->openWorkspaceControllers()) {
        if (auto *window = QDOSXProjectWindowController::forWorkspaceController(controller)) {
            window->qdWindow()->close();
        }
    }
    uitest::spinUntil([] { return qd::AppController::shared()->openWorkspaceControllers().empty(); });
}

} // namespace projectviewer
