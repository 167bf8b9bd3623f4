#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/search/GlobalSearchController.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDPlaceholderMessage.h"

namespace qd {
class GlobalSearchResult;
}

// The row of one match.
class QDOSXProjectTextSearchResultsCellData : public QDOSXTableCellData {
public:
    QDOSXProjectTextSearchResultsCellData(const std::shared_ptr<qd::GlobalSearchResult> &result,
                                          const QString &fileName, uint64_t resultIndex);
    std::shared_ptr<qd::GlobalSearchResult> result() const { return _result; }
    QString fileName() const { return _fileName; }
    uint64_t resultIndex() const { return _resultIndex; }
    // "<line>. <context>", and "replaced" once it is.
    QString accessibleText() const override;
    // "<file name or unsaved>:<line>".
    QString accessibilityIdentifier() const;
    const char *className() const override { return "QDOSXProjectTextSearchResultsCellData"; }

private:
    std::shared_ptr<qd::GlobalSearchResult> _result;
    QString _fileName;
    uint64_t _resultIndex;
};
