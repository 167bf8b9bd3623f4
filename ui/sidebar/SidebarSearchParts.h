#pragma once

// Parts the sidebar's panes share: the placeholder of messages (the first
// one large), the summary line above a results table, and the results table
// itself.

#include <QString>

#include <vector>

#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/QDOSXPlaceholderView.h"
#include "ui/widgets/table/QDOSXTableView.h"

namespace sidebar {

QDOSXPlaceholderView *makePlaceholder(const std::vector<QString> &messages, const QString &identifier);
// Small, centred, one line, a border under it, 20 points high.
QDOSXLabel *makeSummaryLabel(const QString &accessibilityLabel);
// A table of one root group row, its outline view named for screen readers.
QDOSXTableView *makeResultsTable(const QString &accessibleName);

} // namespace sidebar
