#pragma once

// Trees of rows for the table tests and the benchmark: a generated tree of
// titles and details (mixed case, characters that mean something in regular
// expressions), mirrored into a QStandardItemModel for Qt's own filter; a
// utility bar with a filter field that records what the table tells it.

#include <QStandardItemModel>

#include <functional>
#include <map>
#include <random>
#include <vector>

#include "ui/widgets/QDOSXFilterField.h"
#include "ui/widgets/QDOSXUtilityBar.h"
#include "ui/widgets/table/QDOSXTableView.h"
#include "ui/widgets/table/QDOSXTableDetailCellData.h"

namespace tabletest {

// A bar with a filter field, as the panes make theirs.
class RecordingFilterField : public QDOSXFilterField {
public:
    using QDOSXFilterField::QDOSXFilterField;
    void updateFilterResultCount(uint64_t count) override
    {
        reported.push_back(count);
        QDOSXFilterField::updateFilterResultCount(count);
    }
    std::vector<uint64_t> reported;
};

class FilterBar : public QDOSXUtilityBar {
public:
    FilterBar() : QDOSXUtilityBar(pf::Rect(0, 0, 300, 29))
    {
        _field = new RecordingFilterField(pf::Rect(0, 0, 10, 10));
        addLeftItem(_field, minimumFilterFieldWidth(), pf::EdgeInsets{4, 3, 3, 0}, true);
    }
    QDOSXFilterField *filterField() const override { return _field; }
    RecordingFilterField *recorder() const { return _field; }

private:
    RecordingFilterField *_field;
};

inline QDOSXTableRowPtr titledRow(const QString &title, std::vector<QDOSXTableRowPtr> children = {})
{
    auto row = QDOSXTableRowData::create();
    row->setCells({std::make_shared<QDOSXTableCellData>(title, nullptr)});
    row->setChildRows(std::move(children));
    return row;
}

// A tree of about `count` rows below an invisible root, up to four levels
// deep; about one row in three is a detail cell. Every row has a title.
struct GeneratedTree {
    QDOSXTableRowPtr root;
    std::vector<QDOSXTableRowPtr> rows;
    // The same tree: column 0 the title, column 1 the detail (empty when none).
    std::unique_ptr<QStandardItemModel> mirror;
};

inline GeneratedTree generateTree(int count, unsigned seed = 7)
{
    static const char *words[] = {"Chapter",  "section",     "Figure",      "a.b",          "(x)",
                                  "[note]",   "c++",         "Star*",       "Bibliography", "APPENDIX",
                                  "main.tex", "back\\slash", "Caf\xc3\xa9", "TODO",         "refs.bib",
                                  "Intro",    "x|y",         "^caret$",     "question?",    "plain"};
    std::mt19937 random(seed);
    GeneratedTree tree;
    tree.root = QDOSXTableRowData::create(true);
    tree.mirror = std::make_unique<QStandardItemModel>(0, 2);
    std::vector<std::pair<QDOSXTableRowPtr, QStandardItem *>> parents{{tree.root, tree.mirror->invisibleRootItem()}};
    std::vector<int> depths{0};
    std::map<QDOSXTableRowData *, std::vector<QDOSXTableRowPtr>> children;
    for (int i = 0; i < count; ++i) {
        // Parents are picked among the rows made so far, shallow ones more often.
        size_t p = random() % parents.size();
        if (depths[p] >= 4) {
            p = random() % std::min<size_t>(parents.size(), 50);
            if (depths[p] >= 4) {
                p = 0;
            }
        }
        const QString title = QStringLiteral("%1 %2 %3")
                                  .arg(QString::fromUtf8(words[random() % 20]), QString::number(i),
                                       QString::fromUtf8(words[random() % 20]));
        auto row = QDOSXTableRowData::create();
        QString detail;
        if (random() % 3 == 0) {
            detail = QString::fromUtf8(words[random() % 20]).toUpper() + QStringLiteral(" detail");
            row->setCells({std::make_shared<QDOSXTableDetailCellData>(title, detail, nullptr)});
        } else {
            row->setCells({std::make_shared<QDOSXTableCellData>(title, nullptr)});
        }
        children[parents[p].first.get()].push_back(row);
        auto *item = new QStandardItem(title);
        item->setData(i, Qt::UserRole);
        auto *detailItem = new QStandardItem(detail);
        parents[p].second->appendRow({item, detailItem});
        tree.rows.push_back(row);
        parents.emplace_back(row, item);
        depths.push_back(depths[p] + 1);
    }
    for (auto &[parent, list] : children) {
        parent->setChildRows(list);
    }
    return tree;
}

} // namespace tabletest
