#pragma once

// The core's queued alerts as modal message boxes: the title as the main
// text, the message as the informative text, the buttons in the order the
// alert gives them (the first is the default, Escape picks the last), and a
// text field of 200 by 24 points under the message when the alert asks for
// input.

#include <QMessageBox>

#include "app/core/platform/AlertPresenter.h"

class QLineEdit;

class QDOSXAlertPresenter {
public:
    // Registers the presenter with the core (the application does so at
    // start).
    static void install();

    // Builds the box of one alert (not shown); the field, when there is one,
    // is returned through `field`. The box's object name is "Marqel Alert".
    static QMessageBox *makeAlertBox(const qd::platform::AlertPresentation &presentation, QLineEdit **field,
                                     QWidget *parent = nullptr);
    // Shows the alert modally and returns the user's answer: the index of the
    // chosen button and the typed text.
    static qd::platform::AlertAnswer present(const qd::platform::AlertPresentation &presentation);
};
