#include "ui/sidebar/QDOSXProjectSidebarTypesetLogViewTab.h"

#include "app/core/platform/PlatformAppController.h"
#include "app/resources/Image.h"
#include "core/text/StringStorage.h"
#include "ui/sidebar/QDOSXProjectSidebarPaneHost.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetIssueListCellView.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetLogView.h"

QDOSXProjectSidebarTypesetLogViewTab::QDOSXProjectSidebarTypesetLogViewTab(QDOSXProjectSidebarTypesetLogView *logView)
    : QDOSXTabViewTab(logView, QStringLiteral("Log"), nullptr,
                      QStringLiteral("Full compilation log from the last typeset")),
      _logView(logView)
{}

void QDOSXProjectSidebarTypesetLogViewTab::setSelected(bool flag)
{
    QDOSXTabViewTab::setSelected(flag);
    if (_logView) {
        _logView->setViewCurrentlyVisibile(flag);
    }
}
