#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/workspace/DocumentStructure.h"
#include "ui/sidebar/QDOSXProjectSidebarDocumentStructureCellData.h"
#include "ui/sidebar/QDOSXProjectSidebarStructureHeaderRowData.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTabView.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableView.h"
#include "ui/widgets/QDOSXPlaceholderView.h"

class QMenu;
namespace pf {
class Button;
}
namespace qd {
class JumpDelegate;
class Marker;
class ProjectMetadata;
class Workspace;
} // namespace qd
namespace zkc {
class Deferred;
}

class QDOSXProjectSidebarStructureView : public QDOSXView {
    Q_OBJECT
public:
    static constexpr double singleRowHeight = 22;
    static constexpr double sectionRowHeight = 24;

    QDOSXProjectSidebarStructureView(const pf::Rect &frame, const std::shared_ptr<qd::Workspace> &workspace,
                                     const std::shared_ptr<qd::ProjectMetadata> &metadata,
                                     const std::weak_ptr<qd::JumpDelegate> &jumpDelegate, QWidget *parent = nullptr);
    ~QDOSXProjectSidebarStructureView() override;

    void documentLoadingDidComplete();
    void reloadTable();
    void refreshTOC();
    void refreshList(int section);
    void recomputeTOCRow();
    void recomputeListRow(int section);
    void rebuildFilterSettingsMenu();
    // 3 subsections, 2 subsubsections, 1 paragraphs.
    void outlineConfigurationMenuClicked(int tag);
    // The selected entries (top to bottom) and the clicked one after them
    // when it is not among them, one line each.
    void copyRowToClipboardPressed(const std::shared_ptr<QDOSXProjectSidebarDocumentStructureCellData> &cell);

    QDOSXTableView *table() const { return _table; }
    QMenu *settingsMenu() const { return _settingsMenu; }
    pf::Button *settingsButton() const { return _settingsButton; }
    std::shared_ptr<QDOSXProjectSidebarStructureHeaderRowData> sectionRow(int section) const
    {
        return _sections[section];
    }
    bool firstParseCompleted() const { return _firstParseCompleted; }
    QDOSXPlaceholderView *largePlaceholder() const { return _largePlaceholder; }
    QDOSXPlaceholderView *blankPlaceholder() const { return _blankPlaceholder; }
    QDOSXLabel *analysingStrip() const { return _analysingStrip; }
    QWidget *tableContainer() const { return _tableContainer; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupTable();
    class EntryRows;
    std::vector<QDOSXTableRowPtr> childRowsForNode(const std::shared_ptr<qd::DocumentStructure::TOCTree::Node> &node,
                                                   uint64_t &index, EntryRows &before);
    // The row of an entry: the row that showed the same entry before when
    // there is one (given the entry's marker and index), else a new one.
    QDOSXTableRowPtr entryRow(const std::shared_ptr<qd::Marker> &marker, int section, uint64_t index,
                              EntryRows &before);
    std::shared_ptr<qd::DocumentStructure::MarkerSet> markerSet(int section) const;
    QString rowKey(const QDOSXTableRowPtr &row) const;
    void expandRowAndChildrenIfPreviouslyExpanded(const QDOSXTableRowPtr &row);
    void runPreservingScrollPosition(const std::function<void()> &block);
    void refreshSection(int section);
    // Lets go of the markers the rows no longer hold, off the main thread.
    void releaseReplacedMarkers();
    void updatePlaceholders();
    void watchCursor(const std::shared_ptr<QDOSXProjectSidebarDocumentStructureCellData> &cell);

    std::shared_ptr<qd::Workspace> _workspace;
    std::shared_ptr<qd::ProjectMetadata> _metadata;
    std::weak_ptr<qd::JumpDelegate> _jumpDelegate;
    bool _firstParseCompleted = false;
    QDOSXPlaceholderView *_largePlaceholder = nullptr;
    QDOSXPlaceholderView *_blankPlaceholder = nullptr;
    QDOSXLabel *_analysingStrip = nullptr;
    QWidget *_tableContainer = nullptr;
    QDOSXTableView *_table = nullptr;
    pf::Button *_settingsButton = nullptr;
    QMenu *_settingsMenu = nullptr;
    std::shared_ptr<QDOSXProjectSidebarStructureHeaderRowData> _sections[5];
    std::shared_ptr<QDOSXProjectSidebarStructureHeaderRowData> _rootRow;
    std::vector<std::shared_ptr<zkc::Deferred>> _tokens;
    std::map<QString, bool> _collapsed;
    std::vector<std::shared_ptr<qd::Marker>> _released;
};
