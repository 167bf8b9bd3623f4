#pragma once

#include <QAbstractItemModel>
#include <QMimeData>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ui/widgets/QDOSXFilterField.h"
#include "ui/widgets/QDOSXTessellation.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/table/QDOSXTableCellView.h"
#include "ui/widgets/table/QDOSXTableRowData.h"

class QDOSXTableView;

// The rows of a table as an item model: each index stands for a row of the
// tree (filtered while there is a filter text), its columns for the row's
// cells. Children are worked out the first time they are asked for.
class QDOSXTableModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Roles { CellRole = Qt::UserRole + 1, RowHeightRole };

    explicit QDOSXTableModel(QDOSXTableView *table);
    ~QDOSXTableModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction; }

    QDOSXTableRowPtr rowAt(const QModelIndex &index) const;
    QDOSXTableCellPtr cellAt(const QModelIndex &index) const;
    // The index of the row's first appearance among the children loaded so
    // far (an invalid index for the root or a row not loaded).
    QModelIndex indexOfRow(const QDOSXTableRowData *row) const;
    // Drops every loaded row and starts a new filter pass.
    void reset();
    // Loads (and counts) the children of the index's row.
    void loadChildren(const QModelIndex &parent) const;
    // Brings the loaded children of the row in line with its rows now: the
    // rows still listed keep their place in the model (and so their
    // selection and expansion), the others go and the new ones come.
    void syncChildren(const QModelIndex &parent);
    // The same at every loaded level below the index, announcing the rows
    // that stayed but were given another first cell.
    void syncSubtree(const QModelIndex &top);
    // While rows are added or taken away by the two above.
    bool changingRows() const { return _changingRows > 0; }

private:
    struct Node;
    Node *nodeFor(const QModelIndex &index) const;
    void ensureLoaded(Node *node) const;
    std::vector<QDOSXTableRowPtr> currentChildren(const Node *node) const;

    QDOSXTableView *_table;
    std::unique_ptr<Node> _root;
    mutable uint64_t _pass = 0;
    int _changingRows = 0;
};
