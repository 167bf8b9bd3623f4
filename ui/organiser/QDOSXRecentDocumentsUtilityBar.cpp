#include "ui/organiser/QDOSXRecentDocumentsUtilityBar.h"

#include "ui/foundation/QDOSXShellServices.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDPlaceholderMessage.h"

QDOSXRecentDocumentsUtilityBar::QDOSXRecentDocumentsUtilityBar(const pf::Rect &frame) : QDOSXUtilityBar(frame)
{
    _filterField = new QDOSXFilterField(pf::Rect(0, 0, 10, 10));
    _filterField->setAccessibilityLabel(QStringLiteral("Filter Recent Documents"));
    addLeftItem(_filterField, minimumFilterFieldWidth(), pf::EdgeInsets{4, 3, 3, 3}, true);
}
