#include "ui/widgets/table/QDOSXTableHeaderCellView.h"

#include <algorithm>
#include <cmath>

#include "app/resources/Font.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/table/QDOSXTableBadgedCellView.h"
#include "ui/widgets/table/TableCellViewSupport.h"

using tablecells::existing;

QDOSXTableHeaderCellView::QDOSXTableHeaderCellView(const pf::Rect &frame,
                                                   const std::shared_ptr<QDOSXTableBadgedCellData> &data)
    : QDOSXTableBadgedCellView(frame, data)
{
    // The base styled its labels as a badged view's: now as a header's.
    styleAllLabels();
    if (badgeField()) {
        badgeField()->setTextColour(defaultBadgeTextColour());
        badgeField()->setFont(qd::InterfaceStyle::shared()->smallFont());
    }
}

std::vector<QDOSXLabel *> QDOSXTableHeaderCellView::headerLabels() const
{
    return existing(titleField());
}

std::vector<QDOSXLabel *> QDOSXTableHeaderCellView::secondaryLabels() const
{
    return existing(badgeField());
}
