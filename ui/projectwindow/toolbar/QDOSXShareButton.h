#pragma once

// The share button and its popover's list: the ways to take the project's output or sources
// out of the application (reveal, export and mail the PDF; export or mail
// the project as a zip or a folder; and, by the share mode, the zip with
// intermediate files or the LaTeX translation). Each entry sends its action
// along the project window's responder chain, where the window controller
// carries it out. The same entries fill the "Share" menu that stands for the
// button in the tool bar's overflow menu.
//
// Share modes: 0 a LaTeX project, 1 a LaTeX project typeset live, 2 a root
// document that is not LaTeX.

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/platform/View.h"
#include "ui/widgets/QDOSXPopover.h"
#include "ui/widgets/QDOSXViewController.h"
#include "ui/widgets/QDOSXToolbarPopoverButton.h"
#include "ui/projectwindow/toolbar/QDOSXShareEntry.h"
#include "ui/projectwindow/toolbar/QDOSXShareViewController.h"

class QListWidget;
class QMenu;

// The entries of a mode, in order: six, and a seventh in modes 1 and 2.
std::vector<QDOSXShareEntry> shareEntriesForMode(int mode);

// Fills the menu with the mode's entries (pf::Actions without a target).
void fillShareMenu(QMenu *menu, int mode);

// The project tool bar's share button: a tool-bar popover button whose
// popover lists the ways to take the project's output or sources out.
class QDOSXShareButton : public QDOSXToolbarPopoverButton {
    Q_OBJECT
public:
    QDOSXShareButton(const pf::Rect &frame, bool bordered, QWidget *parent = nullptr);

    std::shared_ptr<qd::Image> iconImage() override;
    QDOSXViewController *createViewController() override { return _controller; }
    // Asks modeProvider for the mode before the popover is made.
    void aboutToShowPopup() override;
    std::function<int()> modeProvider;

    int typesetMode() const { return _controller->typesetMode(); }
    void setTypesetMode(int mode) { _controller->setTypesetMode(mode); }
    QDOSXShareViewController *controller() const { return _controller; }

private:
    QDOSXShareViewController *_controller;
};
