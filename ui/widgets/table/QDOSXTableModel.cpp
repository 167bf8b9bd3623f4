#include "ui/widgets/table/QDOSXTableModel.h"

#include <algorithm>
#include <iterator>

#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXFilterField.h"
#include "ui/widgets/table/QDOSXOutlineAccessible.h"

namespace {

constexpr double kDefaultRowHeight = 24;

double heightOfRow(const QDOSXTableRowData &row)
{
    const double height = row.rowHeight().second;
    return height != 0 ? height : kDefaultRowHeight;
}

} // namespace

struct QDOSXTableModel::Node {
    QDOSXTableRowPtr row;
    // The first cell the row had when it was last shown: a row given a new
    // one is drawn again.
    QDOSXTableCellPtr shownCell;
    Node *parent = nullptr;
    int index = 0;
    std::vector<std::unique_ptr<Node>> children;
    bool loaded = false;
    bool counted = false;
};

QDOSXTableModel::QDOSXTableModel(QDOSXTableView *table) : QAbstractItemModel(table), _table(table)
{
    _root = std::make_unique<Node>();
}

QDOSXTableModel::~QDOSXTableModel() = default;

void QDOSXTableModel::reset()
{
    beginResetModel();
    _root = std::make_unique<Node>();
    _root->row = _table->rootRow();
    _pass = 0;
    endResetModel();
}

QDOSXTableModel::Node *QDOSXTableModel::nodeFor(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<Node *>(index.internalPointer()) : _root.get();
}

std::vector<QDOSXTableRowPtr> QDOSXTableModel::currentChildren(const Node *node) const
{
    if (!node->row) {
        return {};
    }
    if (!_table->isFiltering()) {
        return node->row->childRows();
    }
    // One pass for as long as the rows and the text stay: a row's survival is
    // then worked out once, however many levels ask about it.
    QDOSXTableRowData::FilterPass pass(&_pass);
    return node->row->childRowsSurvivingFilter(_table->currentFilterText());
}

void QDOSXTableModel::ensureLoaded(Node *node) const
{
    if (node->loaded) {
        return;
    }
    node->loaded = true;
    int i = 0;
    for (auto &row : currentChildren(node)) {
        if (!row) {
            continue;
        }
        auto child = std::make_unique<Node>();
        child->row = std::move(row);
        child->shownCell = child->row->primaryCell();
        child->parent = node;
        child->index = i++;
        node->children.push_back(std::move(child));
    }
}

void QDOSXTableModel::loadChildren(const QModelIndex &parent) const
{
    Node *node = nodeFor(parent);
    ensureLoaded(node);
    if (_table->isFiltering() && !node->counted) {
        node->counted = true;
        uint64_t participating = 0;
        for (const auto &child : node->children) {
            participating += child->row->participatesInFilterResultCount() ? 1 : 0;
        }
        _table->addToFilterCount(participating);
    }
}

