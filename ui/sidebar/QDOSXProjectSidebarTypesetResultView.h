#pragma once

// The sidebar's typeset results pane: before any typeset a placeholder;
// afterwards the time of the last typeset above two tabs, "Issues" (the
// errors, warnings and layout alerts of the log, counted, each row jumping
// the editor to its file and line) and "Log" (the whole log, read-only, in a
// monospaced font, with a find bar on Ctrl+F).

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "ui/sidebar/LogTextView.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTabView.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/QDOSXPlaceholderView.h"
#include "ui/widgets/table/QDOSXTableView.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetIssueListView.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetLogView.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetLogViewTab.h"

class QLineEdit;
class QTimer;
class QDOSXProjectSidebarPaneHost;

namespace qd {
class JumpDelegate;
class MarqelTypesetIssue;
class TypesetLog;
} // namespace qd

class QDOSXProjectSidebarTypesetResultView : public QDOSXView {
    Q_OBJECT
public:
    QDOSXProjectSidebarTypesetResultView(const pf::Rect &frame, const std::weak_ptr<qd::JumpDelegate> &jumpDelegate,
                                         QWidget *parent = nullptr);

    // Fills the sidebar's host with a results pane that takes the logs,
    // the inner tab requests and keeps the jump delegate.
    static QDOSXProjectSidebarTypesetResultView *installInHost(QDOSXProjectSidebarPaneHost *host,
                                                               const std::weak_ptr<qd::JumpDelegate> &jumpDelegate);

    // An empty log changes nothing.
    void setTypesetLog(const std::shared_ptr<qd::TypesetLog> &log);
    void showIssuesPane();
    void showRawLogPane();
    void highlightIssueInRawLog(const TypesetIssuePtr &issue);
    // The Log tab first (its text loaded), then the line selected.
    void jumpToIssueInRawLog(const TypesetIssuePtr &issue);

    QDOSXPlaceholderView *placeholderView() const { return _placeholderView; }
    QDOSXView *resultsContainer() const { return _resultsContainer; }
    QDOSXLabel *lastTypesetDateLabel() const { return _dateLabel; }
    QDOSXTabView *tabContainerView() const { return _tabContainerView; }
    QDOSXProjectSidebarTypesetIssueListView *issueListView() const { return _issueListView; }
    QDOSXProjectSidebarTypesetLogView *logView() const { return _logViewTab ? _logViewTab->logView() : nullptr; }
    int64_t issueListViewTabIndex() const { return 0; }
    int64_t logViewTabIndex() const { return 1; }

private:
    QDOSXPlaceholderView *_placeholderView = nullptr;
    QDOSXView *_resultsContainer = nullptr;
    QDOSXLabel *_dateLabel = nullptr;
    QDOSXTabView *_tabContainerView = nullptr;
    QDOSXProjectSidebarTypesetIssueListView *_issueListView = nullptr;
    QDOSXProjectSidebarTypesetLogViewTab *_logViewTab = nullptr;
    std::weak_ptr<qd::JumpDelegate> _jumpDelegate;
};
