#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/platform/View.h"
#include "ui/projectwindow/toolbar/QDOSXShareActionsView.h"
#include "ui/widgets/QDOSXPopover.h"
#include "ui/widgets/QDOSXPopoverContentProtocol.h"
#include "ui/widgets/QDOSXToolbarPopoverButton.h"
#include "ui/widgets/QDOSXToolbarPopoverButtonContentController.h"
#include "ui/widgets/QDOSXViewController.h"

class QMenu;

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
