#pragma once

#include <memory>
#include <vector>

#include "ui/widgets/table/QDOSXTableRowData.h"

class QDOSXRecentDocumentsRowData : public QDOSXTableRowData {
public:
    using QDOSXTableRowData::QDOSXTableRowData;
};
