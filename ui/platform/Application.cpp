#include "ui/platform/Application.h"

#include "ui/platform/InterfaceIcons.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>

#include <algorithm>
#include <QDir>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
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
            return _dark ? qd::platform::BuiltInPalette::darkValue(name)
                         : qd::platform::BuiltInPalette::lightValue(name);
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

// Focused is the widget that has the keyboard itself: one whose focus proxy
// has it is not (a reader would hear of two focused objects at once).
QAccessible::State ownFocus(QAccessible::State state, const QWidget *widget)
{
    if (state.focused && QApplication::focusWidget() != widget) {
        state.focused = false;
    }
    return state;
}

// A plain container that hands its focus on to a child.
class ProxyingContainerAccessible : public QAccessibleWidget {
public:
    explicit ProxyingContainerAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Client) {}
    QAccessible::State state() const override { return ownFocus(QAccessibleWidget::state(), widget()); }
};

// The accessible face of a view: its own role, name and value; the text of a
// view that shows text (read through the text interface); the press action
// of a button; the title of a view that is a window.
class ViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface, public QAccessibleValueInterface {
public:
    explicit ViewAccessible(View *view) : QAccessibleWidget(view, roleOf(view)) {}

    View *view() const { return static_cast<View *>(widget()); }

    static QAccessible::Role roleOf(const View *view)
    {
        return view->accessibilityRole() ? QAccessible::Role(view->accessibilityRole()) : QAccessible::Client;
    }
    QAccessible::Role role() const override { return roleOf(view()); }
    QAccessible::State state() const override { return ownFocus(QAccessibleWidget::state(), widget()); }

    // A button is one control to a reader: what draws it inside (a bezel,
    // a spinning cog) is not offered as controls of their own.
    int childCount() const override { return role() == QAccessible::Button ? 0 : QAccessibleWidget::childCount(); }
    QAccessibleInterface *child(int index) const override
    {
        return role() == QAccessible::Button ? nullptr : QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return role() == QAccessible::Button ? -1 : QAccessibleWidget::indexOfChild(child);
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        return role() == QAccessible::Button ? nullptr : QAccessibleWidget::childAt(x, y);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value) {
            return view()->accessibilityValue();
        }
        if (t == QAccessible::Name) {
            // An explicit label first, then the text shown, then (for a
            // window) its title.
            if (!view()->accessibleName().isEmpty()) {
                return view()->accessibleName();
            }
            const QString shown = view()->accessibilityText();
            if (!shown.isEmpty()) {
                return shown;
            }
        }
        return QAccessibleWidget::text(t);
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface && !view()->accessibilityText().isNull()) {
            return static_cast<QAccessibleTextInterface *>(this);
        }
        if (type == QAccessible::ValueInterface && !view()->accessibilityValue().isNull()) {
            return static_cast<QAccessibleValueInterface *>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    // The press action of buttons.
    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (role() == QAccessible::Button && !names.contains(pressAction())) {
            names.prepend(pressAction());
        }
        return names;
    }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && role() == QAccessible::Button) {
            if (view()->isEnabled()) {
                view()->accessibilityPerformPress();
            }
            return;
        }
        QAccessibleWidget::doAction(name);
    }

    // The text interface: the whole text, read-only, without a cursor.
    QString shownText() const { return view()->accessibilityText(); }
    void selection(int, int *startOffset, int *endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        const QString whole = shownText();
        const int start = std::clamp(startOffset, 0, int(whole.size()));
        const int end = endOffset < 0 ? int(whole.size()) : std::clamp(endOffset, start, int(whole.size()));
        return whole.mid(start, end - start);
    }
    int characterCount() const override { return int(shownText().size()); }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = 0;
        *endOffset = std::max(characterCount(), offset);
        return QString();
    }

    // The value interface: the value as text (screen readers read it; it
    // has no range).
    QVariant currentValue() const override { return view()->accessibilityValue(); }
    void setCurrentValue(const QVariant &) override {}
    QVariant maximumValue() const override { return QVariant(); }
    QVariant minimumValue() const override { return QVariant(); }
    QVariant minimumStepSize() const override { return QVariant(); }
};

QAccessibleInterface *viewAccessibleFactory(const QString &, QObject *object)
{
    if (auto *view = qobject_cast<View *>(object)) {
        return new ViewAccessible(view);
    }
    // A plain container of the application's own (a QWidget or a class of
    // ours right over it), which may hand its focus on (its face is made
    // before it names a focus proxy, often before it has a parent: a window
    // then, but not for long).
    if (auto *widget = qobject_cast<QWidget *>(object)) {
        const QMetaObject *type = widget->metaObject();
        const bool plain = type == &QWidget::staticMetaObject ||
                           (type->superClass() == &QWidget::staticMetaObject && type->className()[0] != 'Q');
        if (plain) {
            return new ProxyingContainerAccessible(widget);
        }
    }
    // A line drawn between controls is a separator, not a frame.
    if (auto *frame = qobject_cast<QFrame *>(object); frame && frame->metaObject() == &QFrame::staticMetaObject) {
        if (frame->frameShape() == QFrame::HLine || frame->frameShape() == QFrame::VLine) {
            return new QAccessibleWidget(frame, QAccessible::Separator);
        }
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
    // (Without a desktop that names its icon theme, the icon provider that
    // this installs takes the standard icons from Adwaita.)
    refreshPalette();
    // Actions follow the chain: the focus moved, or a menu is about to show.
    connect(this, &QApplication::focusChanged, this, [] { Action::updateAll(); });
    installEventFilter(this);
}

Application::~Application()
{
    _mainLoop->detach();
    removeInterfaceIconProvider();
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
    return nextResponderOr(_delegate);
}

void Application::refreshPalette()
{
    const QPalette current = palette();
    _paletteKey = current.cacheKey();
    qd::platform::setPaletteProvider(std::make_shared<QtPaletteProvider>(current));
    // The icons' line art follows the palette's text colour.
    installInterfaceIconProvider(current.color(QPalette::Active, QPalette::WindowText));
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
    // A key that may be a shortcut asks the actions again before the
    // shortcuts are looked up: a state that changed since the last focus
    // change (a typeset ended, a document was saved) must not leave a
    // shortcut disabled and let its key fall through to the text.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool chord = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        const bool functionKey = key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F35;
        if (chord || functionKey) {
            Action::updateAll();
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

} // namespace pf
