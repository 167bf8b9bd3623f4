#pragma once

// A window shown as a sheet of another window: a window-modal dialog placed
// at the top centre of its parent, ended with a return code that its
// completion hears exactly once (also when the parent closes or goes away
// first, or when the sheet itself is destroyed).

#include <QDialog>
#include <QPointer>

#include <functional>

class QAction;

namespace pf {

// The return codes of a sheet.
constexpr long kModalResponseContinue = -1002;
constexpr long kModalResponseAbort = -1001;

class SheetWindow : public QDialog {
    Q_OBJECT
public:
    using Completion = std::function<void(long)>;

    // `flags` are added to Qt::Dialog (a frameless sheet, for instance).
    explicit SheetWindow(Qt::WindowFlags flags = {});
    ~SheetWindow() override;

    // Shows the sheet on `parent`'s window. False, with the completion posted
    // to the main queue with kModalResponseAbort, when the sheet is already
    // presented or the parent is missing or not shown.
    bool beginSheet(QWidget *parent, Completion completion);
    // Hides the sheet and calls its completion with the code; nothing when it
    // is not presented.
    void endSheet(long returnCode);
    bool isPresented() const { return _presented; }
    // Set before beginSheet: the parent window keeps its input and the
    // keyboard focus while the sheet is up (the sheet is shown without
    // taking them; the user clicks it to work in it).
    // Such a sheet is a stop of the parent's F6 round (see
    // waitingSheetOf); F6 or Shift+F6 in it gives the keyboard back to
    // the parent window where it was.
    void setLeavesParentTyping(bool leaves) { _leavesParentTyping = leaves; }
    // The presented sheet of `window` that left it the keyboard, or null.
    static SheetWindow *waitingSheetOf(const QWidget *window);
    // Raises the sheet, activates it and gives the keyboard to its first
    // control (or the one it had when it last had the keyboard).
    void takeKeyboard();
    QWidget *sheetParent() const { return _parent; }

    // Escape, or the window manager's close: the subclass decides (by default
    // nothing happens, the sheet stays).
    virtual void cancelOperation() {}

    // Where the sheet stands for a parent window: the top centre of its
    // client area, in global coordinates.
    static QPoint topCentreOrigin(const QWidget *parentWindow, const QSize &sheetSize);

    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void detachFromParent();

    QPointer<QWidget> _parent;
    Completion _completion;
    bool _presented = false;
    bool _leavesParentTyping = false;
    QAction *_giveBackKeyboard = nullptr;
};

} // namespace pf
