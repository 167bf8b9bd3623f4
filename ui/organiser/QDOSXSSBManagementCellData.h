#pragma once

#include <memory>
#include <vector>

#include "app/filesystem/LocalSharedFileSystem.h"
#include "app/workspace/WorkspaceWindowInterfaces.h"
#include "ui/widgets/QDOSXFilterField.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/table/QDOSXTableCellData.h"
#include "ui/widgets/table/QDOSXTableDetailCellData.h"
#include "ui/widgets/table/QDOSXTableRowData.h"

using LinkedURL = qd::LocalSharedFileSystem::URL;

class QDOSXSSBManagementCellData : public QDOSXTableDetailCellData {
public:
    QDOSXSSBManagementCellData(const LinkedURL &url, uint64_t index);
    LinkedURL url() const { return _url; }
    uint64_t index() const { return _index; }
    QString linkDateText() const;
    QString accessibleText() const override;
    const char *className() const override { return "QDOSXSSBManagementCellData"; }

private:
    LinkedURL _url;
    uint64_t _index;
};