void QDOSXTableModel::syncChildren(const QModelIndex &parent)
{
    Node *node = nodeFor(parent);
    if (!node->loaded) {
        return;
    }
    struct Changing {
        int &depth;
        explicit Changing(int &depth) : depth(depth) { ++depth; }
        ~Changing() { --depth; }
    } changing(_changingRows);
    auto now = currentChildren(node);
    now.erase(std::remove(now.begin(), now.end(), nullptr), now.end());
    auto &children = node->children;
    bool same = now.size() == children.size();
    for (size_t i = 0; same && i < now.size(); ++i) {
        same = now[i] == children[i]->row;
    }
    if (same) {
        return;
    }
    auto renumber = [&](size_t from) {
        for (size_t i = from; i < children.size(); ++i) {
            children[i]->index = int(i);
        }
    };
    // The rows shown that are still listed stay, with what lies below them
    // (so their selection and expansion stay too): the most of them that
    // keep their order (a longest increasing run of their new places); a
    // row that moved past them goes and comes back.
    std::unordered_map<const QDOSXTableRowData *, long> position;
    position.reserve(now.size());
    for (size_t i = 0; i < now.size(); ++i) {
        position.emplace(now[i].get(), long(i));
    }
    std::vector<long> place(children.size(), -1);
    for (size_t j = 0; j < children.size(); ++j) {
        if (auto found = position.find(children[j]->row.get()); found != position.end()) {
            place[j] = found->second;
        }
    }
    std::vector<size_t> tails;
    std::vector<long> previous(children.size(), -1);
    for (size_t j = 0; j < children.size(); ++j) {
        if (place[j] < 0) {
            continue;
        }
        auto at = std::lower_bound(tails.begin(), tails.end(), place[j],
                                   [&](size_t tail, long value) { return place[tail] < value; });
        if (at != tails.begin()) {
            previous[j] = long(*(at - 1));
        }
        if (at == tails.end()) {
            tails.push_back(j);
        } else {
            *at = j;
        }
    }
    std::vector<char> keep(children.size(), 0);
    for (long j = tails.empty() ? -1 : long(tails.back()); j >= 0; j = previous[size_t(j)]) {
        keep[size_t(j)] = 1;
    }
    // The others go, a run at a time from the end.
    for (long j = long(children.size()) - 1; j >= 0;) {
        if (keep[size_t(j)]) {
            --j;
            continue;
        }
        const long lastGone = j;
        while (j >= 0 && !keep[size_t(j)]) {
            --j;
        }
        beginRemoveRows(parent, int(j + 1), int(lastGone));
        children.erase(children.begin() + (j + 1), children.begin() + (lastGone + 1));
        renumber(size_t(j + 1));
        endRemoveRows();
    }
    // The new rows come in between, a run at a time from the front.
    size_t j = 0;
    for (size_t i = 0; i < now.size();) {
        if (j < children.size() && children[j]->row == now[i]) {
            ++i;
            ++j;
            continue;
        }
        size_t k = i;
        while (k < now.size() && !(j < children.size() && children[j]->row == now[k])) {
            ++k;
        }
        std::vector<std::unique_ptr<Node>> fresh;
        for (size_t n = i; n < k; ++n) {
            auto child = std::make_unique<Node>();
            child->row = now[n];
            child->shownCell = child->row->primaryCell();
            child->parent = node;
            fresh.push_back(std::move(child));
        }
        beginInsertRows(parent, int(j), int(j + fresh.size()) - 1);
        children.insert(children.begin() + long(j), std::make_move_iterator(fresh.begin()),
                        std::make_move_iterator(fresh.end()));
        renumber(j);
        endInsertRows();
        j += k - i;
        i = k;
    }
}

void QDOSXTableModel::syncSubtree(const QModelIndex &top)
{
    // Rows may have changed anywhere below: whether a row survives the
    // filter is worked out again.
    _pass = 0;
    std::vector<Node *> stack{nodeFor(top)};
    while (!stack.empty()) {
        Node *node = stack.back();
        stack.pop_back();
        if (!node->loaded) {
            continue;
        }
        const QModelIndex parent = node == _root.get() ? QModelIndex() : createIndex(node->index, 0, node);
        syncChildren(parent);
        // Rows that stayed but show another cell now are drawn again, a run
        // at a time.
        const int columns = columnCount();
        auto &children = node->children;
        for (size_t i = 0; i < children.size();) {
            if (children[i]->shownCell == children[i]->row->primaryCell()) {
                ++i;
                continue;
            }
            size_t k = i;
            while (k < children.size() && children[k]->shownCell != children[k]->row->primaryCell()) {
                children[k]->shownCell = children[k]->row->primaryCell();
                ++k;
            }
            emit dataChanged(createIndex(int(i), 0, children[i].get()),
                             createIndex(int(k - 1), columns - 1, children[k - 1].get()));
            i = k;
        }
        for (const auto &child : children) {
            if (child->loaded) {
                stack.push_back(child.get());
            }
        }
    }
}

