#pragma once

// A window of the application over QMainWindow. Its content view is the
// central widget and follows the window's size; its menu bar (menuBar()) and
// tool bars (addToolBar()) are QMainWindow's, filled with pf::Actions. In the
// responder chain it comes after its views and before its window controller:
//
//     auto *window = new pf::Window(pf::Size(800, 600), tr("Project"));
//     window->setContentView(new QDOSXView());
//     window->setWindowController(controller);   // a QObject and Responder
//     controller->setNextResponder(document);    // controller, then document
//     window->show();
//
// After the window controller (and its own next responders) the chain goes
// on with the application and its delegate.

#include <QMainWindow>
#include <QPointer>

#include "ui/platform/View.h"

namespace pf {

class Window : public QMainWindow, public Responder {
    Q_OBJECT
public:
    explicit Window(QWidget *parent = nullptr);
    // A window whose content is `contentSize` points, titled `title`.
    Window(const Size &contentSize, const QString &title, QWidget *parent = nullptr);
    ~Window() override;

    // The view filling the window below its menu and tool bars; the window
    // owns it. None leaves an empty window.
    View *contentView() const { return _contentView; }
    void setContentView(View *view);

    // The size of the content view's area in points (whole pixels of the
    // window); a size that is not a number or below zero counts as zero.
    Size contentSize() const;
    void setContentSize(const Size &size);

    // The title, which is also what screen readers call the window.
    QString title() const { return windowTitle(); }
    void setTitle(const QString &title);

    // The window controller: the next responder after the window. Held
    // weakly; it must be a Responder.
    QObject *windowController() const { return _windowController; }
    void setWindowController(QObject *controller);
    Responder *nextResponder() const override;

    // The focus widget of the window (itself when none has the focus).
    QWidget *firstResponder() const;
    // Gives the widget the keyboard focus; false when it cannot take it or is
    // not in this window.
    bool makeFirstResponder(QWidget *widget);

private:
    QPointer<View> _contentView;
    QPointer<QObject> _windowController;
};

} // namespace pf
