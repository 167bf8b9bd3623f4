#include "ui/platform/Window.h"

#include <QApplication>

#include <cmath>

#include "ui/platform/Action.h"

namespace pf {

Window::Window(QWidget *parent) : QMainWindow(parent) {}

Window::Window(const Size &contentSize, const QString &title, QWidget *parent) : QMainWindow(parent)
{
    setTitle(title);
    setContentSize(contentSize);
}

Window::~Window() = default;

void Window::setContentView(View *view)
{
    if (view == _contentView) {
        return;
    }
    if (_contentView) {
        // QMainWindow deletes the central widget it replaces.
        takeCentralWidget();
        _contentView->deleteLater();
    }
    _contentView = view;
    if (view) {
        setCentralWidget(view);
    }
}

Size Window::contentSize() const
{
    if (QWidget *central = centralWidget()) {
        return Size(central->width(), central->height());
    }
    return Size(width(), height());
}

void Window::setContentSize(const Size &size)
{
    auto whole = [](double value) {
        return std::isfinite(value) && value > 0 ? int(std::min(std::ceil(value), double(QWIDGETSIZE_MAX))) : 0;
    };
    const int w = whole(size.width), h = whole(size.height);
    // The window's own bars take what is left above and below the content.
    const QWidget *central = centralWidget();
    const int extraW = central && central->width() > 0 ? width() - central->width() : 0;
    const int extraH = central && central->height() > 0 ? height() - central->height() : 0;
    resize(w + std::max(extraW, 0), h + std::max(extraH, 0));
}

void Window::setTitle(const QString &title)
{
    setWindowTitle(title);
}

void Window::setWindowController(QObject *controller)
{
    _windowController = controller;
    Action::scheduleUpdateAll();
}

Responder *Window::nextResponder() const
{
    return nextResponderOr(_windowController);
}

QWidget *Window::firstResponder() const
{
    QWidget *focus = focusWidget();
    return focus ? focus : const_cast<Window *>(this);
}

bool Window::makeFirstResponder(QWidget *widget)
{
    if (!widget || widget->window() != this) {
        return false;
    }
    // A control that hands its focus to the platform widget inside it counts
    // as taking it.
    const QWidget *taker = widget;
    while (taker->focusProxy()) {
        taker = taker->focusProxy();
    }
    if (taker->focusPolicy() == Qt::NoFocus) {
        return false;
    }
    widget->setFocus(Qt::OtherFocusReason);
    return true;
}

} // namespace pf
