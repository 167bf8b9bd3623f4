#pragma once

// What a screen reader sees of a table's outline view: a tree whose rows
// are cells (one per column, after a header row, numbered as the tree view
// numbers them in its accessibility events), and in each cell the buttons
// its view draws there, which the reader finds by name and presses.

#include <QAccessibleWidget>
#include <QPersistentModelIndex>

#include <utility>
#include <vector>

class QDOSXOutlineView;

class QDOSXOutlineAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit QDOSXOutlineAccessible(QDOSXOutlineView *view);
    ~QDOSXOutlineAccessible() override;

    // Makes every outline view answer with this interface.
    static void install();

    QDOSXOutlineView *outline() const;

    void *interface_cast(QAccessible::InterfaceType type) override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;

    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    int columnCount() const override;
    int rowCount() const override;
    QAccessibleInterface *cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface *> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int) const override { return QString(); }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override;
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent *event) override;

    // The row's place among the rows shown (-1 when it is not shown).
    int visualRow(const QModelIndex &index) const;
    // The interface of a cell of a row shown, or of the header's column.
    QAccessibleInterface *cellFor(const QModelIndex &index) const;
    QAccessibleInterface *headerFor(int column) const;
    // The rows shown have changed: counted again when next asked for; the
    // interfaces of rows that are gone are let go.
    void rowsChanged();

private:
    void ensureRows() const;

    mutable std::vector<QPersistentModelIndex> _rows;
    mutable bool _rowsKnown = false;
    mutable std::vector<std::pair<QPersistentModelIndex, QAccessible::Id>> _cells;
    mutable std::vector<QAccessible::Id> _headers;
};
