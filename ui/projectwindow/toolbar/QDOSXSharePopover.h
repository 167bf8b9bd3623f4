#pragma once

// The share button's list: the ways to take the project's output or sources
// out of the application (reveal, export and mail the PDF; export or mail
// the project as a zip or a folder; and, by the share mode, the zip with
// intermediate files or the LaTeX translation). Each entry sends its action
// along the project window's responder chain, where the window controller
// carries it out. The same entries fill the "Share" menu that stands for the
// button in the tool bar's overflow menu.
//
// Share modes: 0 a LaTeX project, 1 a LaTeX project typeset live, 2 a root
// document that is not LaTeX.

#include <QFrame>
#include <QString>

#include <string>
#include <vector>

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

class QDOSXSharePopover : public QFrame {
    Q_OBJECT
public:
    QDOSXSharePopover(int mode, QWidget *parent);

    static int rowHeight() { return 24; }
    static int headingHeight() { return 35; }
    static int popoverWidth() { return 300; }
    QListWidget *list() const { return _list; }
    int mode() const { return _mode; }

    // Shows it below the widget, with the first entry selected.
    void popupBelow(QWidget *anchor);
    // Closes the popover, then sends the entry's action from the window
    // that opened it.
    void choose(int row);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QListWidget *_list = nullptr;
    QWidget *_origin = nullptr;
    int _mode = 0;
    bool _wasActive = false;
    std::vector<QDOSXShareEntry> _entries;
};
