#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "ui/widgets/QDOSXFilterField.h"
#include "ui/widgets/table/QDOSXTableCellData.h"
#include "ui/widgets/table/QDOSXTableRowData.h"

namespace qdw {
class Project;
}

class QDOSXConnectProjectsCellData : public QDOSXTableCellData {
public:
    explicit QDOSXConnectProjectsCellData(const std::shared_ptr<qdw::Project> &project);
    std::shared_ptr<qdw::Project> project() const { return _project; }
    QString slug() const { return _slug; }
    zkc::String url() const { return _url; }
    bool survivesFilter(const QString &text) const override;
    QString accessibleText() const override;
    const char *className() const override { return "QDOSXConnectProjectsCellData"; }

    // "1 File", "0 Files"; "No Collaborators", "1 Collaborator", "4 Collaborators".
    static QString filesText(size_t count);
    static QString collaboratorsText(size_t count);
    QString creationText() const;

private:
    std::shared_ptr<qdw::Project> _project;
    QString _slug;
    zkc::String _url;
    QString _loweredDescription;
};
