#pragma once

// The sidebar's contents pane: the project's file and word counts above two
// tabs, "Structure" (the outline: table of contents at a chosen depth,
// figures, tables, labels and citations) and "Subfiles" (the files the root
// file includes, nested as they include one another). Clicking or arrowing
// through either list moves the editor there.

#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/workspace/DocumentStructure.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTabView.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableView.h"

class QMenu;
class QDOSXProjectSidebarPaneHost;

namespace pf {
class Button;
}
namespace qd {
class DocumentMarker;
class JumpDelegate;
class Marker;
class ProjectMetadata;
class Workspace;
class WorkspaceController;
} // namespace qd
namespace zkc {
class Deferred;
}

// ----- statistics

// One count of the statistics table; its row shows only while the value is
// at least the minimum.
struct QDOSXProjectSidebarStatsDataEntry {
    QString title;
    QString accessibilityTitle;
    int64_t value = 0;
    int64_t minimumDisplayValue = 0;
};

class QDOSXProjectSidebarStatsView : public QDOSXView {
    Q_OBJECT
public:
    static constexpr int rowHeight = 20;

    QDOSXProjectSidebarStatsView(const pf::Rect &frame, std::vector<QDOSXProjectSidebarStatsDataEntry> entries,
                                 QWidget *parent = nullptr);

    // Shows or hides the entry's row and resizes the table to its rows.
    void setValue(size_t entry, int64_t value);
    const QDOSXProjectSidebarStatsDataEntry &entry(size_t index) const { return _entries.at(index); }
    // The visible rows times 20.
    int statsHeight() const;
    QDOSXLabel *valueLabel(size_t entry) const { return _valueLabels.at(entry); }
    QWidget *rowView(size_t entry) const { return _rows.at(entry); }

private:
    void updateRow(size_t entry);

    std::vector<QDOSXProjectSidebarStatsDataEntry> _entries;
    std::vector<QWidget *> _rows;
    std::vector<QDOSXLabel *> _titleLabels;
    std::vector<QDOSXLabel *> _valueLabels;
};

// ----- structure

// A section row (Table of Contents, Figures, ...): never selected.
class QDOSXProjectSidebarStructureHeaderRowData : public QDOSXTableRowData {
public:
    QDOSXProjectSidebarStructureHeaderRowData() : QDOSXTableRowData(true) {}
    bool selectable() const override { return false; }
};

class QDOSXProjectSidebarStructureHeaderCellData : public QDOSXTableHeaderCellData {
public:
    explicit QDOSXProjectSidebarStructureHeaderCellData(const std::shared_ptr<qd::DocumentStructure::MarkerSet> &set);
    std::shared_ptr<qd::DocumentStructure::MarkerSet> markerSet() const { return _markerSet; }
    // The badge: the number of markers of the set.
    void refreshCount();
    const char *className() const override { return "QDOSXProjectSidebarStructureHeaderCellData"; }

private:
    std::shared_ptr<qd::DocumentStructure::MarkerSet> _markerSet;
};

class QDOSXProjectSidebarDocumentStructureCellData : public QDOSXTableCellData {
public:
    QDOSXProjectSidebarDocumentStructureCellData(const std::shared_ptr<qd::Marker> &marker, const QString &kind,
                                                 uint64_t index);
    std::shared_ptr<qd::Marker> marker() const { return _marker; }
    // The marker of the same entry after a new parse, when it shows the same.
    void setMarker(const std::shared_ptr<qd::Marker> &marker) { _marker = marker; }
    QString kind() const { return _kind; }
    uint64_t index() const { return _index; }
    QString accessibleText() const override;
    const char *className() const override { return "QDOSXProjectSidebarDocumentStructureCellData"; }
    // Whether the editor's cursor lies inside the entry (the bar at the end
    // of its row).
    bool cursorInside() const { return _cursorInside; }
    void setCursorInside(bool inside) { _cursorInside = inside; }
    // Whether the marker reports the cursor to this cell (from when the
    // cell's view is made).
    bool cursorWatched() const { return _cursorWatched; }
    void setCursorWatched(bool watched) { _cursorWatched = watched; }
    // The line copied for the entry: a section's command with its title in
    // braces, any other entry's title.
    static QString copiedLine(const std::shared_ptr<qd::Marker> &marker);

private:
    std::shared_ptr<qd::Marker> _marker;
    QString _kind;
    uint64_t _index;
    bool _cursorInside = false;
    bool _cursorWatched = false;
};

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
    std::shared_ptr<QDOSXProjectSidebarStructureHeaderRowData> sectionRow(int section) const { return _sections[section]; }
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

// ----- subfiles

