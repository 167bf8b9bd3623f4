#pragma once

// The bar under a sidebar table whose one field filters the rows as the user
// types (the table finds the field through filterField).

#include <QString>

#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "ui/widgets/QDOSXFilterField.h"
#include "ui/widgets/QDOSXUtilityBar.h"

namespace sidebar {

class FilterBar : public QDOSXUtilityBar {
public:
    explicit FilterBar(const QString &accessibleName)
        : QDOSXUtilityBar(pf::Rect(0, 0, 100, QDOSXUtilityBar::standardHeight()))
    {
        _filterField = new QDOSXFilterField(pf::Rect(0, 0, 10, 10));
        _filterField->setAccessibilityLabel(accessibleName);
        addLeftItem(_filterField, minimumFilterFieldWidth(), pf::EdgeInsets{4, 3, 3, 3}, true);
    }
    QDOSXFilterField *filterField() const override { return _filterField; }

private:
    QDOSXFilterField *_filterField;
};

} // namespace sidebar
