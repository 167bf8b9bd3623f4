#pragma once

// A fixture for tests that open projects in windows through the application's
// own road: the delegate launched once, alerts answered at once (a modal box
// would hold the test up), no autosave while a test runs, a throwaway folder
// for the projects, and every window closed after each test.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "app/core/AppController.h"
#include "app/core/platform/AlertPresenter.h"
#include "app/typeset/TypesetConfig.h"
#include "app/workspace/Workspace.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/shell/QDOSXAppDelegate.h"
#include "app/workspace/WorkspaceController.h"
#include "ui/projectwindow/QDOSXDocument.h"
#include "ui/shell/QDOSXDocumentController.h"
#include "ui/support/ShellSupport.h"

namespace uitest {

// Fixes the typeset road of the project in the window for a test: sensing
// from the sources off, the settings' behaviour (0: typeset when asked, 2:
// live), engine and format, and whatever `more` sets besides, then applied.
inline void chooseTypesetRoad(QDOSXProjectWindowController *controller, int behaviour, int engine, int format = 1,
                              const std::function<void(qd::TypesetParams &)> &more = {})
{
    auto settings = controller->workspaceController()->projectWorkspace()->typesetSettings();
    settings->setAutosenseRequirementsOn(false);
    settings->params()->setBehaviour(behaviour);
    settings->params()->setTypesetEngine(engine);
    settings->params()->setFormat(format);
    if (more) {
        more(*settings->params());
    }
    controller->workspaceController()->updateTypesetConfiguration();
}

class ProjectWindowFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        QDOSXAppDelegate::shared()->applicationDidFinishLaunching();
        qd::platform::setAlertPresenter(
            [](const qd::platform::AlertPresentation &) { return qd::platform::AlertAnswer(); });
    }
    static void TearDownTestSuite() { qd::platform::setAlertPresenter(nullptr); }

    void SetUp() override
    {
        ASSERT_TRUE(_dir.isValid());
        // Only the Save command writes while the test runs.
        QDOSXDocument::setAutosaveDelay(3600);
    }
    void TearDown() override
    {
        auto controllers = qd::AppController::shared()->openWorkspaceControllers();
        // A project the test closed itself may still be closing (writing its
        // PDF, stopping its typesetting): it is waited for too.
        for (const auto &weak : _opened) {
            auto controller = weak.lock();
            if (controller && std::find(controllers.begin(), controllers.end(), controller) == controllers.end()) {
                controllers.push_back(controller);
            }
        }
        _opened.clear();
        for (auto controller : controllers) {
            if (auto *window = QDOSXProjectWindowController::forWorkspaceController(controller)) {
                window->qdWindow()->close();
            }
        }
        spinUntil([] { return qd::AppController::shared()->openWorkspaceControllers().empty(); });
        // A project's close ends once its typesetting has stopped; nothing of
        // the test may still run when the program ends.
        EXPECT_TRUE(spinUntil(
            [&] {
                for (const auto &controller : controllers) {
                    if (controller->closeState() != qd::kQDWorkspaceControllerStateClosed) {
                        return false;
                    }
                }
                return true;
            },
            60000))
            << "a project's close did not end";
        QDOSXDocument::setAutosaveDelay(2);
    }

    // Opens the path as the application does; the window controller, or
    // none. A file's document is open by then.
    QDOSXProjectWindowController *openInWindow(const QString &path)
    {
        std::shared_ptr<qd::WorkspaceController> opened;
        QString failure;
        bool answered = false;
        QDOSXDocumentController::shared()->openPath(path, [&](std::shared_ptr<qd::WorkspaceController> c, QString e) {
            opened = c;
            failure = e;
            answered = true;
        });
        EXPECT_TRUE(spinUntil([&] { return answered; }));
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        if (opened) {
            _opened.push_back(opened);
        }
        auto *controller = opened ? QDOSXProjectWindowController::forWorkspaceController(opened) : nullptr;
        if (controller && QFileInfo(path).isFile()) {
            EXPECT_TRUE(spinUntil([&] { return QDOSXDocumentController::shared()->documentForPath(path); }));
        }
        return controller;
    }

    QTemporaryDir _dir;
    std::vector<std::weak_ptr<qd::WorkspaceController>> _opened;
};

} // namespace uitest
