#pragma once

#include <memory>

#include "ui/widgets/table/QDOSXTableBadgedCellData.h"

// The data of header rows.
class QDOSXTableHeaderCellData : public QDOSXTableBadgedCellData {
public:
    using QDOSXTableBadgedCellData::QDOSXTableBadgedCellData;
    const char *className() const override { return "QDOSXTableHeaderCellData"; }
};
