#pragma once

// A multi-pane window shows one of several panes at a time, chosen from the
// buttons of its tool bar, as a preferences window does. The multi-pane view
// fills the tool bar with one checkable item per pane and, when a pane is
// chosen, resizes the window so that its content fits the pane while its top
// edge stays where it was (never pushing the window off the bottom of the
// screen, nor growing past it: a taller pane scrolls), and puts the pane
// into the content view. The window follows the pane's size as it changes.
// Ctrl+PgDown and Ctrl+PgUp (the Go to next/previous tab commands) move
// between the panes. It knows the window and the panes only through its
// delegate.

#include <QAction>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QMainWindow;
#include <QToolBar>
#include "ui/widgets/QDOSXMultipaneViewPane.h"
#include "ui/widgets/QDOSXMultipaneViewDelegate.h"

class QDOSXMultipaneView : public QObject {
    Q_OBJECT
public:
    // The delegate must outlive the view (its window usually owns both).
    explicit QDOSXMultipaneView(QDOSXMultipaneViewDelegate *delegate, QObject *parent = nullptr);

    void setupToolbar(const QString &identifier);
    QToolBar *toolbar() const { return _toolbar; }
    void showMainPane();
    // Checks the pane's item and shows it; false when the main pane stood in.
    bool selectPaneInToolbar(QDOSXMultipaneViewPane *pane);
    // Shows the pane (the main pane for none); false when the main pane
    // stood in.
    bool showPane(QDOSXMultipaneViewPane *pane);
    // The pane on show, by its place in the delegate's list.
    void showNextPane();
    void showPreviousPane();
    QDOSXMultipaneViewPane *currentPane() const { return _current; }

    bool isAnimated() const { return _animated; }
    void setIsAnimated(bool animated) { _animated = animated; }

    // What the window's frame adds to the content's height (title bar, tool
    // bar, menu bar), measured from the window as it is.
    int chromeHeight() const;
    // The frame for a pane of the size, from the window's frame and the
    // screen's available area: same left edge and top edge, moved up only
    // as far as the bottom of the area requires (never above its top), and
    // never taller than the area nor off its sides.
    static QRect frameForPane(const QRect &window, const QSize &pane, int chrome, const QRect &available);
    // The size the pane asks for: the size it was given by hand before it
    // was first shown, else its layout's size of the moment.
    static QSize paneSize(QDOSXMultipaneViewPane *pane);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Sizes the window to the pane (the main pane's size for none) within
    // the screen; a pane taller than the screen allows scrolls in the
    // content view, which then lies in a scroll area.
    void fitWindowToPane(QDOSXMultipaneViewPane *pane, int chrome);
    void _changePanes(long long tag);
    void _step(int by);

    QDOSXMultipaneViewDelegate *_delegate;
    QPointer<QToolBar> _toolbar;
    QPointer<QDOSXMultipaneViewPane> _current;
    bool _animated = false;
    bool _refitQueued = false;
};
