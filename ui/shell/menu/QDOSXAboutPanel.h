#pragma once

// The about window: the application's name, version and copyright, links to
// the terms and the acknowledgements, and the installation's support code
// with a button that copies it. One at a time: choosing About again brings
// the open one forward; closed, it is gone and the next choice makes a new
// one. Escape closes it; Tab moves between its buttons and Return presses
// the focused one.

#include <QDialog>
#include <QString>

class QPushButton;
class QDOSXTessellation;

class QDOSXAboutPanel : public QDialog {
    Q_OBJECT
public:
    explicit QDOSXAboutPanel(QWidget *parent = nullptr);

    // Shows it in front and gives it the keyboard.
    void showWindow();
    // The installation's anonymous support identifier: made once, kept in
    // the support folder.
    static QString supportCode();
    // Puts the support code on the clipboard as plain text.
    void copySupportCode();

    QPushButton *termsButton() const { return _terms; }
    QPushButton *acknowledgementsButton() const { return _acknowledgements; }
    QPushButton *copyButton() const { return _copy; }

private:
    // The logo's column beside the text's column, built from the kit's
    // views.
    QDOSXTessellation *_containerView = nullptr;
    QPushButton *_terms = nullptr;
    QPushButton *_acknowledgements = nullptr;
    QPushButton *_copy = nullptr;
};
