#pragma once

#include <QString>

#include <memory>
#include <vector>

#include "ui/widgets/QDOSXFilterField.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/table/QDOSXTableCellData.h"
#include "ui/widgets/table/QDOSXTableDetailCellData.h"
#include "ui/widgets/table/QDOSXTableRowData.h"

namespace qd {
class FileSystemItem;
struct RecentFileSystemItem;
} // namespace qd

class QDOSXRecentDocumentsCellData : public QDOSXTableDetailCellData {
public:
    // Title: the entry's display name; detail: the full path on disk (the
    // item's own path when the local file system cannot place it).
    QDOSXRecentDocumentsCellData(const std::shared_ptr<qd::RecentFileSystemItem> &item, uint64_t index,
                                 bool mayRevealInFinder);

    std::shared_ptr<qd::RecentFileSystemItem> recentItem() const { return _item; }
    std::shared_ptr<qd::FileSystemItem> fsItem() const;
    uint64_t index() const { return _index; }
    bool mayRevealInFinder() const { return _mayRevealInFinder; }
    // "--" without a registered file system, "---" when the file's status
    // cannot be read, else its modification time as a date.
    QString lastModificationDate() const;
    bool isCloudItem() const;
    QString accessibleText() const override;
    const char *className() const override { return "QDOSXRecentDocumentsCellData"; }

private:
    std::shared_ptr<qd::RecentFileSystemItem> _item;
    uint64_t _index;
    bool _mayRevealInFinder;
};
