#include "ui/sidebar/QDOSXProjectSidebarTypesetResultView.h"

#include "app/core/Utilities.h"
#include "ui/sidebar/QDOSXSSBUtils.h"

#include <QCursor>
#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QElapsedTimer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/bundles/BundleList.h"
#include "app/core/AppController.h"
#include "app/core/platform/PlatformAppController.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "app/typeset/TypesetLog.h"
#include "app/workspace/WorkspaceWindowInterfaces.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "core/text/StringStorage.h"
#include "ui/platform/Graphics.h"
#include "ui/sidebar/FileBrowserSupport.h"
#include "ui/sidebar/QDOSXProjectSidebarPaneHost.h"
#include "ui/sidebar/SidebarFilterBar.h"
#include "ui/sidebar/SidebarSearchParts.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetIssueListCellView.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetIssueListView.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetLogView.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetLogViewTab.h"

using zkc::qStringFromString;

QDOSXProjectSidebarTypesetResultView::QDOSXProjectSidebarTypesetResultView(
    const pf::Rect &frame, const std::weak_ptr<qd::JumpDelegate> &jumpDelegate, QWidget *parent)
    : QDOSXView(frame, parent), _jumpDelegate(jumpDelegate)
{
    auto *style = qd::InterfaceStyle::shared();
    _placeholderView = sidebar::makePlaceholder(
        {QStringLiteral("No Typeset Results"),
         QStringLiteral("Typeset your document to see errors and warnings that may need fixing.")},
        QStringLiteral("Typeset Results Placeholder"));

    _resultsContainer = new QDOSXView(pf::Rect(0, 0, 10, 10));
    _dateLabel = sidebar::makeSummaryLabel(QStringLiteral("Last Typeset"));
    _dateLabel->setTextColour(style->secondaryTextColour());
    _dateLabel->setFixedHeight(30);

    _tabContainerView = new QDOSXTabView(pf::Rect(0, 0, 200, 400), true, QDOSXTabViewHeaderTypeText);
    _tabContainerView->setHeaderButtonHeight(20, 3);
    _tabContainerView->setMinimumHeaderButtonWidth(16);
    _tabContainerView->setInterHeaderButtonSpacing(6);
    _issueListView = new QDOSXProjectSidebarTypesetIssueListView(pf::Rect(0, 0, 200, 380), jumpDelegate);
    auto *issuesTab = new QDOSXTabViewTab(_issueListView, QStringLiteral("Issues"), nullptr,
                                          QStringLiteral("Issues arising from the last typeset"));
    _logViewTab =
        new QDOSXProjectSidebarTypesetLogViewTab(new QDOSXProjectSidebarTypesetLogView(pf::Rect(0, 0, 200, 380)));
    _tabContainerView->setTabs({issuesTab, _logViewTab});
    QPointer<QDOSXProjectSidebarTypesetResultView> self(this);
    _issueListView->setRawTypesetLogJumpCallback([self](const TypesetIssuePtr &issue) {
        if (self) {
            self->jumpToIssueInRawLog(issue);
        }
    });

    auto *results = new QVBoxLayout(_resultsContainer);
    results->setContentsMargins(0, 0, 0, 0);
    results->setSpacing(0);
    results->addWidget(_dateLabel);
    results->addWidget(_tabContainerView, 1);
    _resultsContainer->hide();

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(_placeholderView);
    stack->addWidget(_resultsContainer);
    setAccessibilityRole(QAccessible::Grouping);
    setAccessibilityLabel(QStringLiteral("Sidebar Pane"));
    setAccessibilityIdentifier(QStringLiteral("Typeset Results Pane"));
}

QDOSXProjectSidebarTypesetResultView *
QDOSXProjectSidebarTypesetResultView::installInHost(QDOSXProjectSidebarPaneHost *host,
                                                    const std::weak_ptr<qd::JumpDelegate> &jumpDelegate)
{
    auto *pane = new QDOSXProjectSidebarTypesetResultView(host->bounds(), jumpDelegate);
    host->setContentView(pane);
    // The host keeps its own name for readers ("Sidebar Pane"); the pane
    // inside is the results themselves.
    pane->setAccessibilityLabel(QStringLiteral("Typeset Results"));
    pane->setAccessibilityIdentifier(QStringLiteral("Typeset Results"));
    QPointer<QDOSXProjectSidebarTypesetResultView> weak(pane);
    QDOSXProjectSidebarPaneHost::Forwarding forwarding;
    forwarding.typesetLog = [weak](const std::shared_ptr<qd::TypesetLog> &log) {
        if (weak) {
            weak->setTypesetLog(log);
        }
    };
    forwarding.innerTab = [weak](int tab) {
        if (weak) {
            tab == 1 ? weak->showRawLogPane() : weak->showIssuesPane();
        }
    };
    host->setForwarding(std::move(forwarding));
    if (auto log = host->typesetLog()) {
        pane->setTypesetLog(log);
    }
    return pane;
}

void QDOSXProjectSidebarTypesetResultView::setTypesetLog(const std::shared_ptr<qd::TypesetLog> &log)
{
    if (!log) {
        return;
    }
    _placeholderView->hide();
    _resultsContainer->show();
    _dateLabel->setText(qStringFromString(log->lastTypesetDescription()).replace(u'\n', u' '));
    _dateLabel->setAccessibilityValue(_dateLabel->text());
    _issueListView->updateIssues(log);
    if (auto *view = logView()) {
        view->setLog(log);
    }
}

void QDOSXProjectSidebarTypesetResultView::showIssuesPane()
{
    _tabContainerView->setCurrentTabIndex(0);
}

void QDOSXProjectSidebarTypesetResultView::showRawLogPane()
{
    _tabContainerView->setCurrentTabIndex(1);
}

void QDOSXProjectSidebarTypesetResultView::highlightIssueInRawLog(const TypesetIssuePtr &issue)
{
    if (auto *view = logView()) {
        view->highlightIssueInRawLog(issue);
    }
}

void QDOSXProjectSidebarTypesetResultView::jumpToIssueInRawLog(const TypesetIssuePtr &issue)
{
    // The tab first, so that the log's new text is in before the line is
    // looked up.
    showRawLogPane();
    highlightIssueInRawLog(issue);
}
