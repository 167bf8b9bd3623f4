#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/search/GlobalSearchController.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableHeaderCellData.h"

namespace qd {
class GlobalSearchResultSet;
}

// The row of one file.
class QDOSXProjectTextSearchResultsHeaderCellData : public QDOSXTableHeaderCellData {
public:
    explicit QDOSXProjectTextSearchResultsHeaderCellData(const std::shared_ptr<qd::GlobalSearchResultSet> &resultSet);
    std::shared_ptr<qd::GlobalSearchResultSet> resultSet() const { return _resultSet; }
    const char *className() const override { return "QDOSXProjectTextSearchResultsHeaderCellData"; }

private:
    std::shared_ptr<qd::GlobalSearchResultSet> _resultSet;
};
