#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "ui/sidebar/QDOSXProjectSidebarStatsDataEntry.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTabView.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableView.h"

class QDOSXProjectSidebarStatsView : public QDOSXView {
    Q_OBJECT
public:
    static constexpr int rowHeight = 20;

    QDOSXProjectSidebarStatsView(const pf::Rect &frame, std::vector<QDOSXProjectSidebarStatsDataEntry> entries,
                                 QWidget *parent = nullptr);

    // Shows or hides the entry's row and resizes the table to its rows.
    void setValue(size_t entry, int64_t value);
    const QDOSXProjectSidebarStatsDataEntry &entry(size_t index) const { return _entries.at(index); }
    // The visible rows times 20.
    int statsHeight() const;
    QDOSXLabel *valueLabel(size_t entry) const { return _valueLabels.at(entry); }
    QWidget *rowView(size_t entry) const { return _rows.at(entry); }

private:
    void updateRow(size_t entry);

    std::vector<QDOSXProjectSidebarStatsDataEntry> _entries;
    std::vector<QWidget *> _rows;
    std::vector<QDOSXLabel *> _titleLabels;
    std::vector<QDOSXLabel *> _valueLabels;
};
