#pragma once

// The application object of the interface tests, made once per program. The
// tests run on Qt's offscreen platform unless ZK_UI_DISPLAY asks for the
// display the program was started on.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPalette>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <atomic>
#include <cstdlib>
#include <memory>

#include "app/core/AppController.h"
#include "ui/platform/Application.h"
#include "support/MissingOracle.h"

namespace uitest {

class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("ZK_UI_DISPLAY")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        static int argc = 1;
        static char name[] = "qd_ui_tests";
        static char *argv[] = {name, nullptr};
        _app = new pf::Application(argc, argv);
    }
    void TearDown() override
    {
        finishTypesetting();
        delete _app;
        _app = nullptr;
    }

private:
    // A typeset still running when the program ends reads the file systems
    // and font tables that exit destroys. As the application's own quit
    // does, every project's typesetting, the closing ones' too, is
    // cancelled, and the program goes on once each job's thread has left its
    // run (the main loop turns meanwhile: a job's end is handled there).
    static void finishTypesetting()
    {
        auto controller = qd::AppController::sharedIfMade();
        if (!controller) {
            return;
        }
        auto ended = std::make_shared<std::atomic<bool>>(false);
        controller->cancelTypesettingAndCall([ended] { ended->store(true); });
        QElapsedTimer waited;
        waited.start();
        while (!ended->load() && waited.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        if (!ended->load()) {
            ADD_FAILURE() << "a typeset job did not stop within 60 s of its cancel, before the program's end";
        }
    }

    pf::Application *_app = nullptr;
};

inline ::testing::Environment *const kEnvironment = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

// Runs the queued events until nothing is left to do now.
inline void processEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The program's output, or an empty optional when it cannot be started; the
// test is skipped then (and fails in CI, where every oracle must be present).
inline std::optional<QByteArray> runOracle(const QString &program, const QStringList &arguments,
                                           const QByteArray &input = QByteArray())
{
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        return std::nullopt;
    }
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        return std::nullopt;
    }
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

// A dark desktop palette, as a dark theme would give it.
inline QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::AlternateBase, QColor(0x33, 0x33, 0x33));
    dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::PlaceholderText, QColor(0x99, 0x99, 0x99));
    return dark;
}

// Puts a palette on the application for the scope, then the one before.
class ScopedPalette {
public:
    explicit ScopedPalette(const QPalette &palette) : _before(QApplication::palette())
    {
        QApplication::setPalette(palette);
    }
    ~ScopedPalette() { QApplication::setPalette(_before); }

private:
    QPalette _before;
};

// Puts a font on the application for the scope, then the one before.
class ScopedFont {
public:
    explicit ScopedFont(const QFont &font) : _before(QApplication::font()) { QApplication::setFont(font); }
    ~ScopedFont() { QApplication::setFont(_before); }

private:
    QFont _before;
};

// Where every oracle must be present (CI, or ZK_REQUIRE_ORACLES=1).
inline bool inCI()
{
    return zktest::oraclesRequired();
}

#define ZK_ORACLE_OR_SKIP(output, name)                                                                                \
    if (!(output)) {                                                                                                   \
        ZK_MISSING_ORACLE() << "oracle " << (name) << " is missing";                                                   \
    }

// Display tests run under tests/tools/with-display.sh; without Xvfb it tells
// them so, and they are skipped (failed in CI).
#define ZK_NEED_DISPLAY()                                                                                              \
    if (!qEnvironmentVariableIsEmpty("ZK_UI_NO_DISPLAY")) {                                                            \
        ZK_MISSING_ORACLE() << "no virtual display (Xvfb)";                                                            \
    }

} // namespace uitest
