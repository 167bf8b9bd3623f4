#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/widgets/QDOSXView.h"

class QDOSXPlaceholderView;
class QDOSXTableView;
namespace qdw {
class Project;
}

class QDOSXProjectSidebarConnectHistory : public QDOSXView {
    Q_OBJECT
public:
    explicit QDOSXProjectSidebarConnectHistory(const pf::Rect &frame);
    void updateHistoryForProject(const std::shared_ptr<qdw::Project> &project);
    void repopulateTable();
    QDOSXTableView *table() const { return _table; }
    QDOSXPlaceholderView *placeholderView() const { return _placeholderView; }

private:
    std::shared_ptr<qdw::Project> _project;
    QDOSXTableView *_table = nullptr;
    QDOSXPlaceholderView *_placeholderView = nullptr;
};
