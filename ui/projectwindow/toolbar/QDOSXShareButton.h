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
#include "ui/widgets/QDOSXToolbarPopoverButton.h"

class QListWidget;
class QMenu;

struct QDOSXShareEntry {
    QString title;
    std::string action;
};

// The entries of a mode, in order: six, and a seventh in modes 1 and 2.
std::vector<QDOSXShareEntry> shareEntriesForMode(int mode);

// Fills the menu with the mode's entries (pf::Actions without a target).
void fillShareMenu(QMenu *menu, int mode);

// The popover's content: the heading "Export files" over the list of the
// mode's entries. Return, a click or a double click on an entry chooses it.
class QDOSXShareActionsView : public pf::View {
    Q_OBJECT
public:
    QDOSXShareActionsView(int mode, QWidget *parent = nullptr);

    static int rowHeight() { return 24; }
    static int headingHeight() { return 35; }
    static int popoverWidth() { return 300; }
    QListWidget *list() const { return _list; }
    int mode() const { return _mode; }
    int entryCount() const { return static_cast<int>(_entries.size()); }

    // The widget the entries' actions are sent from (the share button).
    void setOrigin(QWidget *origin) { _origin = origin; }
    // Closes the popover, then sends the entry's action from the origin.
    void choose(int row);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QListWidget *_list = nullptr;
    QPointer<QWidget> _origin;
    int _mode = 0;
    std::vector<QDOSXShareEntry> _entries;
};

// The share button's popover content and its overflow form, both for the
// current mode.
class QDOSXShareViewController : public QDOSXViewController,
                                 public QDOSXToolbarPopoverButtonContentController,
                                 public QDOSXPopoverContentProtocol {
    Q_OBJECT
public:
    explicit QDOSXShareViewController(QObject *parent = nullptr);
    ~QDOSXShareViewController() override;

    int typesetMode() const { return _mode; }
    // A new mode rebuilds the list at the next showing.
    void setTypesetMode(int mode);
    // The "Share" menu item with the mode's entries.
    QAction *overFlowMenuItem() override;
    QMenu *overflowMenu() const { return _menu; }
    pf::Size recommendedSize() override;
    QDOSXShareActionsView *actionsView() { return static_cast<QDOSXShareActionsView *>(view()); }

    // Where the entries' actions start from along the responder chain.
    QPointer<QWidget> origin;

protected:
    void loadView() override;

private:
    int _mode = 0;
    QMenu *_menu = nullptr;
};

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
