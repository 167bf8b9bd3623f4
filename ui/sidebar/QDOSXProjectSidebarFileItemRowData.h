#pragma once

#include <memory>
#include <vector>

#include "ui/widgets/table/QDOSXTableRowData.h"

class QDOSXProjectSidebarFileItemRowData : public QDOSXTableRowData {
public:
    // Rows of this kind are dragged as a move, as text and as a file.
    QDOSXProjectSidebarFileItemRowData(bool isGroup, bool collapsable);

    bool collapsable() const override { return _collapsable; }
    bool selectable() const override { return _collapsable; }
    // The item's path on disk as dragged text and file, worked out once the
    // item's file system is known.
    std::shared_ptr<QDOSXTableRowDragDropAttributes> dragDropAttributes() const override;

private:
    bool _collapsable;
    mutable std::shared_ptr<QDOSXTableRowDragDropAttributes> _cached;
};
