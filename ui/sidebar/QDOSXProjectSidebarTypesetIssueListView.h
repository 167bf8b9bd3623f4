#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "ui/sidebar/LogTextView.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetIssueListCellData.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTabView.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableView.h"
#include "ui/widgets/QDOSXPlaceholderView.h"

namespace qd {
class JumpDelegate;
class TypesetLog;
} // namespace qd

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
