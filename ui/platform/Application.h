#pragma once

// The application object: Qt's application with the core's main loop running
// on Qt's event loop, the desktop's palette feeding the interface's system
// colours, the screen's pixel ratio as the backing scale, and the views'
// accessibility.

#include <QApplication>
#include <QEventLoop>

#include <memory>
#include <mutex>
#include <vector>

#include "core/queue/MainLoop.h"
#include "ui/platform/View.h"

namespace pf {

// The core's main loop over Qt's event loop: tasks arrive as queued calls,
// delayed ones through timers started on the main thread.
class QtMainLoop : public zkc::MainLoop {
public:
    explicit QtMainLoop(QObject *context);
    void post(std::function<void()> task, double delaySeconds) override;
    void run() override;
    void stop() override;
    // The application is going: later tasks are dropped.
    void detach();

private:
    QObject *_context;
    std::mutex _mutex;
    std::vector<QEventLoop *> _loops;
};

class Application : public QApplication, public Responder {
    Q_OBJECT
public:
    // Installs the main loop, the palette provider, the backing scale and the
    // accessibility of views.
    Application(int &argc, char **argv);
    ~Application() override;

    static Application *shared();

    // Reads the desktop palette into the interface's system colours again.
    void refreshPalette();
    // Dark when the window colour's lightness is below one half.
    static bool paletteIsDark(const QPalette &palette);

protected:
    bool event(QEvent *event) override;

private:
    std::shared_ptr<QtMainLoop> _mainLoop;
};

// Saves the widget's picture as <folder>/<name>.png, the folder being
// $ZK_UI_SCREENSHOTS or ui-screenshots in the build folder; the path written,
// or an empty string when it could not be saved.
QString saveScreenshot(QWidget *widget, const QString &name);

} // namespace pf
