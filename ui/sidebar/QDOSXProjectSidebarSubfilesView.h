#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/workspace/DocumentStructure.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTabView.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableView.h"
#include "ui/widgets/QDOSXPlaceholderView.h"

namespace qd {
class ProjectMetadata;
class WorkspaceController;
} // namespace qd
namespace zkc {
class Deferred;
}

class QDOSXProjectSidebarSubfilesView : public QDOSXView {
    Q_OBJECT
public:
    static constexpr double singleRowHeight = 22;

    QDOSXProjectSidebarSubfilesView(const pf::Rect &frame, const std::shared_ptr<qd::ProjectMetadata> &metadata,
                                    const std::weak_ptr<qd::WorkspaceController> &workspaceController,
                                    QWidget *parent = nullptr);
    ~QDOSXProjectSidebarSubfilesView() override;

    void recomputeProjectFileListRow(const std::shared_ptr<qd::DocumentStructure::DocumentTree> &tree);
    void reloadTable();
    // Kind 1 shows the file; kind 2 also focuses the editor.
    void cellClick(const QDOSXTableCellPtr &cell, int32_t kind);
    // An empty item stands for the root file.
    void createNewTabForItem(const std::shared_ptr<qd::FileSystemItem> &item);

    QDOSXTableView *table() const { return _table; }
    QDOSXPlaceholderView *placeholderView() const { return _placeholderView; }
    QDOSXTableRowPtr documentTreeRow() const { return _documentTreeRow; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::vector<QDOSXTableRowPtr>
    childRowsForNode(const std::shared_ptr<qd::DocumentStructure::DocumentTree::Node> &node, uint64_t &index);
    void updateHeader(bool treeChanged);

    std::shared_ptr<qd::ProjectMetadata> _metadata;
    std::weak_ptr<qd::WorkspaceController> _workspaceController;
    QDOSXPlaceholderView *_placeholderView = nullptr;
    QDOSXTableView *_table = nullptr;
    QDOSXTableRowPtr _documentTreeRow;
    std::shared_ptr<zkc::Deferred> _treeToken;
    std::shared_ptr<zkc::Deferred> _titleToken;
    std::vector<std::shared_ptr<zkc::Deferred>> _dirtyTokens;
    bool _treeSeen = false;
};
