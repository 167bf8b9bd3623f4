#pragma once

// The application object: Qt's application with the core's main loop running
// on Qt's event loop, the desktop's palette feeding the interface's system
// colours, the screen's pixel ratio as the backing scale, and the views'
// accessibility. It is the last responder of every chain but its delegate's:
// application.setDelegate(delegate) (a QObject and pf::Responder, held
// weakly) puts the delegate after it, and the delegate's own next responder
// (setNextResponder, e.g. the document controller) after that. It keeps the
// enabled state of pf::Actions current as menus open and the focus moves.

#include <QApplication>
#include <QEventLoop>
#include <QPointer>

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

    // The application delegate: the responder after the application.
    QObject *delegate() const { return _delegate; }
    void setDelegate(QObject *delegate);
    Responder *nextResponder() const override;

    // Reads the desktop palette into the interface's system colours again.
    void refreshPalette();
    // Reads it only when it changed since the last reading (views call this
    // before they take the new colours).
    void refreshPaletteIfChanged();
    // Dark when the window colour's lightness is below one half.
    static bool paletteIsDark(const QPalette &palette);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::shared_ptr<QtMainLoop> _mainLoop;
    QPointer<QObject> _delegate;
    qint64 _paletteKey = -1;
};

} // namespace pf