QModelIndex QDOSXTableModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= std::max(_table->columnCount(), 1)) {
        return QModelIndex();
    }
    Node *node = nodeFor(parent);
    ensureLoaded(node);
    if (row >= int(node->children.size())) {
        return QModelIndex();
    }
    return createIndex(row, column, node->children[size_t(row)].get());
}

QModelIndex QDOSXTableModel::parent(const QModelIndex &child) const
{
    if (!child.isValid()) {
        return QModelIndex();
    }
    Node *parent = static_cast<Node *>(child.internalPointer())->parent;
    if (!parent || parent == _root.get()) {
        return QModelIndex();
    }
    return createIndex(parent->index, 0, parent);
}

int QDOSXTableModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0) {
        return 0;
    }
    loadChildren(parent);
    return int(nodeFor(parent)->children.size());
}

int QDOSXTableModel::columnCount(const QModelIndex &) const
{
    return std::max(_table->columnCount(), 1);
}

bool QDOSXTableModel::hasChildren(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0) {
        return false;
    }
    Node *node = nodeFor(parent);
    if (node->row && node->row->isGroup()) {
        return true;
    }
    ensureLoaded(node);
    return !node->children.empty();
}

QDOSXTableRowPtr QDOSXTableModel::rowAt(const QModelIndex &index) const
{
    return index.isValid() ? nodeFor(index)->row : nullptr;
}

QDOSXTableCellPtr QDOSXTableModel::cellAt(const QModelIndex &index) const
{
    auto row = rowAt(index);
    if (!row) {
        return nullptr;
    }
    // A row with fewer cells than the table has columns shows nothing in the
    // columns it has no cell for.
    const auto &cells = row->cells();
    return index.column() < int(cells.size()) ? cells[size_t(index.column())] : nullptr;
}

QModelIndex QDOSXTableModel::indexOfRow(const QDOSXTableRowData *row) const
{
    // Loading children on the way (loading counts nothing: only the view's
    // questions do).
    std::vector<Node *> stack{_root.get()};
    while (!stack.empty()) {
        Node *node = stack.back();
        stack.pop_back();
        ensureLoaded(node);
        for (const auto &child : node->children) {
            if (child->row.get() == row) {
                return createIndex(child->index, 0, child.get());
            }
        }
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
            stack.push_back(it->get());
        }
    }
    return QModelIndex();
}

QVariant QDOSXTableModel::data(const QModelIndex &index, int role) const
{
    auto row = rowAt(index);
    if (!row) {
        return QVariant();
    }
    switch (role) {
    case Qt::DisplayRole: {
        auto cell = cellAt(index);
        return cell ? cell->title() : QString();
    }
    case Qt::AccessibleTextRole: {
        auto cell = cellAt(index);
        return cell ? cell->accessibleText() : QString();
    }
    case Qt::SizeHintRole:
    case RowHeightRole: return QSize(-1, int(std::lround(heightOfRow(*row))));
    default: return QVariant();
    }
}

Qt::ItemFlags QDOSXTableModel::flags(const QModelIndex &index) const
{
    auto row = rowAt(index);
    if (!row) {
        return Qt::ItemIsDropEnabled;
    }
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
    if (row->selectable()) {
        flags |= Qt::ItemIsSelectable;
    }
    if (row->dragDropType() != 0) {
        flags |= Qt::ItemIsDragEnabled;
    }
    return flags;
}

QStringList QDOSXTableModel::mimeTypes() const
{
    return _table->registeredDragTypes();
}

QMimeData *QDOSXTableModel::mimeData(const QModelIndexList &indexes) const
{
    std::vector<QDOSXTableRowPtr> rows;
    for (const QModelIndex &index : indexes) {
        if (index.column() != 0) {
            continue;
        }
        if (auto row = rowAt(index)) {
            rows.push_back(row);
        }
    }
    return _table->writeItems(rows);
}
