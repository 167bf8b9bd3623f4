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
#include "ui/widgets/table/QDOSXTableView.h"

class QLineEdit;
class QTimer;
class QDOSXProjectSidebarPaneHost;

namespace qd {
class JumpDelegate;
class MarqelTypesetIssue;
class TypesetLog;
} // namespace qd

using TypesetIssuePtr = std::shared_ptr<qd::MarqelTypesetIssue>;

// One row of the issue list: the type's icon, the place ("main.tex (line
// 7)"), the message below it, and at the right edge the row's button (the
// way to the issue's line in the log, or the download of a missing bundle).
class QDOSXProjectSidebarTypesetIssueListCellData : public QDOSXTableCellDataWithSecondaryIcon {
public:
    QDOSXProjectSidebarTypesetIssueListCellData(const TypesetIssuePtr &issue, uint64_t index);

    TypesetIssuePtr issue() const { return _issue; }
    uint64_t index() const { return _index; }
    // The title, then the message when the title does not match.
    bool survivesFilter(const QString &text) const override;
    QString accessibleText() const override;
    const char *className() const override { return "QDOSXProjectSidebarTypesetIssueListCellData"; }

    std::function<void(const TypesetIssuePtr &)> rawTypesetLogJumpCallback() const { return _rawLogJump; }
    void setRawTypesetLogJumpCallback(std::function<void(const TypesetIssuePtr &)> callback)
    {
        _rawLogJump = std::move(callback);
    }

    // What the row's button does: 1 show the log line, 2 download the
    // bundle, 3 grant access to the folder, 0 nothing.
    int buttonKind() const;
    // "Error", "Warning", "Split Hairs", "Missing Bundle", "Folder not
    // Accessible"; empty for another type.
    static QString typeName(int32_t type);

private:
    TypesetIssuePtr _issue;
    uint64_t _index;
    std::function<void(const TypesetIssuePtr &)> _rawLogJump;
};

class QDOSXProjectSidebarTypesetIssueListView : public QDOSXView {
    Q_OBJECT
public:
    static constexpr double singleRowHeight = 50;

    QDOSXProjectSidebarTypesetIssueListView(const pf::Rect &frame, const std::weak_ptr<qd::JumpDelegate> &jumpDelegate,
                                            QWidget *parent = nullptr);

    void updateIssues(const std::shared_ptr<qd::TypesetLog> &log);
    void updateLabelsWithErrors(int64_t errors, int64_t warnings);
    void reloadTable();
    // "<title>\n<message>" on the clipboard.
    void copyRowToClipboardPressed(const std::shared_ptr<QDOSXProjectSidebarTypesetIssueListCellData> &cell);
    // The row's button: the log line, the bundle download or the folder.
    void pressButtonOfRow(const std::shared_ptr<QDOSXProjectSidebarTypesetIssueListCellData> &cell);
    // Asks the application to show the missing bundle in the bundle
    // manager; false (logged) for a bundle the list does not know.
    static bool jumpToBundleDownload(const TypesetIssuePtr &issue);
    // "Fix" of an inaccessible folder (folder-access mode only): the panel
    // that grants access, opened on the folder; false when not offered.
    static bool grantAccessToFolder(const TypesetIssuePtr &issue);

    std::function<void(const TypesetIssuePtr &)> rawTypesetLogJumpCallback() const { return _rawLogJump; }
    void setRawTypesetLogJumpCallback(std::function<void(const TypesetIssuePtr &)> callback)
    {
        _rawLogJump = std::move(callback);
    }

    QDOSXLabel *summaryLabel() const { return _summaryLabel; }
    QDOSXPlaceholderView *placeholderView() const { return _placeholderView; }
    QDOSXTableView *table() const { return _table; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupTable();
    QMenu *contextMenuForRow(const QDOSXTableRowPtr &row, QWidget *parent);

    QDOSXLabel *_summaryLabel = nullptr;
    QDOSXPlaceholderView *_placeholderView = nullptr;
    QDOSXTableView *_table = nullptr;
    std::weak_ptr<qd::JumpDelegate> _jumpDelegate;
    std::function<void(const TypesetIssuePtr &)> _rawLogJump;
};

// The whole log of the last typeset, shown only while its tab shows: the
// view reads the log's own strings (no copy of the text is made) and finds
// its lines a slice at a time.
class QDOSXProjectSidebarTypesetLogView : public QDOSXView {
    Q_OBJECT
public:
    static constexpr int64_t notFound = INT64_MAX;

    explicit QDOSXProjectSidebarTypesetLogView(const pf::Rect &frame, QWidget *parent = nullptr);

    void setLog(const std::shared_ptr<qd::TypesetLog> &log);
    void setLogOnTextView();
    bool viewCurrentlyVisibile() const { return _visible; }
    void setViewCurrentlyVisibile(bool visible);
    // The text view's range (its byte offsets) of the log line (1-based, in
    // the last TeX section), line end included; location notFound when
    // there is no such line.
    std::pair<int64_t, int64_t> logRangeInLogView(int64_t logLine) const;
    void highlightIssueInRawLog(const TypesetIssuePtr &issue);

    LogTextView *textView() const { return _textView; }
    QLineEdit *findField() const { return _findField; }
    // A long log's lines are found a slice at a time, the window answering
    // in between; false while slices are still to come.
    bool logFilled() const { return !_filling; }
    // The rest at once (a search or a jump needs every line).
    void fillLogText();
    // Shows the find bar and focuses it.
    void showFindBar();
    // Finds the bar's text after the selection (wrapping); false when the
    // log does not hold it.
    bool findNext(bool backwards = false);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool _visible = false;
    std::shared_ptr<qd::TypesetLog> _typesetLog;
    std::shared_ptr<qd::TypesetLog> _shownLog;
    LogTextView *_textView = nullptr;
    QWidget *_findBar = nullptr;
    QLineEdit *_findField = nullptr;
    // Where the last TeX section begins and ends in the view, known once
    // the pieces are set.
    bool _hasSection = false;
    uint64_t _sectionStart = 0;
    uint64_t _sectionEnd = 0;
    void fillSomeLogText();
    bool _filling = false;
    QTimer *_fillTimer = nullptr;
};

class QDOSXProjectSidebarTypesetLogViewTab : public QDOSXTabViewTab {
    Q_OBJECT
public:
    explicit QDOSXProjectSidebarTypesetLogViewTab(QDOSXProjectSidebarTypesetLogView *logView);
    QDOSXProjectSidebarTypesetLogView *logView() const { return _logView; }
    void setSelected(bool flag) override;

private:
    QDOSXProjectSidebarTypesetLogView *_logView;
};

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
