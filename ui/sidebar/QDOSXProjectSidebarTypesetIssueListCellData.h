#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTabView.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableView.h"
#include "ui/widgets/table/QDOSXTableCellDataWithSecondaryIcon.h"

namespace qd {
class MarqelTypesetIssue;
}

using TypesetIssuePtr = std::shared_ptr<qd::MarqelTypesetIssue>;

// One row of the issue list: the type's icon, the place ("main.tex (line
// 7)"), the message below it, and at the right edge the row's button (the
// way to the issue's line in the log, or the download of a missing bundle).
class QDOSXProjectSidebarTypesetIssueListCellData : public QDOSXTableCellDataWithSecondaryIcon {
public:
    QDOSXProjectSidebarTypesetIssueListCellData(const TypesetIssuePtr &issue, uint64_t index);

    TypesetIssuePtr issue() const { return _issue; }
    uint64_t index() const { return _index; }
    // The title, then the message when the title does not match.
    bool survivesFilter(const QString &text) const override;
    QString accessibleText() const override;
    const char *className() const override { return "QDOSXProjectSidebarTypesetIssueListCellData"; }

    std::function<void(const TypesetIssuePtr &)> rawTypesetLogJumpCallback() const { return _rawLogJump; }
    void setRawTypesetLogJumpCallback(std::function<void(const TypesetIssuePtr &)> callback)
    {
        _rawLogJump = std::move(callback);
    }

    // What the row's button does: 1 show the log line, 2 download the
    // bundle, 3 grant access to the folder, 0 nothing.
    int buttonKind() const;
    // "Error", "Warning", "Split Hairs", "Missing Bundle", "Folder not
    // Accessible"; empty for another type.
    static QString typeName(int32_t type);

private:
    TypesetIssuePtr _issue;
    uint64_t _index;
    std::function<void(const TypesetIssuePtr &)> _rawLogJump;
};
