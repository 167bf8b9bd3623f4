#pragma once

// The rows of the file browser's tree: the row (whether it can be collapsed
// and selected, what a drag of it carries), its one cell (the item with the
// flags the pane worked out, and from them its title, icon and badge) and the
// two views that draw a cell, one for folders and one for files.

#include <memory>
#include <vector>

#include "ui/widgets/table/QDOSXTableCellView.h"
#include "ui/widgets/table/QDOSXTableRowData.h"
#include "ui/widgets/table/QDOSXTableBadgedCellData.h"

namespace qd {
class FileSystemItem;
}
class QDOSXProjectSidebarFileBrowserCreateMenuManager;

struct FileItemFlags {
    bool isRoot = false;
    bool isProjectFile = false;
    bool isOutputPDF = false;
    bool deletable = false;
    bool isFolder = false;
    bool greyedOut = false;
    bool mayRevealInFinder = false;
};

class QDOSXProjectSidebarFileItemCellData : public QDOSXTableBadgedCellData {
public:
    // Title, icon and badge come from the item and the flags; without an
    // item the title is "Unknown" and there is no icon and no badge.
    QDOSXProjectSidebarFileItemCellData(const std::shared_ptr<qd::FileSystemItem> &item, const FileItemFlags &flags);

    std::shared_ptr<qd::FileSystemItem> item() const { return _item; }
    // Title, icon and badge stay as they are.
    void setItem(const std::shared_ptr<qd::FileSystemItem> &item) { _item = item; }
    const FileItemFlags &flags() const { return _flags; }
    bool isRoot() const { return _flags.isRoot; }
    bool isProjectFile() const { return _flags.isProjectFile; }
    bool isOutputPDF() const { return _flags.isOutputPDF; }
    bool deletable() const { return _flags.deletable; }
    bool isFolder() const { return _flags.isFolder; }
    bool greyedOut() const { return _flags.greyedOut; }
    bool mayRevealInFinder() const { return _flags.mayRevealInFinder; }
    // The item's description, or nothing.
    QString itemDescription() const;
    // What the badge means, for its tooltip and for screen readers.
    QString badgeExplanation() const;
    QString accessibleText() const override;
    const char *className() const override { return "QDOSXProjectSidebarFileItemCellData"; }

private:
    std::shared_ptr<qd::FileSystemItem> _item;
    FileItemFlags _flags;
};
