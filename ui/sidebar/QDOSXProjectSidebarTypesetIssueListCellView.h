#pragma once

#include <QToolButton>

#include <memory>

#include "ui/widgets/table/QDOSXTableCellView.h"
#include "ui/widgets/table/QDOSXTableDoubleIconCellView.h"

class QDOSXProjectSidebarTypesetIssueListCellData;

// One issue row as the table draws it. An issue of a folder the typeset
// could not read ends in a text button "Fix" in the desktop's own button
// look (palette and font), where the other kinds show an icon.
class QDOSXProjectSidebarTypesetIssueListCellView : public QDOSXTableDoubleIconCellView {
    Q_OBJECT
public:
    // The button's least size.
    static constexpr int fixButtonWidth = 40;
    static constexpr int fixButtonHeight = 20;
    // Between the button and the row's right edge.
    static constexpr int fixButtonMargin = 4;

    QDOSXProjectSidebarTypesetIssueListCellView(
        const pf::Rect &frame, const std::shared_ptr<QDOSXProjectSidebarTypesetIssueListCellData> &data);

    // The "Fix" button, or null for a row without one.
    QToolButton *fixButton() const { return _fixButton; }
    // Where the "Fix" button is drawn, in the view's coordinates (empty
    // without one).
    QRect fixButtonRect() const;

    pf::Rect effectiveBoundsRect() const override;
    void resizeSubviewsWithOldSize(const pf::Size &oldSize) override;

private:
    QToolButton *_fixButton = nullptr;
};
