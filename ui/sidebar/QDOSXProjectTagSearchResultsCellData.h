#pragma once

#include <functional>
#include <memory>

#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableView.h"
#include "ui/widgets/table/QDOSXTableDetailCellData.h"

namespace qd {
class TagSearchResult;
}

class QDOSXProjectTagSearchResultsCellData : public QDOSXTableDetailCellData {
public:
    QDOSXProjectTagSearchResultsCellData(const std::shared_ptr<qd::TagSearchResult> &result, uint64_t resultIndex);
    std::shared_ptr<qd::TagSearchResult> result() const { return _result; }
    uint64_t resultIndex() const { return _resultIndex; }
    // The kind of tag, for the icon's tooltip and screen readers.
    QString kindName() const;
    QString accessibleText() const override;
    const char *className() const override { return "QDOSXProjectTagSearchResultsCellData"; }
    // The file-and-line detail and the kind's icon are put in when the row
    // is first drawn or read: a query may match thousands of tags, of which
    // a screenful is seen.
    void fillInDetailAndIcon();

private:
    std::shared_ptr<qd::TagSearchResult> _result;
    uint64_t _resultIndex;
    bool _filledIn = false;
};
