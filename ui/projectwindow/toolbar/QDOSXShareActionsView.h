#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/platform/View.h"
#include "ui/projectwindow/toolbar/QDOSXShareEntry.h"
#include "ui/widgets/QDOSXPopover.h"
#include "ui/widgets/QDOSXToolbarPopoverButton.h"

class QListWidget;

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