class QDOSXProjectSidebarSubfilesHeaderCellData : public QDOSXTableHeaderCellData {
public:
    explicit QDOSXProjectSidebarSubfilesHeaderCellData(const std::shared_ptr<qd::ProjectMetadata> &metadata);
    std::shared_ptr<qd::ProjectMetadata> metadata() const { return _metadata; }
    QString accessibleText() const override;
    const char *className() const override { return "QDOSXProjectSidebarSubfilesHeaderCellData"; }

private:
    std::shared_ptr<qd::ProjectMetadata> _metadata;
};

class QDOSXProjectSidebarSubfilesCellData : public QDOSXTableCellData {
public:
    QDOSXProjectSidebarSubfilesCellData(const std::shared_ptr<qd::DocumentMarker> &marker, uint64_t index);
    std::shared_ptr<qd::DocumentMarker> marker() const { return _marker; }
    uint64_t index() const { return _index; }
    // Whether the open document has unsaved changes (its icon tinted).
    bool dirty() const { return _dirty; }
    void setDirty(bool dirty);
    QString accessibleText() const override;
    const char *className() const override { return "QDOSXProjectSidebarSubfilesCellData"; }

private:
    std::shared_ptr<qd::DocumentMarker> _marker;
    uint64_t _index;
    bool _dirty = false;
    QDOSXTableIcon _savedIcon;
    QDOSXTableIcon _unsavedIcon;
};

class QDOSXProjectSidebarSubfilesView : public QDOSXView {
    Q_OBJECT
public:
    static constexpr double singleRowHeight = 22;

    QDOSXProjectSidebarSubfilesView(const pf::Rect &frame, const std::shared_ptr<qd::ProjectMetadata> &metadata,
                                    const std::weak_ptr<qd::WorkspaceController> &workspaceController,
                                    QWidget *parent = nullptr);
    ~QDOSXProjectSidebarSubfilesView() override;

    void recomputeProjectFileListRow(const std::shared_ptr<qd::DocumentStructure::DocumentTree> &tree);
    void reloadTable();
    // Kind 1 shows the file; kind 2 also focuses the editor.
    void cellClick(const QDOSXTableCellPtr &cell, int32_t kind);
    // An empty item stands for the root file.
    void createNewTabForItem(const std::shared_ptr<qd::FileSystemItem> &item);

    QDOSXTableView *table() const { return _table; }
    QDOSXPlaceholderView *placeholderView() const { return _placeholderView; }
    QDOSXTableRowPtr documentTreeRow() const { return _documentTreeRow; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::vector<QDOSXTableRowPtr> childRowsForNode(const std::shared_ptr<qd::DocumentStructure::DocumentTree::Node> &node,
                                                   uint64_t &index);
    void updateHeader(bool treeChanged);

    std::shared_ptr<qd::ProjectMetadata> _metadata;
    std::weak_ptr<qd::WorkspaceController> _workspaceController;
    QDOSXPlaceholderView *_placeholderView = nullptr;
    QDOSXTableView *_table = nullptr;
    QDOSXTableRowPtr _documentTreeRow;
    std::shared_ptr<zkc::Deferred> _treeToken;
    std::shared_ptr<zkc::Deferred> _titleToken;
    std::vector<std::shared_ptr<zkc::Deferred>> _dirtyTokens;
    bool _treeSeen = false;
};

// ----- the pane

class QDOSXProjectSidebarContentsView : public QDOSXView {
    Q_OBJECT
public:
    QDOSXProjectSidebarContentsView(const pf::Rect &frame, const std::shared_ptr<qd::Workspace> &workspace,
                                    const std::shared_ptr<qd::ProjectMetadata> &metadata,
                                    const std::shared_ptr<qd::WorkspaceController> &workspaceController,
                                    QWidget *parent = nullptr);
    ~QDOSXProjectSidebarContentsView() override;

    static QDOSXProjectSidebarContentsView *installInHost(QDOSXProjectSidebarPaneHost *host,
                                                          const std::shared_ptr<qd::Workspace> &workspace,
                                                          const std::shared_ptr<qd::ProjectMetadata> &metadata,
                                                          const std::shared_ptr<qd::WorkspaceController> &controller);

    void documentLoadingDidComplete();
    void showDocumentStructurePane();
    void showFilesPane();
    void statViewHeightChanged();

    QDOSXProjectSidebarStatsView *statsView() const { return _statsView; }
    QDOSXTabView *tabContainerView() const { return _tabContainerView; }
    QDOSXProjectSidebarStructureView *structureView() const { return _structureView; }
    QDOSXProjectSidebarSubfilesView *filesView() const { return _filesView; }

private:
    std::shared_ptr<qd::ProjectMetadata> _metadata;
    QDOSXProjectSidebarStatsView *_statsView = nullptr;
    QDOSXTabView *_tabContainerView = nullptr;
    QDOSXProjectSidebarStructureView *_structureView = nullptr;
    QDOSXProjectSidebarSubfilesView *_filesView = nullptr;
    std::shared_ptr<zkc::Deferred> _fileCountToken;
    std::shared_ptr<zkc::Deferred> _wordCountToken;
};
