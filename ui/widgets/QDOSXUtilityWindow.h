#pragma once

#include <QDialog>

#include "ui/platform/View.h"

// A small tool window that closes on Escape and can centre itself on the
// screen.
class QDOSXUtilityWindow : public QDialog, public pf::Responder {
    Q_OBJECT
public:
    explicit QDOSXUtilityWindow(QWidget *parent = nullptr, Qt::WindowFlags extraFlags = {});

    bool canBecomeKeyWindow() const { return true; }
    bool acceptsFirstResponder() const { return true; }
    bool canBecomeMainWindow() const { return true; }

    // Closes the window (its delegate hears windowWillClose first).
    virtual void performClose();
    // Moves the window so that its frame is centred on the primary screen
    // (its whole area, the screen's own origin not added), shifted right by
    // `x` and up by `y` points.
    void centreWindowWithXOffset(double x, double y);

signals:
    // Sent before the window closes, with the name of the notice.
    void windowWillClose(const QString &notificationName);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
};
