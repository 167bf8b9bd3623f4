#pragma once

// The content of the popover that an issue marker of the line numbers
// opens: the messages of the line's typesetting issues, one to a line, in
// the editor font, at most six and then "Truncated...".

#include <QString>

#include "app/typeset/TypesetLog.h"
#include "ui/widgets/QDOSXPopover.h"
#include "ui/widgets/QDOSXViewController.h"
#include "ui/widgets/QDOSXPopoverContentProtocol.h"

namespace qd {

class IssueMiniViewController : public QDOSXViewController, public QDOSXPopoverContentProtocol {
    Q_OBJECT
public:
    explicit IssueMiniViewController(const TypesetIssueList &issues, QObject *parent = nullptr);

    // The text shown for the issues.
    static QString textForIssues(const TypesetIssueList &issues);
    static constexpr double width = 400;

    const TypesetIssueList &issues() const { return _issues; }
    pf::Size recommendedSize() override;

protected:
    void loadView() override;

private:
    TypesetIssueList _issues;
};

} // namespace qd
