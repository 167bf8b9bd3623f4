#include "ui/sidebar/QDOSXProjectSidebarTypesetIssueListCellView.h"

#include "ui/sidebar/QDOSXProjectSidebarTypesetIssueListCellData.h"
#include "ui/widgets/QDOSXControls.h"

namespace {

constexpr int kFixButtonKind = 3;

} // namespace

QDOSXProjectSidebarTypesetIssueListCellView::QDOSXProjectSidebarTypesetIssueListCellView(
    const pf::Rect &frame, const std::shared_ptr<QDOSXProjectSidebarTypesetIssueListCellData> &data)
    : QDOSXTableDoubleIconCellView(frame, data)
{
    if (data && data->buttonKind() == kFixButtonKind) {
        // A picture of a button: the table draws the row and takes the
        // pointer and the keys for it; AT-SPI presses it through the cell.
        _fixButton = new QToolButton(this);
        pf::applyStylingForContentType(_fixButton, 0, false);
        _fixButton->setText(QStringLiteral("Fix"));
        _fixButton->setAccessibleName(QStringLiteral("Fix"));
        _fixButton->setFocusPolicy(Qt::NoFocus);
        _fixButton->setAttribute(Qt::WA_TransparentForMouseEvents);
        _fixButton->setGeometry(fixButtonRect());
        _fixButton->show();
    }
}

QRect QDOSXProjectSidebarTypesetIssueListCellView::fixButtonRect() const
{
    if (!_fixButton) {
        return QRect();
    }
    // At least its usual size, more where the desktop's font needs it.
    const QRect bounds = rect();
    const QSize size = _fixButton->sizeHint()
                           .expandedTo(QSize(fixButtonWidth, fixButtonHeight))
                           .boundedTo(QSize(bounds.width() / 2, bounds.height()));
    return QRect(bounds.right() + 1 - fixButtonMargin - size.width(),
                 bounds.top() + (bounds.height() - size.height()) / 2, size.width(), size.height());
}

pf::Rect QDOSXProjectSidebarTypesetIssueListCellView::effectiveBoundsRect() const
{
    pf::Rect bounds = QDOSXTableDoubleIconCellView::effectiveBoundsRect();
    if (_fixButton) {
        bounds.size.width = std::max(0.0, bounds.size.width - fixButtonRect().width() - 2 * fixButtonMargin);
    }
    return bounds;
}

void QDOSXProjectSidebarTypesetIssueListCellView::resizeSubviewsWithOldSize(const pf::Size &oldSize)
{
    QDOSXTableDoubleIconCellView::resizeSubviewsWithOldSize(oldSize);
    if (_fixButton) {
        _fixButton->setGeometry(fixButtonRect());
    }
}
