#include "ui/widgets/platform/SheetWindow.h"

#include <QCloseEvent>
#include <QEvent>
#include <QAction>

#include "core/queue/Queue.h"

namespace pf {

namespace {

void postCompletion(SheetWindow::Completion completion, long code)
{
    if (completion) {
        zkc::Queue::mainQueue()->async([completion = std::move(completion), code] { completion(code); });
    }
}

} // namespace

SheetWindow::SheetWindow(Qt::WindowFlags flags) : QDialog(nullptr, Qt::Dialog | flags)
{
    setWindowModality(Qt::WindowModal);
}

SheetWindow::~SheetWindow()
{
    // A caller waiting on the sheet still hears of its end.
    if (_presented) {
        _presented = false;
        detachFromParent();
        postCompletion(std::move(_completion), kModalResponseAbort);
    }
}

QPoint SheetWindow::topCentreOrigin(const QWidget *parentWindow, const QSize &sheetSize)
{
    const QRect area = parentWindow->geometry();
    return QPoint(area.x() + (area.width() - sheetSize.width()) / 2, area.y());
}

bool SheetWindow::beginSheet(QWidget *parent, Completion completion)
{
    QWidget *window = parent ? parent->window() : nullptr;
    if (_presented || !window || window == this || !window->isVisible()) {
        postCompletion(std::move(completion), kModalResponseAbort);
        return false;
    }
    _presented = true;
    _completion = std::move(completion);
    _parent = window;
    if (parentWidget() != window) {
        const Qt::WindowFlags flags = windowFlags();
        setParent(window, flags);
        setWindowModality(_leavesParentTyping ? Qt::NonModal : Qt::WindowModal);
    }
    setAttribute(Qt::WA_ShowWithoutActivating, _leavesParentTyping);
    if (_leavesParentTyping && !_giveBackKeyboard) {
        // F6 and Shift+F6 in the sheet give the keyboard back to the window
        // the sheet left typing, where it was.
        _giveBackKeyboard = new QAction(this);
        _giveBackKeyboard->setShortcuts({QKeySequence(Qt::Key_F6), QKeySequence(Qt::SHIFT | Qt::Key_F6)});
        _giveBackKeyboard->setShortcutContext(Qt::WindowShortcut);
        connect(_giveBackKeyboard, &QAction::triggered, this, [this] {
            if (_presented && _parent) {
                _parent->raise();
                _parent->activateWindow();
            }
        });
        addAction(_giveBackKeyboard);
    }
    window->installEventFilter(this);
    move(topCentreOrigin(window, size()));
    show();
    raise();
    return true;
}

SheetWindow *SheetWindow::waitingSheetOf(const QWidget *window)
{
    if (!window) {
        return nullptr;
    }
    for (SheetWindow *sheet : window->findChildren<SheetWindow *>(Qt::FindDirectChildrenOnly)) {
        if (sheet->_presented && sheet->_leavesParentTyping && sheet->isVisible()) {
            return sheet;
        }
    }
    return nullptr;
}

void SheetWindow::takeKeyboard()
{
    raise();
    activateWindow();
    QWidget *target = focusWidget();
    if (!target || !isAncestorOf(target)) {
        target = nextInFocusChain();
        while (target && target != this &&
               !((target->focusPolicy() & Qt::TabFocus) && target->isEnabled() && target->isVisible() &&
                 isAncestorOf(target))) {
            target = target->nextInFocusChain();
        }
    }
    if (target && target != this) {
        target->setFocus(Qt::TabFocusReason);
    }
}

void SheetWindow::endSheet(long returnCode)
{
    if (!_presented) {
        return;
    }
    _presented = false;
    detachFromParent();
    Completion completion = std::move(_completion);
    _completion = nullptr;
    QDialog::done(static_cast<int>(returnCode));
    if (completion) {
        completion(returnCode);
    }
}

void SheetWindow::detachFromParent()
{
    if (_parent) {
        _parent->removeEventFilter(this);
    }
}

void SheetWindow::reject()
{
    cancelOperation();
}

void SheetWindow::closeEvent(QCloseEvent *event)
{
    // Only the owner ends a sheet; the window manager's close is a cancel.
    if (_presented) {
        event->ignore();
        cancelOperation();
        return;
    }
    QDialog::closeEvent(event);
}

bool SheetWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _parent && _presented) {
        switch (event->type()) {
        case QEvent::Hide:
            // The parent closed (or was hidden) under the sheet; a window
            // the user minimised keeps it.
            if (!event->spontaneous()) {
                endSheet(kModalResponseAbort);
            }
            break;
        case QEvent::Move:
        case QEvent::Resize: move(topCentreOrigin(_parent, size())); break;
        default: break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace pf
