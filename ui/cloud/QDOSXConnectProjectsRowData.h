#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/widgets/table/QDOSXTableRowData.h"

class QDOSXConnectProjectsRowData : public QDOSXTableRowData {
public:
    using QDOSXTableRowData::QDOSXTableRowData;
};
