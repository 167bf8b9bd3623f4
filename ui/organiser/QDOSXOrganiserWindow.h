#pragma once

// The organiser: the start window through which the user opens recent
// projects, opens local files, makes new files from templates, signs in to
// and out of the cloud service and reaches the quick guide. A fixed-size
// window: at the left the logo, the version line and a tab view with
// "Documents" (quick start) and "Account"; at the right a tab view with
// "Recent Documents", "File Accessibility" (sandboxed runs only) and
// "Vazovod Projects" (while signed in).
//
// The application keeps at most one organiser (QDOSXOrganiserManager): shown
// at launch when no project window opens, from the "Organiser" command, and
// closed whenever a project window opens.

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "ui/platform/Window.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/organiser/QDOSXOrganiserLeftPane.h"
#include "ui/organiser/QDOSXOrganiserRightPane.h"

namespace qd {
class Template;
}
namespace zkc {
class Deferred;
}

class QDOSXInputField;
class QDOSXLabel;
class QDOSXPopupButton;
class QDOSXRecentDocumentsView;
class QDOSXTabView;
class QDOSXStatusView;
class QDOSXActivityView;
class QDOSXPlaceholderView;
class QPushButton;
class QWidget;

class QDOSXOrganiserWindow : public pf::Window {
    Q_OBJECT
public:
    QDOSXOrganiserWindow();
    static pf::Size standardSize() { return pf::Size(780, 480); }

    void layoutContents();
    QDOSXOrganiserLeftPane *leftPane() const { return _leftPane; }
    QDOSXOrganiserRightPane *rightPane() const { return _rightPane; }
    std::function<void()> closeHandler;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QPointer<QDOSXOrganiserLeftPane> _leftPane;
    QPointer<QDOSXOrganiserRightPane> _rightPane;
};
