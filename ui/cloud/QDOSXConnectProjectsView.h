#pragma once

// The organiser's "Vazovod Projects" tab: the plan quota strip above a table
// of the signed-in user's cloud projects with a bar holding a create button,
// a filter field and a sort menu. A row shows a lock (open for public
// projects), the title, the description, the number of files and
// collaborators with the creation date, and the buttons "Open", "Open in
// <web host>" and Delete. Return, Enter, Space and a double click open the
// project; the Delete key and the context menu reach the same actions. The
// list is a sorted copy of the project cache, rebuilt on every change result.

#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "ui/widgets/QDOSXFilterField.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/table/QDOSXTableCellData.h"
#include "ui/widgets/table/QDOSXTableCellView.h"
#include "ui/widgets/table/QDOSXTableRowData.h"
#include "ui/cloud/QDOSXConnectProjectsUtilityBar.h"
#include "ui/cloud/QDOSXConnectProjectsCellData.h"

class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QDOSXConnectQuotaView;
class QDOSXPlaceholderView;
class QDOSXTableView;

namespace qdw {
class Project;
}
namespace zkc {
class Deferred;
}

class QDOSXConnectProjectsView : public QDOSXView {
    Q_OBJECT
public:
    explicit QDOSXConnectProjectsView(const pf::Rect &frame = pf::Rect(0, 0, 100, 100), QWidget *parent = nullptr);
    ~QDOSXConnectProjectsView() override;

    QWidget *currentlyFocusedView() const;
    QDOSXTableView *table() const { return _table; }
    QDOSXPlaceholderView *placeholderView() const { return _placeholderView; }
    QDOSXConnectQuotaView *quotaView() const { return _quotaView; }
    QDOSXConnectProjectsUtilityBar *utilityBar() const { return _utilityBar; }
    QPushButton *createFirstProjectButton() const { return _createFirstProjectButton; }
    const std::vector<std::shared_ptr<qdw::Project>> &cachedProjects() const { return _cachedProjects; }

    void refreshList();
    void refreshListHighlightingProjectWithPubId(const zkc::String &pubId);
    void reloadProjectRows();
    // Shows these projects in place of the cached list (sorted, then the rows rebuilt).
    void showProjects(std::vector<std::shared_ptr<qdw::Project>> projects);
    void openProject(const std::shared_ptr<qdw::Project> &project);
    void attemptToCreateNewProject();
    void attemptToDeleteProject(const std::shared_ptr<qdw::Project> &project);
    void projectSortCriterionChanged();
    QDOSXTableRowPtr rowForProject(const std::shared_ptr<qdw::Project> &project) const;
    std::shared_ptr<qdw::Project> currentlySelectedProject() const;
    // The cells of the rows in order.
    std::vector<std::shared_ptr<QDOSXConnectProjectsCellData>> cells() const;
    QMenu *contextMenuForProject(const std::shared_ptr<qdw::Project> &project, QWidget *parent);

    // Sorts projects by a criterion of the sort menu (0 newest first, 1 oldest
    // first, 2 title ascending, 3 title descending).
    static void sortProjects(std::vector<std::shared_ptr<qdw::Project>> &projects, int criterion);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createTable();
    void selectProjectRow(const QDOSXTableRowPtr &row);

    QDOSXConnectQuotaView *_quotaView = nullptr;
    QDOSXView *_tableContainer = nullptr;
    QDOSXPlaceholderView *_placeholderView = nullptr;
    QDOSXTableView *_table = nullptr;
    QDOSXConnectProjectsUtilityBar *_utilityBar = nullptr;
    QPushButton *_createFirstProjectButton = nullptr;
    std::vector<std::shared_ptr<qdw::Project>> _cachedProjects;
    std::shared_ptr<zkc::Deferred> _projectListObserverToken;
};
