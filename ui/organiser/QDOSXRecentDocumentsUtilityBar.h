#pragma once

#include <memory>
#include <vector>

#include "ui/widgets/QDOSXFilterField.h"
#include "ui/widgets/QDOSXUtilityBar.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/table/QDOSXTableCellView.h"

class QDOSXRecentDocumentsUtilityBar : public QDOSXUtilityBar {
    Q_OBJECT
public:
    explicit QDOSXRecentDocumentsUtilityBar(const pf::Rect &frame);
    QDOSXFilterField *filterField() const override { return _filterField; }

private:
    QDOSXFilterField *_filterField;
};
