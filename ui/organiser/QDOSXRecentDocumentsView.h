#pragma once

// The "Recent Documents" tab of the organiser: the application state's
// recent items, newest first, one row each under a filter field. A double
// click, Return, Enter or Space opens the row's file as a project and closes
// the organiser; the context menu (right click or the Menu key) reveals the
// file, copies its path, removes rows or clears the list. The list never
// keeps its own copy: every change goes to the application state, whose
// notification rebuilds the rows.

#include <QString>

#include <memory>
#include <vector>

#include "ui/widgets/QDOSXFilterField.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/table/QDOSXTableCellData.h"
#include "ui/widgets/table/QDOSXTableCellView.h"
#include "ui/widgets/table/QDOSXTableRowData.h"
#include "ui/organiser/QDOSXRecentDocumentsCellData.h"

namespace qd {
class FileSystemItem;
struct RecentFileSystemItem;
} // namespace qd
namespace zkc {
class Deferred;
}

class QDOSXLabel;
class QDOSXImageView;
class QDOSXPlaceholderView;
class QDOSXTableView;
class QMenu;

class QDOSXRecentDocumentsView : public QDOSXView {
    Q_OBJECT
public:
    explicit QDOSXRecentDocumentsView(const pf::Rect &frame = pf::Rect(0, 0, 100, 100), QWidget *parent = nullptr);
    ~QDOSXRecentDocumentsView() override;

    QWidget *currentlyFocusedView() const;
    QDOSXTableView *table() const { return _table; }
    QDOSXPlaceholderView *placeholderView() const { return _placeholderView; }

    void refreshList();
    std::vector<std::shared_ptr<qd::FileSystemItem>> getRecentItems() const;
    void removeSelectedItemsFromList();
    // The cells of the rows now in the table, in order.
    std::vector<std::shared_ptr<QDOSXRecentDocumentsCellData>> cells() const;

    // The row's context menu (built anew for each showing); the cell's row is
    // selected first unless it is among the selected rows.
    QMenu *contextMenuForCell(const std::shared_ptr<QDOSXRecentDocumentsCellData> &cell, QWidget *parent);
    // Opens the cell's file as a project and closes the organiser.
    void openCell(const std::shared_ptr<QDOSXRecentDocumentsCellData> &cell);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createTable();

    QDOSXPlaceholderView *_placeholderView = nullptr;
    QDOSXTableView *_table = nullptr;
    std::shared_ptr<zkc::Deferred> _appStateToken;
};
