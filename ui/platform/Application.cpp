#include "ui/platform/Application.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDir>
#include <QMenu>
#include <QPixmap>
#include <QThread>
#include <QTimer>

#include <cmath>

#include "app/resources/platform/Palette.h"
#include "app/resources/platform/PlatformImage.h"
#include "core/base/Log.h"
#include "ui/platform/Action.h"

namespace pf {

QtMainLoop::QtMainLoop(QObject *context) : _context(context) {}

void QtMainLoop::post(std::function<void()> task, double delaySeconds)
{
    if (!task) {
        return;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_context) {
        return;
    }
    if (!(delaySeconds > 0)) {
        QMetaObject::invokeMethod(_context, std::move(task), Qt::QueuedConnection);
        return;
    }
    // Timers belong to the main thread: start one from there.
    int milliseconds = static_cast<int>(std::min(std::ceil(delaySeconds * 1000), 2.0e9));
    QObject *context = _context;
    QMetaObject::invokeMethod(
        _context,
        [context, milliseconds, task = std::move(task)]() mutable {
            QTimer::singleShot(milliseconds, context, std::move(task));
        },
        Qt::QueuedConnection);
}

void QtMainLoop::detach()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _context = nullptr;
}

void QtMainLoop::run()
{
    QEventLoop loop;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _loops.push_back(&loop);
    }
    loop.exec();
    std::lock_guard<std::mutex> lock(_mutex);
    _loops.pop_back();
}

void QtMainLoop::stop()
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_loops.empty()) {
        _loops.back()->quit();
    }
}

namespace {

using qd::platform::SystemColour;

zkc::Colour fromQColor(const QColor &colour, double alphaFactor = 1)
{
    QColor rgb = colour.toRgb();
    return zkc::Colour(rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF() * alphaFactor);
}

// A snapshot of the desktop palette, read on the main thread and answered to
// any thread.
class QtPaletteProvider : public qd::platform::PaletteProvider {
public:
    explicit QtPaletteProvider(const QPalette &palette)
    {
        _dark = Application::paletteIsDark(palette);
        auto builtIn = [&](SystemColour name) {
            return _dark ? qd::platform::BuiltInPalette::darkValue(name) : qd::platform::BuiltInPalette::lightValue(name);
        };
        QColor text = palette.color(QPalette::Active, QPalette::WindowText);
        _colours[int(SystemColour::ControlBackground)] = fromQColor(palette.color(QPalette::Active, QPalette::Base));
        _colours[int(SystemColour::ControlAccent)] = fromQColor(palette.color(QPalette::Active, QPalette::Highlight));
        _colours[int(SystemColour::Label)] = fromQColor(text, 0.85);
        _colours[int(SystemColour::SecondaryLabel)] = fromQColor(text, 0.5);
        _colours[int(SystemColour::TertiaryLabel)] = fromQColor(text, 0.26);
        _colours[int(SystemColour::QuaternaryLabel)] = fromQColor(text, 0.1);
        for (SystemColour name : {SystemColour::SystemRed, SystemColour::SystemGreen, SystemColour::SystemYellow,
                                  SystemColour::SystemOrange}) {
            _colours[int(name)] = builtIn(name);
        }
    }
    zkc::Colour colour(SystemColour name) const override
    {
        int index = int(name);
        return index >= 0 && index < kCount ? _colours[index] : zkc::Colour();
    }
    qd::platform::Appearance appearance() const override
    {
        return _dark ? qd::platform::Appearance::DarkAqua : qd::platform::Appearance::Aqua;
    }

private:
    static constexpr int kCount = int(SystemColour::SystemOrange) + 1;
    zkc::Colour _colours[kCount];
    bool _dark = false;
};

// The accessible face of a view: its own role, label and value.
class ViewAccessible : public QAccessibleWidget {
public:
    explicit ViewAccessible(View *view)
        : QAccessibleWidget(view, view->accessibilityRole() ? QAccessible::Role(view->accessibilityRole())
                                                            : QAccessible::Client)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        auto *view = static_cast<View *>(widget());
        if (t == QAccessible::Value) {
            return view->accessibilityValue();
        }
        if (t == QAccessible::Name) {
            return view->accessibleName();
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::Role role() const override
    {
        auto *view = static_cast<View *>(widget());
        return view->accessibilityRole() ? QAccessible::Role(view->accessibilityRole()) : QAccessible::Client;
    }
};

QAccessibleInterface *viewAccessibleFactory(const QString &, QObject *object)
{
    if (auto *view = qobject_cast<View *>(object)) {
        return new ViewAccessible(view);
    }
    return nullptr;
}

} // namespace

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
    _mainLoop = std::make_shared<QtMainLoop>(this);
    if (!zkc::MainLoop::install(_mainLoop)) {
        zkc::error("pf::Application: a main loop was installed before the application; its tasks do not reach Qt.");
    }
    qd::platform::setBackingScaleProvider([]() {
        auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        double ratio = app ? app->devicePixelRatio() : 1;
        return std::isfinite(ratio) && ratio > 0 ? ratio : 1.0;
    });
    QAccessible::installFactory(viewAccessibleFactory);
    refreshPalette();
    // Actions follow the chain: the focus moved, or a menu is about to show.
    connect(this, &QApplication::focusChanged, this, [] { Action::updateAll(); });
    installEventFilter(this);
}

Application::~Application()
{
    _mainLoop->detach();
    qd::platform::setBackingScaleProvider(nullptr);
    qd::platform::setPaletteProvider(nullptr);
    QAccessible::removeFactory(viewAccessibleFactory);
}

Application *Application::shared()
{
    return qobject_cast<Application *>(QCoreApplication::instance());
}

bool Application::paletteIsDark(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::Window).toHsl().lightnessF() < 0.5;
}

void Application::setDelegate(QObject *delegate)
{
    _delegate = delegate;
    Action::updateAll();
}

Responder *Application::nextResponder() const
{
    if (explicitNextResponder()) {
        return Responder::nextResponder();
    }
    return responderOf(_delegate);
}

void Application::refreshPalette()
{
    const QPalette current = palette();
    _paletteKey = current.cacheKey();
    qd::platform::setPaletteProvider(std::make_shared<QtPaletteProvider>(current));
}

void Application::refreshPaletteIfChanged()
{
    if (palette().cacheKey() != _paletteKey) {
        refreshPalette();
    }
}

bool Application::eventFilter(QObject *watched, QEvent *event)
{
    // A menu asks its actions before it is laid out and shown (the show
    // event comes right after aboutToShow).
    if (event->type() == QEvent::Show) {
        if (auto *menu = qobject_cast<QMenu *>(watched)) {
            Action::updateActionsOf(menu);
        }
    }
    return QApplication::eventFilter(watched, event);
}

bool Application::event(QEvent *event)
{
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange) {
        refreshPaletteIfChanged();
    }
    return QApplication::event(event);
}

QString saveScreenshot(QWidget *widget, const QString &name)
{
    if (!widget) {
        return QString();
    }
    QString folder = qEnvironmentVariable("ZK_UI_SCREENSHOTS");
    if (folder.isEmpty()) {
#ifdef ZK_BINARY_DIR
        folder = QStringLiteral(ZK_BINARY_DIR "/ui-screenshots");
#else
        folder = QDir::currentPath() + QStringLiteral("/ui-screenshots");
#endif
    }
    if (!QDir().mkpath(folder)) {
        return QString();
    }
    QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    QPixmap picture = widget->grab();
    return picture.save(path, "PNG") ? path : QString();
}

} // namespace pf
