#include "ui/widgets/QDOSXMiniToolbarSeparator.h"

#include <QAccessible>

#include <cmath>

#include "app/resources/InterfaceStyle.h"
#include "ui/widgets/QDOSXTile.h"

namespace {

QDOSXView *makeSeparatorView()
{
    auto *view = new QDOSXView(pf::Rect(0, 0, 1, 12));
    auto *style = qd::InterfaceStyle::shared();
    view->setBorderWidth(style->borderWidth());
    view->setBorderColour(style->borderColour());
    view->setBorderComponents(QDOSXBorderRight);
    view->setAccessibilityRole(QAccessible::Separator);
    return view;
}

} // namespace

QDOSXMiniToolbarSeparator::QDOSXMiniToolbarSeparator()
    : QDOSXTile(pf::Size(10, 20), pf::EdgeInsets{4, 4.5, 4, 4.5}, makeSeparatorView(), QDOSXTilePayloadPlacementFill)
{}
